// Wrappers across an unplug and a re-plug of the simulated analyzer: defaults while the control is gone,
// one request to the analyzer per call, the same objects reaching the new controls, the device layer's
// lifecycle notifications once per transition; and the handle and reacquiring control on their own.
#include "analyzer_fixture.h"

#include <dud/devices/analyzercontrols.h>
#include <dud/rigctl/sdkcalibrationcontrolhandle.h>
#include <dud/rigctl/sdkfilememorycontrol.h>

#include <dud/rigctl/imemoryoperationscontrol.h>

#include <sdk/factorycorrectioncontrol.h>
#include <sdk/filememorycontrol.h>
#include <sdk/ivnadevice.h>
#include <sdk/memoryoperationscontrol.h>
#include <sdk/temperature.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace {

using namespace dud::devices;
using namespace dud::devices::service;
using rigctl_test::SimulatedAnalyzer;

// A control of the test's own, with the interface behind a virtual base as the SDK's controls have it.
class IProbeControl : public virtual sdk::IVnaControl
{
public:
    virtual int value() const = 0;
};

class ProbeControl : public IProbeControl
{
public:
    explicit ProbeControl(int v) : m_value(v) {}
    bool isAvailable() const override { return true; }
    int value() const override { return m_value; }

private:
    int m_value;
};

TEST(ControlHandle, LocksTheInterfaceWhileTheControlLivesAndNothingAfter)
{
    auto control = std::make_shared<ProbeControl>(5);
    const sdk::ControlHandle<IProbeControl> handle(std::static_pointer_cast<sdk::IVnaControl>(control));
    {
        const auto locked = handle.lock();
        ASSERT_TRUE(locked);
        EXPECT_EQ(locked->value(), 5);
        EXPECT_EQ(locked.owner.get(), locked.control);
    }
    control.reset();
    const auto locked = handle.lock();
    EXPECT_FALSE(locked);
    EXPECT_EQ(locked.owner, nullptr);
    EXPECT_EQ(locked.control, nullptr);
    EXPECT_FALSE(sdk::ControlHandle<IProbeControl>(nullptr).lock());
}

// An analyzer's control that can be swapped, counting the requests.
struct ProbeSource
{
    std::shared_ptr<ProbeControl> current;
    std::atomic<int> requests{0};
    ReacquiringControl<IProbeControl>::Acquire acquire()
    {
        return [this] {
            ++requests;
            return sdk::ControlHandle<IProbeControl>(std::static_pointer_cast<sdk::IVnaControl>(current));
        };
    }
};

TEST(ReacquiringControl, AcquiresOnceAtConstructionAndAgainOnlyWhenTheControlIsGone)
{
    ProbeSource source;
    source.current = std::make_shared<ProbeControl>(1);
    ReacquiringControl<IProbeControl> reacquiring(source.acquire());
    EXPECT_EQ(source.requests, 1);
    EXPECT_EQ(reacquiring.lock()->value(), 1);
    EXPECT_EQ(source.requests, 1);

    source.current.reset();
    EXPECT_FALSE(reacquiring.lock());
    EXPECT_FALSE(reacquiring.lock());
    EXPECT_EQ(source.requests, 3); // one request per call while there is none

    source.current = std::make_shared<ProbeControl>(2);
    EXPECT_EQ(reacquiring.lock()->value(), 2);
    EXPECT_EQ(reacquiring.lock()->value(), 2);
    EXPECT_EQ(source.requests, 4);
}

TEST(ReacquiringControl, CopiesShareTheControlAndAMovedFromOneNeverReacquires)
{
    ProbeSource source;
    source.current = std::make_shared<ProbeControl>(1);
    ReacquiringControl<IProbeControl> original(source.acquire());
    ReacquiringControl<IProbeControl> copy(original);
    EXPECT_EQ(copy.lock().control, original.lock().control);

    ReacquiringControl<IProbeControl> moved(std::move(original));
    // The moved-from object keeps its handle while the control lives...
    EXPECT_EQ(original.lock()->value(), 1);
    source.current = std::make_shared<ProbeControl>(2);
    const int before = source.requests;
    // ...and returns nothing for good once it is gone.
    EXPECT_FALSE(original.lock());
    EXPECT_EQ(source.requests, before);
    EXPECT_EQ(moved.lock()->value(), 2);
    EXPECT_EQ(copy.lock()->value(), 2);
}

