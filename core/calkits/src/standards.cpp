/*
 * Builds calibration standards (open, short, loads, thru and tabulated data) over a connector
 * specification, and keeps models, tract views and frequency limits in step when the connector
 * changes. makeStandard() picks the class for a definition; setConnector() later swaps the
 * connector, and cloneConnector() does the same with a copy so the caller keeps its own object.
 * Where a standard has an offset, the model owns the tract and a separate view holds a plain
 * pointer to it, so the two have to be replaced together. Data-based standards hold frequency
 * points instead, and StandardTouchstoneHelper fills them from a file.
 */
#include <dud/core/calkits/standards.h>

#include <netcalc/touchstone/touchstone.h>

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace dud::core {

using namespace vna::cstd;
using StandardViewEnums::DefinitionType;
using StandardViewEnums::StandardType;

namespace {

// A null specification counts as "no", so callers can pass connector.get() without a check of
// their own.
bool isCoaxialOrWaveguide(const IConnectorSpecification* specification)
{
    return specification != nullptr && (specification->media() == ConnectorEnums::MediaType::Coaxial ||
                                        specification->media() == ConnectorEnums::MediaType::Waveguide);
}

std::unique_ptr<GenderedSpecBasedConnector>
genderedOver(std::unique_ptr<IConnectorSpecification> specification)
{
    return std::make_unique<GenderedSpecBasedConnector>(
        std::shared_ptr<IConnectorSpecification>(std::move(specification)));
}

// Narrows ownership to the coaxial class. The source pointer is released only after the cast
// succeeds; if it fails, the specification is destroyed on return and the caller gets null.
std::unique_ptr<CoaxialConnectorSpecification>
asCoaxial(std::unique_ptr<IConnectorSpecification> specification)
{
    if (auto* coaxial = qobject_cast<CoaxialConnectorSpecification*>(specification.get())) {
        specification.release();
        return std::unique_ptr<CoaxialConnectorSpecification>(coaxial);
    }
    return nullptr;
}

// Null in gives null out, which the setConnector() methods that test for it then ignore.
std::unique_ptr<IConnectorSpecification> cloneOf(IConnectorSpecification* specification)
{
    return specification != nullptr ? specification->clone() : nullptr;
}

// Accepts an empty list and equal neighbours: {1e9, 1e9, 2e9} passes, {2e9, 1e9} does not. The
// finite test is needed because a NaN compares false with everything and would slip past the order
// test.
bool ascendingFinite(const std::vector<double>& frequencies)
{
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
        if (!std::isfinite(frequencies[i]) || (i > 0 && frequencies[i] < frequencies[i - 1]))
            return false;
    }
    return true;
}

// Empty data for a two-port standard still needs four lists, because the size test there demands
// exactly four. The static object lets callers hold the reference for as long as they like.
const std::vector<std::vector<std::complex<double>>>& fourEmptyLists()
{
    static const std::vector<std::vector<std::complex<double>>> lists(4);
    return lists;
}

} // namespace

// Frequency range

StandardFrequencyRange::StandardFrequencyRange()
    : BoundedRange<double>(0.0, standardFrequencyLimit, 0.0, standardFrequencyLimit)
{}

void StandardFrequencyRange::setFromSpecification(const IConnectorSpecification* specification)
{
    if (specification == nullptr)
        return;
    // The two ends are put in order before use, so a specification with a minimum of 18e9 and a
    // maximum of 0 gives the range 0 to 18e9. The negated test also takes the swap branch when
    // either end is NaN.
    double low = specification->minFreq();
    double high = specification->maxFreq();
    if (!(high >= low))
        std::swap(low, high);
    setRange(low, high);
}

// Moving the lower end above the upper one drags the upper end along: with a range of 1 to 5,
// setMinimum(7) asks for 7 to 7.
void StandardFrequencyRange::setMinimum(double frequency)
{
    // NaN is turned into 0 first, since std::clamp would hand it back unchanged. Values outside 0
    // to standardFrequencyLimit are pulled to the nearer end.
    const double m = std::clamp(std::isnan(frequency) ? 0.0 : frequency, 0.0, standardFrequencyLimit);
    setRange(m, std::max(m, max()));
}

