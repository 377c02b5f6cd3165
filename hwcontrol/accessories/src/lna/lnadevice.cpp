#include <sdk/lnadevice.h>

#include <sdk/errorcategories.h>

#include <asio/experimental/as_tuple.hpp>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <limits>

namespace sdk {

namespace {

constexpr std::uint16_t lnaBit(LnaEvent event)
{
    return static_cast<std::uint16_t>(event);
}

bool isLnaError(std::error_code error)
{
    return error.category() == get_lna_category();
}

} // namespace

std::error_code makeLnaErrorCode(LnaError error)
{
    return {static_cast<int>(error), get_lna_category()};
}

LnaDevice::LnaDevice(std::shared_ptr<internal::DeviceManagerPrivate> manager, const LnaCommonSpecs* specs,
                     const DeviceId& id)
    : UsbDeviceBase(std::move(manager), id), m_specs(specs), m_settleTimer(executor())
{
    m_calls = std::make_unique<DeviceCallQueue>(
        executor(), DeviceCallQueue::Hooks{
                        .accepting =
                            [this] {
                                const State s = m_publicState.load();
                                return s == State::Connected || s == State::Busy;
                            },
                        .refused = [this] { post(LnaEvent::Failure); },
                        .queued =
                            [this] {
                                if (m_publicState.load() == State::Connected)
                                    post(LnaEvent::TaskQueued);
                            },
                        .report = [](std::error_code error) { writeError(error); },
                        .notConnected = makeLnaErrorCode(LnaError::NotConnected),
                        .cancelled = makeLnaErrorCode(LnaError::Cancelled),
                        .unknown = makeGeneralErrorCode(6),
                    });
    registerHandler(State::Detached, [this] { return detachedState(); });
    registerHandler(State::Attached, [this] { return attachedState(); });
    registerHandler(State::Connecting, [this] { return connectingState(); });
    registerHandler(State::Connected, [this] { return connectedState(); });
    registerHandler(State::Busy, [this] { return busyState(); });
    invoke([this] { moveTo(State::Detached); });
    subscribe();
}

LnaDevice::~LnaDevice()
{
    unsubscribe();
    stop();
}

std::optional<double> LnaDevice::filterForFrequency(const std::vector<double>& filters, double frequency)
{
    if (filters.empty())
        return std::nullopt;
    const auto above = std::upper_bound(filters.begin(), filters.end(), frequency);
    if (above == filters.end())
        return filters.back();
    return *above;
}

// ---- state machine (device thread) ----

void LnaDevice::processEvents()
{
    const std::uint16_t events = takePendingEvents();
    const State current = CoroStateMachine::state();
    if (events & lnaBit(LnaEvent::DeviceDetached)) {
        moveTo(State::Detached);
        return;
    }
    // A failed request in Detached has no unit to fall back to: it stays Detached.
    if ((events & (lnaBit(LnaEvent::DisconnectRequested) | lnaBit(LnaEvent::Failure))) &&
        current != State::Detached) {
        moveTo(State::Attached);
        return;
    }
    switch (current) {
    case State::Detached:
        moveTo(events & lnaBit(LnaEvent::DeviceAttached) ? State::Attached : State::Detached);
        return;
    case State::Attached:
        moveTo(events == lnaBit(LnaEvent::ConnectRequested) ? State::Connecting : State::Attached);
        return;
    case State::Connecting:
    case State::Busy:
        moveTo(events == 0 ? State::Connected : current);
        return;
    case State::Connected:
        moveTo(events & lnaBit(LnaEvent::TaskQueued) ? State::Busy : State::Connected);
        return;
    }
    moveTo(State::Attached);
}

asio::awaitable<void> LnaDevice::shutdown()
{
    co_await m_calls->flush();
    answerConnect(makeLnaErrorCode(LnaError::Cancelled));
    co_await UsbDeviceBase::shutdown();
}

void LnaDevice::onStateChanged(State state)
{
    m_publicState = state;
    for (Observer* observer : std::vector<Observer*>(m_observers))
        observer->stateChanged(state);
}

void LnaDevice::onDeviceAttached()
{
    if (deviceReference())
        m_io = std::make_shared<LnaUsbIO>(deviceReference()->usbDevice());
    post(LnaEvent::DeviceAttached);
}

void LnaDevice::onDeviceDetached()
{
    post(LnaEvent::DeviceDetached);
}

void LnaDevice::writeError(std::error_code error)
{
    std::cerr << error.message() << std::endl;
}

void LnaDevice::answerConnect(std::error_code error)
{
    if (!m_connectCallback)
        return;
    auto callback = std::move(m_connectCallback);
    m_connectCallback = nullptr;
    callback(error);
}

asio::awaitable<void> LnaDevice::detachedState()
{
    dropDeviceReference();
    m_io.reset();
    answerConnect(makeUsbErrorCode(9));
    co_await m_calls->flush();
    co_await waitUntilCancelled();
}

asio::awaitable<void> LnaDevice::attachedState()
{
    co_await m_calls->flush();
    co_await waitUntilCancelled();
}

asio::awaitable<void> LnaDevice::connectingState()
{
    std::shared_ptr<ILnaUsbIO> io = m_io;
    std::error_code error;
    try {
        if (!io) {
            error = makeGeneralErrorCode(4);
        } else if (auto info = co_await io->readInfo(); !info) {
            error = info.error();
        } else {
            m_info = std::move(*info);
            error = co_await presetProcedure();
            if (!error)
                error = co_await settle();
        }
    } catch (const std::system_error& e) {
        // Cancelled by an event (removal, stop): the next state answers the pending connection.
        if (e.code() == asio::error::operation_aborted)
            co_return;
        error = e.code();
    }
    if (error) {
        writeError(error);
        answerConnect(error);
        addPendingEvents(lnaBit(LnaEvent::Failure));
    }
}

asio::awaitable<void> LnaDevice::connectedState()
{
    answerConnect(std::error_code{});
    // A call appended after the Busy state had run its last task, before it was left, runs at once.
    if (!m_calls->empty()) {
        addPendingEvents(lnaBit(LnaEvent::TaskQueued));
        co_return;
    }
    co_await waitUntilCancelled();
}

asio::awaitable<void> LnaDevice::busyState()
{
    while (!m_calls->empty()) {
        const std::error_code error = co_await m_calls->run();
        if (error && !isLnaError(error)) {
            writeError(error);
            addPendingEvents(lnaBit(LnaEvent::Failure));
            co_return;
        }
    }
}

// ---- procedures (device thread) ----

asio::awaitable<std::error_code> LnaDevice::settle()
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    const auto settleTime = std::chrono::milliseconds(m_specs->settleTime);
    const Clock::time_point deadline = settleTime > Clock::time_point::max() - now
                                           ? Clock::time_point::max()
                                           : now + std::chrono::duration_cast<Clock::duration>(settleTime);
    m_settleTimer.cancel();
    m_settleTimer.expires_at(deadline);
    const auto [error] = co_await m_settleTimer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    co_return error;
}

