// The QA2857 end to end on the simulated bus: the emulated "qa2857" (revisions 3 and 4) decodes the Qa records
// from its own wire tables and serves its factory header and tables at 0x1000; the real device object reads the
// serial number, binds (stream flush, factory data, start) and sweeps through the analyzer object.
#include "siminstrument_fixture.h"
#include "simfamily_fixture.h"
#include "vnaroad_fixture.h"

#include <dud/devices/simusb/simqa2857.h>

#include <sdk/qa2857powermodule.h>
#include <sdk/qa2857synthesizer.h>
#include <sdk/utils/crc.h>

#include <cmath>
#include <cstring>
#include <functional>

using namespace sdk;
using namespace sdk::testing;
using dud::devices::simusb::SimQa2857;

namespace {

// The instrument's side alone: records and memory typed from the wire tables.
TEST(SimQa2857Records, PointRecordDecodesTheFourPllSettingsAndTheDacCode)
{
    // Source low {R 2, INT 300, FRAC 0x1234, MOD 0x0FA0}, source high {R 1, INT 200, 0, 1}, LO low
    // {R 1, INT 100, 0, 1}, LO high {R 2, INT 400, 0x0FA0 / 2, 0x0FA0}; DAC 0x0ABC; head 0x3EFF.
    const std::vector<std::uint8_t> record{0xFF, 0x3E, 0x2C, 0x05, 0x34, 0x12, 0xA0, 0x0F, 0xC8, 0x02, 0x00,
                                           0x00, 0x01, 0x00, 0x64, 0x02, 0x00, 0x00, 0x01, 0x00, 0x90, 0x05,
                                           0xD0, 0x07, 0xA0, 0x0F, 0xBC, 0x0A, 0x00, 0x00, 0x00, 0x00};
    ASSERT_EQ(record.size(), 32u);
    const auto p = SimQa2857::decodePoint(record);
    EXPECT_EQ(p.head, 0x3EFF);
    EXPECT_EQ(p.plls[0].r, 2);
    EXPECT_EQ(p.plls[0].integer, 300);
    EXPECT_EQ(p.plls[0].fraction, 0x1234);
    EXPECT_EQ(p.plls[0].modulus, 0x0FA0);
    EXPECT_EQ(p.dacCode, 0x0ABC);
    const double sourceLow = (300 + 0x1234 / 4000.0) * 20e6 / 2;
    ASSERT_TRUE(p.source && p.lo);
    EXPECT_NEAR(*p.source, 200 * 20e6 - sourceLow, 1e-3);
    EXPECT_NEAR(*p.lo, 400.5 * 10e6 - 100 * 20e6, 1e-3);
    auto noModulus = record;
    noModulus[6] = noModulus[7] = 0;
    EXPECT_FALSE(SimQa2857::decodePoint(noModulus).source);
}

TEST(SimQa2857Records, FactoryImageFollowsTheHeaderTable)
{
    auto instrument = SimQa2857::create(3, 12345);
    std::vector<std::uint8_t> header(53);
    instrument->memory().read(0x1000, header);
    EXPECT_EQ((std::vector<std::uint8_t>(header.begin(), header.begin() + 5)),
              (std::vector<std::uint8_t>{0x55, 0x39, 0x30, 0x00, 0x00}));
    auto i32 = [&](std::size_t at) {
        std::int32_t v;
        std::memcpy(&v, header.data() + at, 4);
        return v;
    };
    double base;
    std::memcpy(&base, header.data() + 5, 8);
    EXPECT_EQ(base, 25e6);
    EXPECT_EQ(i32(37), 4149);
    const auto termsSize = static_cast<std::uint32_t>(i32(41));
    const auto powerAddress = static_cast<std::uint32_t>(i32(45));
    const auto powerSize = static_cast<std::uint32_t>(i32(49));
    EXPECT_EQ(termsSize, 82u + 1301u * 136u + 4u); // a record every 1 MHz up to 1.3 GHz
    EXPECT_EQ(powerAddress, 4149u + termsSize);
    EXPECT_EQ(powerSize, 36u + 15u * 364u + 4u);
    // Each block's CRC after its records, the region's after the power block.
    std::vector<std::uint8_t> region(powerAddress + powerSize - 0x1000 + 4);
    instrument->memory().read(0x1000, region);
    EXPECT_TRUE(utils::crc::checkCrc32(region.data(), powerAddress + powerSize - 0x1000));
    EXPECT_TRUE(utils::crc::checkCrc32(region.data() + 53, termsSize - 4));
    EXPECT_TRUE(utils::crc::checkCrc32(region.data() + (powerAddress - 0x1000), powerSize - 4));
    std::int32_t count;
    std::memcpy(&count, region.data() + (powerAddress - 0x1000) + 32, 4);
    EXPECT_EQ(count, 15);
    // Record 10 (1 GHz): row 2 (level step 1) at DAC point 4 of the revision-3 table (890).
    float point;
    std::memcpy(&point, region.data() + (powerAddress - 0x1000) + 36 + 10 * 364 + 12 + (2 * 11 + 4) * 4, 4);
    EXPECT_FLOAT_EQ(point, static_cast<float>(SimQa2857::outputLevel(1e9, 1, 890)));
}

// The emulated instrument's I/O and the device object the factory builds for it, on the analyzer's thread.
class Qa2857Bind : public SimInstrumentTest<SimQa2857>
{
protected:
    SerialNumberResult serial()
    {
        return analyzerThread.run([this]() -> asio::awaitable<SerialNumberResult> {
            auto reader = vnaDeviceFactory().createSerialReader(io.get(), &instrument->spec());
            co_return co_await reader->readSerialNumber();
        }());
    }
    QA2857Synthesizer* synthesizer() { return dynamic_cast<QA2857Synthesizer*>(device->synthesizer()); }
    QA2857PowerModule* powerModule() { return dynamic_cast<QA2857PowerModule*>(device->powerModule()); }

};

struct Qa2857Revision
{
    int revision;
    bool offsetBasesFromHeader;
};

class Qa2857BindRevision : public Qa2857Bind, public ::testing::WithParamInterface<Qa2857Revision>
{
};

// The serial number 12345 comes from the header; binding flushes the stream, reads the factory data (both
// tables; the header's offset bases on revision 3, not on 4) and starts the stream.
TEST_P(Qa2857BindRevision, ReadsSerialAndFactoryDataAndStarts)
{
    attach(SimQa2857::create(GetParam().revision, 12345));
    const auto number = serial();
    ASSERT_TRUE(number);
    EXPECT_EQ(*number, 12345u);

    auto* synth = synthesizer();
    ASSERT_TRUE(synth);
    const auto before = synth->offsetBases();
    EXPECT_EQ(bind(), std::vector<std::error_code>{});
    const auto records = instrument->log(SimUsbLogEntry::Kind::Record);
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records.front().data[0], 0xFB); // the stream cleaner's marker
    EXPECT_EQ(records.back().data[0], 0xFE);  // start
    EXPECT_TRUE(instrument->received().started);
    if (GetParam().offsetBasesFromHeader)
        EXPECT_EQ(synth->offsetBases(), (std::array<double, 4>{25e6, 25e6, 25e6, 25e6}));
    else
        EXPECT_EQ(synth->offsetBases(), before);
    auto* module = powerModule();
    ASSERT_TRUE(module);
    ASSERT_EQ(module->powerCal().size(), 15u);
    EXPECT_EQ(module->powerCal()[10].frequency, 1e9f);
    EXPECT_EQ(module->termFrequencies().size(), 1301u); // a term record every 1 MHz up to 1.3 GHz
}

