#include <sdk/errorcategories.h>
#include <sdk/ivnaio.h>
#include <sdk/reflectcontrolusbio.h>
#include <sdk/sleepfor.h>
#include <sdk/timescale.h>

#include <array>

namespace sdk {

asio::awaitable<std::error_code> BaseReflectControlUsbIo::switchTransfer(std::uint16_t value, std::uint16_t index,
                                                                         std::span<std::uint8_t> reply)
{
    if (!m_io)
        co_return makeGeneralErrorCode(6);
    co_return co_await m_io->controlRequest(
        {.direction = 0, .request = kSwitchRequest, .index = index, .value = value, .buffer = reply});
}

asio::awaitable<std::error_code> ReflectometerControlUsbIo::setSwitchState(bool on)
{
    // A reply shorter than asked leaves the byte at 0: judged as off.
    std::array<std::uint8_t, 1> state{};
    if (const auto error = co_await switchTransfer(0, 0, state))
        co_return error;
    if ((state[0] == 1) == on)
        co_return std::error_code{};
    co_return co_await switchTransfer(on ? 1 : 2, 0, state);
}

asio::awaitable<std::error_code> H625ControlUsbIo::command(std::uint16_t number, std::span<std::uint8_t> reply)
{
    co_return co_await switchTransfer(0, number, reply);
}

asio::awaitable<std::error_code> H625ControlUsbIo::writeModeRequest(int value)
{
    std::array<std::uint8_t, 3> reply{};
    co_return co_await command(static_cast<std::uint16_t>(value), reply);
}

asio::awaitable<std::error_code> H625ControlUsbIo::writeSwitchRequest(bool on, std::span<std::uint8_t> reply)
{
    co_return co_await command(on ? 1 : 2, reply);
}

asio::awaitable<std::error_code> H625ControlUsbIo::setSwitchState(bool on)
{
    // The zek625 records have hardware revisions 2 and 3 only; both take this sequence. A reply shorter
    // than asked leaves the missing bytes at 0.
    std::array<std::uint8_t, 3> state{};
    if (const auto error = co_await command(0, state))
        co_return error;
    if (state[2] != state[1]) {
        if (const auto error = co_await writeModeRequest(state[1] == 2 ? 4 : 3))
            co_return error;
        if (const auto error = co_await sleepFor(scaledWait(kSettleMs).count()))
            co_return error;
    }
    if ((state[0] == 1) == on)
        co_return std::error_code{};
    const auto error = co_await writeSwitchRequest(on, state);
    const auto waited = co_await sleepFor(scaledWait(kSettleMs).count());
    co_return error ? error : waited;
}

asio::awaitable<std::error_code> sendControlCommand(BaseReflectControlUsbIo& control)
{
    if (!control.io())
        co_return makeGeneralErrorCode(6);
    co_return co_await control.io()->controlRequest(
        {.direction = 1, .request = BaseReflectControlUsbIo::kControlCommand, .index = 0, .value = 1});
}

} // namespace sdk
