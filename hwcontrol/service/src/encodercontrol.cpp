/*
 * Controls an encoder through register requests sent over the device I/O. Public calls hand their
 * work to one executor, where the I/O pointer, the cached start and step, the enabled flag and the
 * observer list are used. Setters return without waiting for the device, while the getters and
 * counter wait for an answer. When no I/O is set, setters do nothing and counter returns 0.
 */
#include <sdk/encodercontrol.h>
#include <sdk/errorcategories.h>
#include <sdk/executesync.h>
#include <sdk/fy/fyserialreader.h>

#include <algorithm>
#include <exception>
#include <expected>
#include <iostream>

namespace sdk {

EncoderControlImpl::EncoderControlImpl(asio::any_io_executor executor, IVnaIO* io)
    : m_executor(std::move(executor)), m_io(io)
{}

bool EncoderControlImpl::isAvailable() const
{
    return executeSync(m_executor, weak_from_this(), [this] { return m_io != nullptr; });
}

void EncoderControlImpl::addObserver(Observer* observer)
{
    if (!observer)
        return;
    executeAsync(m_executor, weak_from_this(), [this, observer] {
        // An observer is listed once however often it is added, so a single removal is enough.
        if (std::ranges::find(m_observers, observer) == m_observers.end())
            m_observers.push_back(observer);
    });
}

void EncoderControlImpl::removeObserver(Observer* observer)
{
    if (!observer)
        return;
    executeAsync(m_executor, weak_from_this(), [this, observer] { std::erase(m_observers, observer); });
}

bool EncoderControlImpl::enabled() const
{
    return executeSync(m_executor, weak_from_this(), [this] { return m_enabled; });
}

void EncoderControlImpl::setEnabled(bool enabled)
{
    if (!isAvailable())
        return;
    executeAsync(m_executor, weak_from_this(), [this, enabled] {
        // Observers hear about real changes only; setting the current value again is silent. The
        // flag is kept here and no request goes to the device.
        if (enabled == m_enabled)
            return;
        m_enabled = enabled;
        // The loop runs over a copy, so an observer that adds or removes one during its callback
        // cannot invalidate the iteration.
        const std::vector<Observer*> observers = m_observers;
        for (Observer* observer : observers)
            observer->enabledChanged(enabled);
    });
}

std::int16_t EncoderControlImpl::start() const
{
    // This is the value last passed to setStart, or the initial one; the device is not asked.
    return executeSync(m_executor, weak_from_this(), [this] { return m_start; });
}

std::int16_t EncoderControlImpl::step() const
{
    return executeSync(m_executor, weak_from_this(), [this] { return m_step; });
}

asio::awaitable<void> EncoderControlImpl::command(std::uint8_t command, std::uint16_t argument)
{
    try {
        // The I/O may have gone since the operation was handed over: the request then reports general
        // error 6, which a command drops.
        (void)co_await fy::encoderRegisterRequest(m_io, command, argument);
    } catch (const std::exception& error) {
        // The cast to int prints the command as a number; a std::uint8_t would be written as a
        // character.
        std::cerr << "Encoder request " << int(command) << " failed: " << error.what() << '\n';
    }
}

// Shared by setStart and setStep, with the member pointer choosing which cached value to compare
// and update.
void EncoderControlImpl::sendCached(std::int16_t EncoderControlImpl::*cache, std::uint8_t code, std::int16_t value)
{
    if (!isAvailable())
        return;
    spawnDetached(m_executor, weak_from_this(), [this, cache, code, value]() -> asio::awaitable<void> {
        // The comparison runs in the spawned operation, not in the caller, so it sees the values
        // of operations that ran before it. Calling setStart(5) twice sends one request.
        if (this->*cache == value)
            co_return;
        this->*cache = value;
        // The register takes the 16-bit pattern, so -1 travels as 65535; counter does the reverse
        // conversion.
        co_await command(code, static_cast<std::uint16_t>(value));
    });
}

void EncoderControlImpl::setStart(std::int16_t value)
{
    sendCached(&EncoderControlImpl::m_start, kStart, value);
}

void EncoderControlImpl::setStep(std::int16_t value)
{
    sendCached(&EncoderControlImpl::m_step, kStep, value);
}

void EncoderControlImpl::reset()
{
    if (!isAvailable())
        return;
    spawnDetached(m_executor, weak_from_this(), [this] { return command(kReset, 0); });
}

std::int16_t EncoderControlImpl::counter()
{
    if (!isAvailable())
        return 0;
    const std::expected<std::int16_t, std::error_code> result = executeCoroutine(
        m_executor, weak_from_this(), [this]() -> asio::awaitable<std::expected<std::int16_t, std::error_code>> {
            const auto read = co_await fy::encoderRegisterRequest(m_io, kCounter, 0);
            if (!read)
                co_return std::unexpected(read.error());
            // The raw register value is read as signed: 65535 becomes -1 and 32768 becomes -32768.
            co_return static_cast<std::int16_t>(*read);
        });
    // A failed read becomes 0, which therefore does not prove that the encoder stands at zero.
    return result ? *result : std::int16_t{0};
}

void EncoderControlImpl::setIo(IVnaIO* io)
{
    // The pointer is not owned. Passing null makes the control unavailable, and because the change
    // runs on the executor, work queued there earlier may still use the former I/O.
    executeAsync(m_executor, weak_from_this(), [this, io] { m_io = io; });
}

} // namespace sdk