// Mirror of setMinimum(): with a range of 3 to 5, setMaximum(2) asks for 2 to 2, so the ends
// cannot cross.
void StandardFrequencyRange::setMaximum(double frequency)
{
    const double top = std::clamp(std::isnan(frequency) ? 0.0 : frequency, 0.0, standardFrequencyLimit);
    setRange(std::min(top, min()), top);
}

// Offsets

StandardOffset createTract(IConnectorSpecification* specification)
{
    // Both members stay empty when no tract can be made, and the callers test offset.tract before
    // they build a model.
    StandardOffset offset;
    if (specification == nullptr)
        return offset;
    if (specification->media() == ConnectorEnums::MediaType::Coaxial) {
        auto tract = std::make_unique<CoaxialTract>(CoaxialTractOffset{0.0, 0.0, 50.0});
        tract->setOffsetZ0(specification->impedance());
        // The view takes the address before ownership moves on. Moving a unique_ptr leaves the
        // object where it is, so the pointer stays good as long as the tract lives.
        offset.view = std::make_unique<CoaxialTractView>(tract.get());
        offset.tract = std::move(tract);
        return offset;
    }
    // The class decides here, not the medium: the ratio and the size signals used below exist only
    // on the waveguide specification.
    auto* waveguide = qobject_cast<WaveguideConnectorSpecification*>(specification);
    if (waveguide == nullptr)
        return offset;
    auto tract = std::make_unique<WaveguideTract>(WaveguideTractOffset{0.0, 0.0},
                                                  waveguide->heightWidthRatio(), waveguide->minFreq());
    auto view = std::make_unique<WaveguideTractView>(tract.get());
    // The lambda needs a plain pointer because the unique_ptr itself is moved into the result
    // further down.
    WaveguideTract* raw = tract.get();
    // The tract copies these two values when it is built, so later edits of the specification have
    // to be written into it again. Each signal refreshes both, which spares a handler per
    // property.
    const auto follow = [raw, waveguide] {
        raw->setCutoffFrequency(waveguide->minFreq());
        raw->setHeightWidthRatio(waveguide->heightWidthRatio());
    };
    // The view is the context object, so the connections end when it is destroyed. This is what
    // keeps the lambda from touching a dead tract, provided the view is dropped before the tract
    // or together with it.
    QObject::connect(waveguide, &IConnectorSpecification::minFreqChanged, view.get(), follow);
    QObject::connect(waveguide, &WaveguideConnectorSpecification::heightChanged, view.get(), follow);
    QObject::connect(waveguide, &WaveguideConnectorSpecification::widthChanged, view.get(), follow);
    offset.view = std::move(view);
    offset.tract = std::move(tract);
    return offset;
}

// Open

OpenStandard::OpenStandard(std::unique_ptr<CoaxialConnectorSpecification> connector)
    : OnePortModelBasedStandard<OpenModel>(nullptr, std::move(connector))
{
    // The tract starts with fixed values, and updateModel() then overwrites its impedance with
    // that of the connector. The view must get the pointer before the tract is moved into the
    // model.
    auto tract = std::make_unique<CoaxialTract>(CoaxialTractOffset{0.0, 0.0, 50.0});
    m_tractView.setTract(tract.get());
    m_model = std::make_unique<OpenModel>(std::move(tract), ElectricalCapacity{});
    updateModel();
}

// Reads the specification through m_connector, so it has to run after the base class has taken a
// new connector. Without a specification the impedance stays as it was.
void OpenStandard::updateModel()
{
    if (const IConnectorSpecification* spec = m_connector->specification())
        m_tractView.setOffsetZ0(spec->impedance());
}

// Setters that write to the model and signal only on a real change. qFuzzyCompare is relative,
// about one part in 10^12: 50 and 50.00000000001 count as equal, while 0 equals nothing but 0. The
// model is used without a null test, because the constructors of both classes create it and the
// code here does not clear it.
#define DUD_MODEL_SETTER(Class, setter, getter, signal)                                                      \
    void Class::setter(double value)                                                                         \
    {                                                                                                        \
        if (qFuzzyCompare(m_model->getter(), value))                                                             \
            return;                                                                                          \
        m_model->setter(value);                                                                              \
        emit signal();                                                                                       \
    }

