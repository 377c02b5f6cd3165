// What the bench's analyzer ports see while accessories come and go, through the bench object the
// simulation page uses: a calibration module, a sensor or a module of the simulated USB bus taken off
// leaves its ports as they were before it came (the bench's own setting, or what another accessory
// still cabled there drives); a module moved to other ports, a bench file loaded and an analyzer
// unplugged keep every setting another part of the bench owns; a port's own setting chosen on the page
// lies under the USB module. What the ports show is what the analyzers are given to measure.
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/sim/simulationbench.h>

#include <gtest/gtest.h>

#include "test_helpers.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace dud::devices;
using dud::devices::test::waitFor;
using Kind = sim::PortTermination::Kind;
using sim::Complex;

// The bench as it ships (its two demo modules and two sensors, none attached), with a two-port module
// on the simulated USB bus cabled to analyzer ports 1 and 2 (0 and 1 here) and an analyzer on that bus.
class BenchPorts : public ::testing::Test
{
public: // the steps of a table act on the fixture
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile file(dir.filePath("bench.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"speed": 0, "noise": false, "usb": [{"model": "hb6382", "serial": 1234},
                      {"model": "acm4815", "serial": 2468, "ports": [0, 1]}]})");
        file.close();
        qputenv("DUD_SIM_CONFIG", file.fileName().toUtf8());
        manager = std::make_unique<DeviceManager>();
        qunsetenv("DUD_SIM_CONFIG");
        page.setDeviceManager(manager.get());
        ASSERT_EQ(page.moduleModels(), (QStringList{"acm4815", "acm7362"}));
    }
    void TearDown() override
    {
        page.setDeviceManager(nullptr);
        manager.reset();
    }

    sim::SimBench& bench() const { return manager->simBench(); }
    // What the page shows at ports 1 to 4.
    std::vector<QString> shown() const
    {
        std::vector<QString> texts;
        for (int port = 0; port < 4; ++port)
            texts.push_back(page.termination(port));
        return texts;
    }
    // The reflection a four-port analyzer measures at the port's DUT plane (the other ports' share
    // of the network left aside: a port with an accessory is cut off from the DUT).
    Complex measured(int port, double f = 2e9) const
    {
        const sim::SMatrix s = bench().signalModel(4).connectedNetwork(f);
        return s(port, port);
    }
    std::string driver(int port) const { return bench().driver(port); }
    // The USB module as the program finds it on the bus, connected; null when it is not found.
    std::unique_ptr<IAcmDevice> connectUsbModule() const
    {
        const auto usb = [&]() -> const IDeviceInfo* {
            for (const IDeviceInfo* info : *manager->foundAcmDevices()) {
                if (info->interfaceType() == InterfaceType::Usb)
                    return info;
            }
            return nullptr;
        };
        if (!waitFor([&] { return usb() != nullptr; }, 10000))
            return nullptr;
        std::unique_ptr<IAcmDevice> module = manager->createAcm(*usb());
        if (!module)
            return nullptr;
        module->connect();
        if (module->connectionState() != IAcmDevice::ConnectionState::Connected)
            return nullptr;
        return module;
    }

    QTemporaryDir dir;
    std::unique_ptr<DeviceManager> manager;
    sim::SimulationBench page;
};

// The USB module drives its ports from the start: its idle load, which the analyzer measures.
TEST_F(BenchPorts, UsbModulesPortsSeeItsLoadUntilADemoModuleComesAndAgainAfterItLeaves)
{
    const std::vector<QString> idle{"load", "load", "dut", "dut"};
    ASSERT_EQ(shown(), idle);
    EXPECT_EQ(measured(0), Complex(0.0));
    EXPECT_EQ(driver(0), "usb acm4815 2468");

    // The demo module on the same ports lies over it: the ports present the demo module's load.
    ASSERT_TRUE(page.attachModule(0, {0, 1}));
    EXPECT_EQ(shown(), (std::vector<QString>{"module", "module", "dut", "dut"}));
    EXPECT_EQ(driver(0), "module acm4815 1001");
    EXPECT_EQ(bench().settings().terminations.at(0).kind, Kind::Reflection);
    EXPECT_NE(measured(0), Complex(0.0));

    // Taken off, it leaves the USB module's setting in place, not the DUT.
    page.detachModule(0);
    EXPECT_EQ(shown(), idle);
    EXPECT_EQ(bench().settings().terminations.at(0).kind, Kind::Load);
    EXPECT_EQ(driver(1), "usb acm4815 2468");
    EXPECT_EQ(measured(0), Complex(0.0));
    EXPECT_EQ(measured(1), Complex(0.0));
    EXPECT_EQ(driver(1), "usb acm4815 2468");
}