TEST(ReacquiringControl, WithoutControlAtConstructionAcquiresOnFirstUse)
{
    ProbeSource source;
    ReacquiringControl<IProbeControl> reacquiring(source.acquire());
    EXPECT_FALSE(reacquiring.handle().lock());
    source.current = std::make_shared<ProbeControl>(9);
    EXPECT_EQ(reacquiring.lock()->value(), 9);
    ReacquiringControl<IProbeControl> empty(ReacquiringControl<IProbeControl>::Acquire{});
    EXPECT_FALSE(empty.lock());
}

// Forwards to the real analyzer object and counts its control requests.
class CountingVna : public sdk::IVna
{
public:
    explicit CountingVna(sdk::IVna& vna) : m_vna(vna) {}
    sdk::IMeasureFactory* measureFactory() override { return m_vna.measureFactory(); }
    std::span<sdk::IConnector* const> connectors() override { return m_vna.connectors(); }
    sdk::VnaProperties properties() override { return m_vna.properties(); }
    void connect() override { m_vna.connect(); }
    void disconnect() override { m_vna.disconnect(); }
    void addObserver(IObserver* o) override { m_vna.addObserver(o); }
    void removeObserver(IObserver* o) override { m_vna.removeObserver(o); }
    void startMeasure(sdk::AbstractVnaMeasure* m, std::function<void(std::error_code)> c) override
    {
        m_vna.startMeasure(m, std::move(c));
    }
    void stopMeasure() override { m_vna.stopMeasure(); }
    void setRfOut(bool on) override { m_vna.setRfOut(on); }
    bool rfOut() override { return m_vna.rfOut(); }
    float temperature() override { return m_vna.temperature(); }
    State state() override { return m_vna.state(); }
    ControlState controlState() override { return m_vna.controlState(); }
    std::uint16_t supportedFactoryCorrections() override { return m_vna.supportedFactoryCorrections(); }
    std::uint16_t validFactoryCorrections() override { return m_vna.validFactoryCorrections(); }
    sdk::DeviceId deviceId() override { return m_vna.deviceId(); }
    std::shared_ptr<sdk::IVnaControl> control(sdk::Key key) override
    {
        ++requests;
        return m_vna.control(key);
    }
    std::atomic<int> requests{0};

private:
    sdk::IVna& m_vna;
};

// Records the analyzer's control-state reports (on the analyzer's thread).
class ControlStateRecorder : public sdk::IVna::IObserver
{
public:
    void controlStateChanged(sdk::IVna::ControlState state) override
    {
        std::lock_guard guard(mutex);
        states.push_back(state);
    }
    std::vector<sdk::IVna::ControlState> take()
    {
        std::lock_guard guard(mutex);
        return std::exchange(states, {});
    }

private:
    std::mutex mutex;
    std::vector<sdk::IVna::ControlState> states;
};

// Counts progress reports.
class ProgressCounter : public IMemoryOperationsControl::IObserver
{
public:
    void onIntegrityCheckProgress(const IMemoryOperationsControl::Progress&) override { ++reports; }
    void onEraseProgress(const IMemoryOperationsControl::Progress&) override { ++reports; }
    void onReadProgress(const IMemoryOperationsControl::Progress&) override { ++reports; }
    void onWriteProgress(const IMemoryOperationsControl::Progress&) override { ++reports; }
    std::atomic<int> reports{0};
};

