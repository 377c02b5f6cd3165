// The first stage of the measurement joins the chunks of one display frame: the values reach the
// next stages complete and in order, and nothing waits past the end of a scan, a chunk that does
// not continue the waiting one, a change of state or a scan that steps point by point; a scanner on
// a thread of its own hands its chunks over in the same order and with the same values.
#include <dud/core/stages/vnadatasrcstage.h>

#include <dud/pipe/pipeline.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <wait_until.h>

#include <atomic>

#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace dud;
using namespace dud::core;
using devices::DeviceResponse;

class ScriptedScanner : public devices::IScanner
{
public:
    bool isScanning() const override { return scanning; }
    void setMeasurePlan(devices::IMeasurePlan*) override {}
    void start() override { scanning = true; }
    QFuture<void> cancel() override
    {
        scanning = false;
        emit canceled();
        return QtFuture::makeReadyFuture();
    }
    void proceedToNextPoint() override {}

    bool scanning = false;
};

// Two receivers; point k of the sweep holds R = k, T = k + 0.5i, P = -k on receiver 0 and their
// doubles on receiver 1.
DeviceResponse chunkOf(int begin, int count)
{
    DeviceResponse response;
    response.resize(count);
    response.resetPortsCount(2);
    for (int port = 0; port < 2; ++port) {
        for (int i = 0; i < count; ++i) {
            const double k = (begin + i) * (port + 1);
            response.R(port)[i] = {k, 0.0};
            response.T(port)[i] = {k, 0.5};
            response.P(port)[i] = {-k, 0.0};
        }
    }
    return response;
}

struct Passed
{
    int activePort;
    int begin;
    DeviceResponse response;
};

struct SourceUnderTest
{
    SourceUnderTest()
    {
        pipeline.add(stage);
        stage->requestSetScanner(&scanner);
        pipeline.requestSetState(pipe::State::Running);
        QObject::connect(stage.get(), &VnaDataSrcStage::dataReady, stage.get(),
                         [this](int port, int begin, const DeviceResponse& response) {
                             passed.push_back({port, begin, response});
                             log.push_back("data " + std::to_string(begin) + "+" +
                                           std::to_string(response.pointsCount()));
                         });
        QObject::connect(stage.get(), &pipe::Element::eventHandled, stage.get(),
                         [this](const std::shared_ptr<pipe::Event>& event) {
                             if (const auto* status = dynamic_cast<const ScanStatusEvent*>(event.get()))
                                 log.push_back("status " + std::to_string(status->status));
                         });
    }

    void send(int begin, int count, int port = 0) { emit scanner.dataReady(port, begin, chunkOf(begin, count)); }

    // Runs events until `count` chunks have passed on (false after five seconds).
    bool waitPassed(std::size_t count)
    {
        return dud::test::waitUntil([&] { return passed.size() >= count; }, 5000);
    }

    // Runs events for ten joining frames: long enough for a frame without data to end the joining.
    void waitQuiet()
    {
        // Time itself under test: the joining's frames pass without data.
        QTest::qWait(10 * VnaDataSrcStage::joiningIntervalMs);
    }

    ScriptedScanner scanner;
    pipe::Pipeline pipeline;
    std::shared_ptr<VnaDataSrcStage> stage = std::make_shared<VnaDataSrcStage>(nullptr);
    std::vector<Passed> passed;
    std::vector<std::string> log;
};

void expectSweepValues(const Passed& passed, int begin, int count)
{
    EXPECT_EQ(passed.begin, begin);
    EXPECT_EQ(passed.response, chunkOf(begin, count));
}

TEST(SourceJoining, ChunksOfOneFrameGoOnJoinedAndComplete)
{
    SourceUnderTest source;
    source.send(0, 4);
    ASSERT_EQ(source.passed.size(), 1u) << "the first chunk goes on at once";
    expectSweepValues(source.passed[0], 0, 4);

    source.send(4, 3);
    source.send(7, 5);
    source.send(12, 2);
    EXPECT_EQ(source.passed.size(), 1u) << "the chunks after it wait for the frame's end";
    ASSERT_TRUE(source.waitPassed(2));
    ASSERT_EQ(source.passed.size(), 2u);
    expectSweepValues(source.passed[1], 4, 10);

    // After a quiet frame the next chunk goes on at once again.
    source.waitQuiet();
    source.send(14, 3);
    ASSERT_EQ(source.passed.size(), 3u);
    expectSweepValues(source.passed[2], 14, 3);
}

