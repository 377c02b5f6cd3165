// The service controls hosted by the program's own device layer: the device manager fills its registry
// from the registration entries the program hands over, each analyzer object on the simulated USB bus
// makes its wrappers, tells them when its controls go and come back (an unplug and a re-plug, also with
// another hardware revision), and destroys them before the analyzer.
#include <dud/devices/analyzercontrols.h>
#include <dud/devices/devicemanager.h>
#include <dud/rigctl/imemoryoperationscontrol.h>
#include <dud/rigctl/sdkfyifswcalibrationcontrol.h>
#include <dud/rigctl/servicecontrols.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/simusb/simanalyzer.h>
#include <dud/devices/simusb/simfyanalyzer.h>
#include <dud/devices/simusb/simusbbus.h>

#include <sdk/memoryoperationscontrol.h>
#include <sdk/timescale.h>

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <wait_until.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace dud::devices;
using namespace dud::devices::service;

using dud::test::waitUntil;

// A wrapper of the test's own over the analyzer's memory operations: what it hears from the host, in
// order, and whether the control could be reached at that moment.
class LifecycleLog : public IControlLifecycleObserver
{
public:
    explicit LifecycleLog(ReacquiringControl<sdk::service::IMemoryOperationsControl> control)
        : m_control(std::move(control))
    {}
    void onControlsAboutToBeReleased() override { add("released", m_control.lock().control); }
    void onControlsAvailable() override { add("available", m_control.lock().control); }
    std::vector<std::string> events()
    {
        std::lock_guard guard(m_mutex);
        return m_events;
    }
    std::vector<const void*> controls()
    {
        std::lock_guard guard(m_mutex);
        return m_controls;
    }
    void clear()
    {
        std::lock_guard guard(m_mutex);
        m_events.clear();
        m_controls.clear();
    }

private:
    void add(const char* event, const void* control)
    {
        std::lock_guard guard(m_mutex);
        m_events.emplace_back(event);
        m_controls.push_back(control);
    }
    ReacquiringControl<sdk::service::IMemoryOperationsControl> m_control;
    std::mutex m_mutex;
    std::vector<std::string> m_events;
    std::vector<const void*> m_controls;
};

constexpr std::uint64_t kLifecycleLogKey = 0x7e57'0000'0000'0073ULL;

void registerLifecycleLog(ControlRegistry* registry)
{
    registry->addEntry(ControlRegistry::ControlEntry<sdk::IVna>{
        kLifecycleLogKey,
        makeCreateFunction<sdk::IVna, sdk::service::IMemoryOperationsControl, LifecycleLog, LifecycleLog>(
            sdk::Key{sdk::service::kMemoryOperationsControlKey})});
}

// Counts the progress reports of reads.
class ReadProgress : public IMemoryOperationsControl::IObserver
{
public:
    void onIntegrityCheckProgress(const IMemoryOperationsControl::Progress&) override {}
    void onEraseProgress(const IMemoryOperationsControl::Progress&) override {}
    void onReadProgress(const IMemoryOperationsControl::Progress&) override { ++reports; }
    void onWriteProgress(const IMemoryOperationsControl::Progress&) override {}
    std::atomic<int> reports{0};
};

class ProgramHost : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        DeviceManager::addControlRegistration(&servicecontrols::registrate);
        DeviceManager::addControlRegistration(&registerLifecycleLog);
    }
    void SetUp() override
    {
        sdk::setTimeScale(0.01);
        manager = std::make_unique<DeviceManager>();
        manager->simBench().setSpeedFactor(0.0);
        manager->simBench().setNoiseEnabled(false);
    }
    void TearDown() override
    {
        vna.reset();
        manager.reset();
        sdk::setTimeScale(1.0);
    }

    const IDeviceInfo* usbInfo(const QString& model) const
    {
        for (const IDeviceInfo* info : *manager->foundVnaDevices()) {
            if (info->interfaceType() == InterfaceType::Usb && info->modelName() == model)
                return info;
        }
        return nullptr;
    }
    // Opens the analyzer object of the model once the SDK has listed it, and connects it.
    bool openAndConnect(const QString& model)
    {
        if (!waitUntil([&] { return usbInfo(model) != nullptr; }))
            return false;
        vna = manager->createVna(*usbInfo(model));
        return vna && connect();
    }
    bool connect()
    {
        if (!waitUntil([&] { return vna->connectionState() == VnaBase::Available; }))
            return false;
        vna->connectDevice();
        return waitUntil([&] { return vna->connectionState() == VnaBase::Connected; });
    }
    bool unplugged()
    {
        return waitUntil([&] { return vna->connectionState() == VnaBase::Unavailable; });
    }

    std::unique_ptr<DeviceManager> manager;
    std::unique_ptr<VnaBase> vna;
};