// The wrappers made before an unplug serve again after the instrument is back, without being made again.
TEST(Reconnection, TheSameWrappersServeAgainAfterUnplugAndReplug)
{
    SimulatedAnalyzer analyzer("hb6382");
    ControlStateRecorder states;
    analyzer.vna->addObserver(&states);
    ASSERT_TRUE(analyzer.plugAndConnect(1));
    CountingVna counting(*analyzer.vna);
    AnalyzerControls controls(analyzer.registry, &counting);
    states.take();

    const auto memory = controls.control<IMemoryOperationsControl>(servicecontrols::keys::memoryOperations);
    ASSERT_TRUE(memory);
    EXPECT_EQ(controls.control<IMemoryOperationsControl>(servicecontrols::keys::memoryOperations), memory);
    ProgressCounter progress;
    memory->addObserver(&progress);
    ASSERT_TRUE(memory->read().has_value());
    EXPECT_GT(progress.reports, 0);
    const std::weak_ptr<sdk::IVnaControl> first =
        analyzer.vna->control(sdk::service::kMemoryOperationsControlKey);

    // Unplugged: the control answers with an error, the wrapper with its failure.
    ASSERT_TRUE(analyzer.unplug());
    EXPECT_EQ(memory->read().error(), IMemoryOperationsControl::Error::Failed);

    // The instrument comes back: the analyzer object keeps its controls for the same hardware, and
    // whatever control-state transitions it reports reach the wrapper once each.
    ASSERT_TRUE(analyzer.plugAndConnect(1));
    for (const auto state : states.take())
        controls.controlStateChanged(state);
    progress.reports = 0;
    ASSERT_TRUE(memory->read().has_value());
    EXPECT_GT(progress.reports, 0);
    if (first.expired()) {
        // Released and made again: found once, then kept.
        const int before = counting.requests;
        ASSERT_TRUE(memory->read().has_value());
        EXPECT_EQ(counting.requests, before);
    }
    memory->removeObserver(&progress);
    analyzer.vna->removeObserver(&states);
}

// A wrapper of the test's own that counts what the host tells it.
class LifecycleCounter : public IControlLifecycleObserver
{
public:
    template <class I> explicit LifecycleCounter(ReacquiringControl<I>) {}
    void onControlsAboutToBeReleased() override { ++released; }
    void onControlsAvailable() override { ++available; }
    int released = 0;
    int available = 0;
};

TEST(AnalyzerControls, EachLifecycleObserverHearsOneNotificationPerTransition)
{
    SimulatedAnalyzer analyzer("zuvi371");
    ASSERT_TRUE(analyzer.plugAndConnect());
    ControlRegistry registry;
    registry.addEntry(ControlRegistry::ControlEntry<sdk::IVna>{
        0x51, makeCreateFunction<sdk::IVna, sdk::ITemperatureControl, LifecycleCounter, LifecycleCounter>(
                  sdk::kTemperatureControlKey)});
    registry.addEntry(ControlRegistry::ControlEntry<sdk::IVna>{
        0x52,
        makeCreateFunction<sdk::IVna, sdk::IFactoryCorrectionControl, LifecycleCounter, LifecycleCounter>(
            sdk::kFactoryCorrectionControlKey)});
    AnalyzerControls controls(registry, analyzer.vna.get());
    const auto a = controls.control<LifecycleCounter>(0x51);
    const auto b = controls.control<LifecycleCounter>(0x52);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    using S = sdk::IVna::ControlState;
    for (const S state : {S::Available, S::AboutToBeUnavailable, S::Unavailable, S::AboutToBeUnavailable,
                          S::Available, S::Available})
        controls.controlStateChanged(state);
    for (const auto& counter : {a, b}) {
        EXPECT_EQ(counter->released, 1);
        EXPECT_EQ(counter->available, 1);
    }
}

TEST(Reconnection, ClearingTheHostDestroysTheWrappers)
{
    SimulatedAnalyzer analyzer("zuvi371");
    ASSERT_TRUE(analyzer.plugAndConnect());
    std::weak_ptr<IFileMemoryControl> watched;
    {
        AnalyzerControls controls(analyzer.registry, analyzer.vna.get());
        watched = controls.control<IFileMemoryControl>(servicecontrols::keys::fileMemory);
        ASSERT_FALSE(watched.expired());
        controls.clear();
        EXPECT_TRUE(watched.expired());
        EXPECT_EQ(controls.control<IFileMemoryControl>(0x1234), nullptr);
    }
}

} // namespace