// A part whose list holds fewer values than its points is filled up with zeros, one that holds more
// is cut; a reader that keeps a joined chunk keeps its values while the next ones are joined.
TEST(SourceJoining, JoinedListsAreFilledUpOrCutAndKeptCopiesStay)
{
    SourceUnderTest source;
    source.send(0, 4);
    DeviceResponse ragged = chunkOf(4, 3);
    ragged.P(0).resize(1);
    ragged.T(1).append(std::complex<double>(99.0, 99.0));
    ragged.T(1).append(std::complex<double>(98.0, 98.0));
    emit source.scanner.dataReady(0, 4, ragged);
    source.send(7, 2);
    ASSERT_TRUE(source.waitPassed(2));
    DeviceResponse expected = chunkOf(4, 5);
    expected.P(0)[1] = {};
    expected.P(0)[2] = {};
    EXPECT_EQ(source.passed[1].begin, 4);
    EXPECT_EQ(source.passed[1].response, expected);

    // Frames one after another, their joined lengths growing and shrinking. The chunks of the first
    // frame are kept here; those of the second and third are let go before the next frame, whose
    // joining then reuses the lists.
    const int lengths[] = {5, 6, 7, 5};
    for (int frame = 0; frame < 4; ++frame) {
        source.waitQuiet();
        const int begin = 20 * (frame + 1);
        const std::size_t before = source.passed.size();
        source.send(begin, 4);
        source.send(begin + 4, 3);
        source.send(begin + 7, lengths[frame] - 3);
        ASSERT_TRUE(source.waitPassed(before + 2));
        expectSweepValues(source.passed[before + 1], begin + 4, lengths[frame]);
        if (frame == 1 || frame == 2)
            source.passed.resize(before);
    }
    expectSweepValues(source.passed[3], 24, 5);
    EXPECT_EQ(source.passed[1].response, expected);
}

// What passes the waiting chunk on before the frame's end.
struct FlushCase
{
    const char* name;
    std::function<void(SourceUnderTest&)> act;
    std::vector<std::string> expectedLog;
};

const FlushCase flushCases[] = {
    {"the end of the scan",
     [](SourceUnderTest& s) { emit s.scanner.finished(); },
     {"data 0+4", "data 4+6", "status 0"}},
    {"a canceled scan",
     [](SourceUnderTest& s) { emit s.scanner.canceled(); },
     {"data 0+4", "data 4+6", "status 1"}},
    {"a new sweep from its first point",
     [](SourceUnderTest& s) {
         s.send(0, 4);
         s.waitPassed(3);
     },
     {"data 0+4", "data 4+6", "data 0+4"}},
    {"another source port",
     [](SourceUnderTest& s) {
         s.send(10, 4, 1);
         s.waitPassed(3);
     },
     {"data 0+4", "data 4+6", "data 10+4"}},
    {"a single point of a stepping scan",
     [](SourceUnderTest& s) { s.send(10, 1); },
     {"data 0+4", "data 4+6", "data 10+1"}},
    {"the pipeline stopping", [](SourceUnderTest& s) { s.pipeline.requestSetState(pipe::State::Stopped); },
     {"data 0+4", "data 4+6", "status 1"}},
};

TEST(SourceJoining, WaitingValuesGoOnFirst)
{
    for (const FlushCase& c : flushCases) {
        SCOPED_TRACE(c.name);
        SourceUnderTest source;
        source.send(0, 4);
        source.send(4, 2);
        source.send(6, 4);
        c.act(source);
        EXPECT_EQ(source.log, c.expectedLog);
        ASSERT_GE(source.passed.size(), 2u);
        expectSweepValues(source.passed[1], 4, 6);
    }
}

