// Accessories on the bench's simulated USB bus: the bench entries of the "usb" list, calibration modules
// found through the instrument SDK and listed with their own model and serial number, their
// characterization read from the module's memory, their switch cabled to the bench's analyzer ports, bad
// memory, and an unplug in the middle of a calibration; the amplifier unit listed and driven through the
// SDK's unit object, its refusals told to its watchers.
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/simusb/simacmmodule.h>
#include <dud/devices/simusb/simlnaunit.h>
#include <dud/devices/simusb/simpowersensor.h>
#include <dud/devices/simusb/simusbbus.h>

#include <sdk/timescale.h>

#include <gtest/gtest.h>

#include "test_helpers.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <utility>

namespace {

using namespace dud::devices;
using dud::devices::test::waitFor;
using Entry = sim::SimBench::UsbAccessoryEntry;
using Code = IAcmDevice::ErrorCode;
using acm::PortState;

// One "usb" list is split by model into analyzers and accessories. Accessories keep the order of
// the file, so accessories[0] is the second entry of the JSON, the first after the analyzer.
TEST(UsbAccessoryEntries, AccessoriesShareTheUsbListWithTheAnalyzers)
{
    sim::SimBench bench;
    ASSERT_EQ(bench.loadConfiguration(R"({"usb": [
        {"model": "hb6382", "serial": 1234},
        {"model": "acm4815", "serial": 2468, "ports": [1, 0]},
        {"model": "acm7362", "serial": 1357, "memory": "damaged", "aged": true, "drift": true},
        {"model": "amp38pvh", "serial": 12345},
        {"model": "power_sensor", "serial": 100007, "ports": [1], "pad_loss": 6, "answers": "garbage"}]})"),
              QString());
    const auto analyzers = bench.usbAnalyzers();
    ASSERT_EQ(analyzers.size(), 1u);
    EXPECT_EQ(analyzers[0].model, "hb6382");
    const auto accessories = bench.usbAccessories();
    ASSERT_EQ(accessories.size(), 4u);
    EXPECT_EQ(accessories[0].kind, Entry::Kind::Module);
    EXPECT_EQ(accessories[0].serial, 2468u);
    // Element i is the analyzer port cabled to module port i: [1, 0] crosses the two cables.
    EXPECT_EQ(accessories[0].ports, std::vector<int>({1, 0}));
    EXPECT_EQ(accessories[0].memory, Entry::Memory::Intact);
    EXPECT_EQ(accessories[1].ports, std::vector<int>({0, 1, 2, 3})) << "module port i at analyzer port i";
    EXPECT_EQ(accessories[1].memory, Entry::Memory::Damaged);
    EXPECT_FALSE(accessories[0].aged || accessories[0].drift) << "a new module, no drift, unless asked";
    EXPECT_TRUE(accessories[1].aged && accessories[1].drift);
    EXPECT_EQ(accessories[2].kind, Entry::Kind::Amplifier);
    EXPECT_EQ(accessories[3].kind, Entry::Kind::PowerSensor);
    EXPECT_EQ(accessories[3].ports, std::vector<int>({1}));
    EXPECT_EQ(accessories[3].padLossDb, 6.0);
    EXPECT_EQ(accessories[3].answers, Entry::Answers::Garbage);
}

