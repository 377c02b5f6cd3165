// The Touchstone manager: options, file naming, the background save of the simulated analyzer's
// measured data, a failed save, and the two steps of recall.
#include <dud/core/files/filewriteerror.h>
#include <dud/core/files/touchstonemanager.h>
#include <dud/core/files/unmeasureddataerror.h>
#include <dud/objkit/selectioncollection.h>

#include <netcalc/touchstone/touchstone.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include "files_support.h"

namespace {

using namespace dud;
using namespace dud::core;
using dud::test::waitFinished;
using dud::test::waitFor;

// Writes a network of that many ports over those frequencies as a Touchstone file.
void writeNetwork(const QString& path, int ports, const std::vector<double>& frequencies)
{
    NetworkData network(ports);
    for (std::size_t p = 0; p < frequencies.size(); ++p) {
        // Each value tells where it came from: the real part encodes the matrix position in row
        // order, the imaginary part the frequency point. In a two-port file k = 2 is S(2,1), so at
        // point index 4 it is 0.02 + 0.004i, a number the hand-over test at the end looks for.
        QList<std::complex<double>> values;
        for (int k = 0; k < ports * ports; ++k)
            values.append(std::complex<double>(0.01 * k, 0.001 * static_cast<double>(p)));
        network.addLine(frequencies[p], std::move(values));
    }
    touchstone::WriteOptions options;
    ASSERT_TRUE(Touchstone::write(path, network, options, nullptr));
}

// A file that cannot be opened gives a null string, which compares equal to an empty one. A caller
// that must tell a missing file from an empty one has to check its existence as well.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(TouchstoneManager, OptionsAndFileNames)
{
    TouchstoneManager manager;
    QSignalSpy formatChanged(&manager, &TouchstoneManager::formatChanged);
    manager.setFormat(touchstone::Format::Real_Imaginary);
    EXPECT_EQ(formatChanged.count(), 0) << "the value it already has";
    manager.setFormat(touchstone::Format::Decibel_Angle);
    EXPECT_EQ(formatChanged.count(), 1);

    // The suffix counts the selected ports, not the analyzer's: one of one gives .s1p here, two of
    // four give .s2p further down.
    manager.setPortCount(1);
    manager.saveStorage()->selectAll();
    EXPECT_EQ(manager.completeFilePath("/tmp/dut"), "/tmp/dut.s1p");

    // A new port count resizes both the save selection and the recall mapping. It also drops the
    // earlier selection: index 0 was selected with one port, yet only 1 and 3 are reported below.
    manager.setPortCount(4);
    EXPECT_EQ(manager.saveStorage()->size(), 4);
    EXPECT_EQ(manager.recallMappingCollection()->vnaPortCount(), 4);
    manager.saveStorage()->select(1, true);
    manager.saveStorage()->select(3, true);
    EXPECT_EQ(manager.completeFilePath("/tmp/dut"), "/tmp/dut.s2p");
    EXPECT_EQ(manager.completeFilePath("/tmp/result.dat"), "/tmp/result.dat");
    EXPECT_EQ(manager.completeFilePath("/tmp/a.txt"), "/tmp/a.txt");
    // The position in this list is the file port and the entry the analyzer port, both counted
    // from zero, so {1, 3} puts analyzer port 2 in the file's first place.
    EXPECT_EQ(manager.savedVnaPortsByFilePort(), (QList<int>{1, 3}));
    // Moving one port displaces the other instead of using a place twice: analyzer port index 3
    // takes file port 0, and index 1 moves from there to file port 1.
    ASSERT_TRUE(manager.saveMappingCollection()->setFilePortForVnaPort(3, 0));
    EXPECT_EQ(manager.savedVnaPortsByFilePort(), (QList<int>{3, 1}));
}

// A fresh port count selects nothing, and a save with nothing selected ends within the call: the
// future is finished at once, without waiting, and the folder stays empty.
TEST(TouchstoneManager, NoSelectedPortWritesNothing)
{
    test::SimulatedChannel channel;
    ASSERT_TRUE(channel.open());
    TouchstoneManager manager;
    manager.setPortCount(2);
    QTemporaryDir dir;
    const QFuture<void> future = manager.requestSaveDataToTouchstone(dir.filePath("none"), channel.parts());
    EXPECT_TRUE(future.isFinished());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// Saves the simulated analyzer's two ports; DUD_FILES_PEER_DIR keeps the file and the measured
// values for the scikit-rf peer.
TEST(TouchstoneSave, SimulatedChannelInTheBackground)
{
    test::SimulatedChannel channel;
    ASSERT_TRUE(channel.open());
    ASSERT_TRUE(channel.sweep(201, 1e6, 6e9));
    channel.traces->addAllTraces();
    ASSERT_TRUE(channel.runOnce());

    QTemporaryDir temporary;
    const QString peerDir = qEnvironmentVariable("DUD_FILES_PEER_DIR");
    const QDir dir(peerDir.isEmpty() ? temporary.path() : peerDir);

    TouchstoneManager manager;
    manager.setPortCount(2);
    manager.saveStorage()->selectAll();
    manager.setFormat(touchstone::Format::Magnitude_Angle);
    QSignalSpy progress(&manager, &TouchstoneManager::progressChanged);
    QFuture<void> future = manager.requestSaveDataToTouchstone(dir.filePath("channel"), channel.parts());
    ASSERT_TRUE(waitFinished(future, 20000));
    // The finished future does not promise that the progress signals have been delivered, so the
    // closing 0 is awaited on its own. Without this the counts below would depend on timing.
    ASSERT_TRUE(waitFor([&] { return !progress.isEmpty() && progress.last().at(0).toInt() == 0; }));
    EXPECT_GT(progress.count(), 1) << "the writer's steps arrive as progress";
    // In percent, rising to 100 once the last step is written, then 0 at the end.
    for (qsizetype k = 0; k + 1 < progress.count(); ++k) {
        const int percent = progress.at(k).at(0).toInt();
        EXPECT_GT(percent, 0);
        EXPECT_LE(percent, 100);
        if (k > 0) {
            EXPECT_GT(percent, progress.at(k - 1).at(0).toInt());
        }
    }
    EXPECT_EQ(progress.at(progress.count() - 2).at(0).toInt(), 100);
    EXPECT_EQ(manager.progress(), 0);
    // Waiting on a finished future rethrows an exception stored in it, so this line shows that the
    // save succeeded rather than merely ended.
    EXPECT_NO_THROW(future.waitForFinished());

    const QString path = dir.filePath("channel.s2p");
    const QString text = readAll(path);
    EXPECT_TRUE(text.contains("# Hz S MA R 50")) << text.left(200).toStdString();
    EXPECT_TRUE(text.contains("S11")) << "column names";
    EXPECT_TRUE(text.contains("S21"));

    // The file holds magnitude and angle although Real_Imaginary is passed here, so the values can
    // match only if the file's own option line decides how they are decoded.
    const auto read = Touchstone::read(path, touchstone::Format::Real_Imaginary);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->network.portCount(), 2);
    ASSERT_EQ(read->network.pointsCount(), 201);
    QFile dump(dir.filePath("measured.txt"));
    ASSERT_TRUE(dump.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream out(&dump);
    out.setRealNumberPrecision(17);
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            const QList<std::complex<double>> measured = channel.measured(i, j);
            ASSERT_EQ(measured.size(), 201) << i << j;
            EXPECT_NE(measured[100], std::complex<double>()) << "every pair was measured";
            // The allowed error grows with the value, and 1e-12 is added so that values near zero
            // are not held to an almost exact match: a magnitude of 0.5 may differ by 5.01e-10.
            for (int k = 0; k < 201; ++k)
                EXPECT_NEAR(std::abs(read->network(i, j, k) - measured[k]), 0.0,
                            1e-9 * std::abs(measured[k]) + 1e-12)
                    << i << j << k;
        }
    }
    // One line for each point: the frequency, then the real and imaginary parts of S11, S12, S21
    // and S22 in that order, nine numbers in all.
    for (int k = 0; k < 201; ++k) {
        out << channel.frequencies[static_cast<std::size_t>(k)];
        for (int i = 0; i < 2; ++i) {
            for (int j = 0; j < 2; ++j) {
                const std::complex<double> value = channel.measured(i, j)[k];
                out << ' ' << value.real() << ' ' << value.imag();
            }
        }
        out << '\n';
    }
}

