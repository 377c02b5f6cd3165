// The Vi4817 end to end on the simulated bus: the emulated "vi4817" decodes the Qa records from its own wire
// tables; the real device object binds it (stream flush, connector records, correction files, VCO
// calibration) and sweeps it through the analyzer object and a standard measurement.
#include "simfamily_fixture.h"
#include "vi4817correctionfiles.h"
#include "vnaroad_fixture.h"

#include <dud/devices/simusb/simvi4817.h>

#include <sdk/factorycorrectioncontrol.h>
#include <sdk/familypowermodules.h>
#include <sdk/loleakagecontrol.h>
#include <sdk/temperature.h>
#include <sdk/vi4817device.h>
#include <sdk/vi4817synthesizer.h>

#include <cmath>
#include <functional>

using namespace sdk;
using namespace sdk::testing;
using dud::devices::simusb::SimVi4817;
using dud::devices::simusb::SimVi4817VcoModel;

namespace {

// The instrument's side alone: the records typed from the wire table decode as the table says.
TEST(SimVi4817Records, PointRecordDecodesToTheSourceAndLoFrequencies)
{
    // RF: fraction 0x40000000, N 19, direct, reference 3 (2.5 GHz / 27), divider code 2 (4), core 3,
    // table byte 0x31, capacitor 0x155, level 5; LO: fraction 0, N 20, reference 0 (90 MHz), divider 15 (1),
    // IF code 1 (13.2 MHz); DAC 0x0ABC, control word 0x8214, DDS word 0; point 65280 + 7.
    const std::vector<std::uint8_t> record{0x07, 0x00,                         // low part
                                           0x00, 0x00, 0x00, 0x00, 20, 0x01, 0x0F, 0x00, 0x00, 0x00, // LO
                                           0x00, 0x00, 0x00, 0x40, 19, 0x4D, 0x32, 0x31, 0x55, 0x15, // RF
                                           0xBC, 0x0A, 0x14, 0x82, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00};
    ASSERT_EQ(record.size(), 32u);
    const auto p = SimVi4817::decodePoint(record);
    EXPECT_EQ(p.index, 65287u);
    EXPECT_EQ(p.rf.n, 19);
    EXPECT_EQ(p.rf.fraction, 0x40000000u);
    EXPECT_EQ(p.rf.direct, 1);
    EXPECT_EQ(p.rf.referenceIndex, 3);
    EXPECT_EQ(p.rf.dividerCode, 2);
    EXPECT_EQ(p.rf.core, 3);
    EXPECT_EQ(p.rf.tableByte, 0x31);
    EXPECT_EQ(p.rf.capacitor, 0x155);
    EXPECT_EQ(p.rf.level, 5);
    EXPECT_EQ(p.ifCode, 1);
    EXPECT_EQ(p.dacCode, 0x0ABC);
    EXPECT_EQ(p.controlWord, 0x8214);
    ASSERT_TRUE(p.rfFrequency && p.loFrequency);
    const double rfVco = 2.0 * 2.5e9 / 27.0 * (19 + 0x40000000 / 4294967295.0);
    EXPECT_NEAR(*p.rfFrequency, rfVco / 4, 1e-3);
    EXPECT_NEAR(*p.loFrequency, 2.0 * 90e6 * 20, 1e-3);

    // Through the DDS: the divided VCO times word / 2^32; an unknown divider code gives no frequency.
    auto dds = record;
    dds[17] = 0x4C;                              // not direct
    dds[26] = 0x00, dds[27] = 0x00, dds[28] = 0x00, dds[29] = 0x80; // 2^31
    EXPECT_NEAR(*SimVi4817::decodePoint(dds).rfFrequency, rfVco / 8, 1e-3);
    auto unknown = record;
    unknown[18] = 0x31;
    EXPECT_FALSE(SimVi4817::decodePoint(unknown).rfFrequency);
}

TEST(SimVi4817Records, DataAndVcoRepliesFollowTheReplyTable)
{
    SimVi4817::Readings r{{1.0, 2.0}, {3.0, 4.0}, {5.0, 6.0}};
    const auto data = SimVi4817::dataReply(2 * 65280 + 5, r);
    auto f = [&](std::size_t at) {
        float v;
        std::memcpy(&v, data.data() + at, 4);
        return v;
    };
    EXPECT_EQ(data[0], 5);
    EXPECT_EQ(data[2], 2);
    EXPECT_EQ((std::vector<float>{f(4), f(8), f(12), f(16), f(20), f(24)}),
              (std::vector<float>{1, 2, 3, 4, 5, 6}));

    const auto vco = SimVi4817::vcoReply(9, 0x2A05, 0x11, 0x1234, 0x22);
    EXPECT_EQ((std::vector<std::uint8_t>(vco.begin(), vco.begin() + 10)),
              (std::vector<std::uint8_t>{0x09, 0x00, 0x00, 0x00, 0x05, 0x2A, 0x11, 0x34, 0x12, 0x22}));

    // The VCO model: core 1 at the bottom, 7 at the top, the capacitor falling across a core.
    const auto low = SimVi4817VcoModel::at(3.525e9);
    const auto high = SimVi4817VcoModel::at(7.125e9);
    EXPECT_EQ(low.core, 1);
    EXPECT_EQ(high.core, 7);
    EXPECT_GT(low.capacitor, SimVi4817VcoModel::at(3.9e9).capacitor);
    EXPECT_EQ(SimVi4817VcoModel::word({5, 5, 0, 2}), 0x2A05);
}

class Vi4817Bind : public SimFamilyTest
{
protected:
    std::shared_ptr<SimVi4817> attachVi4817(std::uint32_t serial = 48172)
    {
        auto instrument = SimVi4817::create(serial);
        attach(instrument);
        return instrument;
    }
    Vi4817Synthesizer* synthesizer() { return dynamic_cast<Vi4817Synthesizer*>(device->synthesizer()); }
};

// Binding flushes the stream, writes the connector records, asks the file memory for the correction files,
// runs the VCO calibration over the instrument's VCO status records (two per point) and installs both tables;
// the available corrections then carry the VCO-table bit.
TEST_F(Vi4817Bind, CalibratesTheVcosAndReportsTheVcoTableBit)
{
    auto instrument = attachVi4817();
    ::testing::internal::CaptureStderr();
    const auto errors = bind();
    ::testing::internal::GetCapturedStderr();
    for (const auto& e : errors)
        EXPECT_EQ(e.category(), get_vna_memory_category()) << e.message();

    const auto sent = records();
    ASSERT_GE(sent.size(), 4u + 2u + 2600u + 2u);
    EXPECT_EQ(sent.front(), 0xFFFBu); // the stream cleaner's marker
    const auto on = std::ranges::find(sent, 0xFFEEu);
    ASSERT_NE(on, sent.end());
    const auto log = instrument->log(SimUsbLogEntry::Kind::Record);
    const auto onAt = static_cast<std::size_t>(on - sent.begin());
    EXPECT_EQ(log[onAt].data[2], 1);
    EXPECT_EQ(log[onAt].data[3], 3);
    EXPECT_EQ(log.back().data[0], 0xEE);
    EXPECT_EQ(log.back().data[2], 0);
    EXPECT_EQ(log.back().data[3], 3);
    EXPECT_FALSE(instrument->received().calibrationMode);
    EXPECT_EQ(instrument->received().vcoRecords, 2600u);

    auto* synth = synthesizer();
    ASSERT_TRUE(synth);
    EXPECT_FALSE(synth->vcoCalibrationState());
    const auto& tables = synth->vcoTables().tables;
    ASSERT_EQ(tables.size(), 2u);
    ASSERT_EQ(tables.at(1).size(), 2600u);
    ASSERT_EQ(tables.at(2).size(), 2600u);
    // Entry i: the calibration sweep's frequency and the instrument's VCO model there.
    for (const std::size_t i : {std::size_t(0), std::size_t(1299), std::size_t(2599)}) {
        SCOPED_TRACE(i);
        const double f = 3.525e9 + 3.6e9 * double(i) / 2599.0;
        const auto want = SimVi4817VcoModel::at(f);
        for (const std::uint8_t key : {1, 2}) {
            const auto& entry = tables.at(key)[i];
            EXPECT_NEAR(entry.frequency, f, 1.0);
            EXPECT_EQ(entry.core, want.core);
            EXPECT_EQ(entry.capCode, want.capacitor);
            EXPECT_EQ(entry.tableByte, want.value);
        }
    }
    auto* corrections = device->factoryCorrectionControl();
    ASSERT_TRUE(corrections);
    EXPECT_EQ(std::uint16_t(corrections->availableCorrections()) & 0x20,
              std::uint16_t(corrections->supportedCorrections()) & 0x20);
}

// The instrument's file target holds the receiver, power, system-terms and IF-switch files: binding reads all
// four into the power module without an error, and the available corrections carry their bits with the
// VCO-table bit.
TEST_F(Vi4817Bind, ReadsTheCorrectionFilesFromTheFileTarget)
{
    FileMemoryInMemory files;
    putVi4817CorrectionFiles(files, true, true);
    auto instrument = SimVi4817::create(48174);
    for (const auto& [name, bytes] : files.files) {
        std::vector<std::uint8_t> raw(bytes.size());
        std::memcpy(raw.data(), bytes.data(), bytes.size());
        instrument->fileTarget().putFile(name, std::move(raw));
    }
    attach(instrument);
    ::testing::internal::CaptureStderr();
    const auto errors = bind();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, std::vector<std::error_code>{});
    EXPECT_EQ(err.find("Failed to read power module config"), std::string::npos) << err;
    auto* module = dynamic_cast<Vi4817PowerModule*>(device->powerModule());
    ASSERT_TRUE(module);
    EXPECT_EQ(module->availabilityMask(), 4 | 8 | 16 | 64);
    EXPECT_NEAR(module->referenceScale(0, 2e9), kVi4817Receiver, 1e-12);
    auto* corrections = device->factoryCorrectionControl();
    ASSERT_TRUE(corrections);
    EXPECT_EQ(std::uint16_t(corrections->availableCorrections()),
              std::uint16_t(corrections->supportedCorrections()) & (4 | 8 | 16 | 64 | 0x20));
}

