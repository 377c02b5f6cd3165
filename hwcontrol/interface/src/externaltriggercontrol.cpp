/*
 * Sends the trigger request supplied by the connectors object to the instrument. The io pointer is
 * replaced and read on the executor, which keeps attachIo() in order with the checks made there.
 * applyTriggerSettings() starts a coroutine and returns without waiting for the write, so failures
 * are logged and not returned.
 */
#include <sdk/connectors.h>
#include <sdk/externaltriggercontrol.h>
#include <sdk/failurelog.h>
#include <sdk/invokeandwait.h>
#include <sdk/ivnaio.h>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>

#include <exception>
#include <iostream>

namespace sdk {

ExternalTriggerControlImpl::ExternalTriggerControlImpl(asio::any_io_executor executor, IVnaIO* io,
                                                       IConnectors* connectors)
    : m_executor(std::move(executor)), m_io(io), m_connectors(connectors)
{}

bool ExternalTriggerControlImpl::isAvailable() const
{
    return invokeAndWait(m_executor, [this] { return m_io != nullptr && m_connectors != nullptr; });
}

void ExternalTriggerControlImpl::applyTriggerSettings()
{
    asio::co_spawn(m_executor, sendTriggerRequest(), [](std::exception_ptr error) {
        logFailure("Failed to apply trigger settings", error);
    });
}

void ExternalTriggerControlImpl::attachIo(IVnaIO* io)
{
    invokeAndWait(m_executor, [this, io] { m_io = io; });
}

asio::awaitable<void> ExternalTriggerControlImpl::sendTriggerRequest()
{
    if (!m_io || !m_connectors)
        co_return;
    const auto request = m_connectors->triggerRequest();
    // Nothing to send also means the armed flag is left as it was.
    if (request.empty())
        co_return;
    // A view without its own storage; request is a coroutine local and stays alive across the
    // suspended write.
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(request.data()), request.size());
    // Marked before the write: part of it may reach the instrument even when the write fails.
    m_connectors->setTriggerArmed(true);
    const auto result = co_await m_io->write(bytes);
    if (result.error)
        std::cerr << "Failed to apply trigger settings: " << result.error.message() << std::endl;
}

} // namespace sdk