// Selecting indices 1 and 3 of four picks analyzer ports 2 and 4. The file has two ports and is
// named .s2p, but its column names keep the analyzer's numbers, so a reader can tell which ports
// were measured.
TEST(TouchstoneSave, ColumnsNameTheAnalyzerPorts)
{
    test::SimulatedChannel channel;
    ASSERT_TRUE(channel.open(4));
    ASSERT_TRUE(channel.sweep(5));
    channel.traces->addAllTraces();
    ASSERT_TRUE(channel.runOnce());
    TouchstoneManager manager;
    manager.setPortCount(4);
    manager.saveStorage()->select(1, true);
    manager.saveStorage()->select(3, true);
    QTemporaryDir dir;
    const QFuture<void> future = manager.requestSaveDataToTouchstone(dir.filePath("pair"), channel.parts());
    ASSERT_TRUE(waitFinished(future));
    const QString text = readAll(dir.filePath("pair.s2p"));
    for (const char* name : {"S22", "S42", "S24", "S44"})
        EXPECT_TRUE(text.contains(name)) << name;
    EXPECT_FALSE(text.contains("S11"));
}

// A failure travels inside the future: the request itself returns normally, and the exception
// comes out when the future is waited for. Progress must still return to 0.
TEST(TouchstoneSave, AFileThatCannotBeWrittenFails)
{
    test::SimulatedChannel channel;
    ASSERT_TRUE(channel.open());
    ASSERT_TRUE(channel.sweep(5));
    channel.traces->addAllTraces();
    ASSERT_TRUE(channel.runOnce());
    TouchstoneManager manager;
    manager.setPortCount(2);
    manager.saveStorage()->selectAll();
    QTemporaryDir dir;
    QSignalSpy progress(&manager, &TouchstoneManager::progressChanged);
    QFuture<void> future =
        manager.requestSaveDataToTouchstone(dir.filePath("no/such/folder/x"), channel.parts());
    ASSERT_TRUE(waitFinished(future));
    EXPECT_THROW(future.waitForFinished(), FileWriteError);
    EXPECT_TRUE(waitFor([&] { return !progress.isEmpty() && progress.last().at(0).toInt() == 0; }));

    QFuture<void> noChannel = manager.requestSaveDataToTouchstone(dir.filePath("x"), {});
    ASSERT_TRUE(waitFinished(noChannel));
    EXPECT_THROW(noChannel.waitForFinished(), FileWriteError);
}

