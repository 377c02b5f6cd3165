/*
 * Writes and reads the binary form of one power corrector: tag, version, texts, date, axis, then
 * each port with its points. Both directions must keep the same order and integer widths, as the
 * stream does not mark its fields. Reading stops with an empty result at the first failed read or
 * value out of range.
 */
#include <dud/core/powercorrection/powercorrectorrecord.h>
#include <dud/core/collections/statictables.h>

#include <QDataStream>
#include <QLoggingCategory>

namespace dud::core {

namespace {
Q_LOGGING_CATEGORY(ioLog, "dud.core.power_correction.io")

const QString powerCorrectionTag = QString::fromLatin1(tables::userPowerCorrectionTag);
// Reading accepts this version alone, so raising it shuts out files written before.
constexpr qint8 powerCorrectionVersion = 2;
} // namespace

void PowerCorrectorIO::serialize(QDataStream& out, const PowerCorrectorRecord& record)
{
    out.setVersion(QDataStream::Qt_6_4);
    out << powerCorrectionTag << powerCorrectionVersion << record.name << record.vnaInfo << record.sensorInfo
        << static_cast<qint64>(record.date.toMSecsSinceEpoch()) << static_cast<qint8>(record.axis)
        << static_cast<qint32>(record.tables.size());
    for (auto it = record.tables.cbegin(); it != record.tables.cend(); ++it) {
        out << static_cast<qint32>(it.key()) << static_cast<qint32>(it->size());
        for (const PowerCorrectionPoint& point : *it)
            out << point.x << point.value;
    }
}

std::optional<PowerCorrectorRecord> PowerCorrectorIO::deserialize(QDataStream& in)
{
    in.setVersion(QDataStream::Qt_6_4);
    QString readTag;
    in >> readTag;
    if (in.status() != QDataStream::Ok || readTag != powerCorrectionTag)
        return std::nullopt;
    qint8 readVersion = 0;
    in >> readVersion;
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    if (readVersion != powerCorrectionVersion) {
        qCWarning(ioLog) << "Ignoring power corrector file with unsupported version" << readVersion;
        return std::nullopt;
    }
    PowerCorrectorRecord record;
    qint64 msecs = 0;
    qint8 axis = 0;
    qint32 count = 0;
    in >> record.name >> record.vnaInfo >> record.sensorInfo >> msecs >> axis >> count;
    // The cast to unsigned lets one comparison catch both ends: an axis of -1 becomes 255 and is
    // refused like 2. A count of zero passes here.
    if (in.status() != QDataStream::Ok || static_cast<quint8>(axis) >= 2 || count < 0 || count > MaxTables)
        return std::nullopt;
    record.axis = static_cast<CorrectionAxisType>(axis);
    for (qint32 t = 0; t < count; ++t) {
        qint32 port = 0;
        in >> port;
        if (in.status() != QDataStream::Ok || port < 0)
            return std::nullopt;
        qint32 n = 0;
        in >> n;
        // A negative count of -1 becomes 4294967295 and so exceeds the limit.
        if (in.status() != QDataStream::Ok || static_cast<quint32>(n) > MaxPoints)
            return std::nullopt;
        // Grows with what is read, so a short file allocates no more than it holds.
        QList<PowerCorrectionPoint> points;
        for (qint32 i = 0; i < n; ++i) {
            PowerCorrectionPoint point;
            in >> point.x >> point.value;
            if (in.status() != QDataStream::Ok)
                return std::nullopt;
            points.append(point);
        }
        // If a port occurs twice, the later table replaces the earlier one.
        record.tables.insert(port, std::move(points));
    }
    // The stream holds no id, so each read makes a new one.
    record.id = QUuid::createUuid();
    record.date = QDateTime::fromMSecsSinceEpoch(msecs);
    return record;
}

} // namespace dud::core
