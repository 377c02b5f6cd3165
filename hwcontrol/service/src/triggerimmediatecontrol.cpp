/*
 * Fires immediate triggers by writing one 32-byte command whose third byte has a bit for each
 * connector. Both trigger overloads reduce their functions to such a mask and pass it to send,
 * which writes from a detached coroutine. The caller therefore learns nothing of the outcome; an
 * exception is only logged.
 */
#include <sdk/connectorfunction.h>
#include <sdk/executesync.h>
#include <sdk/ivnaio.h>
#include <sdk/triggerimmediatecontrol.h>

#include <exception>
#include <iostream>

namespace sdk {

namespace {

// Connector 3 gives 0x08. An index of 8 or more has no bit in the one-byte mask and gives 0.
std::uint8_t triggerBit(const ITriggerImmediateFunction& function)
{
    const std::uint32_t id = function.connectorIndex();
    return id < 8 ? static_cast<std::uint8_t>(1u << id) : std::uint8_t{0};
}

} // namespace

TriggerImmediateFYControlImpl::TriggerImmediateFYControlImpl(asio::any_io_executor executor, IVnaIO* io)
    : m_executor(std::move(executor)), m_io(io)
{}

bool TriggerImmediateFYControlImpl::isAvailable() const
{
    return executeSync(m_executor, weak_from_this(), [this] { return m_io != nullptr; });
}

std::array<std::uint8_t, 32> TriggerImmediateFYControlImpl::command(std::uint8_t mask)
{
    std::array<std::uint8_t, 32> bytes{};
    bytes[0] = 0xED;
    bytes[1] = 0xFF;
    bytes[2] = mask;
    return bytes;
}

void TriggerImmediateFYControlImpl::trigger(std::span<ITriggerImmediateFunction* const> functions)
{
    // Null entries are skipped, and connectors 0 and 2 together give 0x05. An empty list still
    // sends a command, with mask 0.
    std::uint8_t mask = 0;
    for (const ITriggerImmediateFunction* function : functions)
        if (function)
            mask |= triggerBit(*function);
    send(mask);
}

void TriggerImmediateFYControlImpl::trigger(ITriggerImmediateFunction& function)
{
    send(triggerBit(function));
}

void TriggerImmediateFYControlImpl::send(std::uint8_t mask)
{
    spawnDetached(m_executor, weak_from_this(), [this, mask]() -> asio::awaitable<void> {
        IVnaIO* io = m_io;
        if (!io)
            co_return;
        // The bytes live in the coroutine until the write has completed.
        const std::array<std::uint8_t, 32> bytes = command(mask);
        try {
            (void)co_await io->write(bytes);
        } catch (const std::exception& error) {
            std::cerr << "Immediate trigger failed: " << error.what() << '\n';
        }
    });
}

void TriggerImmediateFYControlImpl::setIo(IVnaIO* io)
{
    executeAsync(m_executor, weak_from_this(), [this, io] { m_io = io; });
}

} // namespace sdk