// Values no whole sweep has measured (before the first sweep, after a change of the points) are refused: the
// future fails saying which and why, the user is told, nothing is written and a file of that name stays as it
// was. Once swept, the file holds the sweep, on the points as they are.
TEST(TouchstoneSave, UnmeasuredValuesAreRefused)
{
    test::SimulatedChannel channel;
    ASSERT_TRUE(channel.open());
    ASSERT_TRUE(channel.sweep(5));
    channel.traces->addAllTraces();
    TouchstoneManager manager;
    manager.setPortCount(2);
    manager.saveStorage()->selectAll();
    QTemporaryDir dir;
    const QString path = dir.filePath("dut.s2p");
    QSignalSpy failed(&manager, &TouchstoneManager::saveFailed);
    const auto refused = [&](const char* why) {
        SCOPED_TRACE(why);
        const QString before = readAll(path);
        const int told = failed.count();
        QFuture<void> future = manager.requestSaveDataToTouchstone(path, channel.parts());
        // The refusal is decided before any background work starts, so the future is finished when
        // the call returns and no waiting is needed.
        ASSERT_TRUE(future.isFinished());
        try {
            future.waitForFinished();
            ADD_FAILURE() << "saved";
        } catch (const UnmeasuredDataError& error) {
            EXPECT_EQ(error.reason(), "S11 of the Touchstone file is not measured yet: no whole sweep "
                                      "has measured it " +
                                          QLatin1String(why));
            EXPECT_EQ(error.remedy(), UnmeasuredDataError::Remedy::SweepMeasuresIt);
        }
        // The user is told in the window's words: what to click, not which command to send.
        ASSERT_EQ(failed.count(), told + 1);
        EXPECT_EQ(failed.last().at(0).toString(),
                  "S11 of the Touchstone file is not measured yet: no whole sweep has measured it " +
                      QLatin1String(why) + " (Cont or Single in the Trigger menu measures it)");
        EXPECT_EQ(readAll(path), before);
    };
    const auto saved = [&](int points) {
        QFuture<void> future = manager.requestSaveDataToTouchstone(path, channel.parts());
        ASSERT_TRUE(waitFinished(future));
        EXPECT_NO_THROW(future.waitForFinished());
        const auto read = Touchstone::read(path, touchstone::Format::Real_Imaginary);
        ASSERT_TRUE(read);
        ASSERT_EQ(read->network.pointsCount(), points);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                const QList<std::complex<double>> measured = channel.measured(i, j);
                ASSERT_EQ(measured.size(), points);
                for (int k = 0; k < points; ++k) {
                    // Two zeros would pass the relative comparison below as equal, so a value left
                    // unmeasured has to be ruled out first.
                    EXPECT_NE(measured[k], std::complex<double>()) << i << j << k;
                    EXPECT_LE(std::abs(read->network(i, j, k) - measured[k]), 1e-9 * std::abs(measured[k]))
                        << i << j << k;
                }
            }
    };
    // A fatal failure inside the lambda returns only from the lambda. The wrapper ends the test as
    // well, because each step builds on the file and the sweep of the one before.
    ASSERT_NO_FATAL_FAILURE(refused("yet"));
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_TRUE(channel.runOnce());
    ASSERT_NO_FATAL_FAILURE(saved(5));
    // Going from 5 to 7 points voids the finished sweep. The five-point file is on disk by now, so
    // this refusal also shows that an existing file survives.
    ASSERT_TRUE(channel.sweep(7));
    ASSERT_NO_FATAL_FAILURE(refused("since the channel's sweep points changed"));
    ASSERT_TRUE(channel.runOnce());
    ASSERT_NO_FATAL_FAILURE(saved(7));
}

