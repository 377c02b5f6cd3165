// The reflectometers' vendor control requests beside the request and reply stream: the switch state that
// the binders turn off on connecting and on on disconnecting, and the one-shot control command.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <span>
#include <system_error>

namespace sdk {

class IVnaIO;
struct DeviceSpec;

class BaseReflectControlUsbIo
{
public:
    explicit BaseReflectControlUsbIo(IVnaIO* io) : m_io(io) {}
    virtual ~BaseReflectControlUsbIo() = default;
    virtual asio::awaitable<std::error_code> setSwitchState(bool on) = 0;
    IVnaIO* io() const { return m_io; }

    static constexpr std::uint8_t kSwitchRequest = 0x12;
    static constexpr std::uint8_t kControlCommand = 0x0F;

protected:
    // IN 0x12 with the value and index, the reply into the buffer (bytes the device does not send stay as
    // they were).
    asio::awaitable<std::error_code> switchTransfer(std::uint16_t value, std::uint16_t index,
                                                    std::span<std::uint8_t> reply);

private:
    IVnaIO* m_io;
};

class ReflectometerControlUsbIo : public BaseReflectControlUsbIo
{
public:
    using BaseReflectControlUsbIo::BaseReflectControlUsbIo;
    // Reads the one-byte state and sends the switch request only when the state differs.
    asio::awaitable<std::error_code> setSwitchState(bool on) override;
};

// The H625's three-byte state: the switch state, then two mode bytes that must agree. Its commands
// (0 state, 1 on, 2 off, 3 and 4 mode) travel in wIndex, with wValue 0.
class H625ControlUsbIo : public BaseReflectControlUsbIo
{
public:
    H625ControlUsbIo(IVnaIO* io, const DeviceSpec* spec) : BaseReflectControlUsbIo(io), m_spec(spec) {}
    asio::awaitable<std::error_code> setSwitchState(bool on) override;
    asio::awaitable<std::error_code> writeModeRequest(int value);
    asio::awaitable<std::error_code> writeSwitchRequest(bool on, std::span<std::uint8_t> reply);
    const DeviceSpec* deviceSpec() const { return m_spec; }

    static constexpr std::int64_t kSettleMs = 1000;

private:
    asio::awaitable<std::error_code> command(std::uint16_t number, std::span<std::uint8_t> reply);

    const DeviceSpec* m_spec;
};

// OUT 0x0F, wValue 1, no data stage.
asio::awaitable<std::error_code> sendControlCommand(BaseReflectControlUsbIo& control);

} // namespace sdk
