#include <sdk/acmdevice.h>

#include <sdk/errorcategories.h>
#include <sdk/timescale.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>

#include <algorithm>
#include <iostream>

namespace sdk {

namespace {

constexpr std::uint16_t bit(AcmEvent event)
{
    return static_cast<std::uint16_t>(event);
}

} // namespace

AcmDevice::AcmDevice(std::shared_ptr<internal::DeviceManagerPrivate> manager, const AcmCommonSpecs* specs,
                     const DeviceId& id)
    : UsbDeviceBase(std::move(manager), id), m_specs(specs),
      m_memoryAllocation(acm::usb::createMemoryAllocation(*specs))
{
    m_calls = std::make_unique<DeviceCallQueue>(
        executor(), DeviceCallQueue::Hooks{
                        .accepting =
                            [this] {
                                const State s = m_publicState.load();
                                return s == State::Connected || s == State::Busy;
                            },
                        .refused = [this] { post(AcmEvent::Failure); },
                        .queued =
                            [this] {
                                if (m_publicState.load() == State::Connected)
                                    post(AcmEvent::TaskQueued);
                            },
                        .report = [this](std::error_code error) { reportError(error); },
                        .notConnected = makeAcmErrorCode(5),
                        .cancelled = makeAcmErrorCode(6),
                        .unknown = makeGeneralErrorCode(6),
                    });
    registerHandler(State::Detached, [this] { return detachedState(); });
    registerHandler(State::Attached, [this] { return attachedState(); });
    registerHandler(State::Connecting, [this] { return connectingState(); });
    registerHandler(State::Connected, [this] { return connectedState(); });
    registerHandler(State::Busy, [this] { return busyState(); });
    invoke([this] { moveTo(State::Detached); });
    subscribe();
    asio::co_spawn(executor(), pollTemperature(), asio::detached);
}

AcmDevice::~AcmDevice()
{
    unsubscribe();
    stop();
}

// ---- state machine (device thread) ----

void AcmDevice::processEvents()
{
    const std::uint16_t events = takePendingEvents();
    const State current = CoroStateMachine::state();
    if (events & bit(AcmEvent::DeviceDetached)) {
        moveTo(State::Detached);
        return;
    }
    // A failed request in Detached has no module to fall back to: it stays Detached.
    if ((events & (bit(AcmEvent::DisconnectRequested) | bit(AcmEvent::Failure))) &&
        current != State::Detached) {
        moveTo(State::Attached);
        return;
    }
    switch (current) {
    case State::Detached:
        moveTo(events & bit(AcmEvent::DeviceAttached) ? State::Attached : State::Detached);
        return;
    case State::Attached:
        moveTo(events & bit(AcmEvent::ConnectRequested) ? State::Connecting : State::Attached);
        return;
    case State::Connecting:
    case State::Busy:
        moveTo(events == 0 ? State::Connected : current);
        return;
    case State::Connected:
        moveTo(events & bit(AcmEvent::TaskQueued) ? State::Busy : State::Connected);
        return;
    }
    moveTo(State::Attached);
}

asio::awaitable<void> AcmDevice::shutdown()
{
    co_await m_calls->flush();
    answerConnect(makeAcmErrorCode(6));
    co_await UsbDeviceBase::shutdown();
}

void AcmDevice::onStateChanged(State state)
{
    m_publicState = state;
    for (Observer* observer : std::vector<Observer*>(m_observers))
        observer->stateChanged(state);
}

void AcmDevice::onDeviceAttached()
{
    if (deviceReference())
        m_usbIO = std::make_shared<AcmUsbIO>(deviceReference()->usbDevice());
    post(AcmEvent::DeviceAttached);
}

void AcmDevice::onDeviceDetached()
{
    post(AcmEvent::DeviceDetached);
}

void AcmDevice::reportError(std::error_code error)
{
    std::cerr << "Error: " << error.message() << std::endl;
    for (Observer* observer : std::vector<Observer*>(m_observers))
        observer->errorOccurred(error);
}

void AcmDevice::answerConnect(std::error_code error)
{
    if (!m_connectCallback)
        return;
    Completion callback = std::move(m_connectCallback);
    m_connectCallback = nullptr;
    callback(error);
}

asio::awaitable<void> AcmDevice::detachedState()
{
    dropDeviceReference();
    m_usbIO.reset();
    answerConnect(makeUsbErrorCode(9));
    co_await m_calls->flush();
    co_await waitUntilCancelled();
}

asio::awaitable<void> AcmDevice::attachedState()
{
    co_await m_calls->flush();
    co_await waitUntilCancelled();
}

asio::awaitable<void> AcmDevice::connectingState()
{
    std::shared_ptr<IAcmUsbIO> io = m_usbIO;
    if (!io) {
        reportError(makeGeneralErrorCode(4));
        answerConnect(makeGeneralErrorCode(4));
        addPendingEvents(bit(AcmEvent::Failure));
        co_return;
    }
    Expected<AcmIdentity> identity = std::unexpected(makeGeneralErrorCode(6));
    try {
        identity = co_await io->readIdentity();
    } catch (const std::system_error& e) {
        // Cancelled by an event (removal, stop): the next state answers the pending connection.
        if (e.code() == asio::error::operation_aborted)
            co_return;
        identity = std::unexpected(e.code());
    }
    if (!identity) {
        reportError(identity.error());
        answerConnect(identity.error());
        addPendingEvents(bit(AcmEvent::Failure));
        co_return;
    }
    m_memoryRecord = nullptr;
    if (const AcmSpecEntry* entry = findAcmByTypeCode(identity->modelId); entry && entry->code)
        m_memoryRecord = findAcmMemoryRecord(*entry->code);
}

asio::awaitable<void> AcmDevice::connectedState()
{
    answerConnect(std::error_code{});
    // Calls left behind by a call that failed outside "acm", or appended after the Busy state had run its
    // last task but before it was left, run at once.
    if (!m_calls->empty()) {
        addPendingEvents(bit(AcmEvent::TaskQueued));
        co_return;
    }
    co_await waitUntilCancelled();
}

asio::awaitable<void> AcmDevice::busyState()
{
    while (!m_calls->empty()) {
        const std::error_code error = co_await m_calls->run();
        if (error && error.category() != get_acm_category()) {
            reportError(error);
            // The module has gone: the calls still queued would only fail on the bus one by one before the
            // removal arrives; they are answered as cancelled, in order, now.
            if (error == makeUsbErrorCode(2) || error == makeUsbErrorCode(9))
                co_await m_calls->flush();
            co_return;
        }
    }
}

asio::awaitable<void> AcmDevice::pollTemperature()
{
    for (;;) {
        asio::steady_timer timer(co_await asio::this_coro::executor, scaledWait(1000));
        co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        if (isStopped())
            co_return;
        const State s = m_publicState.load();
        std::shared_ptr<IAcmUsbIO> io = m_usbIO;
        if ((s != State::Connected && s != State::Busy) || !io)
            continue;
        try {
            const Expected<double> temperature = co_await io->readTemperature();
            if (temperature) {
                for (Observer* observer : std::vector<Observer*>(m_observers))
                    observer->temperatureChanged(*temperature);
            }
        } catch (const std::exception&) {
            // A failed read is dropped; the poller goes on.
        }
    }
}

// ---- synchronous operations ----

void AcmDevice::connect(const Completion& completion)
{
    invoke([this, completion] {
        if (CoroStateMachine::state() == State::Attached) {
            post(AcmEvent::ConnectRequested);
            m_connectCallback = completion;
            return;
        }
        completion(makeGeneralErrorCode(6));
        reportError(makeGeneralErrorCode(6));
    });
}

void AcmDevice::disconnect()
{
    invoke([this] {
        const State s = CoroStateMachine::state();
        if (s == State::Connected || s == State::Busy)
            post(AcmEvent::DisconnectRequested);
        else
            reportError(makeGeneralErrorCode(6));
    });
}

std::uint8_t AcmDevice::portCount()
{
    return invoke([this] { return m_specs->portCount; });
}

AcmProperties AcmDevice::properties()
{
    return invoke([this] {
        return AcmProperties{m_specs->userCharacterizationCount, m_specs->settableStates,
                             m_specs->maxPointsCount, m_specs->maxSegmentsCount};
    });
}

IAcm::State AcmDevice::state()
{
    return invoke([this] { return CoroStateMachine::state(); });
}

std::vector<std::map<std::uint8_t, AcmPortState>> AcmDevice::complexStates()
{
    return invoke([this]() -> std::vector<std::map<std::uint8_t, AcmPortState>> {
        if (!m_memoryRecord)
            return {};
        if (!m_complexStatesCache)
            m_complexStatesCache =
                acm::supportedCombinations(m_memoryRecord->supportedCodes, m_specs->portCount);
        return *m_complexStatesCache;
    });
}

std::optional<std::map<std::uint8_t, AcmPortState>> AcmDevice::complexStateFor(AcmPortState state,
                                                                               std::uint8_t port)
{
    return invoke([this, state, port]() -> std::optional<std::map<std::uint8_t, AcmPortState>> {
        if (!m_memoryRecord)
            return std::nullopt;
        return acm::combinationForState(m_memoryRecord->supportedCodes, m_specs->portCount, state, port);
    });
}

void AcmDevice::addObserver(Observer* observer)
{
    invoke([this, observer] {
        m_observers.push_back(observer);
        observer->stateChanged(CoroStateMachine::state());
        observer->propertiesChanged(AcmProperties{m_specs->userCharacterizationCount, m_specs->settableStates,
                                                  m_specs->maxPointsCount, m_specs->maxSegmentsCount});
    });
}

void AcmDevice::removeObserver(Observer* observer)
{
    invoke([this, observer] {
        const auto found = std::find(m_observers.begin(), m_observers.end(), observer);
        if (found != m_observers.end())
            m_observers.erase(found);
    });
}

DeviceId AcmDevice::deviceId()
{
    return UsbDeviceBase::deviceId();
}

} // namespace sdk
