/*
 * Writes calibration standards to a QDataStream and rebuilds them from it. A view record holds a
 * version, name and types, followed by a standard record with its own version, port kind,
 * connector data and values for that kind. Nothing in the stream names the fields, so each reader
 * must take them in the order and width its writer used. Small helpers read values and pass them
 * to setters, reporting failure at the first short read. A record that is cut short or has an
 * unknown version or kind yields a null pointer, and the partly filled object is discarded.
 */
#include <dud/core/calkits/standardio.h>

#include <dud/core/calkits/connectorspecificationio.h>
#include <dud/core/calkits/streamlimits.h>

#include <algorithm>

namespace dud::core {

namespace {

// These numbers are stored in the stream. Renumbering them would make existing records load as
// another kind, and a new kind needs its own branch in both serialize and deserialize.
enum OnePortKind : qint32
{
    OpenKind = 0,
    ShortKind = 1,
    LoadSlidingKind = 2,
    LoadMatchedKind = 3,
    LoadArbitraryKind = 4,
    OnePortDataKind = 5,
};

// Reads values; when the stream ran out, says so and fails.
template <class... T> bool readChecked(QDataStream& stream, T&... values)
{
    (stream >> ... >> values);
    // QDataStream keeps its first error status, so one test after the whole chain covers each
    // value in it.
    if (stream.status() == QDataStream::Ok)
        return true;
    streamlimits::warnNotEnoughData();
    return false;
}

void writeConnector(QDataStream& stream, const IConnectorSpecification* specification)
{
    ConnectorSpecificationIO::writeSpecification(stream,
                                                 not_null<const IConnectorSpecification*>(specification));
}

// Minimum comes before maximum, as in the writers. A failure on the second value leaves the first
// already set, so callers must drop the standard when this returns false.
template <class Standard> bool readRange(QDataStream& stream, Standard& standard)
{
    double minimum = 0;
    if (!readChecked(stream, minimum))
        return false;
    standard.setMinimumFrequency(minimum);
    double maximum = 0;
    if (!readChecked(stream, maximum))
        return false;
    standard.setMaximumFrequency(maximum);
    return true;
}

// Reads the values one by one and hands each to its setter.
template <class Standard>
bool readValues(QDataStream& stream, Standard& standard,
                std::initializer_list<void (Standard::*)(double)> setters)
{
    // The order of the setters is the order of the fields in the stream. For an open standard the
    // four values go to c0, c1, c2 and c3, and swapping two setters would swap their values
    // without an error.
    for (auto setter : setters) {
        double value = 0;
        if (!readChecked(stream, value))
            return false;
        (standard.*setter)(value);
    }
    return true;
}

// Used for the short and the thru, whose tract is read by readTract, which can fill only coaxial
// and waveguide tracts.
bool coaxialOrWaveguide(const IConnectorSpecification& spec)
{
    return spec.media() == ConnectorEnums::MediaType::Coaxial ||
           spec.media() == ConnectorEnums::MediaType::Waveguide;
}

// Takes ownership only if the object really is a coaxial specification. Otherwise the result is
// null and spec still owns the object.
std::unique_ptr<CoaxialConnectorSpecification> takeCoaxial(std::unique_ptr<IConnectorSpecification>& spec)
{
    if (qobject_cast<CoaxialConnectorSpecification*>(spec.get()) == nullptr)
        return nullptr;
    return std::unique_ptr<CoaxialConnectorSpecification>(
        static_cast<CoaxialConnectorSpecification*>(spec.release()));
}

std::optional<std::vector<std::vector<std::complex<double>>>> readParameters(QDataStream& stream)
{
    qint32 count = 0;
    stream >> count;
    // The count comes from the stream, so it is checked before it may drive the loop below.
    if (!streamlimits::countFits(stream, count, 4))
        return std::nullopt;
    std::vector<std::vector<std::complex<double>>> lists;
    for (qint32 i = 0; i < count; ++i) {
        // One unreadable list fails the whole set, so the caller gets all the lists or none.
        std::optional<std::vector<std::complex<double>>> list = streamlimits::readComplexes(stream);
        if (!list)
            return std::nullopt;
        lists.push_back(std::move(*list));
    }
    return lists;
}

} // namespace

void StandardIO::writeTract(QDataStream& stream, ITractView* view)
{
    // Nothing is written for a null view, not even the version, and readTract likewise fails on
    // null without reading.
    if (view == nullptr)
        return;
    stream << qint32(1) << view->offsetDelay() << view->offsetLoss();
    // The tract kind is not stored. After version, delay and loss, a coaxial tract adds one value
    // and a waveguide tract two; the reader tells them apart by the tract of the standard it has
    // just built.
    if (auto* coaxial = qobject_cast<CoaxialTractView*>(view))
        stream << coaxial->offsetZ0();
    else if (auto* waveguide = qobject_cast<WaveguideTractView*>(view))
        stream << waveguide->heightWidthRatio() << waveguide->cutoffFrequency();
}

bool StandardIO::readTract(QDataStream& stream, ITractView* view)
{
    if (view == nullptr)
        return false;
    qint32 version = 0;
    // The version is compared only when it was read, and any value but 1 stops the read before a
    // setter is called.
    if (!readChecked(stream, version) || version != 1)
        return false;
    if (auto* coaxial = qobject_cast<CoaxialTractView*>(view)) {
        return readValues<CoaxialTractView>(stream, *coaxial,
                                            {&CoaxialTractView::setOffsetDelay,
                                             &CoaxialTractView::setOffsetLoss,
                                             &CoaxialTractView::setOffsetZ0});
    }
    if (auto* waveguide = qobject_cast<WaveguideTractView*>(view)) {
        return readValues<WaveguideTractView>(
            stream, *waveguide,
            {&WaveguideTractView::setOffsetDelay, &WaveguideTractView::setOffsetLoss,
             &WaveguideTractView::setHeightWidthRatio, &WaveguideTractView::setCutoffFrequency});
    }
    // A tract of any other type has no known layout, so its record cannot be read.
    return false;
}

void StandardIO::serialize(QDataStream& stream, IStandard* standard)
{
    // Version and port kind lead the record because deserialize needs them to choose how to read
    // the rest.
    stream << qint32(version());
    if (auto* onePort = qobject_cast<IOnePortStandard*>(standard)) {
        stream << qint32(0);
        writeConnector(stream, onePort->connector()->specification());
        // Specification and gender come before the kind number, so the reader can take them in the
        // same way for each one-port kind.
        stream << qint32(onePort->connector()->gender());
        if (auto* open = qobject_cast<OpenStandard*>(standard)) {
            stream << qint32(OpenKind) << open->minimumFrequency() << open->maximumFrequency();
            writeTract(stream, open->tract());
            stream << open->c0() << open->c1() << open->c2() << open->c3();
        } else if (auto* shortStandard = qobject_cast<ShortStandard*>(standard)) {
            stream << qint32(ShortKind) << shortStandard->minimumFrequency()
                   << shortStandard->maximumFrequency();
            writeTract(stream, shortStandard->tract());
            stream << shortStandard->l0() << shortStandard->l1() << shortStandard->l2()
                   << shortStandard->l3();
        } else if (auto* sliding = qobject_cast<LoadSlidingStandard*>(standard)) {
            stream << qint32(LoadSlidingKind) << sliding->minimumFrequency() << sliding->maximumFrequency();
        } else if (auto* matched = qobject_cast<LoadMatchedStandard*>(standard)) {
            stream << qint32(LoadMatchedKind) << matched->minimumFrequency() << matched->maximumFrequency();
        } else if (auto* arbitrary = qobject_cast<LoadArbitraryStandard*>(standard)) {
            stream << qint32(LoadArbitraryKind) << arbitrary->minimumFrequency()
                   << arbitrary->maximumFrequency();
            writeTract(stream, arbitrary->tract());
            stream << arbitrary->inductance() << arbitrary->resistance();
        } else if (auto* data = qobject_cast<OnePortDataBasedStandard*>(standard)) {
            // Unlike the other kinds, no minimum and maximum are stored here; the frequency list
            // is written in their place.
            stream << qint32(OnePortDataKind);
            streamlimits::writeDoubles(stream, data->frequency());
            streamlimits::writeComplexes(stream, data->data());
        }
        return;
    }
    if (qobject_cast<ITwoPortStandard*>(standard) == nullptr)
        return;
    stream << qint32(1);
    if (auto* thru = qobject_cast<ThruStandard*>(standard)) {
        stream << qint32(0);
        // A thru stores one specification for both connectors and only the genders separately,
        // whereas the data-based standard below stores two specifications.
        writeConnector(stream, thru->connectorSpecification());
        stream << thru->minimumFrequency() << thru->maximumFrequency() << qint32(thru->connector1()->gender())
               << qint32(thru->connector2()->gender());
        writeTract(stream, thru->tract());
    } else if (auto* data = qobject_cast<TwoPortDataBasedStandard*>(standard)) {
        stream << qint32(1);
        writeConnector(stream, data->connector1()->specification());
        writeConnector(stream, data->connector2()->specification());
        stream << qint32(data->connector1()->gender()) << qint32(data->connector2()->gender());
        streamlimits::writeDoubles(stream, data->frequency());
        // The number of lists goes first, because readParameters needs it to know how many to
        // read.
        stream << qint32(data->data().size());
        for (const std::vector<std::complex<double>>& list : data->data())
            streamlimits::writeComplexes(stream, list);
        stream << data->reversed();
    }
}

std::unique_ptr<IStandard> StandardIO::deserialize(QDataStream& stream)
{
    qint32 recordVersion = 0;
    qint32 portKind = -1;
    // The tests stop at the first failure, so the port kind is not read from a record of another
    // version.
    if (!readChecked(stream, recordVersion) || recordVersion != version() || !readChecked(stream, portKind))
        return nullptr;

    if (portKind == 0) {
        std::unique_ptr<IConnectorSpecification> spec = ConnectorSpecificationIO::readSpecification(stream);
        if (!spec)
            return nullptr;
        // Read here to keep the stream order, but applied only at the end, since the connector
        // does not exist until the standard has been built.
        qint32 gender = 0;
        qint32 kind = -1;
        if (!readChecked(stream, gender, kind))
            return nullptr;
        std::unique_ptr<IOnePortStandard> standard;
        bool ok = false;
        switch (kind) {
        case OpenKind: {
            // An open is built from a coaxial specification only, so a record with any other
            // connector is refused. On success spec is left empty.
            auto coaxial = takeCoaxial(spec);
            if (!coaxial)
                return nullptr;
            auto open = std::make_unique<OpenStandard>(std::move(coaxial));
            // The chain follows the writer's order of range, tract and coefficients. It stops at
            // the first failure, so later setters are not fed from a broken stream.
            ok = readRange(stream, *open) && readTract(stream, open->tract()) &&
                 readValues<OpenStandard>(stream, *open,
                                          {&OpenStandard::setC0, &OpenStandard::setC1, &OpenStandard::setC2,
                                           &OpenStandard::setC3});
            standard = std::move(open);
            break;
        }
        case ShortKind: {
            if (!coaxialOrWaveguide(*spec))
                return nullptr;
            auto shortStandard = std::make_unique<ShortStandard>(std::move(spec));
            ok = readRange(stream, *shortStandard) && readTract(stream, shortStandard->tract()) &&
                 readValues<ShortStandard>(stream, *shortStandard,
                                           {&ShortStandard::setL0, &ShortStandard::setL1,
                                            &ShortStandard::setL2, &ShortStandard::setL3});
            standard = std::move(shortStandard);
            break;
        }
        case LoadSlidingKind: {
            auto sliding = std::make_unique<LoadSlidingStandard>(std::move(spec));
            ok = readRange(stream, *sliding);
            standard = std::move(sliding);
            break;
        }
        case LoadMatchedKind: {
            auto matched = std::make_unique<LoadMatchedStandard>(std::move(spec));
            ok = readRange(stream, *matched);
            standard = std::move(matched);
            break;
        }
        case LoadArbitraryKind: {
            auto coaxial = takeCoaxial(spec);
            if (!coaxial)
                return nullptr;
            auto arbitrary = std::make_unique<LoadArbitraryStandard>(std::move(coaxial));
            ok = readRange(stream, *arbitrary) && readTract(stream, arbitrary->tract()) &&
                 readValues<LoadArbitraryStandard>(
                     stream, *arbitrary,
                     {&LoadArbitraryStandard::setInductance, &LoadArbitraryStandard::setResistance});
            standard = std::move(arbitrary);
            break;
        }
        case OnePortDataKind: {
            auto frequencies = streamlimits::readDoubles(stream);
            // The values follow the frequencies in the stream, so they are not attempted once the
            // first list has failed.
            auto values = frequencies ? streamlimits::readComplexes(stream) : std::nullopt;
            if (!frequencies || !values || stream.status() != QDataStream::Ok) {
                streamlimits::warnNotEnoughData();
                return nullptr;
            }
            // Built empty and then filled through setData, whose false result refuses the record
            // through ok.
            auto data = std::make_unique<OnePortDataBasedStandard>(std::move(spec), std::vector<double>{},
                                                                   std::vector<std::complex<double>>{});
            ok = data->setData(*frequencies, *values);
            standard = std::move(data);
            break;
        }
        default:
            return nullptr;
        }
        // Returning here destroys the partly filled standard, so callers never see one.
        if (!ok)
            return nullptr;
        standard->connector()->setGender(static_cast<ConnectorEnums::Gender>(gender));
        return standard;
    }

    if (portKind != 1)
        return nullptr;
    qint32 twoPortKind = -1;
    if (!readChecked(stream, twoPortKind))
        return nullptr;
    if (twoPortKind == 0) {
        std::unique_ptr<IConnectorSpecification> spec = ConnectorSpecificationIO::readSpecification(stream);
        // The null test must come first, because the media check dereferences the specification.
        if (!spec || !coaxialOrWaveguide(*spec))
            return nullptr;
        auto thru = std::make_unique<ThruStandard>(std::move(spec));
        double minimum = 0;
        double maximum = 0;
        qint32 gender1 = 0;
        qint32 gender2 = 0;
        // A thru that does not read whole is refused, not filled with zeros.
        if (!readChecked(stream, minimum, maximum, gender1, gender2))
            return nullptr;
        thru->setMinimumFrequency(minimum);
        thru->setMaximumFrequency(maximum);
        thru->connector1()->setGender(static_cast<ConnectorEnums::Gender>(gender1));
        thru->connector2()->setGender(static_cast<ConnectorEnums::Gender>(gender2));
        // The tract lies after both genders in the stream, so it can be read only now.
        if (!readTract(stream, thru->tract()))
            return nullptr;
        return thru;
    }
    if (twoPortKind != 1)
        return nullptr;
    // Both specifications come before either gender, and their order decides which belongs to
    // connector1 and which to connector2.
    std::unique_ptr<IConnectorSpecification> spec1 = ConnectorSpecificationIO::readSpecification(stream);
    if (!spec1)
        return nullptr;
    std::unique_ptr<IConnectorSpecification> spec2 = ConnectorSpecificationIO::readSpecification(stream);
    if (!spec2)
        return nullptr;
    // Starts with no frequencies and four empty lists; the real contents arrive through setData
    // once all of them have been read.
    auto data =
        std::make_unique<TwoPortDataBasedStandard>(std::move(spec1), std::move(spec2), std::vector<double>{},
                                                   std::vector<std::vector<std::complex<double>>>(4));
    qint32 gender1 = 0;
    qint32 gender2 = 0;
    if (!readChecked(stream, gender1))
        return nullptr;
    data->connector1()->setGender(static_cast<ConnectorEnums::Gender>(gender1));
    if (!readChecked(stream, gender2))
        return nullptr;
    data->connector2()->setGender(static_cast<ConnectorEnums::Gender>(gender2));
    auto frequencies = streamlimits::readDoubles(stream);
    auto parameters = frequencies ? readParameters(stream) : std::nullopt;
    bool reversed = false;
    // The reversed flag is the last field of the record and is read only when both lists have come
    // through.
    if (!frequencies || !parameters || !readChecked(stream, reversed))
        return nullptr;
    if (!data->setData(*frequencies, *parameters, reversed))
        return nullptr;
    return data;
}

void StandardIO::serialize(QDataStream& stream, StandardView* view)
{
    // This 1 is the version of the view record and is separate from version(), which the standard
    // inside writes for itself. Changing one layout does not need a new number for the other.
    stream << qint32(1) << view->name() << qint32(view->standardType()) << qint32(view->definitionType());
    serialize(stream, view->standard());
}

std::unique_ptr<StandardView> StandardIO::deserialize(QDataStream& stream, ConnectorCollection* connectors,
                                                      std::shared_ptr<INameValidator> nameValidator)
{
    // Refused before anything is read, so the stream stays where it was.
    if (connectors == nullptr)
        return nullptr;
    qint32 viewVersion = 0;
    if (!readChecked(stream, viewVersion) || viewVersion != 1)
        return nullptr;
    QString name;
    qint32 type = 0;
    qint32 definition = 0;
    if (!readChecked(stream, name, type, definition))
        return nullptr;
    // Types outside the enumerations would reach QML and the class rules as undefined values.
    if (type < 0 || type > 4 || definition < 0 || definition > 7)
        return nullptr;
    // Calls the overload without connectors, which reads the standard's own record from right
    // after the types.
    std::unique_ptr<IStandard> standard = deserialize(stream);
    if (!standard)
        return nullptr;
    // Ownership of the standard passes to the view, while the connector collection is handed over
    // as a plain pointer.
    return std::make_unique<StandardView>(name, static_cast<StandardViewEnums::StandardType>(type),
                                          static_cast<StandardViewEnums::DefinitionType>(definition),
                                          std::move(standard), not_null<ConnectorCollection*>(connectors),
                                          std::move(nameValidator));
}

} // namespace dud::core