TEST_F(ProgramHost, TheDeviceManagerHoldsTheRegisteredFactories)
{
    const auto entries = manager->controlRegistry().entries();
    // The service controls' twenty, then the test's own; a second manager gets the same.
    ASSERT_EQ(entries.size(), 21u);
    EXPECT_EQ(entries.front().key, servicecontrols::keys::fileMemory);
    EXPECT_EQ(entries[19].key, servicecontrols::keys::powerCalibration);
    DeviceManager second;
    EXPECT_EQ(second.controlRegistry().entries().size(), 21u);
}

TEST_F(ProgramHost, WrappersFollowAnUnplugAndARePlugOfTheSameInstrument)
{
    constexpr unsigned serial = 7301;
    auto instrument = manager->plugSimulatedUsbAnalyzer("hb6382", serial);
    ASSERT_TRUE(instrument);
    ASSERT_TRUE(openAndConnect("hb6382"));
    auto* controls = vna->control<AnalyzerControls>();
    ASSERT_NE(controls, nullptr);

    auto memory = controls->control<IMemoryOperationsControl>(servicecontrols::keys::memoryOperations);
    auto log = controls->control<LifecycleLog>(kLifecycleLogKey);
    ASSERT_TRUE(memory);
    ASSERT_TRUE(log);
    ReadProgress progress;
    memory->addObserver(&progress);
    ASSERT_TRUE(memory->read().has_value());
    const int reportsPerRead = progress.reports;
    ASSERT_GT(reportsPerRead, 0);

    // Unplugged: told once, while the control could still be reached; the wrapper answers its failure.
    manager->unplugSimulatedUsbAnalyzer(instrument);
    ASSERT_TRUE(unplugged());
    ASSERT_TRUE(waitUntil([&] { return !log->events().empty(); }));
    EXPECT_EQ(log->events(), std::vector<std::string>{"released"});
    EXPECT_NE(log->controls().front(), nullptr);
    EXPECT_EQ(memory->read().error(), IMemoryOperationsControl::Error::Failed);

    // Plugged in again and connected: told once more; the same wrappers serve, the observer is listed once.
    instrument = manager->plugSimulatedUsbAnalyzer("hb6382", serial);
    ASSERT_TRUE(instrument);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(waitUntil([&] { return log->events().size() == 2; }));
    EXPECT_EQ(log->events(), (std::vector<std::string>{"released", "available"}));
    EXPECT_EQ(controls->control<IMemoryOperationsControl>(servicecontrols::keys::memoryOperations), memory);
    progress.reports = 0;
    ASSERT_TRUE(memory->read().has_value());
    EXPECT_EQ(progress.reports, reportsPerRead);
    memory->removeObserver(&progress);

    // A disconnect and a connect by the user are transitions too.
    log->clear();
    vna->disconnectDevice();
    ASSERT_TRUE(waitUntil([&] { return vna->connectionState() == VnaBase::Available; }));
    ASSERT_TRUE(connect());
    ASSERT_TRUE(waitUntil([&] { return log->events().size() == 2; }));
    EXPECT_EQ(log->events(), (std::vector<std::string>{"released", "available"}));

    // The analyzer object destroys its wrappers before the analyzer (the test lets go of its own first).
    const std::weak_ptr<IMemoryOperationsControl> watched = memory;
    const std::weak_ptr<LifecycleLog> watchedLog = log;
    memory.reset();
    log.reset();
    EXPECT_FALSE(watched.expired());
    vna.reset();
    EXPECT_TRUE(watched.expired());
    EXPECT_TRUE(watchedLog.expired());
}