// Each case loads one bad file over a good bench and checks the reason, the number of accessories
// left, and that these come from the new file. The expected text is only a part of the message.
TEST(UsbAccessoryEntries, BadEntriesAreRefusedWithTheirReasonAndTheRestIsRead)
{
    struct Case
    {
        const char* json;
        const char* error;
        std::size_t accessories; // what the bench then lists: a refused entry is left out alone
    };
    // All good entries carry serial 5, since the loop below checks for it. The same serial under
    // different models is no duplicate; only an equal model and serial is, and then the first
    // entry stays. In the six-entry case the count is 3: the amplifier and two modules are read,
    // the analyzer is no accessory, and two entries are refused.
    const std::vector<Case> cases{
        {R"({"usb": [{"model": "acm4815"}]})", "the serial of acm4815 must be an integer from 1 to 99999999", 0u},
        {R"({"usb": [{"model": "acm4815", "serial": 0}]})", "must be an integer from 1 to 99999999", 0u},
        {R"({"usb": [{"model": "acm4815", "serial": 5, "ports": [0, 1, 2]}]})", "at most 2 analyzer ports", 0u},
        {R"({"usb": [{"model": "acm7362", "serial": 5, "ports": [1, 1]}]})", "names port 1 twice", 0u},
        {R"({"usb": [{"model": "acm4815", "serial": 5, "memory": "worn"}]})", "\"memory\" must be", 0u},
        {R"({"usb": [{"model": "acm4815", "serial": 5, "aged": "yes"}]})", "\"aged\" must be true or false", 0u},
        {R"({"usb": [{"model": "acm7362", "serial": 5, "drift": 1}]})", "\"drift\" must be true or false", 0u},
        {R"({"usb": [{"model": "amp38pvh", "serial": 5, "aged": true}]})", "amp38pvh takes no key \"aged\"", 0u},
        {R"({"usb": [{"model": "amp38pvh", "serial": 5, "ports": [0]}]})", "amp38pvh takes no key \"ports\"", 0u},
        {R"({"usb": [{"model": "power_sensor", "serial": 5, "pad_loss": -1}]})", "\"pad_loss\" must be", 0u},
        {R"({"usb": [{"model": "power_sensor", "serial": 5, "answers": "lies"}]})", "\"answers\" must be", 0u},
        {R"({"usb": [{"model": "acm4815", "serial": 5}, {"model": "acm4815", "serial": 5}]})", "listed twice", 1u},
        // Good entries around a bad one are read.
        {R"({"usb": [{"model": "acm4815", "serial": 5}, {"model": "acm4815", "serial": 0},
                     {"model": "amp38pvh", "serial": 5}, {"model": "hb6382", "serial": 5},
                     {"model": "power_sensor", "serial": 5, "answers": "lies"}, {"model": "acm7362", "serial": 5}]})",
         "must be an integer from 1 to 99999999", 3u},
        {R"({"usb": [{"model": "acm4815", "serial": 5}, {"model": "nosuch", "serial": 5}]})", "unknown analyzer", 1u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        sim::SimBench bench;
        // Starts from a module with serial 9, which the next load must drop even though that load
        // reports an error.
        ASSERT_EQ(bench.loadConfiguration(R"({"usb": [{"model": "acm7362", "serial": 9}]})"), QString());
        const QString error = bench.loadConfiguration(c.json);
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
        // The rest of the bench is read: the earlier file's module is gone, the new file's good entries stay.
        ASSERT_EQ(bench.usbAccessories().size(), c.accessories);
        for (const auto& entry : bench.usbAccessories())
            EXPECT_EQ(entry.serial, 5u);
    }
}

// Fixture for tests that need a whole device manager. A test calls start() with its "usb" entries,
// then open() to wait for a module's row and connect to it. From then on it compares what the
// module object reports with instrument(), the simulated hardware behind it, or with the
// terminations the bench gives its analyzer ports.
class UsbModule : public ::testing::Test
{
protected:
    // The module object goes before the manager that created it. The time scale is not part of the
    // fixture, so it must be put back or later tests in this process would run with the shortened
    // one.
    void TearDown() override
    {
        module.reset();
        manager.reset();
        sdk::setTimeScale(1.0);
    }

