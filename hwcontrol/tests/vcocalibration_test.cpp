// The VCO measurement streamer and the generic VCO calibrator on a Pelvar device object, over an I/O that
// answers the S2 request records as the wire tables give them: a 64-byte VCO status reply (point index,
// capacitor index at byte 4) for every point record, a stop reply for the stop record, and scripted
// capacitor indices per sweep.
#include <sdk/devicespec.h>
#include <sdk/devicespecregistry.h>
#include <sdk/errorcategories.h>
#include <sdk/ivnadevice.h>
#include <sdk/ivnaio.h>
#include <sdk/p5471synthesizer.h>
#include <sdk/stimulus.h>
#include <sdk/vcocalibrator.h>
#include <sdk/vcomeasure.h>
#include <sdk/vnadevicefactory.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include "asio_worker.h"

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <utility>
#include <string>
#include <vector>

using namespace sdk;

namespace {

// Throws instead of using a fatal assertion, which needs a function returning void; a reference
// must be returned here, and the rig's constructor uses it in its initializer list.
const DeviceSpec& vcoModel(const char* model, int revision)
{
    const DeviceSpec* s =
        deviceSpecRegistry().findByModelAndRevision(Model(model), static_cast<std::uint8_t>(revision));
    if (!s)
        throw std::runtime_error(std::string("no record of ") + model);
    return *s;
}

// The S2 request stream seen from the instrument: 32-byte records, code 0xFFxx for control records; a point
// record holds the point index in byte 0 and bytes 30-31 (high part) and, in the six-byte layout, the RF
// VCO index at byte 19 (RF setting byte 7).
class ScriptedVcoIo : public IVnaIO
{
public:
    // Capacitor index of a point of a sweep (sweeps counted from 0 by their stop records).
    std::function<std::uint8_t(int sweep, int point)> script = [](int, int point) {
        // By integer division the index sinks by one every second point, from 150 at point 0 to 6
        // at point 289, then drops to 2. It never rises, so a band walk over 501 points finds a
        // valid start and an end at point 290.
        return static_cast<std::uint8_t>(point < 290 ? 150 - point / 2 : 2);
    };
    bool twoRecordsPerPoint = false;
    bool silentPoints = false; // answers the stop record only
    // When set, a mode record that switches VCO mode off fails with this code; switching on still
    // succeeds, so a run gets through its sweeps first.
    std::optional<std::error_code> failModeOff;
    std::vector<std::vector<std::uint8_t>> modeRequests; // the 0xFFEE records, whole
    // Filled from the record of point 0, which comes once a sweep, so each sweep adds one entry.
    std::vector<int> coresBySweep;
    int sweeps = 0;
    int writes = 0;
    std::size_t rfCoreAt = 19;

    asio::awaitable<std::error_code> resetStream(std::uint16_t) override { co_return std::error_code{}; }
    asio::awaitable<TransferResult> write(std::span<const std::uint8_t> data) override
    {
        ++writes;
        // One write may carry many records, so it is cut into 32-byte pieces; a tail shorter than
        // a record is skipped.
        for (std::size_t at = 0; at + 32 <= data.size(); at += 32) {
            const auto record = data.subspan(at, 32);
            const unsigned code = record[0] | record[1] << 8;
            if (code == 0xFFEE) {
                modeRequests.emplace_back(record.begin(), record.end());
                // The record is stored before the failure is returned, so modeRequests also counts
                // a refused request. Records after it in the same write are not handled.
                if (record[2] == 0 && failModeOff)
                    co_return TransferResult{*failModeOff, 0};
            } else if (code == 0xFFFF) {
                reply(0xFFFF, 0);
                // Counting at the stop record means that while the points of a sweep are answered,
                // sweeps is still that sweep's own index, 0 for the first, as the script expects.
                ++sweeps;
            } else if (code < 0xFF00) {
                // The point index is split: byte 0 has the low eight bits, bytes 30 and 31 the
                // rest. Point 261 is 5 in byte 0 and 1 in byte 30, as 5 + 1 x 256.
                const int point = record[0] | (record[30] | record[31] << 8) << 8;
                if (point == 0)
                    coresBySweep.push_back(record[rfCoreAt]);
                // Skips just the reply. The stop record of the sweep is still answered, so the
                // reader comes to an end without any point.
                if (silentPoints)
                    continue;
                const std::uint8_t cap = script(sweeps, point);
                pointReply(point, cap);
                if (twoRecordsPerPoint)
                    pointReply(point, static_cast<std::uint8_t>(cap + 1));
            }
        }
        co_return TransferResult{{}, static_cast<std::uint32_t>(data.size())};
    }
    std::function<void()> onFirstRead;