struct TemperatureSink : ITemperatureObserver
{
    void onTemperatures(const TemperatureReadings& readings) override { heard = readings; }
    TemperatureReadings heard;
};

// The device's temperature requester asks sensors 0 and 1 with request 0x90; the control names them "Sensor 1"
// and "Sensor 2" and reports the warmer one.
TEST_F(Vi4817Bind, TemperaturesOfBothSensorsOverTheControlRequest)
{
    auto instrument = attachVi4817();
    instrument->setSensorTemperatures(31.5f, 42.25f);
    TemperatureSink sink;
    std::unique_ptr<ITemperatureRequester> requester;
    analyzerThread.call([&] {
        requester = std::move(device->createTemperatureSources(&sink).requester);
        return 0;
    });
    ASSERT_TRUE(requester);
    EXPECT_EQ(analyzerThread.run(requester->request(noting.get())), std::error_code());
    EXPECT_EQ(controlValues(0x90).size(), 2u);
    ASSERT_EQ(sink.heard.size(), 2u);
    auto control = std::dynamic_pointer_cast<TemperatureControl>(device->requestControl(kTemperatureControlKey, nullptr));
    ASSERT_TRUE(control);
    std::vector<std::string> names;
    for (const auto& [key, celsius] : sink.heard) {
        names.push_back(Vi4817VnaUsbDevice::sensorNames().at(key));
        EXPECT_EQ(celsius, names.back() == "Sensor 1" ? 31.5f : 42.25f);
    }
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Sensor 1", "Sensor 2"}));
    control->update(sink.heard);
    EXPECT_EQ(control->temperature(), 42.25f);
    analyzerThread.call([&] {
        requester.reset();
        return 0;
    });
}