    // A device manager on a bench file with these "usb" entries.
    void start(const char* usb)
    {
        sdk::setTimeScale(0.01);
        ASSERT_TRUE(dir.isValid());
        QFile file(dir.filePath("bench.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(R"({"speed": 0, "noise": false, "usb": )") + usb + "}");
        // Closing writes out the buffered text, so the manager finds the complete file when it is
        // constructed below.
        file.close();
        qputenv("DUD_SIM_CONFIG", file.fileName().toUtf8());
        // The variable is set only around this constructor, which reads the bench file it names.
        // Left set, it would also reach managers created later in the same process.
        manager = std::make_unique<DeviceManager>();
        qunsetenv("DUD_SIM_CONFIG");
    }
    // Looks only at USB rows, so the same model listed over another interface does not count. The
    // pointer belongs to the manager's list and should be fetched again after anything that can
    // change the rows; null means not listed.
    const IDeviceInfo* listed(const QString& model) const
    {
        for (const IDeviceInfo* info : *manager->foundAcmDevices()) {
            if (info->interfaceType() == InterfaceType::Usb && info->modelName() == model)
                return info;
        }
        return nullptr;
    }
    // Returns the first calibration module on the bus, so it names a definite one only in tests
    // that plug in a single module.
    std::shared_ptr<simusb::SimAcmModule> instrument() const
    {
        for (const auto& function : manager->simulatedUsbBus()->functions()) {
            if (auto found = std::dynamic_pointer_cast<simusb::SimAcmModule>(function))
                return found;
        }
        return nullptr;
    }
    // The module's object, connected.
    void open(const QString& model)
    {
        // Rows appear while events run, hence the wait. A failed ASSERT leaves only this function,
        // so callers wrap open() in ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(waitFor([&] { return listed(model) != nullptr; }, 10000));
        module = manager->createAcm(*listed(model));
        ASSERT_TRUE(module);
        // The connection state is checked straight after the call, with no event loop in between:
        // connect() must have finished by the time it returns.
        module->connect();
        ASSERT_EQ(module->connectionState(), IAcmDevice::ConnectionState::Connected);
    }

    // Members are destroyed in reverse order, so the directory with the bench file outlives the
    // manager, and the manager outlives the module.
    QTemporaryDir dir;
    std::unique_ptr<DeviceManager> manager;
    std::unique_ptr<IAcmDevice> module;
};

TEST_F(UsbModule, IsListedWithItsIdentityAndReadsItsCharacterizationFromItsMemory)
{
    start(R"([{"model": "acm4815", "serial": 2468, "ports": [1, 0]}])");
    ASSERT_NO_FATAL_FAILURE(open("acm4815"));
    // The row shows the serial number as text padded to eight digits, while the module object
    // returns the plain number 2468.
    EXPECT_EQ(listed("acm4815")->serialNumber(), "00002468");
    EXPECT_EQ(module->modelName(), std::string("acm4815"));
    EXPECT_EQ(module->serialNumber(), 2468);
    EXPECT_EQ(module->portCount(), 2u);
    EXPECT_EQ(module->userCharacterizationCount(), 3u);

    const auto factory = module->characterizationData(IAcmDevice::kFactoryCharacterization);
    ASSERT_TRUE(factory) << int(factory.error());
    EXPECT_EQ(factory->location, "Factory");
    EXPECT_EQ(factory->operatorName, "Bench");
    EXPECT_EQ(factory->analyzer, "hb6382");
    EXPECT_EQ(factory->temperature, 25.0);
    // The sum of both segments, 201 + 801. The 1 GHz point ends one segment and starts the next,
    // so it counts twice.
    EXPECT_EQ(factory->points, 1002u);
    EXPECT_EQ(factory->segments, std::vector<acm::Segment>({{100e3, 1e9, 201}, {1e9, 9e9, 801}}));
    EXPECT_EQ(factory->minFrequency, 100e3);
    EXPECT_EQ(factory->maxFrequency, 9e9);
    ASSERT_EQ(factory->connectors.size(), 2u);
    EXPECT_GT(factory->dateTime, 0);
    EXPECT_EQ(module->characterizationData(0).error(), Code::EmptySlot) << "user slots are erased";

    // The standards come from the module's memory: what the module presents, to its 24-bit resolution.
    const auto physical = instrument();
    ASSERT_TRUE(physical);
    // The simulated module's own frequency list, point for point the grid of the stored data. This
    // is why index i can be used on both sides below.
    const std::vector<double> f = simusb::SimAcmModule::factoryFrequencies();
    // The final argument 0 asks for the data as stored; the drift test passes 1 to get it
    // corrected for temperature.
    const auto shortStandard =
        module->standard(IAcmDevice::kFactoryCharacterization, PortState::Short, {1}, 0);
    ASSERT_TRUE(shortStandard);
    ASSERT_EQ(shortStandard->data.size(), 1u);
    ASSERT_EQ(shortStandard->data[0].size(), f.size());
    const auto thru = module->standard(IAcmDevice::kFactoryCharacterization, PortState::Thru, {0, 1}, 0);
    ASSERT_TRUE(thru);
    // A reflection comes back as a single trace, a two-port standard as four.
    ASSERT_EQ(thru->data.size(), 4u);
    double worst = 0.0;
    for (std::size_t i = 0; i < f.size(); ++i) {
        worst = std::max(worst, std::abs(shortStandard->data[0][i] - physical->standard(*physical->reflectionBlock(1, 0), f[i])));
        // k runs through S11, S21, S12, S22: k % 2 is the receiving end and k / 2 the driving end,
        // so k = 1 reads end 1 with end 0 driven.
        for (int k = 0; k < 4; ++k) {
            const auto block = physical->thruBlock(0, 1, k % 2, k / 2);
            worst = std::max(worst, std::abs(thru->data[std::size_t(k)][i] - physical->standard(*block, f[i])));
        }
    }
    // Keeps only the largest deviation over all points and standards, so one check covers them all
    // without thousands of separate assertions.
    EXPECT_LT(worst, 1e-4);
    EXPECT_DOUBLE_EQ(*module->temperature(), 25.0);
}

// A four-port module: every pair's thru and the check network, as the module stores them, in the order
// S11 S21 S12 S22 of the ports asked for.
// The two-port module holds what its model table entry says, 2075 points in up to five segments: a
// characterization beyond that is refused before anything is written, and the slot stays empty.
TEST_F(UsbModule, CharacterizationBeyondItsModelsLimitsIsRefused)
{
    start(R"([{"model": "acm4815", "serial": 2468}])");
    ASSERT_NO_FATAL_FAILURE(open("acm4815"));
    const auto limits = module->characterizationLimits();
    ASSERT_TRUE(limits);
    EXPECT_EQ(limits->maxPoints, 2075u);
    EXPECT_EQ(limits->maxSegments, 5u);
    struct Case
    {
        const char* name;
        std::vector<acm::Segment> segments;
    };
    // Each case breaks a single limit. 2076 is one above 2075, and 1000 + 1076 reaches the same
    // total over two segments. The six segments hold just 12 points, so only their number can be
    // the reason for the refusal.
    const std::vector<Case> cases = {
        {"one point too many", {{1e9, 2e9, 2076}}},
        {"too many points over segments", {{1e9, 2e9, 1000}, {3e9, 4e9, 1076}}},
        {"six segments", {{1e9, 2e9, 2}, {3e9, 4e9, 2}, {5e9, 6e9, 2}, {7e9, 8e9, 2}, {8.5e9, 8.6e9, 2}, {8.7e9, 8.8e9, 2}}},
    };
    const auto physical = instrument();
    ASSERT_TRUE(physical);
    // Reads the start of the user area straight from the simulated memory. Comparing it before and
    // after catches a partial write that the module's own answers might not show.
    const auto userSlot = [&] {
        const auto base = physical->model().userBase;
        return physical->flash(base, 64);
    };
    const auto before = userSlot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record is complete apart from the limit it breaks: three reflection states on both
        // ports, each with as many values as the segments have points. A refusal then cannot come
        // from missing or short data.
        acm::Characterization record;
        record.header.segments = c.segments;
        std::uint32_t total = 0;
        for (const auto& segment : c.segments)
            total += segment.points;
        for (const PortState state : {PortState::Short, PortState::OpenFirst, PortState::LoadFirst})
            for (unsigned port : {0u, 1u})
                record.reflections.push_back({port, state, std::vector<std::complex<double>>(total, 0.5)});
        EXPECT_FALSE(module->writeCharacterization(0, record));
        EXPECT_FALSE(module->characterizationData(0)) << "the slot stays empty";
        EXPECT_EQ(userSlot(), before) << "nothing written";
    }
}

TEST_F(UsbModule, FourPortModuleGivesEveryPairsThruAndItsCheck)
{
    start(R"([{"model": "acm7362", "serial": 1357}])");
    ASSERT_NO_FATAL_FAILURE(open("acm7362"));
    EXPECT_EQ(module->portCount(), 4u);
    const auto states = module->portStates();
    ASSERT_TRUE(states);
    ASSERT_EQ(states->size(), 4u);
    // Thru and check need two ports, so the list for a single port may hold reflections only.
    for (const auto& [port, list] : *states) {
        SCOPED_TRACE(port);
        EXPECT_FALSE(list.empty());
        EXPECT_TRUE(std::ranges::all_of(list, acm::isReflection)) << "thru and check are set by pairs";
    }
    EXPECT_EQ(module->isCheckSupported(), true);
    EXPECT_EQ(module->checkReflectionPairs()->size(), 2u);
    const auto limits = module->characterizationLimits();
    ASSERT_TRUE(limits);
    EXPECT_EQ(limits->maxPoints, 1696u); // the model table's "acm7362"
    EXPECT_EQ(limits->maxSegments, 5u);

    const auto physical = instrument();
    ASSERT_TRUE(physical);
    const std::vector<double> f = simusb::SimAcmModule::factoryFrequencies();
    // One point in the middle of the grid is compared here; the two-port test goes through all of
    // them.
    const std::size_t i = f.size() / 2;
    // The pair {3, 1} is asked for in descending order. Its data must follow that order, so k = 0
    // is the match at port 3, not at port 1.
    for (const auto& [a, b] : std::vector<std::pair<unsigned, unsigned>>{{0, 1}, {3, 1}, {2, 3}}) {
        SCOPED_TRACE(testing::Message() << a << "-" << b);
        const auto thru = module->standard(IAcmDevice::kFactoryCharacterization, PortState::Thru, {a, b}, 0);
        ASSERT_TRUE(thru);
        ASSERT_EQ(thru->data.size(), 4u);
        for (int k = 0; k < 4; ++k) {
            const auto block = physical->thruBlock(int(a), int(b), k % 2, k / 2);
            EXPECT_LT(std::abs(thru->data[std::size_t(k)][i] - physical->standard(*block, f[i])), 1e-4);
        }
    }
    const auto check = module->standard(IAcmDevice::kFactoryCharacterization, PortState::Check, {2, 3}, 0);
    ASSERT_TRUE(check);
    ASSERT_EQ(check->data.size(), 4u);
    // checkBlock() takes the module's port numbers, here 2 and 3, whereas thruBlock() takes the
    // ends of the pair as 0 and 1. The list keeps the order S11, S21, S12, S22 with port 2 first.
    const std::array<std::pair<int, int>, 4> directions{{{2, 2}, {3, 2}, {2, 3}, {3, 3}}};
    for (int k = 0; k < 4; ++k) {
        const auto [receive, source] = directions[std::size_t(k)];
        EXPECT_LT(std::abs(check->data[std::size_t(k)][i] -
                           physical->standard(*physical->checkBlock(receive, source), f[i])),
                  1e-4);
    }
    ASSERT_TRUE(module->setPortsState(PortState::Thru, {2, 3}));
    // This module was started without "ports", so module port i sits at analyzer port i and the
    // thru shows up at analyzer port 2 with partner 3.
    const auto terminations = manager->simBench().settings().terminations;
    ASSERT_EQ(terminations.at(2).kind, sim::PortTermination::Kind::Thru);
    EXPECT_EQ(terminations.at(2).partner, 3);
}

TEST_F(UsbModule, ItsSwitchSetsWhatTheCabledAnalyzerPortsSee)
{
    start(R"([{"model": "acm4815", "serial": 2468, "ports": [1, 0]}])");
    ASSERT_NO_FATAL_FAILURE(open("acm4815"));
    const auto physical = instrument();
    ASSERT_TRUE(physical);
    // Reads the settings anew at each call, so every check sees the switch as it was last set.
    const auto terminations = [&] { return manager->simBench().settings().terminations; };
    using Kind = sim::PortTermination::Kind;
    // Idle: both cabled ports see the module's load.
    EXPECT_EQ(terminations().at(0).kind, Kind::Load);
    EXPECT_EQ(terminations().at(1).kind, Kind::Load);

    // The cabling [1, 0] puts module port 0 at analyzer port 1, so the short must appear there.
    ASSERT_TRUE(module->setPortState(PortState::Short, 0u));
    EXPECT_EQ(module->portState(0), PortState::Short);
    const auto atPort1 = terminations().at(1);
    ASSERT_EQ(atPort1.kind, Kind::Reflection) << "module port 1 is cabled to analyzer port 1";
    // Exact equality is possible because the port sees the simulated standard itself, not the copy
    // in the module's memory with its limited resolution.
    EXPECT_EQ(atPort1.reflection(2e9), physical->standard(*physical->reflectionBlock(0, 0), 2e9));

    // Analyzer port 1 is module port 0, and its partner, analyzer port 0, is module port 1.
    // Element 1 of the network seen from there is the transmission from module port 0 to 1,
    // thruBlock(0, 1, 1, 0).
    ASSERT_TRUE(module->setPortsState(PortState::Thru, {0, 1}));
    const auto thru = terminations().at(1);
    ASSERT_EQ(thru.kind, Kind::Thru);
    EXPECT_EQ(thru.partner, 0);
    EXPECT_EQ(thru.thru(2e9)[1], physical->standard(*physical->thruBlock(0, 1, 1, 0), 2e9));

    // A two-port module has ports 0 and 1 only, and a thru needs two ports. Both requests end with
    // the same error code.
    EXPECT_EQ(module->setPortsState(PortState::Short, {2}).error(), Code::InvalidPort);
    EXPECT_EQ(module->setPortsState(PortState::Thru, {0}).error(), Code::InvalidPort);
}

// An aged module presents standards moved from what its memory holds (reflections by 0.99 exp(j 0.01),
// transmissions by 0.995).
TEST_F(UsbModule, AgedModulePresentsStandardsMovedFromItsMemory)
{
    start(R"([{"model": "acm4815", "serial": 2468, "ports": [0, 1], "aged": true}])");
    ASSERT_NO_FATAL_FAILURE(open("acm4815"));
    const auto terminations = [&] { return manager->simBench().settings().terminations; };
    const std::vector<double> f = simusb::SimAcmModule::factoryFrequencies();
    const std::size_t i = f.size() / 3;

    // Its memory (as the program reads it) against what the analyzer ports see.
    ASSERT_TRUE(module->setPortState(PortState::OpenFirst, 0u));
    // The module object still reads the stored data; only what the analyzer ports see has moved.
    const auto storedOpen = module->standard(IAcmDevice::kFactoryCharacterization, PortState::OpenFirst, {0}, 0);
    ASSERT_TRUE(storedOpen);
    const auto seen = terminations().at(0);
    ASSERT_EQ(seen.kind, sim::PortTermination::Kind::Reflection);
    EXPECT_LT(std::abs(seen.reflection(f[i]) - storedOpen->data[0][i] * std::polar(0.99, 0.01)), 1e-4);
    // The factor 0.99 exp(j 0.01) shifts a full reflection by about 0.014, so a distance above
    // 5e-3 shows that the ageing really took place.
    EXPECT_GT(std::abs(seen.reflection(f[i]) - storedOpen->data[0][i]), 5e-3);
    ASSERT_TRUE(module->setPortsState(PortState::Thru, {0, 1}));
    const auto thru = module->standard(IAcmDevice::kFactoryCharacterization, PortState::Thru, {0, 1}, 0);
    ASSERT_TRUE(thru);
    const auto seenThru = terminations().at(0);
    ASSERT_EQ(seenThru.kind, sim::PortTermination::Kind::Thru);
    const auto network = seenThru.thru(f[i]);
    // Element 1 is S21, which only shrinks by 0.995. Element 0 is S11, a reflection, and moves by
    // the same factor as the open above.
    EXPECT_LT(std::abs(network[1] - thru->data[1][i] * 0.995), 1e-4) << "transmission";
    EXPECT_LT(std::abs(network[0] - thru->data[0][i] * std::polar(0.99, 0.01)), 1e-4) << "match";
}

// With drift on, a module's standards follow its temperature: 15 degrees above its characterization it
// presents what the program's thermocompensated read of a standard predicts, no longer the stored data.
TEST_F(UsbModule, DriftingModulePresentsWhatItsThermocompensationPredicts)
{
    start(R"([{"model": "acm7362", "serial": 1357, "drift": true}])");
    ASSERT_NO_FATAL_FAILURE(open("acm7362"));
    const auto drifting = instrument();
    ASSERT_TRUE(drifting);
    const std::vector<double> f = simusb::SimAcmModule::factoryFrequencies();
    const std::size_t i = f.size() / 3;
    // The module was characterized at 25 degrees, so this sets the 15 degrees of difference.
    drifting->setTemperature(40.0);
    ASSERT_TRUE(module->setPortState(PortState::Short, 2u));
    const auto stored = module->standard(IAcmDevice::kFactoryCharacterization, PortState::Short, {2}, 0);
    // The same standard is read twice, as stored and with compensation. What the analyzer port
    // sees must lie within 1e-3 of the compensated data and further than that from the stored
    // data.
    const auto compensated = module->standard(IAcmDevice::kFactoryCharacterization, PortState::Short, {2}, 1);
    ASSERT_TRUE(stored && compensated);
    const auto seen = manager->simBench().settings().terminations.at(2);
    ASSERT_EQ(seen.kind, sim::PortTermination::Kind::Reflection);
    EXPECT_LT(std::abs(seen.reflection(f[i]) - compensated->data[0][i]), 1e-3);
    EXPECT_GT(std::abs(seen.reflection(f[i]) - stored->data[0][i]), 1e-3);
    // Back at the characterization temperature the port must see the stored data again. The switch
    // is not touched in between, so the termination follows the temperature by itself.
    drifting->setTemperature(25.0);
    const auto atCharacterization = manager->simBench().settings().terminations.at(2);
    EXPECT_LT(std::abs(atCharacterization.reflection(f[i]) - stored->data[0][i]), 1e-4);
}

TEST_F(UsbModule, BlankOrDamagedMemoryIsListedButGivesNoStandards)
{
    // Erased and corrupt memory are meant to look the same to the program: the module is listed
    // and connects, but its factory slot is reported as empty.
    start(R"([{"model": "acm4815", "serial": 11, "memory": "blank"},
              {"model": "acm7362", "serial": 12, "memory": "damaged"}])");
    for (const char* model : {"acm4815", "acm7362"}) {
        SCOPED_TRACE(model);
        // Opening the second model replaces the module object of the first.
        ASSERT_NO_FATAL_FAILURE(open(model));
        const auto factory = module->characterizationData(IAcmDevice::kFactoryCharacterization);
        ASSERT_FALSE(factory);
        EXPECT_EQ(factory.error(), Code::EmptySlot);
        EXPECT_FALSE(module->standard(IAcmDevice::kFactoryCharacterization, PortState::Short, {0}, 0));
        EXPECT_TRUE(module->setPortState(PortState::Short, 0u)) << "the switch still works";
    }
}

