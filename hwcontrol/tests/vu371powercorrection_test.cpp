// The zuvi371's DAC control mode counts only while the factory power correction (flag 0x10 of the
// factory-correction control) is on; while it is off the point records carry DAC A and DAC B of the power
// settings whatever the mode. Shown on a simulated zuvi371 that serves a power-calibration file, bound by its
// device object, through the power service control and the point records the instrument receives; then on the
// whole road, where switching the correction during a sweep ends it and the next sweep sends the other words.
#include "servicecontrol_fixture.h"
#include "simfamily_fixture.h"
#include "vnaroad_fixture.h"

#include <sdk/factorycorrectioncontrol.h>
#include <sdk/familycodes.h>
#include <sdk/familypowermodules.h>
#include <sdk/ivnameasure.h>
#include <sdk/stimulus.h>
#include <sdk/streamrequestbuilder.h>
#include <sdk/vu371device.h>
#include <sdk/vu371powercalibration.h>
#include <sdk/vu371powercontrol.h>

#include <cstring>
#include <stdexcept>

namespace sdk::testing {
namespace {

using service::IWD371PowerControl;
using ControlMode = IWD371PowerControl::ControlMode;

constexpr CorrectionFlag kFactoryPowerCorrection = CorrectionFlag(0x10);

// The power file: DAC code 4095 at +20 dBm and 0 at -20 dBm from 1 to 20 GHz, so 0 dBm lies halfway (2047).
std::vector<std::uint8_t> powerFile()
{
    auto plan = corrections::FrequencyAxis::fromSegments({{1e9, 20e9, 2}});
    if (!plan)
        throw std::invalid_argument("not a plan");
    auto table = VU371PowerCalibration::make({21.5f, 1700000000}, *plan, {4095, 0}, {20.0f, -20.0f, 20.0f, -20.0f});
    if (!table)
        throw std::invalid_argument("not a table");
    const auto bytes = vu371::serializePowerCalibration(*table);
    if (!bytes)
        throw std::invalid_argument("not serialized");
    std::vector<std::uint8_t> file(bytes->size());
    std::memcpy(file.data(), bytes->data(), file.size());
    return file;
}

// Two 11-byte records of an assigned power table: 1 GHz with union code 1000, 20 GHz with 1000.
std::vector<std::uint8_t> assignedTable()
{
    std::vector<std::uint8_t> bytes;
    for (double f : {1e9, 20e9}) {
        std::uint8_t record[11];
        std::memcpy(record, &f, 8);
        record[8] = 30;
        record[9] = 1000 & 0xFF;
        record[10] = 1000 >> 8;
        bytes.insert(bytes.end(), record, record + 11);
    }
    return bytes;
}

class VU371PowerCorrectionTest : public SimFamilyTest
{
protected:
    void SetUp() override
    {
        SimFamilyTest::SetUp();
        attach("zuvi371", 0);
    }
    void TearDown() override
    {
        power.reset();
        SimFamilyTest::TearDown();
    }
    // Binds the instrument (with or without its power file) and takes the power control.
    void bindWithPowerFile(bool withFile)
    {
        if (withFile)
            analyzer->fileTarget().putFile("power_port_1.bin", powerFile());
        ::testing::internal::CaptureStderr();
        bind(); // no receiver-correction or system-terms files: reported, the connection goes on
        ::testing::internal::GetCapturedStderr();
        power = analyzerThread.call([this] {
            device->setModulesContext(&handle);
            return std::dynamic_pointer_cast<IWD371PowerControl>(
                device->requestControl(service::kVU371PowerControlKey, nullptr));
        });
        ASSERT_TRUE(power);
    }
    FactoryCorrectionControlImpl& corrections() { return *device->factoryCorrectionControl(); }
    VU371ReflectPowerModule& module() { return *dynamic_cast<VU371VnaUsbDevice&>(*device).vu371PowerModule(); }

    // DAC A and DAC B (12 bits each, at 26-28) of the point record of f at 0 dBm that reaches the instrument.
    std::pair<int, int> sentDacs(double f)
    {
        std::vector<std::uint8_t> request;
        analyzerThread.call([this, f, &request] {
            const SweepPlan plan = servicePlan(*device, {f});
            const RequestSpan r = device->requestBuilder()->pointRequest({0, 0, 0, 0, &plan});
            request.assign(r.begin(), r.end());
            return 0;
        });
        const auto before = analyzer->log(SimUsbLogEntry::Kind::Record).size();
        EXPECT_FALSE(analyzerThread.run(noting->write(request)).error);
        bus.sync();
        const auto records = analyzer->log(SimUsbLogEntry::Kind::Record);
        if (records.size() != before + 1 || records.back().data.size() != 32)
            return {-1, -1};
        const auto& r = records.back().data;
        const std::uint32_t dacs = r[26] | r[27] << 8 | r[28] << 16;
        return {int(dacs & 0xFFF), int(dacs >> 12)};
    }
    static std::pair<int, int> pair(std::uint16_t code)
    {
        const std::uint32_t p = vu371DacPair(code);
        return {int(p & 0xFFF), int((p >> 16) & 0xFFF)};
    }