// The USB module switched while the demo module lies over it: the ports keep the demo module's
// standard, and show the USB module's new state once the demo module leaves.
TEST_F(BenchPorts, UsbModuleSwitchedUnderADemoModuleShowsItsStateWhenTheDemoModuleLeaves)
{
    std::unique_ptr<IAcmDevice> usbModule = connectUsbModule();
    ASSERT_TRUE(usbModule);

    ASSERT_TRUE(page.attachModule(0, {0, 1}));
    const Complex demoLoad = measured(0);
    ASSERT_TRUE(usbModule->setPortState(acm::PortState::Short, 0u));
    EXPECT_EQ(measured(0), demoLoad) << "the demo module still lies over the USB module";
    EXPECT_EQ(page.termination(0), "module");

    page.detachModule(0);
    ASSERT_EQ(bench().settings().terminations.at(0).kind, Kind::Reflection);
    EXPECT_LT(std::real(measured(0, 1e6)), -0.9) << "the USB module's short";
    EXPECT_EQ(page.termination(0), "module");
    EXPECT_EQ(driver(1), "usb acm4815 2468");

    // A thru of the USB module joins both its ports again.
    ASSERT_TRUE(usbModule->setPortsState(acm::PortState::Thru, {0, 1}));
    EXPECT_EQ(shown(), (std::vector<QString>{"thru", "thru", "dut", "dut"}));
    // A demo module over one of its ends cuts the thru: the other end sees what lies below it there.
    ASSERT_TRUE(page.attachModule(0, {1, -1}));
    EXPECT_EQ(page.termination(1), "module");
    EXPECT_NE(page.termination(0), "thru");
    page.detachModule(0);
    EXPECT_EQ(shown(), (std::vector<QString>{"thru", "thru", "dut", "dut"}));
    usbModule.reset();
}

