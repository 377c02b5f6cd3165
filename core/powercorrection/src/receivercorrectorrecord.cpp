/*
 * Defines when a receiver correction table is valid and the binary form in which a corrector is
 * stored. serialize and deserialize handle the same fields in the same order: tag, version, texts,
 * date, axis, enabled flag, R tables, T tables. A change to one must be matched in the other.
 * deserialize returns nothing at the first field that fails, never a partly filled record.
 */
#include <dud/core/powercorrection/receivercorrectorrecord.h>
#include <dud/core/collections/statictables.h>

#include <QDataStream>

#include <cmath>

namespace dud::core {

namespace {

const QString receiverCorrectionTag = QString::fromLatin1(tables::userReceiverCorrectionTag);
constexpr qint8 receiverCorrectionVersion = 1;

// Each table is written as port, point count, all x, then real and imaginary parts in turn. The
// count comes from the values.
void writeTables(QDataStream& out, const QMap<int, ReceiverCorrectionTable>& tables)
{
    out << static_cast<qint32>(tables.size());
    for (auto it = tables.cbegin(); it != tables.cend(); ++it) {
        out << static_cast<qint32>(it.key()) << static_cast<qint32>(it->values.size());
        // A shorter abscissa is padded with 0.0, so that the number of x written always equals the
        // stored count.
        for (qsizetype i = 0; i < it->values.size(); ++i)
            out << (i < it->abscissa.size() ? it->abscissa[i] : 0.0);
        for (const std::complex<double>& value : it->values)
            out << value.real() << value.imag();
    }
}

bool readTables(QDataStream& in, QMap<int, ReceiverCorrectionTable>& tables)
{
    qint32 count = 0;
    in >> count;
    // The unsigned cast lets one comparison refuse negative counts too: -1 becomes 4294967295.
    // Port and point count are tested the same way.
    if (in.status() != QDataStream::Ok || static_cast<quint32>(count) > ReceiverCorrectorIO::MaxTables)
        return false;
    for (qint32 t = 0; t < count; ++t) {
        qint32 port = 0;
        qint32 points = 0;
        in >> port >> points;
        if (in.status() != QDataStream::Ok || static_cast<quint32>(port) > ReceiverCorrectorIO::MaxPort ||
            static_cast<quint32>(points) > ReceiverCorrectorIO::MaxPoints)
            return false;
        // Grows with what is read, so a short file allocates no more than it holds.
        ReceiverCorrectionTable table;
        for (qint32 i = 0; i < points; ++i) {
            double x = 0;
            in >> x;
            if (in.status() != QDataStream::Ok || !std::isfinite(x))
                return false;
            table.abscissa.append(x);
        }
        for (qint32 i = 0; i < points; ++i) {
            double re = 0;
            double im = 0;
            in >> re >> im;
            if (in.status() != QDataStream::Ok || !std::isfinite(re) || !std::isfinite(im))
                return false;
            table.values.append(std::complex<double>(re, im));
        }
        if (!isValidReceiverCorrectionTable(table))
            return false;
        // If a port occurs twice in the stream, the later table replaces the earlier.
        tables.insert(port, std::move(table));
    }
    return true;
}

} // namespace

// Needs equally long lists, finite numbers and strictly rising x, so neighbouring points never
// share an x. An empty table passes.
bool isValidReceiverCorrectionTable(const ReceiverCorrectionTable& table)
{
    if (table.abscissa.size() != table.values.size())
        return false;
    for (qsizetype i = 0; i < table.abscissa.size(); ++i) {
        if (!std::isfinite(table.abscissa[i]) || !std::isfinite(table.values[i].real()) ||
            !std::isfinite(table.values[i].imag()))
            return false;
        if (i > 0 && !(table.abscissa[i] > table.abscissa[i - 1]))
            return false;
    }
    return true;
}

void ReceiverCorrectorIO::serialize(QDataStream& out, const ReceiverCorrectorRecord& record)
{
    // How QString and QDateTime are encoded depends on the stream version, so writer and reader
    // must set the same one.
    out.setVersion(QDataStream::Qt_6_4);
    out << receiverCorrectionTag << receiverCorrectionVersion << record.name << record.vnaInfo << record.sensorInfo << record.date
        << static_cast<qint8>(record.axis) << record.enabled;
    writeTables(out, record.tablesR);
    writeTables(out, record.tablesT);
}

std::optional<ReceiverCorrectorRecord> ReceiverCorrectorIO::deserialize(QDataStream& in)
{
    in.setVersion(QDataStream::Qt_6_4);
    QString readTag;
    in >> readTag;
    if (in.status() != QDataStream::Ok || readTag != receiverCorrectionTag)
        return std::nullopt;
    qint8 readVersion = 0;
    in >> readVersion;
    if (in.status() != QDataStream::Ok || readVersion != receiverCorrectionVersion)
        return std::nullopt;
    ReceiverCorrectorRecord record;
    qint8 axis = 0;
    in >> record.name >> record.vnaInfo >> record.sensorInfo >> record.date >> axis;
    // Checked before the cast to the enum: only 0 and 1 pass, and a negative byte such as -1
    // becomes 255 and is refused.
    if (in.status() != QDataStream::Ok || static_cast<quint8>(axis) >= 2)
        return std::nullopt;
    record.axis = static_cast<CorrectionAxisType>(axis);
    in >> record.enabled;
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    if (!readTables(in, record.tablesR) || !readTables(in, record.tablesT))
        return std::nullopt;
    // The id is not stored, so loading one file twice gives two separate correctors.
    record.id = QUuid::createUuid();
    record.transient = false;
    return record;
}

} // namespace dud::core
