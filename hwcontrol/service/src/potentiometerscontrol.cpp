/*
 * Reads and sets potentiometers over control requests, each addressed by its index in a list fixed
 * at construction. The public calls start a coroutine on the executor and report through a
 * callback. Written values are first limited to the range of the entry, then packed with a command
 * code into one 16-bit word.
 */
#include <sdk/executesync.h>
#include <sdk/ivnaio.h>
#include <sdk/potentiometercommands.h>
#include <sdk/potentiometerscontrol.h>

#include <algorithm>

namespace sdk::service {

// The list is copied, so the caller's span need not outlive the constructor.
PotentiometersControlImpl::PotentiometersControlImpl(asio::any_io_executor executor, IVnaIO* io,
                                                     std::span<const Potentiometer> list)
    : m_executor(std::move(executor)), m_io(io), m_list(list.begin(), list.end())
{}

bool PotentiometersControlImpl::isAvailable() const
{
    return executeSync(m_executor, weak_from_this(), [this] { return m_io != nullptr; });
}

void PotentiometersControlImpl::setIo(IVnaIO* io)
{
    executeSync(m_executor, weak_from_this(), [this, io] { m_io = io; });
}

// The lower bound is brought into 0 to 255 and the upper one is never below it, as std::clamp
// needs. Limits 10 and 300 with value 280 give 255; limits 50 and 20 give 50 for any value.
std::uint8_t PotentiometersControlImpl::clampedValue(const Potentiometer& entry, int value)
{
    const int low = std::clamp(entry.minValue, 0, 255);
    const int high = entry.maxValue > 255 ? 255 : std::max(entry.maxValue, low);
    return static_cast<std::uint8_t>(std::clamp(value, low, high));
}

void PotentiometersControlImpl::readFromEeprom(std::size_t index, ReadCallback done)
{
    // The lambda returns the awaitable of read, whose arguments live in its own frame; mutable is
    // needed to move the callback out.
    spawnDetached(m_executor, weak_from_this(),
                  [this, index, done = std::move(done)]() mutable { return read(index, std::move(done)); });
}

void PotentiometersControlImpl::writeToRam(std::size_t index, int value, WriteCallback done)
{
    spawnDetached(m_executor, weak_from_this(), [this, index, value, done = std::move(done)]() mutable {
        return write(index, value, false, std::move(done));
    });
}

void PotentiometersControlImpl::writeToEeprom(std::size_t index, int value, WriteCallback done)
{
    spawnDetached(m_executor, weak_from_this(), [this, index, value, done = std::move(done)]() mutable {
        return write(index, value, true, std::move(done));
    });
}

asio::awaitable<void> PotentiometersControlImpl::read(std::size_t index, ReadCallback done)
{
    // An index past the end is reported with the same error as a missing io.
    if (!m_io || index >= m_list.size()) {
        if (done)
            done(0, std::make_error_code(std::errc::not_connected));
        co_return;
    }
    const Potentiometer entry = m_list[index];
    // Lives in the coroutine frame, so the buffer stays valid while the request is awaited.
    std::uint8_t byte = 0;
    const std::error_code error = co_await m_io->controlRequest(IVnaIO::ControlRequest{
        .direction = 0,
        .request = potentiometer::kRequest,
        .index = entry.chip,
        .value = potentiometer::commandCode(potentiometer::Command::ReadStored, entry.wiper),
        .buffer = std::span<std::uint8_t>(&byte, 1),
    });
    if (done)
        done(error ? 0 : int(byte), error);
}

asio::awaitable<void> PotentiometersControlImpl::write(std::size_t index, int value, bool stored,
                                                       WriteCallback done)
{
    if (!m_io || index >= m_list.size()) {
        if (done)
            done(std::make_error_code(std::errc::not_connected));
        co_return;
    }
    const Potentiometer entry = m_list[index];
    const auto command = stored ? potentiometer::Command::WriteStored : potentiometer::Command::WriteWorking;
    // The value goes into the high byte and the command code is or-ed in below: 128 gives 0x8000
    // before the code is added.
    const std::uint16_t word = static_cast<std::uint16_t>(clampedValue(entry, value) << 8 |
                                                          potentiometer::commandCode(command, entry.wiper));
    const std::error_code error = co_await m_io->controlRequest(IVnaIO::ControlRequest{
        .direction = 1,
        .request = potentiometer::kRequest,
        .index = entry.chip,
        .value = word,
    });
    if (done)
        done(error);
}

} // namespace sdk::service