    asio::awaitable<TransferResult> read(std::span<std::uint8_t> buffer) override
    {
        // The callback is taken out of the member before it is called, so it runs once even if it
        // starts work that reads again.
        if (onFirstRead)
            std::exchange(onFirstRead, nullptr)();
        // Gives the worker's context a turn before replying. A second sweep or a cancellation
        // posted by onFirstRead can then run while this read is still pending; without it the read
        // would finish without ever suspending.
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        // A read with nothing queued fails at once rather than waiting, so a streamer that reads
        // past its stop reply ends in an error instead of a hang.
        if (m_replies.empty())
            co_return TransferResult{makeIoErrorCode(2), 0};
        // Hands out whole 64-byte replies, as many as fit: a 1000-byte buffer gets at most 960
        // bytes. The rest stays queued for the next read.
        const std::size_t n = std::min(buffer.size(), m_replies.size()) / 64 * 64;
        std::copy_n(m_replies.begin(), n, buffer.begin());
        m_replies.erase(m_replies.begin(), m_replies.begin() + static_cast<std::ptrdiff_t>(n));
        co_return TransferResult{{}, static_cast<std::uint32_t>(n)};
    }
    asio::awaitable<std::error_code> controlRequest(const ControlRequest&) override { co_return std::error_code{}; }
    asio::awaitable<std::error_code> open() override { co_return std::error_code{}; }
    asio::awaitable<void> close() override { co_return; }
    void setEventHandler(std::function<void(Event)>) override {}

private:
    void reply(std::uint16_t head, std::uint8_t status)
    {
        std::vector<std::uint8_t> r(64, 0);
        r[0] = static_cast<std::uint8_t>(head);
        r[1] = static_cast<std::uint8_t>(head >> 8);
        r[4] = status;
        m_replies.insert(m_replies.end(), r.begin(), r.end());
    }
    // A reply places the index differently from a request: low byte at 0, the next two at 2 and 3,
    // so point 261 is 5 at byte 0 and 1 at byte 2. Byte 1 stays zero, since bytes 0 and 1 both at
    // 0xFF are the head of a stop reply.
    void pointReply(int point, std::uint8_t cap)
    {
        std::vector<std::uint8_t> r(64, 0);
        r[0] = static_cast<std::uint8_t>(point & 0xFF);
        r[2] = static_cast<std::uint8_t>((point >> 8) & 0xFF);
        r[3] = static_cast<std::uint8_t>((point >> 16) & 0xFF);
        r[4] = cap;
        m_replies.insert(m_replies.end(), r.begin(), r.end());
    }

    std::deque<std::uint8_t> m_replies;
};

// A Pelvar device object on a thread of its own, with the scripted I/O.
struct PelvarVcoRig
{
    explicit PelvarVcoRig(const char* model = "hb9382", int revision = 2)
        : PelvarVcoRig(vcoModel(model, revision))
    {}
    explicit PelvarVcoRig(const DeviceSpec& spec)
    {
        // The device is created on the worker's thread, with that thread's executor, because its
        // coroutines run there.
        device = worker.call(
            [this, &spec] { return vnaDeviceFactory().createDevice(&spec, worker.context.get_executor()); });
    }
    // Destroys the device on the thread that created and ran it. Left to the member destructors,
    // it would be destroyed on the test's thread instead. The returned 0 merely gives call() a
    // value to pass back.
    ~PelvarVcoRig()
    {
        worker.call([this] {
            device.reset();
            return 0;
        });
    }
    template <typename T> T run(asio::awaitable<T> work) { return worker.run(std::move(work)); }
    // Null when the device's synthesizer does not support VCO calibration. The pointer belongs to
    // the device and must not be used after the rig is gone.
    IVcoCalibrationApplicable* synthesizer() { return dynamic_cast<IVcoCalibrationApplicable*>(device->synthesizer()); }

    dud::test::Worker worker;
    std::unique_ptr<IVnaDevice> device;
    ScriptedVcoIo io;
};

LinearStimulus sweep(int points, double start = 3.55e9, double stop = 4.25e9)
{
    LinearStimulus::Params p;
    p.points = points;
    p.start = start;
    p.stop = stop;
    p.ifbw = 10000;
    return LinearStimulus(p);
}

} // namespace

