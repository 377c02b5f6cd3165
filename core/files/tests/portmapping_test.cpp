// Port mappings with their swap rules, the network-data file with its bounds, and the measured
// S-parameters shown as a network.
#include <dud/core/files/corenetworkgridadapter.h>
#include <dud/core/stages/networkdatafile.h>
#include <dud/core/files/portmapping.h>
#include <dud/objkit/selectioncollection.h>

#include <netcalc/network/networkdata.h>
#include <netcalc/network/rangeproxyabscissa.h>

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

#include "files_support.h"

namespace {

using namespace dud;
using namespace dud::core;

// Copies the rows into a vector so that a whole mapping can be compared in one check.
std::vector<PortMapping> rows(const BasePortMappingCollection& mapping)
{
    return {mapping.begin(), mapping.end()};
}

// Goes through setData() as an item view would. A row outside the model yields an invalid index,
// which the tests expect to be refused.
bool write(BasePortMappingCollection& mapping, int row, int value, int role)
{
    return mapping.setData(mapping.index(row), value, role);
}

// The file ports of a save must stay a permutation, each used once. Giving a row a port that
// another row holds therefore swaps the two instead of creating a duplicate.
TEST(SavePortMapping, FilePortsSwapAndResetToDefault)
{
    objkit::SelectionCollection selection;
    // The mapping has one row per selected analyzer port, so it gets its three rows from
    // selectAll().
    selection.reset(3);
    SavePortMappingCollection mapping(&selection);
    selection.selectAll();
    ASSERT_EQ(rows(mapping), (std::vector<PortMapping>{{0, 0}, {1, 1}, {2, 2}}));
    EXPECT_TRUE(mapping.isDefault());

    QSignalSpy changed(&mapping, &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(write(mapping, 0, 2, BasePortMappingCollection::FilePortRole));
    // Row 0 took file port 2 from row 2, which received row 0's former port 0.
    EXPECT_EQ(rows(mapping), (std::vector<PortMapping>{{0, 2}, {1, 1}, {2, 0}}));
    // One signal for each of the two rows touched by the swap.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(mapping.isDefault());

    // From here every write must be refused and leave the model silent, which the count of 0 after
    // the block confirms.
    changed.clear();
    EXPECT_FALSE(write(mapping, 1, 1, BasePortMappingCollection::FilePortRole)) << "same value";
    EXPECT_FALSE(write(mapping, 1, 0, BasePortMappingCollection::VnaPortRole)) << "analyzer column is fixed";
    EXPECT_FALSE(write(mapping, 1, 3, BasePortMappingCollection::FilePortRole)) << "no such file port";
    EXPECT_FALSE(write(mapping, 1, -1, BasePortMappingCollection::FilePortRole));
    EXPECT_FALSE(write(mapping, 3, 0, BasePortMappingCollection::FilePortRole)) << "no such row";
    EXPECT_FALSE(write(mapping, 0, 1, Qt::DisplayRole));
    EXPECT_EQ(changed.count(), 0);

    mapping.setDefaults();
    EXPECT_EQ(rows(mapping), (std::vector<PortMapping>{{0, 0}, {1, 1}, {2, 2}}));
    EXPECT_TRUE(mapping.isDefault());

    // Addresses the row by analyzer port instead of by row number; the swap rule is the same. Port
    // 5 has no row, so the call further down fails.
    EXPECT_TRUE(mapping.setFilePortForVnaPort(2, 0));
    EXPECT_EQ(rows(mapping), (std::vector<PortMapping>{{0, 2}, {1, 1}, {2, 0}}));
    EXPECT_FALSE(mapping.setFilePortForVnaPort(5, 0));
}

TEST(SavePortMapping, FollowsTheSelection)
{
    objkit::SelectionCollection selection;
    selection.reset(4);
    SavePortMappingCollection mapping(&selection);
    QSignalSpy countChanged(&mapping, &BasePortMappingCollection::filePortCountChanged);
    selection.select(1, true);
    selection.select(3, true);
    // The selected ports are listed in ascending order and numbered from 0, so analyzer port 3
    // becomes file port 1.
    EXPECT_EQ(rows(mapping), (std::vector<PortMapping>{{1, 0}, {3, 1}}));
    EXPECT_EQ(mapping.filePortCount(), 2);
    EXPECT_EQ(countChanged.count(), 2);

    // The order is now {1, 1}, {3, 0}, a custom one that the next selection change has to discard.
    ASSERT_TRUE(mapping.setFilePortForVnaPort(1, 1));
    EXPECT_FALSE(mapping.isDefault());
    selection.select(2, true);
    EXPECT_EQ(rows(mapping), (std::vector<PortMapping>{{1, 0}, {2, 1}, {3, 2}}))
        << "a custom order is dropped";
    EXPECT_TRUE(mapping.isDefault());
}

// On recall the file column is fixed and the analyzer column is edited. There may be more analyzer
// ports than rows, so a new value is either free and simply taken, or held by another row and
// swapped.
TEST(RecallPortMapping, AnalyzerPortsSwapOrAreTaken)
{
    RecallPortMappingCollection mapping;
    // Rows need both counts: four analyzer ports alone give none until the file's port count is
    // known.
    mapping.setVnaPortCount(4);
    EXPECT_TRUE(rows(mapping).empty()) << "no file held";
    mapping.setFilePortCount(2);
    ASSERT_EQ(rows(mapping), (std::vector<PortMapping>{{0, 0}, {1, 1}}));

    // No row uses analyzer port 3, so only row 0 changes and its old port 0 becomes free.
    EXPECT_TRUE(write(mapping, 0, 3, BasePortMappingCollection::VnaPortRole));
    EXPECT_EQ(rows(mapping), (std::vector<PortMapping>{{3, 0}, {1, 1}}));
    // Port 3 is held by row 0, so the rows trade: row 0 gets 1 and row 1 gets 3.
    EXPECT_TRUE(write(mapping, 1, 3, BasePortMappingCollection::VnaPortRole));
    EXPECT_EQ(rows(mapping), (std::vector<PortMapping>{{1, 0}, {3, 1}}));
    EXPECT_FALSE(write(mapping, 1, 0, BasePortMappingCollection::FilePortRole)) << "file column is fixed";
    EXPECT_FALSE(write(mapping, 1, 4, BasePortMappingCollection::VnaPortRole)) << "no such analyzer port";

    QSignalSpy vnaCount(&mapping, &RecallPortMappingCollection::vnaPortCountChanged);
    // The smaller count limits the rows: two file ports on one analyzer port leave one row. The
    // custom order is dropped too, as port 3 no longer exists.
    mapping.setVnaPortCount(1);
    EXPECT_EQ(rows(mapping), (std::vector<PortMapping>{{0, 0}}));
    EXPECT_EQ(vnaCount.count(), 1);
    mapping.setFilePortCount(0);
    EXPECT_TRUE(rows(mapping).empty());
}

// Default means that the order ascends, not that the numbers are equal or without gaps: {0, 0},
// {2, 1} counts as default. Fewer than two rows cannot be out of order.
TEST(PortMapping, IsDefaultWhenBothColumnsAscend)
{
    RecallPortMappingCollection mapping;
    const struct
    {
        std::vector<PortMapping> rows;
        bool isDefault;
    } cases[] = {
        {{}, true},
        {{{2, 0}}, true},
        {{{0, 1}, {1, 0}}, false},
        {{{0, 0}, {2, 1}}, true},
        {{{1, 0}, {0, 1}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows.size());
        mapping.reset(c.rows);
        EXPECT_EQ(mapping.isDefault(), c.isDefault);
    }
    // 256 is Qt::UserRole, where a model's own roles begin. The names are what QML delegates use,
    // so numbers and names are pinned together.
    EXPECT_EQ(mapping.roleNames().value(256), "vnaPort");
    EXPECT_EQ(mapping.roleNames().value(257), "filePort");
}

// Both the point and the position in the matrix enter each value, so a mixed-up point or element
// shows. Point 2, position 3 holds 0.3 + 2 = 2.3 and -0.25 * 3 * 2 = -1.5.
NetworkData twoPortNetwork()
{
    NetworkData network(2);
    for (int p = 0; p < 3; ++p) {
        QList<std::complex<double>> values;
        for (int k = 0; k < 4; ++k)
            values.append(std::complex<double>(0.1 * k + p, -0.25 * k * p));
        network.addLine(1e6 * (p + 1), std::move(values));
    }
    return network;
}

TEST(NetworkDataFile, RoundTripWithItsLayout)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("fixture.ndf");
    const NetworkData network = twoPortNetwork();
    ASSERT_TRUE(saveNetworkDataFile(path, network));
    // The header is three 32-bit numbers, 12 bytes. A point is a frequency of 8 bytes and four
    // complex values of 16, so 72; 12 + 3 * 72 = 228.
    EXPECT_EQ(QFileInfo(path).size(), 228);

    const NetworkData loaded = loadNetworkDataFile(path);
    ASSERT_EQ(loaded.portCount(), 2);
    ASSERT_EQ(loaded.pointsCount(), 3);
    for (int p = 0; p < 3; ++p) {
        // Doubles are stored in full, so the values must come back exactly and no tolerance is
        // used.
        EXPECT_EQ(loaded.frequency(p), network.frequency(p));
        for (int i = 0; i < 2; ++i) {
            for (int j = 0; j < 2; ++j)
                EXPECT_EQ(loaded(i, j, p), network(i, j, p)) << p << i << j;
        }
    }
    // A missing file gives an empty network, not an exception, so callers recognize failure by the
    // port count of 0.
    EXPECT_EQ(loadNetworkDataFile(dir.filePath("missing")).portCount(), 0);
    EXPECT_FALSE(saveNetworkDataFile(dir.filePath("no/such/folder/x.ndf"), network));
}

// Whatever is wrong with the input, the reader must return an entirely empty network and never the
// points read before the error.
TEST(NetworkDataFile, RefusesBadHeadersAndShortStreams)
{
    QByteArray good;
    {
        QDataStream out(&good, QIODevice::WriteOnly);
        writeNetworkDataStream(out, twoPortNetwork());
    }
    // Version, ports and points, written in the data stream's default byte order like the good
    // stream. They fill 12 bytes, so good.mid(12) is the body that belongs behind them.
    auto header = [](qint32 version, qint32 ports, qint32 points) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << version << ports << points;
        return bytes;
    };
    // The huge counts are positive and so pass a mere sign check. 0x7fffffff points of 72 bytes
    // would be about 155 GB, so a count has to be held against what the stream can contain before
    // memory is taken for it.
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"version 2", header(2, 2, 3) + good.mid(12)},
        {"negative ports", header(1, -2, 3) + good.mid(12)},
        {"negative points", header(1, 2, -3) + good.mid(12)},
        {"huge ports", header(1, 0x7fffffff, 1)},
        {"huge points", header(1, 2, 0x7fffffff) + good.mid(12)},
        {"cut short", good.left(good.size() - 1)},
        {"empty", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QBuffer buffer;
        buffer.setData(c.bytes);
        buffer.open(QIODevice::ReadOnly);
        QDataStream in(&buffer);
        const NetworkData read = readNetworkDataStream(in);
        EXPECT_EQ(read.portCount(), 0);
        EXPECT_EQ(read.pointsCount(), 0);
    }
}