TEST_F(UsbModule, UnplugInTheMiddleEndsItsCallsWithAnError)
{
    start(R"([{"model": "acm7362", "serial": 77}])");
    ASSERT_NO_FATAL_FAILURE(open("acm7362"));
    ASSERT_TRUE(module->setPortState(PortState::Short, 0u));
    const IDeviceInfo* info = listed("acm7362");
    ASSERT_TRUE(info);
    // The device is taken off the bus while the module object is still connected and its switch is
    // set.
    manager->simulatedUsbBus()->unplug(instrument());
    EXPECT_TRUE(waitFor([&] { return listed("acm7362") == nullptr; }, 10000)) << "the row goes";
    // The object learns of the loss while events run, separately from the row vanishing, so each
    // has its own wait. The error codes below are checked only once the state is Unavailable.
    EXPECT_TRUE(waitFor([&] { return module->connectionState() == IAcmDevice::ConnectionState::Unavailable; },
                        10000));
    const auto standard = module->standard(IAcmDevice::kFactoryCharacterization, PortState::Short, {0}, 0);
    ASSERT_FALSE(standard);
    EXPECT_EQ(standard.error(), Code::NotConnected);
    EXPECT_FALSE(module->setPortState(PortState::LoadFirst, 0u));
}

// Every device the bench plugs into its bus (an analyzer, a module, an amplifier, a power sensor) keeps no
// record of what reached it while the program uses it: nothing in the program reads it, and it would grow with
// every request. A device a test plugs through the manager keeps its log for the test.
TEST_F(UsbModule, TheBenchsDevicesKeepNoLogWhileThoseATestPlugsDo)
{
    start(R"([{"model": "hb6382", "serial": 1234}, {"model": "acm4815", "serial": 77},
              {"model": "amp38pvh", "serial": 12345}, {"model": "power_sensor", "serial": 100007, "ports": [0]}])");
    ASSERT_NO_FATAL_FAILURE(open("acm4815"));
    // Gives the module some traffic. The waits after it do the same for the other devices, as an
    // empty log would prove nothing about a device that was never addressed.
    ASSERT_TRUE(module->setPortState(PortState::Short, 0u));
    ASSERT_TRUE(waitFor([&] { return manager->foundLnaDevices()->size() == 1; }, 10000));
    // The power-sensor library has asked the sensor who it is.
    ASSERT_TRUE(waitFor(
        [&] {
            // The list can also hold sensors on other interfaces, so a row alone is not enough;
            // one of them must be on USB.
            for (const IDeviceInfo* info : *manager->foundPowerSensors())
                if (info->interfaceType() == InterfaceType::Usb)
                    return true;
            return false;
        },
        10000));
    const auto benchDevices = manager->simulatedUsbBus()->functions();
    ASSERT_EQ(benchDevices.size(), 4u);
    for (const auto& function : benchDevices) {
        EXPECT_FALSE(function->recording());
        EXPECT_TRUE(function->log().empty());
        EXPECT_TRUE(function->receivedStream().empty());
        // A power sensor has a second record, the commands its engine answered, which must stay
        // empty too.
        if (const auto sensor = std::dynamic_pointer_cast<simusb::SimPowerSensor>(function)) {
            EXPECT_TRUE(sensor->engine().commandLog().empty());
        }
    }

    // These two are plugged through the manager and not by the bench file, and so they must be
    // recording from the start.
    const auto analyzer = manager->plugSimulatedUsbAnalyzer(QStringLiteral("hb3725"), 9);
    const auto sensor = manager->plugSimulatedUsbPowerSensor(1);
    ASSERT_TRUE(analyzer && sensor);
    EXPECT_TRUE(analyzer->recording());
    EXPECT_TRUE(sensor->recording());
    // Recognised by the SDK and asked by the power-sensor library: both kept what reached them.
    EXPECT_TRUE(waitFor([&] { return !analyzer->log().empty(); }, 10000));
    // Waits for entries to arrive, since the traffic comes from the program's own search for
    // devices and not from a call in this test.
    EXPECT_TRUE(waitFor([&] { return !sensor->engine().commandLog().empty(); }, 10000));
}

