/*
 * Turns a data source into a flat record, moves that record through a versioned binary file, and
 * builds an abscissa from it again. Writing uses the current version only, while reading also
 * accepts version 1, which lacks the points and rebuilds them. Reading is all or nothing: the
 * fields go into a local record that replaces the caller's one after the last check, so a damaged
 * file gives an empty record.
 */
#include <dud/core/traces/datasourcerecord.h>

#include <dud/core/stages/staticdatasource.h>
#include <dud/core/stimulus/abscissa.h>
#include <dud/utils/sizedlist.h>
#include <dud/utils/spacing.h>
#include <dud/utils/namedfile.h>
#include <dud/utils/savefile.h>
#include <netcalc/network/iabscissa.h>

#include <QDataStream>
#include <QDebug>
#include <QFile>

#include <algorithm>

namespace dud::core {

namespace {

constexpr std::int32_t currentVersion = 2;

// A count that the bytes left in the stream can hold, or -1.
qint64 checkedCount(QDataStream& stream, std::int32_t count, qint64 elementSize)
{
    // A zero or negative count reads as an empty list, not as damage.
    if (count < 1)
        return 0;
    const QIODevice* device = stream.device();
    // Checked before the lists are sized, so a damaged count cannot ask for huge memory: 1000
    // complex values need 16000 bytes still in the file. A sequential device cannot tell how much
    // is yet to come, so there the count is taken as it stands.
    if (device && !device->isSequential() && qint64(count) * elementSize > device->bytesAvailable())
        return -1;
    return count;
}

bool readDoubles(QDataStream& stream, std::vector<double>& out)
{
    std::int32_t count = 0;
    stream >> count;
    const qint64 n = checkedCount(stream, count, 8);
    if (n < 0)
        return false;
    out.resize(static_cast<std::size_t>(n));
    for (double& value : out)
        stream >> value;
    return stream.status() == QDataStream::Ok;
}

bool readValues(QDataStream& stream, QList<std::complex<double>>& out)
{
    std::int32_t count = 0;
    stream >> count;
    const qint64 n = checkedCount(stream, count, 16);
    if (n < 0)
        return false;
    out = utils::sizedList<std::complex<double>>(n);
    for (auto& value : out) {
        double re = 0, im = 0;
        stream >> re >> im;
        value = {re, im};
    }
    return stream.status() == QDataStream::Ok;
}

} // namespace

DataSourceRecord makeDataSourceRecord(vna::IAbscissa& abscissa, units::UnitType dataUnit,
                                      const QList<std::complex<double>>& values)
{
    DataSourceRecord record;
    for (int i = 0; i < abscissa.size(); ++i)
        record.points.push_back(abscissa.at(i));
    record.min = abscissa.min();
    record.max = abscissa.max();
    record.count = abscissa.size();
    record.abscissaUnitType = static_cast<std::int32_t>(abscissa.unitType());
    record.distributionType = static_cast<std::int32_t>(abscissa.distributionType());
    record.dataUnitType = static_cast<std::int32_t>(dataUnit);
    record.values = values;
    return record;
}

DataSourceRecord makeDataSourceRecord(const StaticDataSource& source)
{
    QList<std::complex<double>> values;
    {
        // The guard is held just for the copy and is gone before the abscissa and the unit are
        // asked for.
        const DataGuard guard = source.data();
        values = *guard;
    }
    const auto abscissa = source.abscissa();
    if (!abscissa) {
        DataSourceRecord record;
        record.dataUnitType = static_cast<std::int32_t>(source.unitType());
        record.values = values;
        return record;
    }
    return makeDataSourceRecord(*abscissa, source.unitType(), values);
}

QDataStream& operator<<(QDataStream& stream, const DataSourceRecord& record)
{
    // The order of the fields here is the file format, and operator>> reads them in the same
    // order. Any change to it needs a new version number and a branch in the reader.
    stream << currentVersion << static_cast<std::int32_t>(record.points.size());
    for (const double point : record.points)
        stream << point;
    stream << record.min << record.max << record.count << record.abscissaUnitType << record.distributionType;
    stream << static_cast<std::int32_t>(record.values.size());
    for (const auto& value : record.values)
        stream << value.real() << value.imag();
    stream << record.dataUnitType;
    return stream;
}

QDataStream& operator>>(QDataStream& stream, DataSourceRecord& record)
{
    // Cleared first, so that an early return below does not leave the caller with old contents.
    record = DataSourceRecord();
    std::int32_t version = 0;
    stream >> version;
    if (stream.status() != QDataStream::Ok || version < 1)
        return stream;
    if (version > currentVersion) {
        qWarning() << "Incorrect DataSource file version";
        return stream;
    }
    DataSourceRecord read;
    bool ok = true;
    if (version == 2) {
        ok = readDoubles(stream, read.points);
        if (ok)
            stream >> read.min >> read.max >> read.count >> read.abscissaUnitType >> read.distributionType;
    } else {
        stream >> read.min >> read.max >> read.count;
    }
    // The chain of && stops at the first failure, so the values are not read from a position that
    // a broken header left behind.
    ok = ok && stream.status() == QDataStream::Ok && readValues(stream, read.values);
    if (ok)
        stream >> read.dataUnitType;
    if (!ok || stream.status() != QDataStream::Ok || read.count < 0) {
        qWarning() << "Damaged DataSource file: the stored trace data is left empty";
        return stream;
    }
    if (version == 1) {
        // Version 1 rebuilds its points from the count alone, so the count is held to the values
        // really read: a count of 1000000 with 201 values is refused before linspace allocates.
        if (qint64(read.count) > qint64(read.values.size())) {
            qWarning() << "Damaged DataSource file: the stored trace data is left empty";
            return stream;
        }
        read.abscissaUnitType = 1;
        read.distributionType = 0;
        read.points = utils::linspace(read.min, read.max, read.count);
    }
    record = std::move(read);
    return stream;
}

bool writeDataSourceRecord(const DataSourceRecord& record, const QString& path)
{
    utils::SaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream stream(&file);
    stream << record;
    if (stream.status() != QDataStream::Ok) {
        file.cancelWriting();
        return false;
    }
    // Data can still fail to reach the disk after the stream reported Ok, so the result comes from
    // the commit.
    return file.commit().has_value();
}

DataSourceRecord readDataSourceRecord(const QString& path)
{
    DataSourceRecord record;
    const auto file = utils::openNamedFile(path, utils::fileLimits::textTable);
    // A file that does not open gives the same empty record as a damaged one; callers cannot tell
    // the two apart.
    if (!file)
        return record;
    QDataStream stream(file->get());
    stream >> record;
    return record;
}

std::shared_ptr<vna::IAbscissa> makeAbscissa(const DataSourceRecord& record)
{
    // The number may come from a file, so it is brought into range before the cast to the enum: 7
    // becomes 3 and -1 becomes 0.
    const int distribution = std::clamp(record.distributionType, 0, 3);
    return std::make_shared<Abscissa>(record.points, utils::Range<double>{record.min, record.max},
                                      static_cast<vna::DistributionType>(distribution),
                                      static_cast<units::UnitType>(record.abscissaUnitType));
}

} // namespace dud::core