// An error code converts to true on failure, so EXPECT_FALSE around a measurement means that it
// succeeded.
TEST(VcoMeasure, OneRecordPerPointOfATwoPortSweep)
{
    PelvarVcoRig rig;
    VcoMeasure measure(rig.device.get(), &rig.io);
    EXPECT_FALSE(rig.run(measure.measure(sweep(501))));
    ASSERT_EQ(measure.records().size(), 501u);
    for (int i = 0; i < 501; ++i)
        ASSERT_EQ(measure.records()[static_cast<std::size_t>(i)].point, i);
    EXPECT_EQ(measure.capIndices().size(), 501u);
    EXPECT_EQ(measure.capIndices()[0], 150);
    // A second sweep starts empty.
    EXPECT_FALSE(rig.run(measure.measure(sweep(11))));
    // Eleven, not 512: the records of the 501-point sweep are cleared when the next one starts.
    EXPECT_EQ(measure.records().size(), 11u);
}

TEST(VcoMeasure, TwoRecordsPerPointAreReservedAndKeptInOrder)
{
    PelvarVcoRig rig;
    rig.io.twoRecordsPerPoint = true;
    VcoMeasure measure(rig.device.get(), &rig.io);
    measure.setTwoRecordsPerPoint(1);
    // 2500 points go well beyond 256, so the high part of the point index is exercised in both
    // requests and replies.
    EXPECT_FALSE(rig.run(measure.measure(sweep(2500, 1e9, 2e9))));
    EXPECT_GE(measure.reservedRecords(), 5000u);
    // Exactly 2500 x 2. A larger number would mean the storage had to grow while records were
    // arriving.
    EXPECT_EQ(measure.reservedRecords(), 5000u); // no growth on the way
    ASSERT_EQ(measure.records().size(), 5000u);
    for (std::size_t i = 0; i < 5000; i += 2) {
        ASSERT_EQ(measure.records()[i].point, static_cast<int>(i / 2));
        ASSERT_EQ(measure.records()[i + 1].point, static_cast<int>(i / 2));
        // The scripted I/O answers the second record of a point with an index one higher, so a
        // swapped pair would show here.
        ASSERT_EQ(measure.records()[i + 1].capIndex, measure.records()[i].capIndex + 1);
    }
}

TEST(VcoMeasure, RecordsOutsideTheSweepAreDropped)
{
    PelvarVcoRig rig;
    VcoMeasure measure(rig.device.get(), &rig.io);
    measure.onPointStatus(PointStatus{.point = 3, .status = 9});
    EXPECT_TRUE(measure.records().empty()); // no sweep yet: no point is inside
    EXPECT_FALSE(rig.run(measure.measure(sweep(5))));
    // The observer method is called directly, after the sweep has ended, so the range of the last
    // sweep still applies: 0 to 4, with 5 the first point outside.
    measure.onPointStatus(PointStatus{.point = 5, .status = 9});
    // This index becomes -1 if cast to int, so a check against the upper bound alone would let it
    // through.
    measure.onPointStatus(PointStatus{.point = 0xFFFFFFFFu, .status = 9});
    measure.onPointStatus(PointStatus{.point = 4, .status = 9});
    // Five points from the sweep and the one late record for point 4. Repeats of a point are kept,
    // not merged.
    ASSERT_EQ(measure.records().size(), 6u);
    EXPECT_EQ(measure.records().back(), (VcoRecord{.point = 4, .capIndex = 9}));
}

TEST(VcoMeasure, ModelWithoutSweepBuildsNoRequestsAndWritesNothing)
{
    DeviceSpec threePorts = vcoModel("hb9382", 2);
    // The port count is changed before the rig builds its device from this copy. The copy is
    // declared first, so it also outlives the device.
    threePorts.portCount = 3;
    PelvarVcoRig rig(threePorts);
    EXPECT_TRUE(VcoMeasure::buildRequests(*rig.device, sweep(11)).empty());
    VcoMeasure measure(rig.device.get(), &rig.io);
    EXPECT_EQ(rig.run(measure.measure(sweep(11))), makeGeneralErrorCode(5));
    EXPECT_EQ(rig.io.writes, 0);
}

