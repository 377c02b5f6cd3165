/*
 * Runs a demo analyzer on the simulated bench and checks its connector functions: their layout,
 * the settings they refuse, how changes reach observers, when a trigger output pulses, and when
 * registered wrappers are detached. Most tests share a fixture that connects one analyzer and
 * looks functions up by type. The setters give no result to check, so a refusal shows only when
 * the value is read back. Notifications come from another thread, so the tests wait for an
 * observer's count before they look at what it recorded.
 */
#include <dud/devices/connectorfunctions.h>
#include <dud/devices/controls.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/demovna.h>
#include <dud/devices/sim/simbench.h>

#include <sdk/connectors.h>

#include <gtest/gtest.h>

#include "test_helpers.h"

#include <atomic>

namespace {

using namespace dud::devices;
using dud::devices::test::waitFor;

// Written on the notifying thread and read by the test, hence the atomics. The thread is stored
// before the count goes up, so a test that has seen the count finds the thread already set.
class CountingObserver : public ConnectorFunctionObserverProxy::Observer
{
public:
    void functionChanged() override
    {
        thread = QThread::currentThread();
        ++count;
    }
    std::atomic<int> count{0};
    std::atomic<QThread*> thread{nullptr};
};

class ConnectorsTest : public ::testing::Test
{
protected:
    // The connection completes some time after connectDevice() returns, so the state is awaited
    // before the connectors are fetched.
    void SetUp() override
    {
        manager.simBench().setSpeedFactor(0.0);
        vna = manager.createVna(*manager.anyDemoInfo());
        vna->connectDevice();
        ASSERT_TRUE(waitFor([&] { return vna->connectionState() == VnaBase::Connected; }));
        connectors = vna->connectors();
        ASSERT_NE(connectors, nullptr);
    }

    // Only the first function of the type is considered. Null means either that no connector has
    // the type or that the function found does not implement F, so callers check the result before
    // use.
    template <class F> F* find(sdk::IConnectorFunction::Type type)
    {
        for (auto* connector : connectors->connectors()) {
            for (auto* function : connector->functions()) {
                if (function->type() == type) {
                    return dynamic_cast<F*>(function);
                }
            }
        }
        return nullptr;
    }

