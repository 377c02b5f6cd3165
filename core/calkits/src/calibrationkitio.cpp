/*
 * Converts a calibration kit to and from its binary stream: a version, three texts, a count, and
 * for each standard its data followed by its place in the SOLT and TRL families. Reading builds
 * the whole kit first and gives null at the first error, so a caller never receives half a kit.
 * Class membership is restored only after all standards are in the kit, because the families work
 * on its collection. The library uses the same bytes to write its files and to notice changes.
 */
#include <dud/core/calkits/calibrationkitio.h>

#include <dud/core/calkits/calibrationkitlibrary.h>
#include <dud/core/calkits/standardio.h>
#include <dud/core/calkits/streamlimits.h>
#include <dud/utils/namedfile.h>

#include <QBuffer>
#include <QFile>
#include <dud/utils/savefile.h>

namespace dud::core {

namespace {

// What is read for one standard, kept until all of them are in the kit. The view pointer does not
// own; it stays valid when the unique_ptr is moved, since the object itself does not move.
struct Entry
{
    StandardView* view = nullptr;
    std::optional<StandardPosition> solt;
    std::optional<StandardPosition> trl;
};

std::optional<StandardPosition> pairOf(qint32 classType, qint32 position)
{
    // Only the pair -1, -1 means that the standard is in no class; with any other pair the values
    // are passed on unchecked.
    if (classType == -1 && position == -1)
        return std::nullopt;
    return StandardPosition{classType, position};
}

void writePosition(QDataStream& stream, const std::optional<StandardPosition>& position)
{
    if (position)
        stream << position->classType << position->position;
    else
        stream << qint32(-1) << qint32(-1);
}

} // namespace

std::unique_ptr<CalibrationKit> CalibrationKitIO::deserialize(QDataStream& stream,
                                                              ConnectorCollection* connectors)
{
    if (connectors == nullptr)
        return nullptr;
    qint32 version = 0;
    stream >> version;
    if (stream.status() != QDataStream::Ok || version != 1)
        return nullptr;
    auto kit = std::make_unique<CalibrationKit>(not_null<ConnectorCollection*>(connectors));
    CalibrationKitMetaData* meta = kit->meta();
    // The setters stand in the order of the texts in the stream. An empty name is ignored by
    // setName, so such a kit keeps New Kit.
    for (void (CalibrationKitMetaData::*setter)(const QString&) :
         {&CalibrationKitMetaData::setName, &CalibrationKitMetaData::setDescription,
          &CalibrationKitMetaData::setManufacturer}) {
        QString text;
        stream >> text;
        if (stream.status() != QDataStream::Ok) {
            streamlimits::warnNotEnoughData();
            return nullptr;
        }
        (meta->*setter)(text);
    }
    // Zero is valid and gives a kit without standards.
    qint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok || count < 0)
        return nullptr;

    // Entries are read one by one: a count larger than the file fails at the first missing one.
    std::vector<std::unique_ptr<StandardView>> views;
    std::vector<Entry> entries;
    for (qint32 i = 0; i < count; ++i) {
        std::unique_ptr<StandardView> view =
            StandardIO::deserialize(stream, connectors, kit->calibrationStandardNameValidator());
        if (!view)
            return nullptr;
        qint32 soltClass = 0, soltPosition = 0, trlClass = 0, trlPosition = 0;
        stream >> soltClass >> soltPosition >> trlClass >> trlPosition;
        if (stream.status() != QDataStream::Ok)
            return nullptr;
        entries.push_back({view.get(), pairOf(soltClass, soltPosition), pairOf(trlClass, trlPosition)});
        views.push_back(std::move(view));
    }
    kit->standards()->replaceAll(std::move(views));

    // Standards that share a name get unique ones, in kit order.
    StandardViewCollection* standards = kit->standards();
    // The duplicates are collected before any is renamed. With A, A, B both A are listed and
    // become A (1) and A (2). Renaming inside the counting loop would leave the second A alone by
    // the time it is counted, and it would keep its name.
    QList<StandardView*> duplicates;
    for (StandardView* view : *standards) {
        const auto same =
            std::count_if(standards->begin(), standards->end(),
                          [view](const StandardView* other) { return other->name() == view->name(); });
        if (same > 1)
            duplicates.append(view);
    }
    const std::shared_ptr<INameValidator> validator = kit->calibrationStandardNameValidator();
    for (StandardView* view : std::as_const(duplicates))
        view->setName(validator->makeUnique(view->name()));

    SOLTFamily* solt = kit->classes()->solt();
    TRLFamily* trl = kit->classes()->trl();
    // All class types are set before any position, so that each class holds its full set of
    // members when they are put in order.
    for (const Entry& entry : entries) {
        if (entry.solt)
            solt->mainCollection()->setClassType(entry.view, entry.solt->classType);
        if (entry.trl)
            trl->mainCollection()->setClassType(entry.view, entry.trl->classType);
    }
    for (const Entry& entry : entries) {
        if (entry.solt) {
            // A class type that the family does not know has no collection, and its position is
            // dropped.
            if (ClassCollection* collection = solt->classCollection(entry.solt->classType))
                collection->setPosition(entry.view, entry.solt->position);
        }
        if (entry.trl) {
            if (ClassCollection* collection = trl->classCollection(entry.trl->classType))
                collection->setPosition(entry.view, entry.trl->position);
        }
    }
    return kit;
}

std::unique_ptr<CalibrationKit> CalibrationKitIO::deserialize(const QString& filePath,
                                                              ConnectorCollection* connectors)
{
    if (connectors == nullptr)
        return nullptr;
    const auto file = utils::openNamedFile(filePath, utils::fileLimits::calibrationKit);
    if (!file)
        return nullptr;
    // The stream reads from the device that file owns, so file has to stay in scope until the kit
    // is read.
    QDataStream stream(file->get());
    return deserialize(stream, connectors);
}

void CalibrationKitIO::deserialize(const QString& filePath, CalibrationKitLibrary* library)
{
    if (library == nullptr)
        return;
    // A file that cannot be read adds nothing to the library.
    if (std::unique_ptr<CalibrationKit> kit = deserialize(filePath, library->connectorsLibrary()))
        library->addKit(std::move(kit));
}

void CalibrationKitIO::serialize(QDataStream& stream, const ICalibrationKit& kit)
{
    const CalibrationKitMetaData& meta = kit.meta();
    // The order and the integer widths here must match deserialize field by field, and the leading
    // 1 is the only version it accepts.
    stream << qint32(1) << meta.name() << meta.description() << meta.manufacturer();
    const StandardViewCollection& standards = kit.standards();
    stream << qint32(standards.size());
    for (StandardView* view : standards) {
        StandardIO::serialize(stream, view);
        writePosition(stream, kit.classes().solt().position(view));
        writePosition(stream, kit.classes().trl().position(view));
    }
}

// The library compares these bytes with the last ones written to decide whether to save, so the
// same kit must give the same bytes each time.
QByteArray CalibrationKitIO::toBytes(const ICalibrationKit& kit)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream stream(&buffer);
    serialize(stream, kit);
    return bytes;
}

std::expected<void, utils::FileSaveError> CalibrationKitIO::save(const QString& filePath, const ICalibrationKit& kit)
{
    return utils::saveFile(filePath, toBytes(kit));
}

bool CalibrationKitIO::serialize(const QString& filePath, ICalibrationKit* kit)
{
    // Reports only success or failure, and a null kit counts as failure; save() also gives the
    // reason.
    return kit != nullptr && save(filePath, *kit).has_value();
}

} // namespace dud::core

#include <dud/core/calkits/moc_calibrationkitio.cpp>