TEST(VcoMeasure, BusyStreamerGivesGeneralSixAndWritesNothing)
{
    PelvarVcoRig rig;
    VcoMeasure measure(rig.device.get(), &rig.io);
    std::future<std::error_code> second;
    int writesBeforeSecond = -1;
    // While the first sweep reads its replies, a second one is asked for.
    rig.io.onFirstRead = [&] {
        writesBeforeSecond = rig.io.writes;
        // Started from inside the first sweep's read, on the same context, so it runs while that
        // sweep is under way. The future lets the test wait for its result from its own thread.
        second = asio::co_spawn(rig.worker.context, measure.measure(sweep(101)), asio::use_future);
    };
    EXPECT_FALSE(rig.run(measure.measure(sweep(101))));
    ASSERT_TRUE(second.valid());
    EXPECT_EQ(second.get(), makeGeneralErrorCode(6));
    // Both sides match only if the first sweep had written all its requests before its first read,
    // so any extra write would be the second call's.
    EXPECT_EQ(rig.io.writes, writesBeforeSecond); // the busy call wrote nothing
    EXPECT_EQ(measure.records().size(), 101u);
}

// A sweep the synthesizer has no settings for (one from 0 Hz) is refused before anything is written, with the
// synthesizer's reason; a sweep it makes settings for then measures.
TEST(VcoMeasure, ASweepTheSynthesizerHasNoSettingsForIsRefusedWithItsReasonAndWritesNothing)
{
    PelvarVcoRig rig;
    ::testing::internal::CaptureStderr();
    std::string refusal;
    // The same refusal has to arrive by three routes: this output argument, the reason kept by the
    // measurement, and stderr. Capturing begins before this call, so its output is included as
    // well.
    EXPECT_TRUE(VcoMeasure::buildRequests(*rig.device, sweep(11, 0.0, 1e9), &refusal).empty());
    VcoMeasure measure(rig.device.get(), &rig.io);
    EXPECT_EQ(rig.run(measure.measure(sweep(11, 0.0, 1e9))), makeVcoSweepUnsynthesizedError());
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rig.io.writes, 0);
    EXPECT_TRUE(measure.records().empty());
    for (const std::string& reason : {refusal, measure.refusalReason(), told}) {
        EXPECT_NE(reason.find("has no settings for the frequencies of the VCO calibration sweep"), std::string::npos)
            << reason;
        EXPECT_NE(reason.find("the frequency 0 Hz is not above 0 Hz"), std::string::npos) << reason;
    }
    EXPECT_FALSE(makeVcoSweepUnsynthesizedError().message().empty());

    EXPECT_FALSE(rig.run(measure.measure(sweep(11, 1e9, 2e9))));
    // A sweep that succeeds clears the reason left by the refused one.
    EXPECT_EQ(measure.refusalReason(), "");
    EXPECT_EQ(measure.records().size(), 11u);
    EXPECT_GT(rig.io.writes, 0);
}

TEST(VcoBandWalk, StartTestAndEndSearch)
{
    using namespace vcoband;
    // A start is valid from 121 to 182 inclusive. The end is the index of the first code that has
    // dropped to 3, unless a code rises by more than 5 over the one before: 150 to 155 continues,
    // 150 to 156 gives no end. The two answers are independent, so {120, 3} has an invalid start
    // but an end at 1.
    const struct
    {
        std::vector<std::uint8_t> codes;
        bool start;
        std::optional<std::size_t> end;
    } cases[] = {
        {{121, 3}, true, 1},           {{182, 3}, true, 1},          {{120, 3}, false, 1},
        {{183, 3}, false, 1},          {{150, 140, 3}, true, 2},     {{150, 156, 3}, true, std::nullopt},
        {{150, 155, 3}, true, 2},      {{150, 3}, true, 1},          {{150, 140, 100}, true, std::nullopt},
        {{}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.codes));
        EXPECT_EQ(isBandStartValid(c.codes), c.start);
        EXPECT_EQ(findBandEnd(c.codes), c.end);
    }
}