// --- The amplifier unit ---------------------------------------------------------------------------

class UsbAmplifier : public UsbModule
{
protected:
    // Gives a row only if exactly one amplifier is listed; none or several both return null.
    const IDeviceInfo* listedUnit() const
    {
        return manager->foundLnaDevices()->size() == 1 ? manager->foundLnaDevices()->infoAt(0) : nullptr;
    }
    // The simulated amplifier on the bus, used to read back the codes that really arrived and to
    // change its temperature and sensor.
    std::shared_ptr<simusb::SimLnaUnit> unit() const
    {
        for (const auto& function : manager->simulatedUsbBus()->functions()) {
            if (auto found = std::dynamic_pointer_cast<simusb::SimLnaUnit>(function))
                return found;
        }
        return nullptr;
    }
};

// Collects the error messages sent to a watcher. The mutex lets errorOccurred() run on a different
// thread from the test that reads them.
class ErrorLog : public ILna::IWatcher::IObserver
{
public:
    void errorOccurred(const std::string& message) override
    {
        const std::lock_guard lock(mutex);
        messages.push_back(message);
    }
    // Hands over the messages and leaves the list empty, so each check sees only what came since
    // the one before.
    std::vector<std::string> taken()
    {
        const std::lock_guard lock(mutex);
        return std::exchange(messages, {});
    }

private:
    std::mutex mutex;
    std::vector<std::string> messages;
};