// Gives each recall test a four-port channel with five points from 1 to 5 MHz and a manager set to
// the same four ports. A fatal failure in SetUp keeps the test body from running.
class TouchstoneRecall : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(channel.open(4));
        ASSERT_TRUE(channel.sweep(5, 1e6, 5e6));
        manager.setPortCount(4);
    }

    QString file(const QString& name, int ports, const std::vector<double>& frequencies)
    {
        const QString path = dir.filePath(name);
        writeNetwork(path, ports, frequencies);
        return path;
    }

    test::SimulatedChannel channel;
    TouchstoneManager manager;
    QTemporaryDir dir;
};

TEST_F(TouchstoneRecall, FileAgainstTheAnalyzer)
{
    // A file with more ports than the analyzer, here 4 against 2, gets its verdict but is still
    // held, so a caller that gives up has to clear it.
    TouchstoneManager twoPorts;
    twoPorts.setPortCount(2);
    EXPECT_EQ(twoPorts.recallDataFromTouchstone(file("four.s4p", 4, channel.frequencies)),
              touchstone::FileValidity::FilePortsMoreThanVna);
    EXPECT_TRUE(twoPorts.hasRecallData()) << "held until the caller clears it";
    twoPorts.clearRecallData();
    EXPECT_FALSE(twoPorts.hasRecallData());

    QFile text(dir.filePath("notes.s2p"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a network\n");
    text.close();
    EXPECT_EQ(manager.recallDataFromTouchstone(text.fileName()), touchstone::FileValidity::Invalid);
    EXPECT_FALSE(manager.hasRecallData());
    EXPECT_EQ(manager.recallDataFromTouchstone(dir.filePath("missing.s2p")),
              touchstone::FileValidity::Invalid);

    EXPECT_EQ(manager.recallDataFromTouchstone(file("two.s2p", 2, channel.frequencies)),
              touchstone::FileValidity::Valid);
    const RecallPortMappingCollection* mapping = manager.recallMappingCollection();
    EXPECT_EQ(mapping->filePortCount(), 2);
    EXPECT_EQ(std::vector<PortMapping>(mapping->begin(), mapping->end()),
              (std::vector<PortMapping>{{0, 0}, {1, 1}}));
}

// The second step of recall compares the held data with the channel: its frequencies, and for the
// memory destinations also the ports of the traces concerned. By the default mapping the two-port
// file covers analyzer ports 1 and 2.
TEST_F(TouchstoneRecall, DataAgainstTheChannel)
{
    using touchstone::DataRecallDestination;
    using touchstone::DataValidity;
    std::vector<double> near = channel.frequencies;
    // This shift and the next one enclose the tolerance for equal frequencies: a relative 3e-13 is
    // accepted and 1e-9 is not. On a 1 MHz point that is 3e-7 Hz against 1e-3 Hz.
    near[2] *= 1 + 3e-13;
    std::vector<double> far = channel.frequencies;
    far[2] *= 1 + 1e-9;
    const std::vector<double> shorter(channel.frequencies.begin(), channel.frequencies.end() - 1);

    // Traces: S21 (ports 2 and 1) active, and S43 (ports 4 and 3).
    channel.traces->addTrace({constants::scatteringTrace(), vna::ScanPorts{1, 0}});
    channel.traces->addTrace({constants::scatteringTrace(), vna::ScanPorts{3, 2}});
    channel.traces->activateAt(0);

    // Trace 0 is S21, inside the file's ports 1 and 2; trace 1 is S43, outside them. The
    // destination decides whether that matters: it tests the active trace, all traces or none.
    const struct
    {
        const char* name;
        std::vector<double> frequencies;
        DataRecallDestination destination;
        int activeTrace;
        DataValidity expected;
    } cases[] = {
        {"active trace on the file's ports", channel.frequencies, DataRecallDestination::ToActiveTraceMemory,
         0, DataValidity::Valid},
        {"active trace off the file's ports", channel.frequencies, DataRecallDestination::ToActiveTraceMemory,
         1, DataValidity::PortsMismatch},
        {"all traces, one off the file's ports", channel.frequencies,
         DataRecallDestination::ToAllTracesMemory, 0, DataValidity::PortsMismatch},
        {"static trace tests no ports", channel.frequencies, DataRecallDestination::ToStaticTrace, 1,
         DataValidity::Valid},
        {"13th digit differs", near, DataRecallDestination::ToStaticTrace, 0, DataValidity::Valid},
        {"frequency differs", far, DataRecallDestination::ToStaticTrace, 0, DataValidity::AbscissaMismatch},
        {"fewer points", shorter, DataRecallDestination::ToActiveTraceMemory, 0,
         DataValidity::AbscissaMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(manager.recallDataFromTouchstone(file("data.s2p", 2, c.frequencies)),
                  touchstone::FileValidity::Valid);
        manager.setRecallDestination(c.destination);
        channel.traces->activateAt(c.activeTrace);
        EXPECT_EQ(manager.checkRecallData(channel.parts()), c.expected);
        EXPECT_TRUE(manager.hasRecallData()) << "the test changes nothing";
    }
    // Data is still held at this point, so this verdict and the next come from the absent channel
    // alone.
    EXPECT_EQ(manager.checkRecallData(ChannelFileParts{}), DataValidity::Invalid);
    EXPECT_EQ(manager.checkRecallData(static_cast<Channel*>(nullptr)), DataValidity::Invalid);
    manager.clearRecallData();
    EXPECT_EQ(manager.checkRecallData(channel.parts()), DataValidity::Invalid);
}

// The channel receives the data through its `recallData` function, already renumbered to analyzer
// ports. The manager keeps the data when that function is absent and releases it once the function
// has accepted it.
TEST_F(TouchstoneRecall, DataGoesToTheChannelUnderAnalyzerPorts)
{
    ASSERT_EQ(manager.recallDataFromTouchstone(file("data.s2p", 2, channel.frequencies)),
              touchstone::FileValidity::Valid);
    // File port 1 onto analyzer port 3.
    ASSERT_TRUE(manager.recallMappingCollection()->setData(manager.recallMappingCollection()->index(0), 2,
                                                           BasePortMappingCollection::VnaPortRole));
    manager.setRecallDestination(touchstone::DataRecallDestination::ToStaticTrace);

    ChannelFileParts parts = channel.parts();
    EXPECT_FALSE(manager.recallDataToChannel(parts, touchstone::DataRecallStrategy::SetupAsChannel))
        << "without the channel's hand-over nothing is consumed";
    EXPECT_TRUE(manager.hasRecallData());

    int calls = 0;
    parts.recallData = [&](const INetworkData& data, touchstone::DataRecallDestination destination,
                           touchstone::DataRecallStrategy strategy) {
        ++calls;
        EXPECT_EQ(destination, touchstone::DataRecallDestination::ToStaticTrace);
        EXPECT_EQ(strategy, touchstone::DataRecallStrategy::SetupAsChannel);
        EXPECT_EQ(data.pointsCount(), 5);
        // File S(1,2) is shown as analyzer S(3,2); file S(2,1) as analyzer S(2,3).
        EXPECT_EQ(data(2, 1, 0), std::complex<double>(0.01, 0));
        // File S(2,1) is k = 2, giving 0.02, and the fifth point gives 0.004. With file port 1 on
        // analyzer port 3 and file port 2 still on port 2, it is found at the zero-based place (1,
        // 2, 4).
        EXPECT_EQ(data(1, 2, 4), std::complex<double>(0.02, 0.004));
        return std::nullopt;
    };
    EXPECT_TRUE(manager.recallDataToChannel(parts, touchstone::DataRecallStrategy::SetupAsChannel));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(manager.hasRecallData());
    // Success also empties the mapping, so the port assignment made for this file does not carry
    // over to the next one.
    EXPECT_EQ(manager.recallMappingCollection()->filePortCount(), 0);
    EXPECT_EQ(manager.recallMappingCollection()->size(), 0);
}

} // namespace