    CountingVna vna;
    StopMeasureHandle handle{&vna};
    std::shared_ptr<IWD371PowerControl> power;
};

TEST_F(VU371PowerCorrectionTest, TheDacModeCountsOnlyWhileThePowerCorrectionIsOn)
{
    bindWithPowerFile(true);
    ASSERT_TRUE(any(corrections().activeCorrections() & kFactoryPowerCorrection));
    power->setDacA(100);
    power->setDacB(200);
    power->assignPowerCalibrationTable(assignedTable());
    const struct
    {
        const char* name;
        bool correction;
        ControlMode mode;
        std::pair<int, int> dacs;
    } cases[] = {
        {"on, automatic: the factory calibration", true, ControlMode::Auto, pair(2047)},
        {"on, manual", true, ControlMode::Manual, {100, 200}},
        {"on, table", true, ControlMode::Table, pair(1000)},
        {"off, table: the settings", false, ControlMode::Table, {100, 200}},
        {"off, automatic: the settings", false, ControlMode::Auto, {100, 200}},
        {"on again, automatic", true, ControlMode::Auto, pair(2047)},
        {"off, unknown mode: the settings", false, ControlMode(7), {100, 200}},
        {"on, unknown mode keeps the source chosen before", true, ControlMode(7), {100, 200}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        sentDacs(10e9); // nothing pending
        const bool wasOn = any(corrections().activeCorrections() & kFactoryPowerCorrection);
        corrections().setCorrectionEnabled(kFactoryPowerCorrection, k.correction);
        EXPECT_EQ(any(corrections().activeCorrections() & kFactoryPowerCorrection), k.correction);
        // A switch leaves a change pending, so that the next point picks its sources anew.
        if (wasOn != k.correction) {
            EXPECT_TRUE(analyzerThread.call([this] { return module().hasPendingChanges(); }));
        }
        power->setDacControlMode(k.mode);
        EXPECT_EQ(power->dacControlMode(), k.mode); // the mode is kept either way
        EXPECT_EQ(sentDacs(10e9), k.dacs);
    }
}

TEST_F(VU371PowerCorrectionTest, WithoutAPowerCalibrationTheSettingsAreSent)
{
    // No power file: the factory power correction is not available, so it is off and the DAC words are the
    // settings' in every mode.
    bindWithPowerFile(false);
    EXPECT_FALSE(any(corrections().availableCorrections() & kFactoryPowerCorrection));
    EXPECT_FALSE(any(corrections().activeCorrections() & kFactoryPowerCorrection));
    power->setDacA(300);
    power->setDacB(400);
    power->assignPowerCalibrationTable(assignedTable());
    for (const ControlMode mode : {ControlMode::Auto, ControlMode::Manual, ControlMode::Table}) {
        SCOPED_TRACE(int(mode));
        power->setDacControlMode(mode);
        EXPECT_EQ(sentDacs(10e9), (std::pair<int, int>{300, 400}));
    }
    // Switching it on is refused while the data is missing.
    corrections().setCorrectionEnabled(kFactoryPowerCorrection, true);
    EXPECT_EQ(sentDacs(10e9), (std::pair<int, int>{300, 400}));
}

// The whole road: the device manager, the analyzer object and its standard measurement.
class VU371PowerCorrectionRoad : public ManagerTest
{
protected:
    void TearDown() override
    {
        power.reset();
        vna.reset();
        manager.reset();
        ManagerTest::TearDown();
    }
    void start()
    {
        instrument = SimFamilyAnalyzer::create("zuvi371", 4242, 0);
        instrument->fileTarget().putFile("power_port_1.bin", powerFile());
        manager = startManager();
        vna = manager->createVna(DeviceId{Model("zuvi371"), 0, 0});
        ASSERT_TRUE(vna);
        bus.plug(instrument);
        ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Disconnected; }));
        // No receiver-correction or system-terms files: reported, the connection goes on.
        ASSERT_TRUE(connectQuietly(*vna));
        power = std::dynamic_pointer_cast<IWD371PowerControl>(vna->control(service::kVU371PowerControlKey));
        corrections =
            std::dynamic_pointer_cast<IFactoryCorrectionControl>(vna->control(kFactoryCorrectionControlKey));
        ASSERT_TRUE(power);
        ASSERT_TRUE(corrections);
        measure = dynamic_cast<IStandardVnaMeasure*>(vna->measureFactory()->create("VNA.StandardMeasure"));
        ASSERT_TRUE(measure);
        measure->setStimulus(
            std::make_unique<ArbitraryStimulus>(std::vector<double>{5e9, 10e9}, 0.0, 1000.0, Seconds(0.0)));
        PortsMeasMap measures;
        measures[ScanPorts(0, 0)] = MeasSourceFrequency;
        measure->setMeasures(measures);
        measure->measures();
    }
    // DAC A and DAC B of every point record of one sweep (a point record's head is its index, below
    // 0xFFFF0000), and how the sweep ended.
    std::pair<std::error_code, std::vector<std::pair<int, int>>> sweep()
    {
        const std::size_t from = instrument->log(SimUsbLogEntry::Kind::Record).size();
        SweepEnd end;
        vna->startMeasure(measure, end.callback());
        if (!end.ended())
            return {std::make_error_code(std::errc::timed_out), {}};
        eventually([&] { return vna->state() != IVna::State::Measuring; });
        std::vector<std::pair<int, int>> dacs;
        const auto log = instrument->log(SimUsbLogEntry::Kind::Record);
        for (std::size_t i = from; i < log.size(); ++i) {
            const auto& r = log[i].data;
            if (r.size() != 32 || (r[2] == 0xFF && r[3] == 0xFF))
                continue;
            const std::uint32_t words = r[26] | r[27] << 8 | r[28] << 16;
            dacs.emplace_back(int(words & 0xFFF), int(words >> 12));
        }
        return {end.code(), dacs};
    }