// A scanner on a thread of its own: each step runs there and the test thread waits for it, so the
// stage's thread has not run its events in between.
struct ScannerThread
{
    explicit ScannerThread(ScriptedScanner& scanner) : scanner(scanner)
    {
        thread.start();
        scanner.moveToThread(&thread);
    }
    ~ScannerThread()
    {
        QMetaObject::invokeMethod(
            &scanner, [this] { scanner.moveToThread(QCoreApplication::instance()->thread()); },
            Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    void run(const std::function<void()>& step)
    {
        QMetaObject::invokeMethod(&scanner, step, Qt::BlockingQueuedConnection);
    }

    ScriptedScanner& scanner;
    QThread thread;
};

struct ThreadCase
{
    const char* name;
    // On the scanner's thread.
    std::function<void(SourceUnderTest&)> scan;
    // On the stage's thread, afterwards.
    std::function<void(SourceUnderTest&)> after;
    std::vector<std::string> expectedLog;
};

const ThreadCase threadCases[] = {
    {"a sweep in chunks, then its end",
     [](SourceUnderTest& s) {
         s.send(0, 4);
         s.send(4, 3);
         s.send(7, 5);
         s.send(12, 2);
         emit s.scanner.finished();
     },
     [](SourceUnderTest& s) { s.waitPassed(2); },
     {"data 0+4", "data 4+10", "status 0"}},
    {"a single point while chunks wait",
     [](SourceUnderTest& s) {
         s.send(0, 4);
         s.send(4, 2);
         s.send(6, 1);
     },
     [](SourceUnderTest& s) { s.waitPassed(3); },
     {"data 0+4", "data 4+2", "data 6+1"}},
    {"another source port",
     [](SourceUnderTest& s) {
         s.send(0, 4);
         s.send(4, 2);
         s.send(6, 4);
         s.send(0, 5, 1);
         s.send(5, 5, 1);
     },
     [](SourceUnderTest& s) { s.waitPassed(3); },
     {"data 0+4", "data 4+6", "data 0+10"}},
    {"the pipeline stopping before the stage's thread ran its events",
     [](SourceUnderTest& s) {
         s.send(0, 4);
         s.send(4, 2);
         s.send(6, 4);
     },
     [](SourceUnderTest& s) { s.pipeline.requestSetState(pipe::State::Stopped); },
     {"data 0+4", "data 4+6", "status 1"}},
};

TEST(SourceJoining, ChunksFromTheScannersThreadKeepOrderAndValues)
{
    for (const ThreadCase& c : threadCases) {
        SCOPED_TRACE(c.name);
        SourceUnderTest source;
        {
            ScannerThread thread(source.scanner);
            thread.run([&] { c.scan(source); });
            c.after(source);
        }
        EXPECT_EQ(source.log, c.expectedLog);
        ASSERT_GE(source.passed.size(), 2u);
        expectSweepValues(source.passed[1], 4, source.passed[1].response.pointsCount());
        if (source.passed.size() > 2 && source.passed[2].activePort == 1) {
            EXPECT_EQ(source.passed[2].begin, 0);
            DeviceResponse expected = chunkOf(0, 10);
            EXPECT_EQ(source.passed[2].response, expected);
        }
    }
}

// A scanner that fills one buffer again for every chunk: each chunk passes on with its own values.
TEST(SourceJoining, AScannerReusingItsBufferPassesEachChunksValues)
{
    SourceUnderTest source;
    {
        ScannerThread thread(source.scanner);
        thread.run([&] {
            DeviceResponse buffer;
            for (int begin = 0; begin < 40; begin += 5) {
                buffer = chunkOf(begin, 5);
                emit source.scanner.dataReady(0, begin, buffer);
                // Written over in place once handed on.
                for (int port = 0; port < 2; ++port)
                    std::fill(buffer.R(port).begin(), buffer.R(port).end(), std::complex<double>(-1, -1));
            }
            emit source.scanner.finished();
        });
        source.waitPassed(2);
    }
    ASSERT_EQ(source.log, (std::vector<std::string>{"data 0+5", "data 5+35", "status 0"}));
    expectSweepValues(source.passed[0], 0, 5);
    expectSweepValues(source.passed[1], 5, 35);
}

// The stage going while the scanner's thread still hands chunks over: nothing reaches it after.
TEST(SourceJoining, TheStageMayGoWhileTheScannerSends)
{
    ScriptedScanner scanner;
    std::atomic<bool> stop{false};
    {
        ScannerThread thread(scanner);
        auto pipeline = std::make_unique<pipe::Pipeline>();
        auto stage = std::make_shared<VnaDataSrcStage>(nullptr);
        pipeline->add(stage);
        stage->requestSetScanner(&scanner);
        pipeline->requestSetState(pipe::State::Running);
        int received = 0;
        QObject::connect(stage.get(), &VnaDataSrcStage::dataReady, stage.get(), [&received] { ++received; });
        std::atomic<int> sent{0};
        QMetaObject::invokeMethod(&scanner, [&] {
            for (int begin = 0; !stop.load(); begin = (begin + 4) % 4000) {
                emit scanner.dataReady(0, begin, chunkOf(begin, 4));
                ++sent;
            }
        });
        EXPECT_TRUE(dud::test::waitUntil([&] { return received >= 3; }, 5000));
        EXPECT_GE(received, 3);
        pipeline.reset();
        stage.reset();
        // Chunks handed over meanwhile find no stage; queued wake-ups for it are dropped.
        const int sentWhenGone = sent.load();
        EXPECT_TRUE(dud::test::waitUntil([&] { return sent.load() >= sentWhenGone + 100; }, 5000));
        QCoreApplication::processEvents();
        stop = true;
    }
}

} // namespace