DUD_MODEL_SETTER(OpenStandard, setC0, c0, c0Changed)
DUD_MODEL_SETTER(OpenStandard, setC1, c1, c1Changed)
DUD_MODEL_SETTER(OpenStandard, setC2, c2, c2Changed)
DUD_MODEL_SETTER(OpenStandard, setC3, c3, c3Changed)
DUD_MODEL_SETTER(LoadArbitraryStandard, setResistance, resistance, resistanceChanged)
DUD_MODEL_SETTER(LoadArbitraryStandard, setInductance, inductance, inductanceChanged)
#undef DUD_MODEL_SETTER

void OpenStandard::setConnector(std::unique_ptr<CoaxialConnectorSpecification> connector)
{
    // Null is ignored and the present connector stays. This is also the path for a failed cast in
    // cloneConnector().
    if (!connector)
        return;
    // The base class goes first, since updateModel() reads the impedance back from the stored
    // connector.
    OnePortModelBasedStandard<OpenModel>::setConnector(std::move(connector));
    updateModel();
}

// A specification that is not coaxial turns into null in asCoaxial(), so the call then changes
// nothing.
void OpenStandard::cloneConnector(IConnectorSpecification* connector)
{
    setConnector(asCoaxial(cloneOf(connector)));
}

// Short

ShortStandard::ShortStandard(std::unique_ptr<IConnectorSpecification> connector)
    : OnePortModelBasedStandard<ShortModel>(nullptr, std::move(connector))
{
    // The base class has already stored the connector, so the model can be built from it here.
    // With an unsuitable or null specification m_model stays null.
    m_model = createModel(m_connector->specification(), Inductance{});
}

// Replaces the tract view as a side effect and returns the model that owns the matching tract. The
// caller must store that model, or the new view is left pointing at a destroyed tract. The old
// view goes first, while m_model still keeps the old tract alive.
std::unique_ptr<ShortModel> ShortStandard::createModel(IConnectorSpecification* specification,
                                                       const Inductance& inductance)
{
    StandardOffset offset = createTract(specification);
    m_tractView = std::move(offset.view);
    emit tractChanged();
    if (!offset.tract)
        return nullptr;
    return std::make_unique<ShortModel>(std::move(offset.tract), inductance);
}

// Announces all four coefficients and the tract whatever their values, as the whole model has been
// exchanged. tractChanged is sent again after createModel() because only now does m_model match
// the new view.
void ShortStandard::setDefinition(std::unique_ptr<ShortModel> model)
{
    m_model = std::move(model);
    emit l0Changed();
    emit l1Changed();
    emit l2Changed();
    emit l3Changed();
    emit tractChanged();
}

// Unlike the open's setters, these must cope with a null model, which createModel() returns when
// there is no tract; the value is then dropped. The comparison is exact, so even the smallest
// difference is stored and signalled.
#define DUD_SHORT_SETTER(setter, getter, signal)                                                             \
    void ShortStandard::setter(double value)                                                                 \
    {                                                                                                        \
        if (!m_model || m_model->getter() == value)                                                          \
            return;                                                                                          \
        m_model->setter(value);                                                                              \
        emit signal();                                                                                       \
    }

DUD_SHORT_SETTER(setL0, l0, l0Changed)
DUD_SHORT_SETTER(setL1, l1, l1Changed)
DUD_SHORT_SETTER(setL2, l2, l2Changed)
DUD_SHORT_SETTER(setL3, l3, l3Changed)
#undef DUD_SHORT_SETTER

void ShortStandard::setConnector(std::unique_ptr<IConnectorSpecification> connector)
{
    // Null and other media are refused before anything changes, so model and connector stay a
    // matching pair.
    if (!isCoaxialOrWaveguide(connector.get()))
        return;
    // The coefficients belong to the standard, not to the connector, so they are carried over to
    // the new model. The tract is not carried over and starts again with zero offsets.
    const Inductance kept = m_model ? m_model->inductance() : Inductance{};
    // The model has to be built while this function still owns the specification, because the next
    // statement moves it away and connector.get() would then be null.
    setDefinition(createModel(connector.get(), kept));
    OnePortModelBasedStandard<ShortModel>::setConnector(std::move(connector));
}

void ShortStandard::cloneConnector(IConnectorSpecification* connector)
{
    setConnector(cloneOf(connector));
}

// Loads

LoadMatchedStandard::LoadMatchedStandard(std::unique_ptr<IConnectorSpecification> connector)
    : OnePortModelBasedStandard<LoadMatchedModel>(std::make_unique<LoadMatchedModel>(), std::move(connector))
{}

