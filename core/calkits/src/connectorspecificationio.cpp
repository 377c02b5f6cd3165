/*
 * Stores connector specifications in two forms: a text file with a media section followed by a
 * data section, and a binary stream record of a version number and a property map. Both readers
 * first use the media number to create an object of the right class, then let its parseData fill
 * in the values. Both writers start from parseToMap. A failed read gives null, a failed save
 * false.
 */
#include <dud/core/calkits/connectorspecificationio.h>

#include <dud/core/collections/connectorkeys.h>
#include <dud/core/calkits/streamlimits.h>
#include <dud/utils/namedfile.h>

#include <QFile>
#include <QLocale>
#include <dud/utils/savefile.h>

namespace dud::core {

namespace keys = tables::connectorkeys;

namespace {

// One line: trimmed, inner white space collapsed, decoded as UTF-8.
QString readSimplifiedLine(QFile& file)
{
    // Gives an empty string at the end of the file too, so callers treat that like a blank line.
    return QString::fromUtf8(file.readLine(ConnectorSpecificationIO::maximumFileSize).simplified());
}

// The brackets may stand anywhere in the line, in either order.
bool isSectionHeader(const QString& line)
{
    return line.contains(QLatin1Char('[')) && line.contains(QLatin1Char(']'));
}

// Cuts at the first equals sign, so "a=b=c" gives "a" and "b=c". Spaces around the sign are kept.
// Without a sign the whole line is both key and value.
std::pair<QString, QString> splitEntry(const QString& line)
{
    const qsizetype at = line.indexOf(QLatin1Char('='));
    if (at < 0)
        return {line, line};
    return {line.left(at), line.mid(at + 1)};
}

// Doubles get the fewest digits that still read back as the same number. Booleans become "true" or
// "false", which parseData understands.
QByteArray valueText(const QVariant& value)
{
    if (value.typeId() == QMetaType::Double)
        return QByteArray::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    return value.toString().toUtf8();
}

} // namespace

// A number outside the three media types passes the switch and gives null, so callers must check.
std::unique_ptr<IConnectorSpecification> ConnectorSpecificationIO::createDefaultSpecification(int media)
{
    switch (static_cast<ConnectorEnums::MediaType>(media)) {
    case ConnectorEnums::MediaType::Coaxial:
        return std::make_unique<CoaxialConnectorSpecification>();
    case ConnectorEnums::MediaType::Waveguide:
        return std::make_unique<WaveguideConnectorSpecification>();
    case ConnectorEnums::MediaType::NonCoaxial:
        return std::make_unique<NonCoaxialConnectorSpecification>();
    }
    return nullptr;
}

std::unique_ptr<IConnectorSpecification> ConnectorSpecificationIO::read(const QString& filePath)
{
    const auto opened = utils::openNamedFile(filePath, maximumFileSize, QIODevice::Text);
    if (!opened || (*opened)->size() == 0)
        return nullptr;
    // A reference into what opened holds, so opened has to live as long as the loop.
    QFile& file = **opened;

    std::unique_ptr<IConnectorSpecification> current;
    while (!file.atEnd()) {
        QString line = readSimplifiedLine(file);
        // An exclamation mark starts a comment, but just on lines read here; the media entry and
        // the data entries are taken whole.
        if (const qsizetype comment = line.indexOf(QLatin1Char('!')); comment >= 0)
            line.truncate(comment);
        if (line.isEmpty())
            continue;
        if (line.contains(QLatin1String(keys::media))) {
            const QString mediaLine = readSimplifiedLine(file);
            if (mediaLine.isEmpty() || isSectionHeader(mediaLine))
                continue;
            const auto [key, value] = splitEntry(mediaLine);
            if (!key.contains(QLatin1String(keys::mediaKey)))
                return nullptr;
            bool ok = false;
            int media = value.toInt(&ok);
            // A value that is not a number counts as media 0.
            if (!ok)
                media = 0;
            // A later media section replaces the object built so far. An unknown number leaves
            // null, and lines are then skipped until another media section.
            current = createDefaultSpecification(media);
            // Drops the blank line that toBytes writes after the media entry. It is not looked at,
            // so a data header must not follow the entry directly.
            readSimplifiedLine(file);
            continue;
        }
        if (!current)
            continue;
        QMap<QString, QVariant> data;
        if (line.contains(QLatin1String(keys::data))) {
            while (!file.atEnd()) {
                const QString entry = readSimplifiedLine(file);
                // The line that ends the section is used up here and not seen by the outer loop.
                if (entry.isEmpty() || isSectionHeader(entry))
                    break;
                const auto [key, value] = splitEntry(entry);
                // A repeated key keeps its last value.
                data.insert(key, value);
            }
        }
        current->parseData(data);
    }
    return current;
}

bool ConnectorSpecificationIO::saveToFile(const QString& filePath,
                                          not_null<IConnectorSpecification*> connector)
{
    return utils::saveFile(filePath, toBytes(*connector)).has_value();
}

// The layout has to match what read expects: media header, media entry, one blank line, data
// header, then one entry per line in key order.
QByteArray ConnectorSpecificationIO::toBytes(IConnectorSpecification& connector)
{
    QMap<QString, QVariant> data = connector.parseToMap();
    QByteArray text;
    text += keys::media;
    text += '\n';
    text += keys::mediaKey;
    text += '=';
    text += valueText(data.value(keys::mediaKey));
    text += "\n\n";
    text += keys::data;
    text += '\n';
    // Already written in the first section, so it must not appear again among the data.
    data.remove(keys::mediaKey);
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        text += it.key().toUtf8();
        text += '=';
        text += valueText(it.value());
        text += '\n';
    }
    return text;
}

// Accepts a null pointer and reports it as failure, before the not_null overload could receive it.
bool ConnectorSpecificationIO::saveToFile(const QString& filePath, IConnectorSpecification* connector)
{
    if (connector == nullptr)
        return false;
    return saveToFile(filePath, not_null<IConnectorSpecification*>(connector));
}

// The number written first must be the one readSpecification accepts. The map keeps its media key
// here, as the reader has no other source for it.
void ConnectorSpecificationIO::writeSpecification(QDataStream& stream,
                                                  not_null<const IConnectorSpecification*> connector)
{
    stream << qint32(1);
    stream << connector->parseToMap();
}

std::unique_ptr<IConnectorSpecification> ConnectorSpecificationIO::readSpecification(QDataStream& stream)
{
    qint32 version = 0;
    stream >> version;
    // Checked before the comparison, so a stream that is too short fails without the version
    // warning.
    if (stream.status() != QDataStream::Ok)
        return nullptr;
    if (version != 1) {
        qWarning("Incorrect connector file version");
        return nullptr;
    }
    const std::optional<QMap<QString, QVariant>> data = streamlimits::readPlainVariantMap(stream);
    if (!data)
        return nullptr;
    // A missing key gives an invalid variant. canConvert judges the type alone, so text such as
    // "abc" passes it and is stopped by the ok flag of toInt. Unlike the text reader, this one
    // does not fall back to 0.
    const QVariant media = data->value(keys::mediaKey);
    if (!media.isValid() || !media.canConvert<int>())
        return nullptr;
    bool ok = false;
    const int value = media.toInt(&ok);
    if (!ok)
        return nullptr;
    std::unique_ptr<IConnectorSpecification> specification = createDefaultSpecification(value);
    if (specification)
        specification->parseData(*data);
    return specification;
}

} // namespace dud::core

#include <dud/core/calkits/moc_connectorspecificationio.cpp>