INSTANTIATE_TEST_SUITE_P(Qa2857, Qa2857BindRevision,
                         ::testing::Values(Qa2857Revision{3, true}, Qa2857Revision{4, false}),
                         [](const auto& info) { return "Revision" + std::to_string(info.param.revision); });

struct DamagedImage
{
    const char* name;
    std::function<void(SimQa2857::FactoryData&)> damage;
    bool bindFails;      // the factory read reports an error
    bool serialFails;
    std::size_t powerRecords; // kept by the module after the bind
};

class Qa2857DamagedImage : public Qa2857Bind, public ::testing::WithParamInterface<DamagedImage>
{
};

// A damaged header fails the serial read and the factory read; a block that fails its check or whose count
// runs past it is skipped (its table stays empty); nothing reads outside the region or crashes.
TEST_P(Qa2857DamagedImage, EndsWithAnErrorOrSkipsTheBlock)
{
    auto instrument = SimQa2857::create(4, 777);
    auto data = SimQa2857::defaultFactoryData(4, 777);
    GetParam().damage(data);
    instrument->writeFactoryData(data);
    attach(instrument);
    EXPECT_EQ(!serial(), GetParam().serialFails);
    const auto errors = bind();
    EXPECT_EQ(!errors.empty(), GetParam().bindFails);
    ASSERT_TRUE(powerModule());
    EXPECT_EQ(powerModule()->powerCal().size(), GetParam().powerRecords);
}