    std::shared_ptr<SimFamilyAnalyzer> instrument;
    std::unique_ptr<DeviceManager> manager;
    std::unique_ptr<IVna> vna;
    std::shared_ptr<IWD371PowerControl> power;
    std::shared_ptr<IFactoryCorrectionControl> corrections;
    IStandardVnaMeasure* measure = nullptr;
};

TEST_F(VU371PowerCorrectionRoad, SwitchingTheCorrectionChangesTheDacWordsOfTheNextSweep)
{
    start();
    ASSERT_TRUE(any(corrections->activeCorrections() & kFactoryPowerCorrection));
    power->setDacA(100);
    power->setDacB(200);
    power->assignPowerCalibrationTable(assignedTable());
    power->setDacControlMode(ControlMode::Table);
    const std::pair<int, int> table = {int(vu371DacPair(1000) & 0xFFF), int((vu371DacPair(1000) >> 16) & 0xFFF)};
    const std::pair<int, int> settings = {100, 200};
    auto sent = sweep();
    ASSERT_FALSE(sent.first) << sent.first.message();
    EXPECT_EQ(sent.second, (std::vector<std::pair<int, int>>{table, table}));

    const struct
    {
        bool on;
        std::pair<int, int> dacs;
    } cases[] = {{false, settings}, {true, table}, {false, settings}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.on);
        corrections->setCorrectionEnabled(kFactoryPowerCorrection, k.on);
        sent = sweep();
        ASSERT_FALSE(sent.first) << sent.first.message();
        EXPECT_EQ(sent.second, (std::vector<std::pair<int, int>>{k.dacs, k.dacs}));
    }

    // Switched while a sweep runs (paced on port 1, so it waits after its first point): the sweep ends as
    // cancelled, and the next one sends the table's words.
    measure->setPacedPorts({0});
    const std::size_t from = instrument->log(SimUsbLogEntry::Kind::Record).size();
    setTimeScale(1.0); // the paced sweep waits up to 30 s for its release
    SweepEnd end;
    vna->startMeasure(measure, end.callback());
    ASSERT_TRUE(eventually([&] {
        const auto log = instrument->log(SimUsbLogEntry::Kind::Record);
        for (std::size_t i = from; i < log.size(); ++i)
            if (log[i].data[2] != 0xFF || log[i].data[3] != 0xFF)
                return true;
        return false;
    }));
    corrections->setCorrectionEnabled(kFactoryPowerCorrection, true);
    ASSERT_TRUE(end.ended(std::chrono::seconds(10)));
    EXPECT_EQ(end.code(), std::error_code(1, get_vna_category()));
    setTimeScale(0.01);
    eventually([&] { return vna->state() != IVna::State::Measuring; });
    measure->setPacedPorts({});
    sent = sweep();
    ASSERT_FALSE(sent.first) << sent.first.message();
    EXPECT_EQ(sent.second, (std::vector<std::pair<int, int>>{table, table}));
}

} // namespace
} // namespace sdk::testing