    // Declared before the analyzer it creates: members are destroyed in reverse order, so the
    // analyzer goes first and the manager last.
    DeviceManager manager;
    std::unique_ptr<VnaBase> vna;
    sdk::IConnectors* connectors = nullptr;
};

TEST_F(ConnectorsTest, PanelLayout)
{
    using Type = sdk::IConnectorFunction::Type;
    const auto list = connectors->connectors();
    ASSERT_EQ(list.size(), 4u);
    std::vector<std::vector<Type>> types;
    for (auto* connector : list) {
        std::vector<Type> functions;
        for (auto* function : connector->functions()) {
            functions.push_back(function->type());
            // Only the two reference outputs may be enabled at the start; any other function found
            // enabled fails here.
            EXPECT_FALSE(function->enabled() && function->type() != Type::ReferenceOut &&
                         function->type() != Type::ReferenceOutSwitchable);
        }
        types.push_back(functions);
    }
    // The order counts, both of the connectors and of the functions within each one.
    EXPECT_EQ(types, (std::vector<std::vector<Type>>{{Type::TriggerIn},
                                                     {Type::TriggerOut, Type::TriggerOutDelayed},
                                                     {Type::ReferenceIn, Type::ReferenceInRoute},
                                                     {Type::ReferenceOut, Type::ReferenceOutSwitchable}}));
    auto* out = find<sdk::ITriggerOutFunction>(Type::TriggerOut);
    ASSERT_NE(out, nullptr);
    // A cast across to a sibling interface, which works only if the object itself implements both.
    // This output does and can be passed to fire(); the delayed one below does not.
    EXPECT_NE(dynamic_cast<sdk::ITriggerImmediateFunction*>(out), nullptr);
    EXPECT_EQ(out->position(), sdk::ITriggerOutFunction::Position::EndOfScan);
    auto* delayed = find<sdk::ITriggerOutDelayedFunction>(Type::TriggerOutDelayed);
    ASSERT_NE(delayed, nullptr);
    // The index counts from zero: 1 is the second connector, which the delayed output shares with
    // the plain trigger output.
    EXPECT_EQ(delayed->connectorIndex(), 1u);
    EXPECT_EQ(dynamic_cast<sdk::ITriggerImmediateFunction*>(static_cast<sdk::IConnectorFunction*>(delayed)),
              nullptr);
}

TEST_F(ConnectorsTest, RefusedSettingsKeepTheOldValueAndNotify)
{
    using Type = sdk::IConnectorFunction::Type;
    auto* in = find<sdk::ITriggerInFunction>(Type::TriggerIn);
    auto* out = find<sdk::ITriggerOutFunction>(Type::TriggerOut);
    auto* delayed = find<sdk::ITriggerOutDelayedFunction>(Type::TriggerOutDelayed);
    ASSERT_TRUE(in && out && delayed);

    // The proxy watches the trigger input alone, so the changes to the two outputs below do not
    // add to the count.
    ConnectorFunctionObserverProxy proxy(*in);
    CountingObserver observer;
    proxy.setObserver(&observer);

    in->setDelay(5.0);
    EXPECT_EQ(in->delay(), 5.0);
    in->setDelay(150.0);
    EXPECT_EQ(in->delay(), 5.0);
    in->setDelay(-1.0);
    EXPECT_EQ(in->delay(), 5.0);
    // NaN compares false with every bound, so it needs a case of its own beside the values above
    // and below the range.
    in->setDelay(std::nan(""));
    EXPECT_EQ(in->delay(), 5.0);
    // Four calls give four notifications: 5.0 is accepted, while 150.0, -1.0 and NaN are refused
    // but still reported.
    ASSERT_TRUE(waitFor([&] { return observer.count == 4; }));
    EXPECT_NE(observer.thread.load(), QThread::currentThread()); // reported on the device thread

    out->setPosition(sdk::ITriggerOutFunction::Position::Software);
    EXPECT_EQ(out->position(), sdk::ITriggerOutFunction::Position::Software);
    out->setPosition(static_cast<sdk::ITriggerOutFunction::Position>(7));
    EXPECT_EQ(out->position(), sdk::ITriggerOutFunction::Position::Software);

    delayed->setDelay(1e-3);
    EXPECT_EQ(delayed->delay(), 1e-3);
    delayed->setDelay(0.5);
    EXPECT_EQ(delayed->delay(), 1e-3);

    // One enabled function per connector: the second is refused.
    out->setEnabled(true);
    delayed->setEnabled(true);
    EXPECT_TRUE(out->enabled());
    EXPECT_FALSE(delayed->enabled());
    // Disabling the first function frees the connector, so the same request that was refused above
    // now succeeds.
    out->setEnabled(false);
    delayed->setEnabled(true);
    EXPECT_TRUE(delayed->enabled());

    // Cleared and detached proxies deliver nothing more.
    proxy.clearObserver();
    const int before = observer.count;
    in->setDelay(1.0);
    // Time itself under test: nothing reaches the observer.
    waitFor([] { return false; }, 30);
    EXPECT_EQ(observer.count, before);
    proxy.detach();
}

TEST_F(ConnectorsTest, TriggerInputReportsTheDelayRangeItAccepts)
{
    auto* in = find<sdk::ITriggerInFunction>(sdk::IConnectorFunction::Type::TriggerIn);
    ASSERT_NE(in, nullptr);
    const auto range = in->delayRange();
    EXPECT_EQ(range.first, 0.0);
    EXPECT_EQ(range.second, 100.0);
    // Both ends belong to the range. The upper end goes first, so a refused 0 would leave 100
    // behind and be noticed.
    for (const double delay : {range.second, range.first}) {
        in->setDelay(delay);
        EXPECT_EQ(in->delay(), delay);
    }
}

// Takes itself off the proxy, and makes a second proxy over the same function, while notified.
class SelfRemovingObserver : public ConnectorFunctionObserverProxy::Observer
{
public:
    SelfRemovingObserver(ConnectorFunctionObserverProxy& proxy, sdk::IConnectorFunction& function)
        : m_proxy(proxy), m_function(function)
    {}
    void functionChanged() override
    {
        // The observer is set again before the detach, so it is the detach, not a missing
        // observer, that silences this proxy afterwards.
        m_proxy.clearObserver();
        m_proxy.setObserver(this);
        m_proxy.detach();
        second = std::make_unique<ConnectorFunctionObserverProxy>(m_function);
        second->setObserver(&later);
        ++count; // last, so that the test sees the second proxy once it sees the count
    }
    std::atomic<int> count{0};
    CountingObserver later;
    // Declared after the observer it points to, so it is destroyed before it.
    std::unique_ptr<ConnectorFunctionObserverProxy> second;

private:
    ConnectorFunctionObserverProxy& m_proxy;
    sdk::IConnectorFunction& m_function;
};

TEST_F(ConnectorsTest, ObserverMayAddAndRemoveItselfWhileNotified)
{
    auto* in = find<sdk::ITriggerInFunction>(sdk::IConnectorFunction::Type::TriggerIn);
    ASSERT_NE(in, nullptr);
    ConnectorFunctionObserverProxy proxy(*in);
    SelfRemovingObserver observer(proxy, *in);
    proxy.setObserver(&observer);
    in->setDelay(2.0);
    ASSERT_TRUE(waitFor([&] { return observer.count == 1; }));
    in->setDelay(3.0);
    // This change arrives through the second proxy, which was created inside the first
    // notification.
    ASSERT_TRUE(waitFor([&] { return observer.later.count == 1; }));
    EXPECT_EQ(observer.count, 1); // the detached proxy forwards nothing more
    observer.second->detach();
}

TEST_F(ConnectorsTest, FirePulsesOnlyEnabledSoftwareOutputs)
{
    using Type = sdk::IConnectorFunction::Type;
    auto* out = find<sdk::ITriggerOutFunction>(Type::TriggerOut);
    auto* immediate = dynamic_cast<sdk::ITriggerImmediateFunction*>(out);
    ASSERT_NE(immediate, nullptr);
    auto* control = vna->triggerControl();
    ASSERT_NE(control, nullptr);
    // The cast is unchecked and relies on the fixture having created the analyzer from a demo
    // entry.
    auto& demo = static_cast<sim::DemoVna&>(*vna);

    control->fire({immediate});
    EXPECT_EQ(demo.pulseCount(), 0); // disabled
    out->setEnabled(true);
    control->fire({immediate});
    EXPECT_EQ(demo.pulseCount(), 0); // not at position 6
    out->setPosition(sdk::ITriggerOutFunction::Position::Software);
    // The null entry is skipped and the function listed twice pulses twice, so the count goes from
    // 0 to 2.
    control->fire({immediate, nullptr, immediate});
    EXPECT_EQ(demo.pulseCount(), 2);
}

TEST(SimConnectorSets, FourPortModelsAddTheAuxiliaryConnector)
{
    DeviceManager manager;
    for (const IDeviceInfo* info : *manager.foundVnaDevices()) {
        if (info->modelName() != "hb3725") {
            continue;
        }
        auto vna = manager.createVna(*info);
        // The analyzer is not connected here: its connector list can be read before that.
        const auto list = vna->connectors()->connectors();
        ASSERT_EQ(list.size(), 5u);
        std::vector<sdk::IConnectorFunction::Type> types;
        for (auto* function : list.back()->functions()) {
            types.push_back(function->type());
        }
        EXPECT_EQ(types, (std::vector<sdk::IConnectorFunction::Type>{
                             sdk::IConnectorFunction::Type::PulseIn, sdk::IConnectorFunction::Type::PulseOut,
                             sdk::IConnectorFunction::Type::Auxiliary}));
    }
}

// Counts the calls, so that a second detach of the same wrapper would show as 2.
class Wrapper : public IDetachableConnectorFunction
{
public:
    void detach() override { ++detached; }
    int detached = 0;
};

TEST_F(ConnectorsTest, RegistryDetachesOnDisconnectAndUnplug)
{
    auto first = std::make_shared<Wrapper>();
    auto gone = std::make_shared<Wrapper>();
    vna->connectorFunctionRegistry().add(first);
    vna->connectorFunctionRegistry().add(gone);
    vna->connectorFunctionRegistry().add(nullptr);
    // Gives up the test's own reference, so the disconnect below also runs after a registered
    // wrapper's owner has let go of it.
    gone.reset();
    int aboutToGo = 0;
    QObject::connect(vna.get(), &VnaBase::controlsAboutToBeUnavailable, [&] { ++aboutToGo; });
    vna->disconnectDevice();
    // Read without waiting: the wrappers are detached by the time disconnectDevice() returns.
    EXPECT_EQ(first->detached, 1);
    EXPECT_EQ(aboutToGo, 1);

    vna->connectDevice();
    ASSERT_TRUE(waitFor([&] { return vna->connectionState() == VnaBase::Connected; }));
    auto second = std::make_shared<Wrapper>();
    vna->connectorFunctionRegistry().add(second);
    static_cast<sim::DemoVna&>(*vna).simulateUnplug();
    EXPECT_EQ(second->detached, 1);
    // Still 1: a wrapper detached by the earlier disconnect is not detached again when the
    // reconnected analyzer is unplugged.
    EXPECT_EQ(first->detached, 1);
    EXPECT_EQ(vna->connectionState(), VnaBase::Unavailable);
}

} // namespace