TEST(VcoCalibrator, MeasuresSourceThenLoTableAndAppliesThem)
{
    PelvarVcoRig rig;
    auto* synthesizer = rig.synthesizer();
    ASSERT_TRUE(synthesizer);
    VcoCalibrator calibrator(rig.device.get(), synthesizer);
    EXPECT_FALSE(rig.run(calibrator.calibrate(&rig.io)));
    EXPECT_FALSE(synthesizer->calibrationMode());
    // VCO mode on for table 0, on for table 1, off with table 0.
    const std::vector<std::vector<std::uint8_t>> modes{
        {0xEE, 0xFF, 0x01, 0x00}, {0xEE, 0xFF, 0x01, 0x01}, {0xEE, 0xFF, 0x00, 0x00}};
    // Three requests for two tables: VCO mode stays on while the calibrator moves from table 0 to
    // table 1 and is switched off once, at the end.
    ASSERT_EQ(rig.io.modeRequests.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        std::vector<std::uint8_t> expected = modes[i];
        // Whole records are compared, so the 28 bytes after the mode and table bytes must be zero.
        expected.resize(32, 0);
        EXPECT_EQ(rig.io.modeRequests[i], expected);
    }
    // Seven cores a table, each forced in its own sweep.
    EXPECT_EQ(rig.io.sweeps, 14);
    // Byte 19 of each sweep's first point record shows which core was forced; each table runs
    // through cores 1 to 7 in order.
    EXPECT_EQ(rig.io.coresBySweep, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 4, 5, 6, 7}));
    // The tables are applied: outside calibration mode a source word takes its core from table 0.
    const auto* p = dynamic_cast<Synthesizer93822*>(rig.device->synthesizer());
    ASSERT_TRUE(p);
    const LegacyDivider w = *p->synthesizeSource(2e9);
    // Byte 7 of the source setting is the core index, and it is 1 as long as no table has been
    // applied.
    EXPECT_NE(w.bytes[7], 1); // not the default code any more
}

TEST(VcoCalibrator, TableOneCarriesTheIntermediateFrequency)
{
    // A synthesizer face that records the tables it is given.
    struct Recording : IVcoCalibrationApplicable
    {
        std::uint8_t loTableCount() const override { return 1; }
        std::uint8_t sourceTableCount() const override { return 1; }
        std::span<const double> intermediateFrequencies() const override { return frequencies; }
        double calibrationIfBandwidth() const override { return 10000; }
        bool calibrationMode() const override { return mode; }
        void setCalibrationMode(bool on) override { mode = on; }
        // Forcing a core does nothing here, so the vcoIndex values checked below must come from
        // the calibrator's own count, not from the synthesizer.
        void setForcedVcoIndex(std::uint8_t) override {}
        bool applyVcoTables(const IVcoTables& tables) override
        {
            // The tables are copied, so they can be inspected after the calibration has returned.
            // Casting a reference throws if another kind of table is passed, which makes the run
            // fail instead of recording nothing.
            applied = dynamic_cast<const VcoTablesGeneric&>(tables);
            ++applications;
            return true;
        }
        std::vector<double> frequencies{1.29e6, 1.14e6};
        bool mode = false;
        VcoTablesGeneric applied;
        int applications = 0;
    } face;
    PelvarVcoRig rig;
    VcoCalibrator calibrator(rig.device.get(), &face);
    // Every core falls below 4 at point 1: two points a core, the next core starts at point 1.
    rig.io.script = [](int, int point) { return static_cast<std::uint8_t>(point == 0 ? 150 : 2); };
    EXPECT_FALSE(rig.run(calibrator.calibrate(&rig.io)));
    ASSERT_EQ(face.applications, 1);
    ASSERT_EQ(face.applied.tables.size(), 2u);
    const auto& source = face.applied.tables.at(0);
    const auto& lo = face.applied.tables.at(1);
    ASSERT_EQ(source.size(), 14u);
    ASSERT_EQ(lo.size(), 14u);
    // The calibrator's sweep has 501 points, thus 500 intervals over 700 MHz: 1.4 MHz each.
    const double step = 700e6 / 500;
    for (std::size_t k = 0; k < 14; ++k) {
        SCOPED_TRACE(k);
        // Two points a core, the first of which repeats the last frequency of the core before. For
        // k = 0, 1, 2, 3 the offset is 0, 1, 1, 2 steps, so core 2 starts at 3.5514 GHz, where
        // core 1 ended.
        const double expected = 3.55e9 + step * static_cast<double>(k / 2 + k % 2);
        EXPECT_DOUBLE_EQ(source[k].frequency, expected);
        // The LO table is measured over the same points but stored shifted by the first
        // intermediate frequency; the second one, 1.14 MHz, does not appear.
        EXPECT_DOUBLE_EQ(lo[k].frequency, expected + 1.29e6);
        EXPECT_EQ(source[k].vcoIndex, k / 2 + 1);
        EXPECT_EQ(source[k].capIndex, k % 2 == 0 ? 150 : 2);
    }
    EXPECT_FALSE(face.mode);
}

