// A simulated low-noise amplifier unit on the simulated bus: its 256-byte device block laid out by the
// bench's own writer, its serial text, gain and filter tables, internal and external temperatures, and the
// gain, filter and external power it was last set to, each with the moment it was set.
#pragma once

#include <dud/devices/simusb/simusbfunction.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dud::devices::simusb {

class SimLnaUnit : public SimUsbFunction
{
public:
    struct Gain
    {
        std::string name;
        std::uint8_t value = 0;
        float level = 0.0F;
        std::uint8_t code = 0;
    };
    struct Filter
    {
        std::string name;
        std::uint64_t frequency = 0; // Hz
        std::uint8_t code = 0;
    };
    struct Config
    {
        std::uint16_t modelId = 18;
        std::uint16_t productId = 0x0054;
        std::string serial = "00012345"; // up to eight characters, NUL-padded on the wire
        std::vector<Gain> gains;
        std::vector<Filter> filters;
    };
    // Model 18 with gains 10, 0, 20 dB (codes 0x21, 0x20, 0x22) and filters 1, 2, 4 GHz (codes 1, 2, 3).
    static Config defaultConfig();

    // How the device block departs from the unit's tables.
    enum class BlockVariant
    {
        AsTables,
        NoGainCount,       // byte 140 holds 0; the gain requests answer empty tables
        FilterNameMissing, // the filter names lack the last one
        NoNul,             // no NUL byte from the gain names to the end of the block
    };

    using Clock = std::chrono::steady_clock;
    template <typename T> struct Setting
    {
        std::optional<T> value;
        Clock::time_point time = {};
    };

    explicit SimLnaUnit(Config config = defaultConfig());

    const Config& config() const { return m_config; }

    // Any thread.
    std::array<std::uint8_t, 256> deviceBlock() const;
    void setBlockVariant(BlockVariant variant);
    void setTemperature(double celsius) { m_temperature = celsius; }
    void setExternalTemperature(double celsius) { m_externalTemperature = celsius; }
    // Without an external sensor its temperature request stalls.
    void setExternalSensor(bool present) { m_externalSensor = present; }
    Setting<int> gainCode() const;
    Setting<int> filterCode() const;
    Setting<bool> externalPower() const;
    // Hooks: the `nth` next request with this code stalls, or times out.
    void stallRequest(std::uint8_t request, int nth = 1);
    void timeOutRequest(std::uint8_t request, int nth = 1);

protected:
    ControlAnswer control(const sdk::usb::ControlRequest& setup, std::span<const std::uint8_t> data,
                          std::span<std::uint8_t> reply) override;
    void receive(std::span<const std::uint8_t>) override {}

private:
    std::array<std::uint8_t, 256> writeBlock() const;

    Config m_config;
    std::atomic<double> m_temperature{25.0};
    std::atomic<double> m_externalTemperature{23.5};
    std::atomic<bool> m_externalSensor{true};
    mutable std::mutex m_mutex; // the block and the settings
    BlockVariant m_variant = BlockVariant::AsTables;
    std::array<std::uint8_t, 256> m_block{};
    Setting<int> m_gain;
    Setting<int> m_filter;
    Setting<bool> m_power;
};

} // namespace dud::devices::simusb
