// The simulated calibration modules of the bench behind their call wrappers, with a decorator that
// records the module calls and can alter the module's answers (bad module memory).
#pragma once

#include <dud/core/externaldevices/acmdevice.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/demoacmdevice.h>
#include <dud/devices/sim/simbench.h>

#include <gtest/gtest.h>

#include <pipeline_support.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace acm_test {

using namespace dud;
using namespace dud::core;
using devices::IAcmDevice;
namespace acm = devices::acm;
using devices::acm::PortState;
using dud::test::waitFinished;
using dud::test::waitFor;

// Waits for a future and hands back its result. A wait that runs past the limit is recorded as a
// test failure but does not stop the function, so result() then still blocks until the future
// finishes.
template <class T> T wait(QFuture<T> future)
{
    EXPECT_TRUE(waitFinished(future, 20000));
    // For QFuture<void> this branch is discarded at compile time and the function simply ends.
    if constexpr (!std::is_void_v<T>)
        return future.result();
}

// Forwards every call to the simulated module; records the standard requests and lets a test
// change answers before they leave the module's thread.
class RecordingAcmDevice : public IAcmDevice
{
public:
    // The arguments of one standard() request. The defaulted comparison covers all four fields, so
    // a test can compare whole call lists with ==.
    struct StandardCall
    {
        std::uint32_t index;
        std::uint32_t state;
        std::vector<std::uint32_t> ports;
        std::uint32_t thermocompensation;
        friend bool operator==(const StandardCall&, const StandardCall&) = default;
    };

    explicit RecordingAcmDevice(std::unique_ptr<IAcmDevice> inner) : m_inner(std::move(inner)) {}

    IAcmDevice& inner() const { return *m_inner; }
    // The cast is unchecked: call this only when the wrapped device really is a DemoAcmDevice.
    devices::sim::DemoAcmDevice& demo() const { return static_cast<devices::sim::DemoAcmDevice&>(*m_inner); }

    // Returns a copy taken under the lock, so the caller can walk it while the module's thread
    // goes on appending.
    std::vector<StandardCall> standardCalls() const
    {
        const std::lock_guard lock(m_mutex);
        return m_standardCalls;
    }
    // The recorded calls as text, in call order. A standard() request appears only as "standard";
    // its arguments are in standardCalls(). Plain forwards such as temperature() leave no entry.
    std::vector<std::string> calls() const
    {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }
    void clearCalls()
    {
        // Restarting the count means failSwitchAt is measured from the last clearCalls(). The
        // alter functions and failure settings stay as they were.
        m_switches = 0;
        const std::lock_guard lock(m_mutex);
        m_standardCalls.clear();
        m_calls.clear();
    }
    // Set before the calls they alter; run on the module's thread.
    std::function<void(acm::Standard&)> alterStandard;
    std::function<void(std::uint32_t, acm::CharacterizationData&)> alterCharacterization;
    std::function<void(std::map<unsigned, std::vector<acm::PortState>>&)> alterPortStates;
    // Makes characterizationData() throw instead of returning an error; the call is recorded first
    // and does not reach the inner device.
    std::atomic<bool> throwOnCharacterization = false;
    // The setPortsState call (counted from 1) that fails with ReadFailed; 0 for none.
    std::atomic<int> failSwitchAt = 0;