TEST_F(ProgramHost, AnotherHardwareRevisionOnRePlugGivesNewControlsToTheSameWrappers)
{
    constexpr unsigned serial = 7302;
    // The bench's bus is made by the first plug.
    auto first = manager->plugSimulatedUsbAnalyzer("hb6382", serial);
    ASSERT_TRUE(first);
    manager->unplugSimulatedUsbAnalyzer(first);
    auto bus = manager->simulatedUsbBus();
    ASSERT_TRUE(bus);
    auto instrument = dud::devices::simusb::SimAnalyzer::create(
        "hb6382", serial, dud::devices::simusb::SimAnalyzer::Personality::Running, 1);
    bus->plug(instrument);
    ASSERT_TRUE(openAndConnect("hb6382"));
    auto* controls = vna->control<AnalyzerControls>();
    ASSERT_NE(controls, nullptr);
    const auto memory = controls->control<IMemoryOperationsControl>(servicecontrols::keys::memoryOperations);
    const auto log = controls->control<LifecycleLog>(kLifecycleLogKey);
    ASSERT_TRUE(memory);
    ASSERT_TRUE(log);
    ReadProgress progress;
    memory->addObserver(&progress);
    ASSERT_TRUE(memory->read().has_value());
    const int reportsPerRead = progress.reports;
    EXPECT_EQ(vna->hardwareRevision(), 1);

    // The same instrument comes back as revision 2: the analyzer takes it, builds the device object of
    // the new description, and the wrappers reach its controls.
    bus->unplug(instrument);
    ASSERT_TRUE(unplugged());
    instrument = dud::devices::simusb::SimAnalyzer::create(
        "hb6382", serial, dud::devices::simusb::SimAnalyzer::Personality::Running, 2);
    bus->plug(instrument);
    ASSERT_TRUE(connect());
    EXPECT_EQ(vna->hardwareRevision(), 2);
    ASSERT_TRUE(waitUntil([&] { return log->events().size() == 2; }));
    EXPECT_EQ(log->events(), (std::vector<std::string>{"released", "available"}));
    const auto reached = log->controls();
    ASSERT_EQ(reached.size(), 2u);
    EXPECT_NE(reached[0], nullptr);
    EXPECT_NE(reached[1], nullptr);
    EXPECT_NE(reached[0], reached[1]); // a new control of the new device object
    progress.reports = 0;
    ASSERT_TRUE(memory->read().has_value());
    EXPECT_EQ(progress.reports, reportsPerRead);
    memory->removeObserver(&progress);
}

// What one observer of a save heard.
class SaveReports : public SdkFyIfswCalibrationControl::Observer
{
public:
    void onWriteStarted() override { add("started"); }
    void onWriteProgress(std::uint32_t) override {}
    void onWriteFinished() override { add("finished"); }
    void onWriteFailed(std::int32_t code) override { add("failed " + std::to_string(code)); }
    std::vector<std::string> all()
    {
        std::lock_guard guard(m_mutex);
        return m_events;
    }

private:
    void add(std::string event)
    {
        std::lock_guard guard(m_mutex);
        m_events.push_back(std::move(event));
    }
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

TEST_F(ProgramHost, AnFyCalibrationObserverHearsEachSaveOnceAfterARePlug)
{
    constexpr unsigned serial = 7303;
    auto first = manager->plugSimulatedUsbAnalyzer("hb6382", serial);
    ASSERT_TRUE(first);
    manager->unplugSimulatedUsbAnalyzer(first);
    auto bus = manager->simulatedUsbBus();
    ASSERT_TRUE(bus);
    auto instrument = dud::devices::simusb::SimFyAnalyzer::create("olp7364", serial);
    bus->plug(instrument);
    ASSERT_TRUE(openAndConnect("olp7364"));
    auto* controls = vna->control<AnalyzerControls>();
    ASSERT_NE(controls, nullptr);
    const auto ifsw =
        controls->control<SdkFyIfswCalibrationControl>(servicecontrols::keys::fyIfswCalibration);
    ASSERT_TRUE(ifsw);
    SaveReports reports;
    ifsw->addObserver(&reports);

    bus->unplug(instrument);
    ASSERT_TRUE(unplugged());
    instrument = dud::devices::simusb::SimFyAnalyzer::create("olp7364", serial);
    bus->plug(instrument);
    ASSERT_TRUE(connect());
    const auto before = reports.all().size();
    // The IF-switch plan's 124 frequencies with their three tables, and auxiliary tables of 10.
    SdkFyIfswCalibrationControl::IfswCalibrationData data;
    for (int i = 0; i < 124; ++i) {
        data.frequencies.push_back(1e6 + 1e5 * i);
        data.frequencyTable1.push_back({1.0, 2.0, 3.0});
        data.frequencyTable2.push_back({4.0, 5.0, 6.0});
        data.frequencyTable3.push_back({7.0, 8.0, 9.0});
    }
    for (auto* table : {&data.auxTable1, &data.auxTable2, &data.auxTable3})
        table->assign(10, {0.1, 0.2, 0.3});
    ifsw->saveCalibrationData(data);
    ASSERT_TRUE(waitUntil([&] { return reports.all().size() >= before + 2; }));
    // Time itself under test: no third report follows.
    QThread::msleep(50);
    const auto all = reports.all();
    ASSERT_EQ(all.size(), before + 2);
    EXPECT_EQ(all[before], "started");
    EXPECT_EQ(all[before + 1], "finished");
    ifsw->removeObserver(&reports);
}

} // namespace