// This load has no tract to rebuild, so the connector goes straight to the base class, with no
// test of its medium here. The sliding load works the same way.
void LoadMatchedStandard::setConnector(std::unique_ptr<IConnectorSpecification> connector)
{
    OnePortModelBasedStandard<LoadMatchedModel>::setConnector(std::move(connector));
}

void LoadMatchedStandard::cloneConnector(IConnectorSpecification* connector)
{
    setConnector(cloneOf(connector));
}

LoadSlidingStandard::LoadSlidingStandard(std::unique_ptr<IConnectorSpecification> connector)
    : OnePortModelBasedStandard<LoadSlidingModel>(std::make_unique<LoadSlidingModel>(), std::move(connector))
{}

void LoadSlidingStandard::setConnector(std::unique_ptr<IConnectorSpecification> connector)
{
    OnePortModelBasedStandard<LoadSlidingModel>::setConnector(std::move(connector));
}

void LoadSlidingStandard::cloneConnector(IConnectorSpecification* connector)
{
    setConnector(cloneOf(connector));
}

LoadArbitraryStandard::LoadArbitraryStandard(std::unique_ptr<CoaxialConnectorSpecification> connector)
    : OnePortModelBasedStandard<LoadArbitraryModel>(nullptr, std::move(connector))
{
    // Same order as in OpenStandard: view, then model, then the impedance from the connector. The
    // model gets 50.0 and 0.0 as its starting values, which setResistance() and setInductance()
    // change later.
    auto tract = std::make_unique<CoaxialTract>(CoaxialTractOffset{0.0, 0.0, 50.0});
    m_tractView.setTract(tract.get());
    m_model = std::make_unique<LoadArbitraryModel>(std::move(tract), 50.0, 0.0);
    updateModel();
}

void LoadArbitraryStandard::updateModel()
{
    if (const IConnectorSpecification* spec = m_connector->specification())
        m_tractView.setOffsetZ0(spec->impedance());
}

// Null leaves everything as it is. Otherwise only the impedance of the existing tract is updated,
// so resistance, inductance and offset survive a change of connector.
void LoadArbitraryStandard::setConnector(std::unique_ptr<CoaxialConnectorSpecification> connector)
{
    if (!connector)
        return;
    OnePortModelBasedStandard<LoadArbitraryModel>::setConnector(std::move(connector));
    updateModel();
}

void LoadArbitraryStandard::cloneConnector(IConnectorSpecification* connector)
{
    setConnector(asCoaxial(cloneOf(connector)));
}

// Thru

ThruStandard::ThruStandard(std::unique_ptr<IConnectorSpecification> connector)
{
    // The model is made first, as setConnector() takes the specification away.
    m_model = createModel(connector.get());
    setConnector(std::move(connector));
    // The call is made by hand because setConnector() emitted connector1Changed before the
    // connections below existed. From here on, a new connector updates the range first and the
    // model second, in the order of the connects.
    updateStdFrequencies();
    connect(this, &ITwoPortStandard::connector1Changed, this, &ThruStandard::updateStdFrequencies);
    connect(this, &ITwoPortStandard::connector1Changed, this, &ThruStandard::updateDefinition);
    // The limits live in m_range, so its signals are passed on as those of the standard.
    connect(&m_range, &BoundedRangeSignals::minChanged, this, &IStandard::minimumFrequencyChanged);
    connect(&m_range, &BoundedRangeSignals::maxChanged, this, &IStandard::maximumFrequencyChanged);
}

ThruStandard::~ThruStandard() = default;

// Works like ShortStandard::createModel(): the view is replaced at once, and the returned model
// must be stored to keep the tract behind it alive.
std::unique_ptr<ThruModel> ThruStandard::createModel(IConnectorSpecification* specification)
{
    StandardOffset offset = createTract(specification);
    m_tractView = std::move(offset.view);
    emit tractChanged();
    if (!offset.tract)
        return nullptr;
    return std::make_unique<ThruModel>(std::move(offset.tract));
}

// m_connector1 is null if the constructor was given a specification that setConnector() refused;
// the range then keeps its default limits.
void ThruStandard::updateStdFrequencies()
{
    if (m_connector1)
        m_range.setFromSpecification(m_connector1->specification());
}