// A network larger than the block the file is written and read through (several blocks and a
// part of one): the file holds the layout a number-by-number data stream gives, in either byte
// order, reads back value for value, and its head tells the values it holds without reading them.
TEST(NetworkDataFile, ManyBlocksKeepTheStreamsLayout)
{
    constexpr int points = 40000; // 72 bytes a point: about 2.7 blocks of 1 MiB
    NetworkData network(2);
    for (int p = 0; p < points; ++p) {
        QList<std::complex<double>> values;
        for (int k = 0; k < 4; ++k)
            values.append(std::complex<double>(std::sin(0.001 * p + k), -1e-3 * k * p));
        // The fractional step gives frequencies that are not all whole numbers, so bytes of the
        // fraction are exercised too.
        network.addLine(1e6 + 250.5 * p, std::move(values));
    }
    // Writing in blocks must honour the stream's byte order itself, so both orders are compared on
    // every machine.
    for (const auto order : {QDataStream::BigEndian, QDataStream::LittleEndian}) {
        SCOPED_TRACE(order == QDataStream::BigEndian ? "big endian" : "little endian");
        // The reference: each number goes through the stream's own operator, matrix elements row
        // by row after the frequency.
        QByteArray expected;
        {
            QDataStream out(&expected, QIODevice::WriteOnly);
            out.setByteOrder(order);
            out << qint32(1) << qint32(2) << qint32(points);
            for (int p = 0; p < points; ++p) {
                out << network.frequency(p);
                for (int i = 0; i < 2; ++i)
                    for (int j = 0; j < 2; ++j)
                        out << network(i, j, p).real() << network(i, j, p).imag();
            }
        }
        QByteArray written;
        {
            QDataStream out(&written, QIODevice::WriteOnly);
            out.setByteOrder(order);
            writeNetworkDataStream(out, network);
            EXPECT_EQ(out.status(), QDataStream::Ok);
        }
        // Compared as a plain truth value so that a failure does not print two arrays of 2,880,012
        // bytes.
        EXPECT_TRUE(written == expected);
        QBuffer buffer(&written);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        QDataStream in(&buffer);
        // The byte order is not recorded in the data; the reader has to be set to the one used for
        // writing.
        in.setByteOrder(order);
        const NetworkData read = readNetworkDataStream(in);
        ASSERT_EQ(read.portCount(), 2);
        ASSERT_EQ(read.pointsCount(), points);
        // One flag stands for the 200,000 comparisons of frequencies and elements, which keeps a
        // failure to one message.
        bool same = true;
        for (int p = 0; p < points; ++p) {
            same = same && read.frequency(p) == network.frequency(p);
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 2; ++j)
                    same = same && read(i, j, p) == network(i, j, p);
        }
        EXPECT_TRUE(same);
    }

    QTemporaryDir dir;
    const QString path = dir.filePath("0");
    ASSERT_TRUE(saveNetworkDataFile(path, network));
    EXPECT_EQ(QFileInfo(path).size(), 12 + 72 * qint64(points));
    // Counts complex values without the frequencies: four per point, 160,000 here.
    EXPECT_EQ(networkDataFileValues(path), 4 * qint64(points));
    EXPECT_EQ(loadNetworkDataFile(path).pointsCount(), points);
    // A file cut short, or none, holds nothing the reading would give.
    ASSERT_TRUE(QFile::resize(path, 12 + 72 * qint64(points) - 1));
    // One missing byte is enough: the head still promises 40,000 points, but the size no longer
    // matches, so the count and the loading both give nothing.
    EXPECT_EQ(networkDataFileValues(path), 0);
    EXPECT_EQ(loadNetworkDataFile(path).pointsCount(), 0);
    EXPECT_EQ(networkDataFileValues(dir.filePath("missing")), 0);
}

