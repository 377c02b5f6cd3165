// A simulated USB power sensor: a test-and-measurement (USB488) function on the simulated bus whose SCPI
// engine also listens on a loopback socket. A second personality is a plain bench instrument that is
// no sensor.
#pragma once
#include <dud/devices/simusb/sensorscpiengine.h>
#include <dud/devices/simusb/simusbfunction.h>

#include <asio/steady_timer.hpp>

#include <memory>
#include <optional>

namespace dud::devices::simusb {

class SimPowerSensor : public SimUsbFunction
{
public:
    enum class Personality
    {
        PowerSensor,
        PlainInstrument
    };
    static constexpr std::uint16_t kVendorId = 0x1234;
    static constexpr std::uint16_t kSensorProductId = 0x0001;
    static constexpr std::uint16_t kInstrumentProductId = 0x0002;

    explicit SimPowerSensor(Personality personality = Personality::PowerSensor, std::string serialNumber = {});
    ~SimPowerSensor() override;

    SensorScpiEngine& engine() { return *m_engine; }
    std::shared_ptr<SensorScpiEngine> sharedEngine() const { return m_engine; }
    const std::string& serialNumber() const { return m_serial; }
    // "USB0::0x1234::0x0001::<serial>::INSTR".
    std::string resourceDescriptor() const;

    // The reply endpoint halts at the next n "*IDN?" queries (the instrument is not ready yet).
    void haltAtNextIdentities(int n);
    // The engine's command log follows the function's.
    void setRecording(bool on) override;

protected:
    ControlAnswer control(const sdk::usb::ControlRequest& setup, std::span<const std::uint8_t> data,
                          std::span<std::uint8_t> reply) override;
    void receive(std::span<const std::uint8_t> bytes) override;
    void plugged() override;

private:
    void message(std::string_view text);
    void dropExchange();
    void deliver();
    std::vector<std::uint8_t> descriptor(std::uint16_t value) const;

    Personality m_personality;
    std::string m_serial;
    std::shared_ptr<SensorScpiEngine> m_engine;
    // Bus thread.
    std::vector<std::uint8_t> m_input;
    std::string m_message;
    std::optional<SensorScpiEngine::Reply> m_reply;
    std::size_t m_replySent = 0;
    std::optional<std::pair<std::uint8_t, std::uint32_t>> m_replyRequest; // tag, most bytes asked
    std::unique_ptr<asio::steady_timer> m_replyTimer;
    std::atomic<int> m_haltIdentities{0};
};

} // namespace dud::devices::simusb