INSTANTIATE_TEST_SUITE_P(
    Qa2857, Qa2857DamagedImage,
    ::testing::Values(
        DamagedImage{"NoSignature", [](auto& d) { d.signature = 0; }, true, true, 0},
        DamagedImage{"TermsAddressMoved", [](auto& d) { d.termsAddress = 4150; }, true, false, 0},
        DamagedImage{"PowerBeyondTheMemory", [](auto& d) { d.powerAddress = 0x3FFF0; }, true, false, 0},
        DamagedImage{"RegionCrc", [](auto& d) { d.corruptRegionCrc = true; }, true, false, 0},
        DamagedImage{"PowerBlockCrc", [](auto& d) { d.corruptPowerCrc = true; }, false, false, 0},
        DamagedImage{"PowerCountPastTheBlock", [](auto& d) { d.powerCount = 1000; }, false, false, 0},
        DamagedImage{"TermsCountPastTheBlock", [](auto& d) { d.termsCount = 5000; }, false, false, 15}),
    [](const auto& info) { return std::string(info.param.name); });

// The analyzer object over the device manager with an emulated QA2857.
class Qa2857Road : public PointRecordRoad<SimQa2857>, public ::testing::WithParamInterface<int>
{
protected:
    void start(int revision, std::uint32_t serial = 12345)
    {
        instrument = SimQa2857::create(revision, serial);
        ASSERT_NO_FATAL_FAILURE(startAndPlug(DeviceId{Model("qa2857"), 0, static_cast<std::uint8_t>(revision)}, instrument));
    }
    void connect()
    {
        vna->connect();
        ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Connected; }));
    }
    IStandardVnaMeasure* makeMeasure(int points, double start, double stop, double power)
    {
        return makePort1SourceMeasure(*vna, points, start, stop, power);
    }
};