// A table over the ways the bench's ports change while accessories are on them: what the page shows
// after each step, from the bench's own settings of ports 3 and 4 ("open", "short") and the USB module
// at ports 1 and 2.
TEST_F(BenchPorts, AccessoriesTakenOffOrMovedLeaveWhatLiesBelowThem)
{
    struct Step
    {
        const char* what;
        std::function<void(BenchPorts&)> act;
        std::vector<QString> shown;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    const auto attach = [](int module, QVariantList mapping) {
        return [=](BenchPorts& t) { ASSERT_TRUE(t.page.attachModule(module, mapping)); };
    };
    const auto detach = [](int module) { return [=](BenchPorts& t) { t.page.detachModule(module); }; };
    const auto sensor = [](int index, int port) {
        return [=](BenchPorts& t) {
            if (port < 0) {
                t.page.detachSensor(index);
            } else {
                ASSERT_TRUE(t.page.attachSensor(index, port, 3.0));
            }
        };
    };
    const auto load = [](const char* json) {
        return [=](BenchPorts& t) { ASSERT_EQ(t.bench().loadConfiguration(json), QString()); };
    };
    const std::vector<QString> start{"load", "load", "open", "short"};
    const std::vector<Case> cases{
        {"a demo module on the bench's own ports",
         {{"attach", attach(0, {2, 3}), {"load", "load", "module", "module"}},
          {"detach", detach(0), start}}},
        {"a module moved to another port pair",
         {{"attach", attach(0, {2, 3}), {"load", "load", "module", "module"}},
          {"move", attach(0, {0, 1}), {"module", "module", "open", "short"}},
          {"move back", attach(0, {3, 2}), {"load", "load", "module", "module"}},
          {"detach", detach(0), start}}},
        {"two modules on overlapping ports, the first taken off first",
         {{"first", attach(0, {1, 2}), {"load", "module", "module", "short"}},
          {"second", attach(1, {2, 3, -1, -1}), {"load", "module", "module", "module"}},
          {"first off", detach(0), {"load", "load", "module", "module"}},
          {"second off", detach(1), start}}},
        {"two modules on overlapping ports, the second taken off first",
         {{"first", attach(0, {1, 2}), {"load", "module", "module", "short"}},
          {"second", attach(1, {2, 3, -1, -1}), {"load", "module", "module", "module"}},
          {"second off", detach(1), {"load", "module", "module", "short"}},
          {"first off", detach(0), start}}},
        {"a sensor over a module, and a module over a sensor",
         {{"module", attach(0, {2, 3}), {"load", "load", "module", "module"}},
          {"sensor", sensor(0, 2), {"load", "load", "sensor", "module"}},
          {"sensor off", sensor(0, -1), {"load", "load", "module", "module"}},
          {"module off", detach(0), start},
          {"sensor on the USB module", sensor(1, 0), {"sensor", "load", "open", "short"}},
          {"sensor moved", sensor(1, 3), {"load", "load", "open", "sensor"}},
          {"sensor off", sensor(1, -1), start}}},
        {"a bench file whose modules are others",
         {{"module", attach(0, {2, 3}), {"load", "load", "module", "module"}},
          {"file", load(R"({"modules": [{"model": "acm7362"}]})"), start}}},
        // The file sets the ports' own settings, which lie under the modules that drive them (the USB
        // module at port 2, the demo module at port 3) until these leave.
        {"a bench file naming ports modules drive",
         {{"module", attach(0, {2, 3}), {"load", "load", "module", "module"}},
          {"file", load(R"({"ports": {"1": "nothing", "2": "nothing"}})"), {"load", "load", "module", "module"}},
          {"module off", detach(0), {"load", "load", "nothing", "short"}}}},
        {"the analyzer on the bus unplugged and plugged in again",
         {{"module", attach(0, {2, 3}), {"load", "load", "module", "module"}},
          {"unplug", [](BenchPorts& t) { ASSERT_TRUE(t.page.setUsbAnalyzerPlugged(0, false)); },
           {"load", "load", "module", "module"}},
          {"plug in", [](BenchPorts& t) { ASSERT_TRUE(t.page.setUsbAnalyzerPlugged(0, true)); },
           {"load", "load", "module", "module"}},
          {"module off", detach(0), start}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_TRUE(page.setTermination(2, "open"));
        ASSERT_TRUE(page.setTermination(3, "short"));
        ASSERT_EQ(shown(), start);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.what);
            ASSERT_NO_FATAL_FAILURE(step.act(*this));
            EXPECT_EQ(shown(), step.shown);
        }
        // What the ports show at the end is what the analyzer measures there.
        const std::vector<QString> end = shown();
        for (int port = 0; port < 4; ++port) {
            const Complex gamma = measured(port);
            const std::map<QString, Complex> ideal{{"open", 1.0}, {"nothing", 1.0}, {"short", -1.0}, {"load", 0.0}};
            if (const auto it = ideal.find(end[static_cast<std::size_t>(port)]); it != ideal.end()) {
                EXPECT_EQ(gamma, it->second) << "port " << port + 1;
            }
        }
    }
}

// The page's choice at a port the USB module drives is the port's own setting, which lies under the
// module: the port goes on seeing (and the analyzer measuring) the module's termination, idle or
// switched, and the page names the module there; the setting shows once the module's drive is gone.
// A demo module on those ports is taken off by the choice; a port no accessory drives sees it at once.
TEST_F(BenchPorts, ChoiceAtAPortTheUsbModuleDrivesLiesUnderTheModule)
{
    const QString usbModule = "acm4815 00002468";
    const std::string owner = "usb acm4815 2468";
    // What the page says of ports 1 and 2: the own setting, what the port sees, who drives it.
    const auto page2 = [&] {
        std::vector<QString> texts;
        for (int port = 0; port < 2; ++port)
            texts.insert(texts.end(), {page.portSetting(port), page.termination(port), page.drivenBy(port)});
        return texts;
    };
    using Texts = std::vector<QString>;
    ASSERT_EQ(page2(), (Texts{"dut", "load", usbModule, "dut", "load", usbModule}));

    ASSERT_TRUE(page.setTermination(0, "open"));
    EXPECT_EQ(page2(), (Texts{"open", "load", usbModule, "dut", "load", usbModule}));
    EXPECT_EQ(driver(0), owner);
    EXPECT_EQ(measured(0), Complex(0.0)) << "the module's load";
    ASSERT_TRUE(page.setTermination(0, "thru"));
    EXPECT_EQ(page2(), (Texts{"thru", "load", usbModule, "thru", "load", usbModule}));
    EXPECT_EQ(measured(1), Complex(0.0));
    ASSERT_TRUE(page.setTermination(1, "short"));
    EXPECT_EQ(page2(), (Texts{"dut", "load", usbModule, "short", "load", usbModule}));

    // A demo module over the USB module is taken off by a choice at one of its ports, at both of them.
    ASSERT_TRUE(page.attachModule(0, {0, 1}));
    EXPECT_EQ(page2(), (Texts{"dut", "module", "acm4815", "short", "module", "acm4815"}));
    ASSERT_TRUE(page.setTermination(0, "nothing"));
    EXPECT_EQ(page.moduleMapping(0), QVariantList());
    EXPECT_EQ(page2(), (Texts{"nothing", "load", usbModule, "short", "load", usbModule}));
    EXPECT_EQ(driver(1), owner);

    // A port no accessory drives sees its choice at once, and names none.
    ASSERT_TRUE(page.setTermination(2, "short"));
    EXPECT_EQ(page.termination(2), "short");
    EXPECT_EQ(page.portSetting(2), "short");
    EXPECT_EQ(page.drivenBy(2), QString());

    // Once the module's drive is gone (as if its cables were pulled), the ports see their own settings.
    bench().release(owner);
    EXPECT_EQ(page2(), (Texts{"nothing", "nothing", "", "short", "short", ""}));
    EXPECT_EQ(measured(0), Complex(1.0));
    EXPECT_EQ(measured(1), Complex(-1.0));

    // The USB module switched drives its ports again: its standard is seen, the own settings stay as chosen.
    std::unique_ptr<IAcmDevice> module = connectUsbModule();
    ASSERT_TRUE(module);
    ASSERT_TRUE(module->setPortState(acm::PortState::Short, 0u));
    const Texts switched = page2();
    EXPECT_EQ(Texts(switched.begin(), switched.begin() + 3), (Texts{"nothing", "module", usbModule}));
    EXPECT_EQ(switched[3], "short");
    EXPECT_EQ(switched[5], usbModule);
    EXPECT_LT(std::real(measured(0, 1e6)), -0.9) << "the USB module's short";
    module.reset();
}

} // namespace
