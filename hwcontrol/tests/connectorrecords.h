// For the connector-set tests: an analyzer object that only counts the stops it is asked for (the sets'
// stop handle), and the request records as bytes.
#pragma once

#include <sdk/ivna.h>

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <span>
#include <vector>

namespace sdk::testing {

struct StopCounter : IVna
{
    std::atomic<int> stops{0};
    void stopMeasure() override { ++stops; }

    IMeasureFactory* measureFactory() override { return nullptr; }
    std::span<IConnector* const> connectors() override { return {}; }
    VnaProperties properties() override { return {}; }
    void connect() override {}
    void disconnect() override {}
    void addObserver(IObserver*) override {}
    void removeObserver(IObserver*) override {}
    void startMeasure(AbstractVnaMeasure*, std::function<void(std::error_code)>) override {}
    void setRfOut(bool) override {}
    bool rfOut() override { return true; }
    float temperature() override { return 0; }
    State state() override { return State::Detached; }
    ControlState controlState() override { return ControlState::Unavailable; }
    std::uint16_t supportedFactoryCorrections() override { return 0; }
    std::uint16_t validFactoryCorrections() override { return 0; }
    DeviceId deviceId() override { return {}; }
    std::shared_ptr<IVnaControl> control(Key) override { return nullptr; }
};

inline std::vector<std::uint8_t> bytes(std::span<const std::byte> span)
{
    std::vector<std::uint8_t> out(span.size());
    std::memcpy(out.data(), span.data(), span.size());
    return out;
}

// A 32-byte record that starts with these bytes, zeros after them.
inline std::vector<std::uint8_t> record(std::initializer_list<std::uint8_t> head)
{
    std::vector<std::uint8_t> r(32, 0);
    std::copy(head.begin(), head.end(), r.begin());
    return r;
}

} // namespace sdk::testing