asio::awaitable<std::error_code> LnaDevice::setExternalPowerProcedure(bool on)
{
    std::shared_ptr<ILnaUsbIO> io = m_io;
    if (!io)
        co_return makeGeneralErrorCode(4);
    co_return co_await io->setExternalPower(on);
}

asio::awaitable<std::error_code> LnaDevice::switchGainProcedure(int gain)
{
    const auto found = std::find(m_info.gainValues.begin(), m_info.gainValues.end(), gain);
    const auto index = static_cast<std::size_t>(found - m_info.gainValues.begin());
    if (found == m_info.gainValues.end() || index >= m_info.gainCodes.size())
        co_return makeLnaErrorCode(LnaError::GainNotFound);
    std::shared_ptr<ILnaUsbIO> io = m_io;
    if (!io)
        co_return makeGeneralErrorCode(4);
    co_return co_await io->setGainCode(m_info.gainCodes[index]);
}

asio::awaitable<std::error_code> LnaDevice::switchFilterProcedure(double frequency)
{
    const auto found = std::find(m_info.filterFrequencies.begin(), m_info.filterFrequencies.end(), frequency);
    const auto index = static_cast<std::size_t>(found - m_info.filterFrequencies.begin());
    if (found == m_info.filterFrequencies.end() || index >= m_info.filterCodes.size())
        co_return makeLnaErrorCode(LnaError::FilterNotFound);
    std::shared_ptr<ILnaUsbIO> io = m_io;
    if (!io)
        co_return makeGeneralErrorCode(4);
    const std::error_code error = co_await io->setFilterCode(m_info.filterCodes[index]);
    if (!error)
        m_currentFilterFrequency = frequency;
    co_return error;
}

asio::awaitable<std::error_code> LnaDevice::presetProcedure()
{
    if (const std::error_code error = co_await setExternalPowerProcedure(false))
        co_return error;
    if (!m_info.gainValues.empty())
        co_return co_await switchGainProcedure(
            *std::min_element(m_info.gainValues.begin(), m_info.gainValues.end()));
    if (!m_info.filterFrequencies.empty())
        co_return co_await switchFilterProcedure(
            *std::min_element(m_info.filterFrequencies.begin(), m_info.filterFrequencies.end()));
    co_return std::error_code{};
}

asio::awaitable<std::error_code> LnaDevice::settled(asio::awaitable<std::error_code> procedure)
{
    if (const std::error_code error = co_await std::move(procedure))
        co_return error;
    co_return co_await settle();
}

// ---- synchronous operations ----

void LnaDevice::connect(std::function<void(std::error_code)> callback)
{
    invoke([this, &callback] {
        if (CoroStateMachine::state() == State::Attached) {
            post(LnaEvent::ConnectRequested);
            m_connectCallback = std::move(callback);
            return;
        }
        callback(makeGeneralErrorCode(6));
        writeError(makeGeneralErrorCode(6));
    });
}

void LnaDevice::disconnect()
{
    invoke([this] {
        const State s = CoroStateMachine::state();
        if (s != State::Connected && s != State::Busy) {
            writeError(makeGeneralErrorCode(6));
            return;
        }
        preset([this](std::error_code error) {
            if (error && !isLnaError(error))
                writeError(makeGeneralErrorCode(6));
            post(LnaEvent::DisconnectRequested);
        });
    });
}

void LnaDevice::addObserver(Observer* observer)
{
    invoke([this, observer] { m_observers.push_back(observer); });
}

void LnaDevice::removeObserver(Observer* observer)
{
    invoke([this, observer] {
        const auto found = std::find(m_observers.begin(), m_observers.end(), observer);
        if (found != m_observers.end())
            m_observers.erase(found);
    });
}

ILna::State LnaDevice::state()
{
    return invoke([this] { return CoroStateMachine::state(); });
}

DeviceId LnaDevice::deviceId()
{
    return UsbDeviceBase::deviceId();
}

std::optional<LnaProperties> LnaDevice::properties()
{
    return invoke([this]() -> std::optional<LnaProperties> {
        const State s = CoroStateMachine::state();
        if (s != State::Connected && s != State::Busy)
            return std::nullopt;
        return LnaProperties{m_specs->minFrequency, m_specs->maxFrequency, m_info.gainValues,
                             m_info.filterFrequencies};
    });
}

} // namespace sdk