// Follows one amplifier from its row through connection, settings and refusals to the unplug. Each
// setting is made through the ILna object and read back from the simulated unit, so a call that
// succeeds without reaching the hardware would be noticed.
TEST_F(UsbAmplifier, IsListedWithItsIdentityAndSetsWhatTheUnitOffers)
{
    start(R"([{"model": "hb6382", "serial": 1234}, {"model": "amp38pvh", "serial": 12345}])");
    ASSERT_TRUE(waitFor([&] { return listedUnit() != nullptr; }, 10000));
    const IDeviceInfo* info = listedUnit();
    EXPECT_EQ(info->modelName(), "amp38pvh");
    EXPECT_EQ(info->serialNumber(), "00012345");
    EXPECT_EQ(info->interfaceType(), InterfaceType::Usb);
    EXPECT_EQ(manager->createLna(*manager->foundVnaDevices()->infoAt(0)), nullptr) << "no analyzer is a unit";

    // The observer is registered by address and must outlive its registration, which is why it is
    // removed at the end of the test, before log goes out of scope.
    const std::unique_ptr<ILna> lna = manager->createLna(*info);
    ASSERT_TRUE(lna);
    ErrorLog log;
    const auto watcher = lna->createWatcher();
    watcher->addObserver(&log);
    EXPECT_EQ(lna->gains().error(), ILna::ErrorCode::NotConnected) << "nothing before the connection";
    ASSERT_TRUE(lna->connect());
    EXPECT_EQ(lna->connectionState(), ILna::ConnectionState::Connected);
    EXPECT_EQ(lna->modelName(), "amp38pvh");
    EXPECT_EQ(lna->serialNumber(), 12345);
    // The gains are expected in the order the unit gives them, which is not sorted.
    EXPECT_EQ(lna->gains(), (std::vector<int>{10, 0, 20}));
    EXPECT_EQ(lna->filterFrequencies(), (std::vector<double>{1e9, 2e9, 4e9}));

    ASSERT_TRUE(lna->setGain(20));
    EXPECT_EQ(unit()->gainCode().value, 0x22);
    // 1.5 GHz lies between the filters at 1 and 2 GHz; the one at 2 GHz is chosen.
    ASSERT_TRUE(lna->setFilterForFrequency(1.5e9));
    EXPECT_EQ(unit()->filterCode().value, 2) << "the nearest filter above";
    ASSERT_TRUE(lna->setExternalPower(true));
    EXPECT_EQ(unit()->externalPower().value, true);
    unit()->setTemperature(31.5);
    EXPECT_EQ(lna->internalTemperature(), 31.5);
    EXPECT_EQ(lna->externalTemperature(), 23.5);
    // Still empty, so the NotConnected answer from before the connection was not sent to the
    // observer, only returned.
    EXPECT_TRUE(log.taken().empty());

    // Refusals come back as codes and reach the watchers in words.
    EXPECT_EQ(lna->setGain(7).error(), ILna::ErrorCode::GainNotFound);
    EXPECT_EQ(unit()->gainCode().value, 0x22) << "the gain set before stays";
    unit()->setExternalSensor(false);
    EXPECT_FALSE(lna->externalTemperature());
    const auto messages = log.taken();
    // Exactly one message per refused call, in the order of the calls.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0].starts_with("amp38pvh: the gain cannot be set: ")) << messages[0];
    EXPECT_TRUE(messages[1].starts_with("amp38pvh: the external temperature cannot be read: ")) << messages[1];

    // Unplugged: the row goes and calls end with an error.
    manager->simulatedUsbBus()->unplug(unit());
    // As with the modules, the row and the object's state change separately while events run, so
    // both are waited for before the last call is tried.
    EXPECT_TRUE(waitFor([&] { return manager->foundLnaDevices()->size() == 0; }, 10000));
    EXPECT_TRUE(waitFor([&] { return lna->connectionState() == ILna::ConnectionState::Unavailable; }, 10000));
    EXPECT_FALSE(lna->setGain(10));
    watcher->removeObserver(&log);
}

} // namespace