void ThruStandard::updateDefinition()
{
    // The old model lives on until the assignment, so the old view is gone before the tract it
    // points to. The offsets of the old tract are not carried over.
    auto model = createModel(connectorSpecification());
    m_model = std::move(model);
}

void ThruStandard::setConnector(std::unique_ptr<IConnectorSpecification> connector)
{
    if (!isCoaxialOrWaveguide(connector.get()))
        return;
    // Both ports share one specification, so an edit to it is seen at either end. The two-port
    // data standard differs here, with a connector of its own for each port.
    const std::shared_ptr<IConnectorSpecification> shared(std::move(connector));
    m_connector1 = std::make_unique<GenderedSpecBasedConnector>(shared);
    m_connector2 = std::make_unique<GenderedSpecBasedConnector>(shared);
    // Both connectors are in place before the first signal, so a slot never sees one new and one
    // old. connector1Changed also rebuilds the range and the model, which are therefore current
    // when the later signals go out.
    emit connector1Changed();
    emit connector2Changed();
    emit connectorSpecificationChanged();
}

void ThruStandard::cloneConnector(IConnectorSpecification* connector)
{
    setConnector(cloneOf(connector));
}

// One-port data

OnePortDataBasedStandard::OnePortDataBasedStandard(std::unique_ptr<IConnectorSpecification> connector,
                                                   const std::vector<double>& frequencies,
                                                   const std::vector<std::complex<double>>& data)
    : m_model(std::make_unique<OnePortDatabased>(std::vector<double>{}, std::vector<std::complex<double>>{})),
      m_connector(genderedOver(std::move(connector)))
{
    // Unusable input is not reported here; the standard just stays empty, with the model from the
    // initializer list. setData() makes the same test and returns false.
    if (frequencies.size() == data.size() && ascendingFinite(frequencies))
        m_model = std::make_unique<OnePortDatabased>(frequencies, data);
}

double OnePortDataBasedStandard::minimumFrequency() const
{
    // The points are in ascending order, so the ends of the list are the limits. The empty test is
    // required, since front() and back() are undefined on an empty vector.
    return empty() ? 0.0 : m_model->frequency().front();
}

double OnePortDataBasedStandard::maximumFrequency() const
{
    return empty() ? 0.0 : m_model->frequency().back();
}

// All or nothing: three frequencies with two values return false, and the old data stay without
// any signal. On success the model is replaced before the first signal, so slots read the new
// points.
bool OnePortDataBasedStandard::setData(const std::vector<double>& frequencies,
                                       const std::vector<std::complex<double>>& data)
{
    if (frequencies.size() != data.size() || !ascendingFinite(frequencies))
        return false;
    m_model = std::make_unique<OnePortDatabased>(frequencies, data);
    emit minimumFrequencyChanged();
    emit maximumFrequencyChanged();
    emit pointsChanged();
    emit emptyChanged();
    return true;
}

void OnePortDataBasedStandard::clear()
{
    // Two empty lists have equal length and pass the checks, so this sends the usual signals and
    // both limits then read 0.
    setData({}, {});
}

void OnePortDataBasedStandard::setConnector(std::unique_ptr<IConnectorSpecification> connector)
{
    if (!connector)
        return;
    m_connector = genderedOver(std::move(connector));
    emit connectorChanged();
}

void OnePortDataBasedStandard::cloneConnector(IConnectorSpecification* connector)
{
    setConnector(cloneOf(connector));
}

// Two-port data

TwoPortDataBasedStandard::TwoPortDataBasedStandard(std::unique_ptr<IConnectorSpecification> connector1,
                                                   std::unique_ptr<IConnectorSpecification> connector2,
                                                   const std::vector<double>& frequencies,
                                                   const std::vector<std::vector<std::complex<double>>>& data)
    : m_connector1(genderedOver(std::move(connector1))), m_connector2(genderedOver(std::move(connector2))),
      m_model(std::make_unique<TwoPortDatabased>(std::vector<double>{}, fourEmptyLists()))
{
    // There must be four lists, each as long as the frequency list. Anything else leaves the empty
    // model from the initializer list in place.
    const bool fits = data.size() == 4 && ascendingFinite(frequencies) &&
                      std::all_of(data.begin(), data.end(),
                                  [&](const auto& list) { return list.size() == frequencies.size(); });
    if (fits)
        m_model = std::make_unique<TwoPortDatabased>(frequencies, data);
}

