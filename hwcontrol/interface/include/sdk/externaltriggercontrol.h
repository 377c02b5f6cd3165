// Re-sends an analyzer's rear-panel connector settings, which carry its external trigger configuration.
#pragma once

#include <sdk/ivnacontrol.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

namespace sdk {

class IConnectors;
class IVnaIO;

class IExternalTriggerControl : public IVnaControl
{
public:
    virtual void applyTriggerSettings() = 0;
};

// Lives on the device executor.
class ExternalTriggerControlImpl : public IExternalTriggerControl
{
public:
    ExternalTriggerControlImpl(asio::any_io_executor executor, IVnaIO* io, IConnectors* connectors);
    // I/O and connector set both present (waits for the executor).
    bool isAvailable() const override;
    // Starts the trigger request on the executor and returns at once; a failed write is logged.
    void applyTriggerSettings() override;
    // Stores the I/O on the executor (null when the connection is lost).
    void attachIo(IVnaIO* io);

private:
    asio::awaitable<void> sendTriggerRequest();

    asio::any_io_executor m_executor;
    IVnaIO* m_io;
    IConnectors* m_connectors;
};

} // namespace sdk