// The adapter presents measured pairs as a full square matrix, so code that takes a network can
// read it even when some pairs were never measured.
TEST(CoreNetworkGridAdapter, MeasuredPairsAndZerosForTheRest)
{
    test::SimulatedChannel channel;
    ASSERT_TRUE(channel.open());
    ASSERT_TRUE(channel.sweep(11));
    // Only S21 is traced and no system correction asks for the full matrix, so only its pair is
    // measured.
    ASSERT_TRUE(test::waitFinished(channel.measurement->requestEnableSystemCorrection(false)));
    // Analyzer port 0 drives and port 1 receives, which is S21 with ports counted from 0.
    channel.traces->addTrace({constants::scatteringTrace(), vna::ScanPorts{1, 0}});
    ASSERT_TRUE(channel.runOnce());

    // The adapter gets its frequencies from an abscissa of its own, here the grid kept by sweep(),
    // and the values from the measurement.
    CoreNetworkGridAdapter adapter(
        channel.measurement.get(),
        std::make_unique<vna::RangeProxyAbscissa<std::vector<double>>>(channel.frequencies), 2,
        channel.measurement->supportedMeasureParams());
    // The lock spans all reads through the adapter, so the data cannot change between two points;
    // it is released at the end of the test.
    channel.measurement->lockData();
    EXPECT_EQ(adapter.portCount(), 2);
    ASSERT_EQ(adapter.pointsCount(), 11);
    EXPECT_EQ(adapter.frequency(10), channel.frequencies.back());
    const QList<std::complex<double>> s21 = channel.measured(1, 0);
    // Checked before the loop, which indexes all 11 points.
    ASSERT_EQ(s21.size(), 11);
    for (int k = 0; k < 11; ++k)
        EXPECT_EQ(adapter(1, 0, k), s21[k]) << k;
    // Without this, a result of nothing but zeros on both sides would pass the loop above.
    EXPECT_NE(adapter(1, 0, 5), std::complex<double>()) << "the simulated device passes a signal";
    // Port 2 is never driven: its pairs read as zeros of the full length.
    for (auto [i, j] : {std::pair{0, 1}, {1, 1}}) {
        // An unmeasured pair still has one value per frequency, so readers can index it like a
        // measured one.
        const auto values = adapter.data(i, j);
        ASSERT_EQ(values.size(), 11u);
        for (const std::complex<double>& value : values)
            EXPECT_EQ(value, std::complex<double>()) << i << j;
    }
    channel.measurement->unlockData();
}

} // namespace