TEST(VcoCalibrator, StartTestEndSearchAndCoreOneRetries)
{
    // The sweep counts tell where a run stopped: 14 is two tables of seven cores, and 8 is core 1
    // refused at every start. A later core with a bad start (2) and a core 1 whose band has no end
    // (1) are not retried. The 16 is two refused starts plus the usual 14.
    const struct
    {
        const char* name;
        std::function<std::uint8_t(int, int)> script;
        bool success;
        int sweeps; // sweeps of the run
        double firstFrequency;
    } cases[] = {
        {"FirstCodes121", [](int, int p) { return std::uint8_t(p == 0 ? 121 : 2); }, true, 14, 3.55e9},
        {"FirstCodes182", [](int, int p) { return std::uint8_t(p == 0 ? 182 : 2); }, true, 14, 3.55e9},
        {"FirstCode120FailsAllEightStarts", [](int, int p) { return std::uint8_t(p == 0 ? 120 : 2); }, false, 8, 0},
        {"FirstCode183FailsAllEightStarts", [](int, int p) { return std::uint8_t(p == 0 ? 183 : 2); }, false, 8, 0},
        {"LaterCoreOutOfRange", [](int s, int p) { return std::uint8_t(p == 0 ? (s == 1 ? 200 : 150) : 2); }, false,
         2, 0},
        {"EndAtPoint2", [](int, int p) { return std::uint8_t(p == 0 ? 150 : p == 1 ? 140 : 3); }, true, 14, 3.55e9},
        {"RiseOfSixFails", [](int, int p) { return std::uint8_t(p == 0 ? 150 : p == 1 ? 156 : 3); }, false, 1, 0},
        {"RiseOfFiveContinues", [](int, int p) { return std::uint8_t(p == 0 ? 150 : p == 1 ? 155 : 3); }, true, 14,
         3.55e9},
        {"NeverFalls", [](int, int) { return std::uint8_t(150); }, false, 1, 0},
        {"CoreOneAtTheThirdStart", [](int s, int p) { return std::uint8_t(p == 0 ? (s < 2 ? 100 : 150) : 2); }, true,
         16, 3.53e9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig for each case, so the sweep and request counts start from zero and no
        // applied table carries over.
        PelvarVcoRig rig;
        rig.io.script = c.script;
        auto* synthesizer = rig.synthesizer();
        VcoCalibrator calibrator(rig.device.get(), synthesizer);
        const std::error_code result = rig.run(calibrator.calibrate(&rig.io));
        EXPECT_EQ(!result, c.success) << result.message();
        if (!c.success) {
            // Each failing case ends within table 0, so the requests are one switching VCO mode on
            // for that table and one switching it off.
            EXPECT_EQ(result, makeVcoCalibrationError());
            // After a failed table the instrument is taken out of VCO mode: off, table 0.
            ASSERT_EQ(rig.io.modeRequests.size(), 2u);
            const std::vector<std::uint8_t> off{0xEE, 0xFF, 0x00, 0x00};
            EXPECT_TRUE(std::equal(off.begin(), off.end(), rig.io.modeRequests.back().begin()));
        }
        EXPECT_EQ(rig.io.sweeps, c.sweeps);
        EXPECT_FALSE(synthesizer->calibrationMode());
    }
}

TEST(VcoCalibrator, CoreOneRetriesFromTheThirdStartContinueWhereItEnded)
{
    struct Recording : IVcoCalibrationApplicable
    {
        std::uint8_t sourceTableCount() const override { return 1; }
        std::span<const double> intermediateFrequencies() const override { return {}; }
        void setCalibrationMode(bool on) override { mode = on; }
        bool calibrationMode() const override { return mode; }
        bool applyVcoTables(const IVcoTables& tables) override
        {
            applied = dynamic_cast<const VcoTablesGeneric&>(tables);
            return true;
        }
        bool mode = false;
        VcoTablesGeneric applied;
    } face;
    PelvarVcoRig rig;
    // The first two sweeps start at 100, which is out of range, so core 1 succeeds from its third
    // start. Later sweeps run 150, then 100 up to point 9, then 2: the band ends at point 10 and
    // has 11 points.
    rig.io.script = [](int s, int p) { return std::uint8_t(p == 0 ? (s < 2 ? 100 : 150) : p < 10 ? 100 : 2); };
    VcoCalibrator calibrator(rig.device.get(), &face);
    ASSERT_FALSE(rig.run(calibrator.calibrate(&rig.io)));
    const auto& table = face.applied.tables.at(0);
    // This face has one source table and adds no LO table, so there is a single table of 7 x 11 =
    // 77 points.
    ASSERT_EQ(table.size(), 7u * 11u);
    EXPECT_DOUBLE_EQ(table.front().frequency, 3.53e9);
    // Core 2 starts at the frequency of core 1's last point.
    EXPECT_EQ(table[11].vcoIndex, 2);
    EXPECT_DOUBLE_EQ(table[11].frequency, table[10].frequency);
}

TEST(VcoCalibrator, FailingOffRequestAppliesNothing)
{
    PelvarVcoRig rig;
    rig.io.failModeOff = makeUsbErrorCode(1);
    auto* synthesizer = rig.synthesizer();
    VcoCalibrator calibrator(rig.device.get(), synthesizer);
    // The USB error comes back unchanged instead of being replaced by the calibrator's general
    // failure, so the caller sees the cause.
    EXPECT_EQ(rig.run(calibrator.calibrate(&rig.io)), makeUsbErrorCode(1));
    EXPECT_EQ(rig.io.sweeps, 14); // every table was measured
    EXPECT_FALSE(synthesizer->calibrationMode());
    const auto* p = dynamic_cast<Synthesizer93822*>(rig.device->synthesizer());
    // The tables are applied after VCO mode has been switched off, so a failed request leaves the
    // synthesizer with its former settings although all the measurements were good.
    EXPECT_EQ(p->synthesizeSource(2e9)->bytes[7], 1); // still the default code
}

TEST(VcoCalibrator, NoTablesStillSwitchesVcoModeOff)
{
    struct Empty : IVcoCalibrationApplicable
    {
        bool applyVcoTables(const IVcoTables& tables) override
        {
            applied = dynamic_cast<const VcoTablesGeneric*>(&tables)->tables.size();
            ++applications;
            return true;
        }
        // Starts at a value no run here can give, so the 0 checked below proves that the
        // calibrator passed an empty set of tables.
        std::size_t applied = 99;
        int applications = 0;
    } face;
    PelvarVcoRig rig;
    VcoCalibrator calibrator(rig.device.get(), &face);
    EXPECT_FALSE(rig.run(calibrator.calibrate(&rig.io)));
    // With nothing to measure, the one request is the final one that switches VCO mode off.
    ASSERT_EQ(rig.io.modeRequests.size(), 1u);
    EXPECT_EQ(rig.io.modeRequests[0][2], 0);
    EXPECT_EQ(rig.io.modeRequests[0][3], 0);
    EXPECT_EQ(face.applications, 1);
    EXPECT_EQ(face.applied, 0u);
    EXPECT_EQ(rig.io.sweeps, 0);
}

TEST(VcoCalibrator, PlanOfTheTables)
{
    struct Face : IVcoCalibrationApplicable
    {
        std::uint8_t loTableCount() const override { return 2; }
        std::uint8_t sourceTableCount() const override { return 2; }
        std::span<const double> intermediateFrequencies() const override { return frequencies; }
        std::vector<double> frequencies{1.29e6, 1.14e6, 1.1e6, 0.97e6};
    } face;
    // Source tables come first and have no offset; the LO tables take the numbers after them. Both
    // LO tables get the first frequency, 1.29 MHz, although four are offered.
    EXPECT_EQ(planVcoTables(face),
              (std::vector<VcoTableTarget>{{0, 0.0}, {1, 0.0}, {2, 1.29e6}, {3, 1.29e6}}));
}

TEST(VcoCalibrator, CancellationLeavesCalibrationMode)
{
    PelvarVcoRig rig;
    auto* synthesizer = rig.synthesizer();
    VcoCalibrator calibrator(rig.device.get(), synthesizer);
    asio::cancellation_signal signal;
    bool modeDuringRun = false;
    // Cancelled while the first sweep reads its replies.
    rig.io.onFirstRead = [&] {
        modeDuringRun = synthesizer->calibrationMode();
        // Posted rather than emitted on the spot, because the coroutine to be cancelled is the one
        // running this callback. It takes its turn on the worker's context once the read has
        // suspended, and the signal is used on that thread alone.
        asio::post(rig.worker.context, [&signal] { signal.emit(asio::cancellation_type::terminal); });
    };
    auto done = asio::co_spawn(rig.worker.context, calibrator.calibrate(&rig.io),
                               asio::bind_cancellation_slot(signal.slot(), asio::use_future));
    // The bounded wait turns a cancellation that never ends into a test failure; calling get()
    // directly would block forever.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    bool aborted = false;
    try {
        // With use_future an exception that leaves the coroutine is rethrown here, so the abort
        // arrives as a system_error and not as a returned error code.
        done.get();
    } catch (const std::system_error& e) {
        aborted = e.code() == asio::error::operation_aborted;
    }
    EXPECT_TRUE(aborted);
    EXPECT_TRUE(modeDuringRun);
    // The mode is read on the worker's thread, which is where the calibration changes it.
    rig.worker.call([&] {
        EXPECT_FALSE(synthesizer->calibrationMode());
        return 0;
    });
    EXPECT_LT(rig.io.sweeps, 14);
}

TEST(VcoCalibrator, SynthesizerRefusingTheTablesFailsTheCalibration)
{
    // Does not override applyVcoTables, so the inherited answer counts as a refusal. It has no
    // tables to measure, as in the test with no tables above, which succeeds because its face
    // accepts them; the failure thus comes from applying alone.
    struct Refusing : IVcoCalibrationApplicable
    {
        void setCalibrationMode(bool on) override { mode = on; }
        bool calibrationMode() const override { return mode; }
        bool mode = false;
    } face;
    PelvarVcoRig rig;
    VcoCalibrator calibrator(rig.device.get(), &face);
    EXPECT_EQ(rig.run(calibrator.calibrate(&rig.io)), (std::error_code{3, get_vna_category()}));
    EXPECT_FALSE(face.mode);
}

// A calibration whose sweep the synthesizer has no settings for (a model record without a frequency
// resolution: the synthesizer refuses every list) ends with that refusal: no sweep reaches the instrument,
// which is taken out of VCO mode again, and no table is applied.
TEST(VcoCalibrator, ASweepTheSynthesizerHasNoSettingsForEndsTheCalibrationAndLeavesVcoMode)
{
    DeviceSpec unresolved = vcoModel("hb9382", 2);
    // Set in a copy before the device is built. The refusal appears when the first sweep is to be
    // made, after VCO mode was switched on, hence the on and off pair checked below.
    unresolved.frequencyTolerance = 0;
    PelvarVcoRig rig(unresolved);
    auto* synthesizer = rig.synthesizer();
    ASSERT_TRUE(synthesizer);
    VcoCalibrator calibrator(rig.device.get(), synthesizer);
    ::testing::internal::CaptureStderr();
    // The refusal is returned as it is and ends the run at once, unlike a bad start of core 1,
    // which is tried again from other frequencies.
    EXPECT_EQ(rig.run(calibrator.calibrate(&rig.io)), makeVcoSweepUnsynthesizedError());
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("Invalid frequency resolution of the synthesizer"), std::string::npos) << told;
    EXPECT_FALSE(synthesizer->calibrationMode());
    EXPECT_EQ(rig.io.sweeps, 0);
    EXPECT_TRUE(rig.io.coresBySweep.empty());
    ASSERT_EQ(rig.io.modeRequests.size(), 2u);
    EXPECT_EQ(rig.io.modeRequests[0][2], 1); // VCO mode on for the first table
    EXPECT_EQ(rig.io.modeRequests[1][2], 0); // and off again
    const auto* p = dynamic_cast<Synthesizer93822*>(rig.device->synthesizer());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->synthesizeSource(2e9)->bytes[7], 1); // still the default code: no table was applied
}

TEST(VcoCalibrator, SweepWithoutPointsEndsWithTheCalibratorsError)
{
    PelvarVcoRig rig;
    // Every sweep then ends normally but brings no capacitor index. An empty list has no valid
    // start, so core 1 moves on to the next start until all are used up.
    rig.io.silentPoints = true;
    auto* synthesizer = rig.synthesizer();
    VcoCalibrator calibrator(rig.device.get(), synthesizer);
    EXPECT_EQ(rig.run(calibrator.calibrate(&rig.io)), makeVcoCalibrationError());
    EXPECT_EQ(rig.io.sweeps, 8); // core 1 from all eight starts, each sweep without a point
    EXPECT_FALSE(synthesizer->calibrationMode());
}
