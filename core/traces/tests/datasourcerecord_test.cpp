// The data-source file of static and memory traces: its layout, both versions and damaged files.
#include <dud/core/stages/staticdatasource.h>
#include <dud/core/traces/datasourcerecord.h>

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <netcalc/network/iabscissa.h>

namespace {

using namespace dud;
using namespace dud::core;

// Two values on three points: the two list lengths differ, so a round trip that mixed them up
// would not compare equal.
DataSourceRecord sample()
{
    DataSourceRecord record;
    record.points = {1e9, 2e9, 3e9};
    record.min = 1e9;
    record.max = 3e9;
    record.count = 3;
    record.abscissaUnitType = 1;
    record.distributionType = 0;
    record.values = {{1, 2}, {3, -4}};
    record.dataUnitType = 7;
    return record;
}

QByteArray bytesOf(const std::function<void(QDataStream&)>& write)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    write(stream);
    return bytes;
}

DataSourceRecord readFrom(const QString& path, const QByteArray& bytes)
{
    // Opening for writing only truncates the file, so the cases can share one path without
    // leftovers. It is closed before the read because buffered bytes must be on disk when the
    // reader opens the path by itself.
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    return readDataSourceRecord(path);
}

TEST(DataSourceRecord, VersionTwoLayoutAndRoundTrip)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("trace1");
    ASSERT_TRUE(writeDataSourceRecord(sample(), path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Seven 4-byte integers (version, two list lengths, count, two abscissa types, data unit) take
    // 28 bytes and nine doubles (three points, min, max, two complex values) take 72, together
    // 100.
    EXPECT_EQ(bytes.size(), 100);
    // QDataStream writes big-endian by default, so the version comes first as 00 00 00 02.
    EXPECT_EQ(bytes.left(4), QByteArray::fromHex("00000002"));
    EXPECT_EQ(readDataSourceRecord(path), sample());

    // From a source: its abscissa, unit and values.
    const auto abscissa = makeAbscissa(sample());
    EXPECT_EQ(abscissa->distributionType(), vna::DistributionType::Linear);
    const StaticDataSource source(sample().values, abscissa, static_cast<units::UnitType>(7));
    EXPECT_EQ(makeDataSourceRecord(source), sample());
}

TEST(DataSourceRecord, VersionOneAndUnreadableFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("data");
    // Version 1 has no point list: min, max, the point count and the number of values follow the
    // version. The points are spread evenly, with a step of (3e6 - 1e6) / (3 - 1) = 1e6, and the
    // abscissa's distribution and unit, absent from the file, come out as 0 and 1.
    const DataSourceRecord oldFile = readFrom(path, bytesOf([](QDataStream& s) {
                                                  s << qint32(1) << 1e6 << 3e6 << qint32(3) << qint32(3);
                                                  for (int i = 0; i < 3; ++i)
                                                      s << double(i) << 0.5;
                                                  s << qint32(0);
                                              }));
    EXPECT_EQ(oldFile.points, (std::vector<double>{1e6, 2e6, 3e6}));
    EXPECT_EQ(oldFile.distributionType, 0);
    EXPECT_EQ(oldFile.abscissaUnitType, 1);
    EXPECT_EQ(oldFile.values.size(), 3);

    const DataSourceRecord defaults;
    EXPECT_EQ(readFrom(path, bytesOf([](QDataStream& s) { s << qint32(3) << 1.0; })), defaults) << "newer";
    EXPECT_EQ(readFrom(path, bytesOf([](QDataStream& s) { s << qint32(0); })), defaults);
    EXPECT_EQ(readFrom(path, QByteArray()), defaults) << "empty file";
    EXPECT_EQ(readDataSourceRecord(dir.filePath("missing")), defaults);

    // Damaged: a huge count, a short file, a negative count.
    EXPECT_EQ(readFrom(path, bytesOf([](QDataStream& s) { s << qint32(2) << qint32(2000000000) << 1.0; })),
              defaults);
    QByteArray full = bytesOf([](QDataStream& s) { s << sample(); });
    // The first 60 of the 100 bytes still hold the version and the points, yet the default record
    // comes back: reading is all or nothing.
    EXPECT_EQ(readFrom(path, full.left(60)), defaults);
    EXPECT_EQ(readFrom(path, bytesOf([](QDataStream& s) { s << qint32(2) << qint32(-5); })), defaults);
    EXPECT_FALSE(writeDataSourceRecord(sample(), dir.filePath("no/such/dir/file")));
}

} // namespace