struct VcoFailure
{
    const char* name;
    std::function<void(SimVi4817&)> arrange;
};

class Vi4817VcoFailure : public Vi4817Bind, public ::testing::WithParamInterface<VcoFailure>
{
};

// One unlocked point of either synthesizer, or no status record at all, fails the binding with "vna" error 5;
// no table is installed and the synthesizer leaves calibration mode.
TEST_P(Vi4817VcoFailure, FailsBindWithVnaError5AndInstallsNoTable)
{
    auto instrument = attachVi4817();
    GetParam().arrange(*instrument);
    ::testing::internal::CaptureStderr();
    const auto errors = bind();
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), std::error_code(5, get_vna_category()));
    auto* synth = synthesizer();
    ASSERT_TRUE(synth);
    EXPECT_EQ(synth->vcoTables().tableCount(), 0u);
    EXPECT_FALSE(synth->vcoCalibrationState());
    auto* corrections = device->factoryCorrectionControl();
    ASSERT_TRUE(corrections);
    EXPECT_EQ(std::uint16_t(corrections->availableCorrections()) & 0x20, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Vi4817, Vi4817VcoFailure,
    ::testing::Values(VcoFailure{"RfUnlocked", [](SimVi4817& s) { s.unlockVcoPoint(1, 1300); }},
                      VcoFailure{"LoUnlockedLast", [](SimVi4817& s) { s.unlockVcoPoint(2, 2599); }},
                      VcoFailure{"NoStatusRecords", [](SimVi4817& s) { s.setVcoAnswers(false); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The analyzer object over the device manager with the emulated Vi4817.
class Vi4817Road : public PointRecordRoad<SimVi4817>
{
protected:
    void start(std::uint32_t serial = 48173)
    {
        instrument = SimVi4817::create(serial);
        ASSERT_NO_FATAL_FAILURE(startAndPlug(DeviceId{Model("vi4817"), 0, 0}, instrument));
    }
    void connect()
    {
        ASSERT_TRUE(connectQuietly(*vna));
    }
    // S11 and S21 (the source drives port 1) over a linear stimulus.
    IStandardVnaMeasure* makeMeasure(int points, double start, double stop)
    {
        return makePort1SourceMeasure(*vna, points, start, stop);
    }
};

// A 201-point sweep across the range (through the DDS below 200 MHz, directly above) returns the bench's
// device under test through its error boxes on both ports at the planned frequencies, each point record
// tuning the source within the synthesis tolerance and the LO one IF above it.
// The LO-leakage control of a connected Vi4817 analyzer holds the analyzer's flag, its RF output: switched on it
// silences the output, switched off it gives back what was there; on twice keeps the first saved flag, and a
// flag that was off stays off.
TEST_F(Vi4817Road, LoLeakageSwitchesTheAnalyzersRfOutputAndBack)
{
    start();
    connect();
    auto leakage = std::dynamic_pointer_cast<service::ILoLeakageControl>(vna->control(service::kLoLeakageControlKey));
    ASSERT_TRUE(leakage);
    EXPECT_TRUE(leakage->isAvailable());
    ASSERT_TRUE(vna->rfOut());
    leakage->setEnabled(true);
    EXPECT_TRUE(leakage->isEnabled());
    EXPECT_FALSE(vna->rfOut());
    leakage->setEnabled(true);
    leakage->setEnabled(false);
    EXPECT_FALSE(leakage->isEnabled());
    EXPECT_TRUE(vna->rfOut());

    vna->setRfOut(false);
    leakage->setEnabled(true);
    leakage->setEnabled(false);
    EXPECT_FALSE(vna->rfOut());
}

TEST_F(Vi4817Road, SweepReturnsTheBenchAtThePlannedFrequencies)
{
    start();
    connect();
    ASSERT_TRUE(instrument->received().pointRecords >= 2600u);
    measure = makeMeasure(201, 1e6, 3.5e9);
    ASSERT_TRUE(measure);
    const std::size_t from = instrument->log(SimUsbLogEntry::Kind::Record).size();
    ASSERT_EQ(sweep(measure), std::error_code());

    const auto sent = points(from);
    ASSERT_EQ(sent.size(), 201u);
    const auto stimulus = measure->stimulus();
    const auto* result = measure->result();
    ASSERT_TRUE(result);
    ASSERT_EQ(result->pointCount(), 201);
    for (int i = 0; i < 201; ++i) {
        SCOPED_TRACE(::testing::Message() << "point " << i);
        const double f = stimulus->frequency(i);
        const auto& p = sent[static_cast<std::size_t>(i)];
        EXPECT_EQ(p.index, static_cast<std::uint32_t>(i));
        ASSERT_TRUE(p.rfFrequency && p.loFrequency);
        EXPECT_NEAR(*p.rfFrequency, f, 1e-6 * f + 1.0);
        EXPECT_NEAR(*p.loFrequency - *p.rfFrequency, SimVi4817::ifFrequency(p.ifCode), 1e3);
        EXPECT_EQ(p.rf.direct, f < 200e6 ? 0 : 1);
        // The calibrated VCO tables reach the record: the RF core is the instrument's own there.
        EXPECT_EQ(p.rf.core, SimVi4817VcoModel::at(p.rf.vcoFrequency()).core);
        const auto want = instrument->readingsAt(f);
        const auto s11 = want.t1 / want.r1;
        const auto s21 = want.t2 / want.r1;
        EXPECT_LE(std::abs(result->sParameter(0, 0, i) - s11), 1e-4 * std::abs(s11) + 1e-9);
        EXPECT_LE(std::abs(result->sParameter(1, 0, i) - s21), 1e-4 * std::abs(s21) + 1e-9);
    }
}

struct SweepFault
{
    const char* name;
    FaultRule rule;
    bool endsWithError;
};

class Vi4817SweepFault : public Vi4817Road, public ::testing::WithParamInterface<SweepFault>
{
};

// A garbled point index outside the plan, a truncated record or an unplug in the middle of a sweep end the
// sweep with an error or drop the record; nothing crashes and the analyzer leaves the measuring state.
TEST_P(Vi4817SweepFault, SweepEndsOrDropsTheRecord)
{
    start();
    connect();
    measure = makeMeasure(51, 10e6, 3e9);
    ASSERT_TRUE(measure);
    instrument->faults().add(GetParam().rule);
    const auto error = sweep(measure);
    if (GetParam().endsWithError) {
        EXPECT_TRUE(error);
        // The sweep ends with the transfer's reason: the instrument left the bus.
        EXPECT_NE(error.message().find("disconnected"), std::string::npos) << error.message();
    }
    EXPECT_NE(error, std::make_error_code(std::errc::timed_out));
    EXPECT_NE(vna->state(), IVna::State::Measuring);
}

FaultRule dataFault(FaultRule::Action action, std::size_t bytes = 0, std::vector<std::uint8_t> data = {})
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

INSTANTIATE_TEST_SUITE_P(
    Vi4817, Vi4817SweepFault,
    ::testing::Values(SweepFault{"PointOutsideThePlan", dataFault(FaultRule::Action::Garble, 2, {0x7F, 0x00}), false},
                      SweepFault{"Truncated", dataFault(FaultRule::Action::Short, 20), false},
                      SweepFault{"Unplugged", dataFault(FaultRule::Action::Unplug), true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
