// An analyzer object that only counts the stops it is asked for (the connector sets' stop handle).
#pragma once

#include <sdk/ivna.h>

#include <atomic>

namespace sdk::testing {

// Apart from the counter it answers like an analyzer that is not there: null factory and control,
// no connectors, state Detached. Code given this object must not rely on any of them.
struct StopCounter : IVna
{
    // Atomic, so a stop may arrive on a different thread from the one that reads the count.
    std::atomic<int> stops{0};
    void stopMeasure() override { ++stops; }

    IMeasureFactory* measureFactory() override { return nullptr; }
    std::span<IConnector* const> connectors() override { return {}; }
    VnaProperties properties() override { return {}; }
    void connect() override {}
    void disconnect() override {}
    void addObserver(IObserver*) override {}
    void removeObserver(IObserver*) override {}
    // The completion callback is dropped without being called, so nothing may wait for a
    // measurement started here.
    void startMeasure(AbstractVnaMeasure*, std::function<void(std::error_code)>) override {}
    void setRfOut(bool) override {}
    // Fixed at true, whatever setRfOut was given.
    bool rfOut() override { return true; }
    float temperature() override { return 0; }
    State state() override { return State::Detached; }
    ControlState controlState() override { return ControlState::Unavailable; }
    std::uint16_t supportedFactoryCorrections() override { return 0; }
    std::uint16_t validFactoryCorrections() override { return 0; }
    DeviceId deviceId() override { return {}; }
    std::shared_ptr<IVnaControl> control(Key) override { return nullptr; }
};

} // namespace sdk::testing