// The serial number comes from the header; a 201-point sweep at -10 dBm returns S11 and S21 of the bench
// through its error boxes at the planned frequencies (source within the synthesis tolerance, the LO one IF
// above it), each point reaching the receiver at -10 dBm within the power table's resolution.
TEST_P(Qa2857Road, SweepReturnsTheBenchAtThePlannedFrequenciesAndLevel)
{
    start(GetParam());
    EXPECT_EQ(vna->deviceId().serialNumber, 12345u);
    connect();
    measure = makeMeasure(201, 1e6, 1.3e9, -10);
    ASSERT_TRUE(measure);
    const std::size_t from = instrument->log(SimUsbLogEntry::Kind::Record).size();
    instrument->clearLevels();
    ASSERT_EQ(sweep(measure), std::error_code());

    const auto sent = points(from);
    ASSERT_EQ(sent.size(), 201u);
    const auto levels = instrument->received().levels;
    ASSERT_EQ(levels.size(), 201u);
    const auto stimulus = measure->stimulus();
    const auto* result = measure->result();
    ASSERT_TRUE(result);
    for (int i = 0; i < 201; ++i) {
        SCOPED_TRACE(::testing::Message() << "point " << i);
        const double f = stimulus->frequency(i);
        const auto& p = sent[static_cast<std::size_t>(i)];
        EXPECT_EQ(p.head, static_cast<std::uint16_t>(i));
        ASSERT_TRUE(p.source && p.lo);
        EXPECT_NEAR(*p.source, f, 1e3);
        EXPECT_NEAR(*p.lo - *p.source, SimQa2857::kIf, 1e3);
        EXPECT_NEAR(levels[static_cast<std::size_t>(i)], -10.0, 0.05);
        // The factory gains put the reflection tracking on the test receiver of port 0 and the transmission
        // tracking on that of port 1 (the factory correction's terms carry them as well); the tables hold the
        // terms of the instrument's error boxes a record every 1 MHz.
        const auto want = instrument->readingsAt(*p.source, 1.0);
        const dud::devices::sim::SignalModel own(2);
        const auto s11 = want.t1 / want.r * own.receiverTerms(0, 0, f).reflectionTracking;
        const auto s21 = want.t2 / want.r * own.receiverTerms(1, 0, f).transmissionTracking;
        EXPECT_LE(std::abs(result->sParameter(0, 0, i) - s11), 2e-4 * std::abs(s11) + 1e-9);
        EXPECT_LE(std::abs(result->sParameter(1, 0, i) - s21), 2e-4 * std::abs(s21) + 1e-9);
    }
}

struct Qa2857Fault
{
    const char* name;
    FaultRule rule;
    bool endsWithError;
};

class Qa2857SweepFault : public Qa2857Road
{
};

FaultRule qa2857DataFault(FaultRule::Action action, std::size_t bytes = 0, std::vector<std::uint8_t> data = {})
{
    FaultRule rule;
    rule.target = FaultRule::Target::DataRecord;
    rule.when = FaultRule::When::Nth;
    rule.n = 10;
    rule.action = action;
    rule.bytes = bytes;
    rule.data = std::move(data);
    return rule;
}

// A data record whose head names a point outside the plan, one cut short, a garbled control head, and an
// unplug in the middle of the sweep: the sweep drops the record or ends with the disconnection; nothing
// crashes and the analyzer leaves the measuring state.
TEST_F(Qa2857SweepFault, SweepEndsOrDropsTheRecord)
{
    const std::vector<Qa2857Fault> faults{
        {"PointOutsideThePlan", qa2857DataFault(FaultRule::Action::Garble, 0, {0xFF, 0x3E}), false},
        {"Truncated", qa2857DataFault(FaultRule::Action::Short, 12), false},
        {"UnknownHead", qa2857DataFault(FaultRule::Action::Garble, 0, {0x10, 0xFF}), false},
        {"Unplugged", qa2857DataFault(FaultRule::Action::Unplug), true},
    };
    start(4);
    connect();
    measure = makeMeasure(51, 1e6, 1.3e9, -10);
    ASSERT_TRUE(measure);
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        instrument->faults().clear();
        instrument->faults().add(fault.rule);
        const auto error = sweep(measure);
        EXPECT_NE(error, std::make_error_code(std::errc::timed_out));
        EXPECT_NE(vna->state(), IVna::State::Measuring);
        if (fault.endsWithError) {
            EXPECT_TRUE(error);
            // The sweep ends with the transfer's reason: the instrument left the bus.
            EXPECT_NE(error.message().find("disconnected"), std::string::npos) << error.message();
        } else {
            EXPECT_EQ(error, std::error_code());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Qa2857, Qa2857Road, ::testing::Values(3, 4),
                         [](const auto& info) { return "Revision" + std::to_string(info.param); });

} // namespace
