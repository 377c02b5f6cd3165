// For the tests of the service controls: an analyzer object that only counts how often a control raised
// its settings-changed handle, and the sweep-point requests of a device for given frequencies.
#pragma once

#include <sdk/abstractsynthesizer.h>
#include <sdk/ivna.h>
#include <sdk/ivnadevice.h>
#include <sdk/sweepplan.h>

#include <atomic>
#include <vector>

namespace sdk::testing {

class CountingVna : public IVna
{
public:
    IMeasureFactory* measureFactory() override { return nullptr; }
    std::span<IConnector* const> connectors() override { return {}; }
    VnaProperties properties() override { return {}; }
    void connect() override {}
    void disconnect() override {}
    void addObserver(IObserver*) override {}
    void removeObserver(IObserver*) override {}
    void startMeasure(AbstractVnaMeasure*, std::function<void(std::error_code)>) override {}
    void stopMeasure() override { ++stops; }
    void setRfOut(bool) override {}
    bool rfOut() override { return false; }
    float temperature() override { return 0; }
    State state() override { return State::Connected; }
    ControlState controlState() override { return ControlState::Available; }
    std::uint16_t supportedFactoryCorrections() override { return 0; }
    std::uint16_t validFactoryCorrections() override { return 0; }
    DeviceId deviceId() override { return {}; }
    std::shared_ptr<IVnaControl> control(Key) override { return nullptr; }

    // Settings-changed notifications received, and how many since the last call.
    std::atomic<int> stops{0};
    int take() { return stops.exchange(0); }
};

// A one-port plan of the frequencies, synthesized by the device (which clears its synthesizer's changed
// mark as a sweep does).
inline SweepPlan servicePlan(IVnaDevice& device, std::vector<double> frequencies)
{
    SweepPlan plan;
    plan.portCount = 1;
    plan.frequency = frequencies;
    plan.portFrequency = frequencies;
    plan.delay.assign(frequencies.size(), 0.0);
    plan.ifbw.assign(frequencies.size(), 1000.0);
    plan.portPower.assign(frequencies.size(), 0.0);
    plan.powerCodes.assign(frequencies.size(), {});
    plan.portDividers.push_back(std::shared_ptr<const IDividers>(device.synthesizer()->synthesize(frequencies, false)));
    return plan;
}

} // namespace sdk::testing