    std::unique_ptr<IWatcher> createWatcher() override { return m_inner->createWatcher(); }
    void connect() override { m_inner->connect(); }
    void disconnect() override { m_inner->disconnect(); }
    ConnectionState connectionState() const override { return m_inner->connectionState(); }
    Result<std::string> modelName() const override { return m_inner->modelName(); }
    Result<int> serialNumber() const override { return m_inner->serialNumber(); }
    Result<int> revision() const override { return m_inner->revision(); }
    Result<unsigned> portCount() const override { return m_inner->portCount(); }
    Result<unsigned> userCharacterizationCount() const override
    {
        return m_inner->userCharacterizationCount();
    }
    Result<acm::CharacterizationData> characterizationData(std::uint32_t index) const override
    {
        // The signed cast keeps the text short for indexes at the top of the unsigned range:
        // 4294967295 is recorded as "-1", while 0 stays "0".
        record("characterizationData " + std::to_string(static_cast<std::int32_t>(index)));
        if (throwOnCharacterization)
            throw std::runtime_error("module thread failed");
        auto r = m_inner->characterizationData(index);
        // Only a successful answer is altered; an error passes through unchanged, and an unset
        // function is skipped.
        if (r && alterCharacterization)
            alterCharacterization(index, *r);
        return r;
    }
    Result<void> eraseCharacterization(std::uint32_t index) override
    {
        return m_inner->eraseCharacterization(index);
    }
    Result<std::map<unsigned, std::vector<acm::PortState>>> portStates() const override
    {
        record("portStates");
        auto r = m_inner->portStates();
        if (r && alterPortStates)
            alterPortStates(*r);
        return r;
    }
    Result<acm::PortState> portState(unsigned port) const override { return m_inner->portState(port); }
    Result<void> setPortState(acm::PortState state, unsigned port) override
    {
        // Both setPortState overloads go through setPortsState(), so each switch is recorded and
        // counted in one place, and the inner device sees only setPortsState().
        return setPortsState(state, std::vector<unsigned>{port});
    }
    Result<void> setPortState(acm::PortState state, const std::vector<unsigned>& ports) override
    {
        return setPortsState(state, ports);
    }
    Result<void> setPortsState(acm::PortState state, const std::vector<unsigned>& ports) override
    {
        // State first, then the ports in the order given: a state of value 1 on ports 0 and 1
        // gives "setPortsState 1 0 1".
        std::string text = "setPortsState " + std::to_string(static_cast<int>(state));
        for (const unsigned p : ports)
            text += " " + std::to_string(p);
        record(text);
        // The count rises before the comparison, so the first call is 1 and a setting of 0 matches
        // none. With 2, the first call passes, the second fails without reaching the module
        // although it is already recorded, and the third passes again.
        if (++m_switches == failSwitchAt)
            return std::unexpected(ErrorCode::ReadFailed);
        return m_inner->setPortsState(state, ports);
    }
    Result<bool> thermocompensationAvailable() const override
    {
        record("thermocompensationAvailable");
        return m_inner->thermocompensationAvailable();
    }
    Result<acm::Standard> standard(std::uint32_t index, acm::PortState state,
                                   std::vector<std::uint32_t> ports,
                                   std::uint32_t thermocompensation) const override
    {
        {
            // One lock covers both lists, so a reader never sees the request in one without the
            // other. The block ends before the inner call, which therefore runs without the lock.
            const std::lock_guard lock(m_mutex);
            m_standardCalls.push_back({index, static_cast<std::uint32_t>(state), ports, thermocompensation});
            m_calls.push_back("standard");
        }
        // The ports can be moved only here, after the record above has copied them.
        auto r = m_inner->standard(index, state, std::move(ports), thermocompensation);
        if (r && alterStandard)
            alterStandard(*r);
        return r;
    }
    Result<bool> isCheckSupported() const override { return m_inner->isCheckSupported(); }
    Result<std::vector<acm::PortPair>> checkReflectionPairs() const override
    {
        return m_inner->checkReflectionPairs();
    }
    Result<acm::CharacterizationLimits> characterizationLimits() const override
    {
        return m_inner->characterizationLimits();
    }
    Result<double> temperature() const override { return m_inner->temperature(); }
    Result<void> writeCharacterization(std::uint32_t slot, const acm::Characterization& c) override
    {
        return m_inner->writeCharacterization(slot, c);
    }

private:
    void record(std::string text) const
    {
        const std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(text));
    }

    std::unique_ptr<IAcmDevice> m_inner;
    // Atomic because it is changed outside m_mutex, by clearCalls() and by setPortsState().
    std::atomic<int> m_switches = 0;
    // Guards the two lists below. All three are mutable because const calls such as portStates()
    // record too.
    mutable std::mutex m_mutex;
    mutable std::vector<StandardCall> m_standardCalls;
    mutable std::vector<std::string> m_calls;
};

// A module of the bench ("acm4815": two ports, "acm7362": four), connected.
class ModuleHolder
{
public:
    // Takes the first found module of the model, puts the recorder between it and the AcmDevice
    // wrapper, and connects. With no match the test fails and wrapper stays null, so attach() and
    // module(), which dereference it, must not be called.
    ModuleHolder(devices::DeviceManager& manager, const QString& model)
    {
        for (const devices::IDeviceInfo* info : *manager.foundAcmDevices()) {
            if (info->modelName() == model) {
                auto recording = std::make_unique<RecordingAcmDevice>(manager.createAcm(*info));
                // The raw pointer has to be taken before the move below leaves the unique_ptr
                // empty.
                device = recording.get();
                wrapper = std::make_unique<AcmDevice>(std::move(recording));
                break;
            }
        }
        if (!wrapper) {
            ADD_FAILURE() << "no module " << model.toStdString();
            return;
        }
        // The connection attempt must have finished before the state is asked for.
        wait(wrapper->connect());
        EXPECT_EQ(wait(wrapper->connectionState()), IAcmDevice::ConnectionState::Connected);
    }

    AcmDeviceAssociation association() const { return wrapper.get(); }
    // Cables module port i to analyzer port mapping[i] (an empty mapping unplugs the cables).
    void attach(devices::DeviceManager& manager, std::vector<int> mapping) const
    {
        const auto m = module(manager);
        if (mapping.empty())
            manager.simBench().accessories().detachModule(m->model(), m->serial());
        else
            EXPECT_TRUE(
                manager.simBench().accessories().attachModule(m->model(), m->serial(), std::move(mapping)));
    }
    // Finds the simulated module by the name and serial number read through the wrapper, blocking
    // for each. Both reads must succeed, since their results are dereferenced directly.
    std::shared_ptr<devices::sim::SimAcmModule> module(devices::DeviceManager& manager) const
    {
        const std::string name = *wait(wrapper->modelName());
        return manager.simBench().accessories().module(name, *wait(wrapper->serialNumber()));
    }

    // Gives tests the recorder's lists and switches. It does not own the recorder, whose ownership
    // was passed to wrapper, and is null when no module matched.
    RecordingAcmDevice* device = nullptr;
    std::unique_ptr<AcmDevice> wrapper;
};

} // namespace acm_test