double TwoPortDataBasedStandard::minimumFrequency() const
{
    return empty() ? 0.0 : m_model->frequency().front();
}

double TwoPortDataBasedStandard::maximumFrequency() const
{
    return empty() ? 0.0 : m_model->frequency().back();
}

// The reversed flag is only recorded; the lists are stored in the order given and are not swapped
// here. Bad input returns false and leaves both data and flag alone.
bool TwoPortDataBasedStandard::setData(const std::vector<double>& frequencies,
                                       const std::vector<std::vector<std::complex<double>>>& data,
                                       bool reversed)
{
    const bool fits = data.size() == 4 && ascendingFinite(frequencies) &&
                      std::all_of(data.begin(), data.end(),
                                  [&](const auto& list) { return list.size() == frequencies.size(); });
    if (!fits)
        return false;
    m_model = std::make_unique<TwoPortDatabased>(frequencies, data);
    emit minimumFrequencyChanged();
    emit maximumFrequencyChanged();
    emit pointsChanged();
    emit emptyChanged();
    // The flag has its own signal, sent only when it differs, so loading new data in the same
    // direction does not announce a reversal.
    if (reversed != m_reversed) {
        m_reversed = reversed;
        emit reversedChanged();
    }
    return true;
}

void TwoPortDataBasedStandard::clear()
{
    // Four empty lists are needed, as a bare {} would fail the size test. Passing m_reversed back
    // keeps the direction flag unchanged.
    setData({}, fourEmptyLists(), m_reversed);
}

// The model swaps its own data and the flag records it, so two calls bring the flag back to where
// it was. An empty standard has nothing to turn, and its flag is left alone.
void TwoPortDataBasedStandard::reverse()
{
    if (empty())
        return;
    m_model->reverse();
    m_reversed = !m_reversed;
    emit reversedChanged();
}

void TwoPortDataBasedStandard::setConnector1(std::unique_ptr<IConnectorSpecification> connector)
{
    // Null keeps the present connector. Each port is set on its own, and nothing here compares the
    // two connectors.
    if (!connector)
        return;
    m_connector1 = genderedOver(std::move(connector));
    emit connector1Changed();
}

void TwoPortDataBasedStandard::setConnector2(std::unique_ptr<IConnectorSpecification> connector)
{
    if (!connector)
        return;
    m_connector2 = genderedOver(std::move(connector));
    emit connector2Changed();
}

void TwoPortDataBasedStandard::cloneConnector1(IConnectorSpecification* connector)
{
    setConnector1(cloneOf(connector));
}

void TwoPortDataBasedStandard::cloneConnector2(IConnectorSpecification* connector)
{
    setConnector2(cloneOf(connector));
}

// Touchstone

void StandardTouchstoneHelper::setErrorString(const QString& text)
{
    // An unchanged text sends no signal, so the same failure twice in a row is announced once.
    if (text == m_errorString)
        return;
    m_errorString = text;
    emit errorStringChanged();
}

void StandardTouchstoneHelper::read(IStandard* standard, const QString& path)
{
    if (standard == nullptr || path.isEmpty())
        return;
    // At most one of the two casts succeeds. Model-based standards match neither and are left
    // alone, along with the error text.
    auto* onePort = qobject_cast<OnePortDataBasedStandard*>(standard);
    auto* twoPort = qobject_cast<TwoPortDataBasedStandard*>(standard);
    if (onePort == nullptr && twoPort == nullptr)
        return;
    const QString name = QFileInfo(path).fileName();
    const std::optional<touchstone::TouchstoneData> file =
        Touchstone::read(path, touchstone::Format::Real_Imaginary);
    if (!file || !file->network.isValid()) {
        setErrorString(tr("\"%1\" is not a Touchstone file, or one whose data cannot be read.").arg(name));
        return;
    }
    const NetworkData& network = file->network;
    // The file may hold more ports than needed but not fewer: a one-port file is refused for a
    // two-port standard, while a four-port file is accepted and only its first two ports are read.
    const int needed = twoPort != nullptr ? 2 : 1;
    if (network.portCount() < needed) {
        setErrorString(tr("\"%1\" holds data of %2 port(s); this standard needs %3.")
                           .arg(name)
                           .arg(network.portCount())
                           .arg(needed));
        return;
    }
    // Clears the message of an earlier failed read once the file has passed the checks above.
    setErrorString({});
    std::vector<double> frequencies;
    frequencies.reserve(static_cast<std::size_t>(network.pointsCount()));
    for (int i = 0; i < network.pointsCount(); ++i)
        frequencies.push_back(network.frequency(i));
    // The span only views the network data, so the values are copied into a vector of their own.
    const auto list = [&](int row, int col) {
        const std::span<const std::complex<double>> values = network.data(row, col);
        return std::vector<std::complex<double>>(values.begin(), values.end());
    };
    if (onePort != nullptr && network.portCount() >= 1)
        onePort->setData(frequencies, list(0, 0));
    else if (twoPort != nullptr && network.portCount() >= 2)
        twoPort->setData(frequencies, {list(0, 0), list(1, 0), list(0, 1), list(1, 1)}, false);
}

// Pairing rules

QList<DefinitionType> supportedDefinitionsOf(StandardType type)
{
    switch (type) {
    case StandardType::Open:
        return {DefinitionType::OpenModel, DefinitionType::DataBased};
    case StandardType::Short:
        return {DefinitionType::ShortModel, DefinitionType::DataBased};
    case StandardType::Load:
        return {DefinitionType::LoadMatchedModel, DefinitionType::LoadArbitraryModel,
                DefinitionType::LoadSlidingModel, DefinitionType::DataBased};
    case StandardType::Thru:
        return {DefinitionType::ThruModel, DefinitionType::DataBased};
    case StandardType::Line:
        return {DefinitionType::LineModel};
    }
    return {};
}

QList<ConnectorEnums::MediaType> supportedMediaOf(StandardType type, DefinitionType definition)
{
    // The definition alone decides. The open model and the arbitrary load are coaxial only,
    // because their classes take a CoaxialConnectorSpecification.
    Q_UNUSED(type)
    if (definition == DefinitionType::OpenModel || definition == DefinitionType::LoadArbitraryModel)
        return {ConnectorEnums::MediaType::Coaxial};
    return {ConnectorEnums::MediaType::Coaxial, ConnectorEnums::MediaType::Waveguide};
}

std::unique_ptr<IStandard> makeStandard(StandardType type, DefinitionType definition,
                                        std::unique_ptr<IConnectorSpecification> specification)
{
    // Takes ownership in every case. A null result means the specification was missing or did not
    // suit the definition, and it has then been destroyed.
    if (!specification)
        return nullptr;
    switch (definition) {
    case DefinitionType::OpenModel:
        if (auto coaxial = asCoaxial(std::move(specification)))
            return std::make_unique<OpenStandard>(std::move(coaxial));
        return nullptr;
    case DefinitionType::LoadArbitraryModel:
        if (auto coaxial = asCoaxial(std::move(specification)))
            return std::make_unique<LoadArbitraryStandard>(std::move(coaxial));
        return nullptr;
    case DefinitionType::ShortModel:
        // These definitions need a tract, and createTract() can make one only for the two media
        // tested here.
        if (!isCoaxialOrWaveguide(specification.get()))
            return nullptr;
        return std::make_unique<ShortStandard>(std::move(specification));
    case DefinitionType::LoadMatchedModel:
        return std::make_unique<LoadMatchedStandard>(std::move(specification));
    case DefinitionType::LoadSlidingModel:
        return std::make_unique<LoadSlidingStandard>(std::move(specification));
    case DefinitionType::ThruModel:
    // A line is represented by the same class as a thru; its length lies in the offset of the
    // tract.
    case DefinitionType::LineModel:
        if (!isCoaxialOrWaveguide(specification.get()))
            return nullptr;
        return std::make_unique<ThruStandard>(std::move(specification));
    case DefinitionType::DataBased:
        // Only here does the type matter, as it settles the number of ports. The second port gets
        // a clone, so the connectors can be changed independently.
        if (type == StandardType::Thru || type == StandardType::Line) {
            auto second = specification->clone();
            return std::make_unique<TwoPortDataBasedStandard>(std::move(specification), std::move(second),
                                                              std::vector<double>{}, fourEmptyLists());
        }
        return std::make_unique<OnePortDataBasedStandard>(std::move(specification), std::vector<double>{},
                                                          std::vector<std::complex<double>>{});
    }
    // Reached only when the definition matches none of the cases above.
    return nullptr;
}

} // namespace dud::core

#include <dud/core/calkits/moc_standards.cpp>
