#include <sdk/boundedtask.h>
#include <sdk/connectors.h>
#include <sdk/devicespec.h>
#include <sdk/devicespecregistry.h>
#include <sdk/errorcategories.h>
#include <sdk/ivnadevice.h>
#include <sdk/ivnaio.h>
#include <sdk/loleakagecontrol.h>
#include <sdk/sleepfor.h>
#include <sdk/standardvnameasure.h>
#include <sdk/streamer.h>
#include <sdk/streamrequestbuilder.h>
#include <sdk/strandedobjects.h>
#include <sdk/timescale.h>
#include <sdk/usb/usbdevice.h>
#include <sdk/vnadevicefactory.h>
#include <sdk/vnausb.h>
#include <sdk/vnausbdevice.h>
#include <sdk/vnausbio.h>

#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace sdk {

namespace {

// The analyzer flag that the device's controls read and write: the analyzer's RF output, so that a mode that
// needs the source silent (the Vi4817's LO-leakage measurement) switches it off and back.
class RfOutFlagHandle final : public AnalyzerFlagHandle
{
public:
    explicit RfOutFlagHandle(IVna* vna) : m_vna(vna) {}
    bool analyzerFlag() const override { return m_vna->rfOut(); }
    void setAnalyzerFlag(bool on) override { m_vna->setRfOut(on); }

private:
    IVna* m_vna;
};

} // namespace

namespace {

using State = IVna::State;

std::error_code unknownError()
{
    return makeGeneralErrorCode(6);
}

// The host link's keep-alive period (the I/O's); the answer watch of an analyzer without a host link waits as
// long for an answer.
constexpr std::int64_t kAnswerPeriodMs = 4000;

// A sweep's reply stream that brings nothing for twice the expected time of the sweep's slowest point and this
// margin (from its last reply, or from the start of its streaming) has stopped: that is the sweep's time-out. The
// margin, six times the time-out of a control request and as long as a paced point's wait for its release, is
// many times what an instrument adds between two replies to its points' expected times (a synthesizer's lock, a
// range switch, the USB bus's turns).
constexpr std::int64_t kReplyMarginMs = 30000;

bool cancelledHandler(const asio::cancellation_state& state)
{
    return state.cancelled() != asio::cancellation_type::none;
}

// Waits on the timer until the time; false once the handler is cancelled.
asio::awaitable<bool> waitUntil(asio::steady_timer& timer, std::chrono::steady_clock::time_point time)
{
    timer.expires_at(time);
    co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    co_return !cancelledHandler(co_await asio::this_coro::cancellation_state);
}

// How long the shutdown waits for the end of the connection (the host link's close and the control reset,
// each a transfer bounded by its own time-out of at most 5 s), and then, once it cancelled what still
// runs, for the cancelled transfers' completions. Both at least a few seconds on a fast time scale, so
// that a loaded machine never cuts a transfer that is about to end.
std::chrono::milliseconds shutdownLimit()
{
    return std::max(scaledWait(8000), std::chrono::milliseconds(3000));
}
std::chrono::milliseconds shutdownGrace()
{
    return std::max(scaledWait(2000), std::chrono::milliseconds(1000));
}

// What a shutdown leaves behind when a transfer never ended.
struct StrandedParts
{
    std::shared_ptr<IVnaIO> io;
    std::unique_ptr<IVnaDevice> device;
    std::shared_ptr<ITemperatureReader> temperatureReader;
    std::shared_ptr<ITemperatureRequester> temperatureRequester;
    std::vector<std::unique_ptr<IVnaMeasurePrivate>> measures;
    std::vector<std::shared_ptr<void>> tasks;
};

} // namespace

bool isDeviceGoneError(const std::error_code& error)
{
    return error == makeUsbErrorCode(2) || error == makeUsbErrorCode(9);
}

std::unique_ptr<IVna> createVnaObject(std::shared_ptr<internal::DeviceManagerPrivate> manager,
                                      const DeviceSpec* spec, const DeviceId& id)
{
    return std::make_unique<VnaUsb>(std::move(manager), spec, id);
}

VnaUsb::VnaUsb(std::shared_ptr<internal::DeviceManagerPrivate> manager, const DeviceSpec* spec,
               const DeviceId& id)
    : UsbDeviceBase(std::move(manager), id)
{
    invoke([this, spec] {
        m_connectorsStop = std::make_unique<StopMeasureHandle>(StopMeasureHandle{this});
        m_modulesStop = std::make_unique<StopMeasureHandle>(StopMeasureHandle{this});
        m_flagHandle = std::make_unique<RfOutFlagHandle>(this);
        m_properties = vnaProperties(*spec);
        setDeviceSpec(spec);
        registerHandler(State::Detached, [this] { return handleDetached(); });
        registerHandler(State::Attaching, [this] { return handleAttaching(); });
        registerHandler(State::Disconnected, [this] { return handleDisconnected(); });
        registerHandler(State::Connecting, [this] { return handleConnecting(); });
        registerHandler(State::Connected, [this] { return handleConnected(); });
        registerHandler(State::Measuring, [this] { return handleMeasuring(); });
        registerHandler(State::Disconnecting, [this] { return handleDisconnecting(); });
        setState(State::Detached);
        m_temperaturePolling = std::make_unique<BoundedTask>(executor(), pollTemperature());
    });
    subscribe();
}

VnaUsb::~VnaUsb()
{
    try {
        invoke([this] {
            if (auto control = m_factoryCorrectionControl.lock())
                control->removeObserver(this);
            if (m_runningMeasure) {
                // Its sweep still runs on this thread: it goes once the sweep has ended (or at shutdown).
                m_runningMeasure->stop();
                const auto found = std::ranges::find_if(
                    m_measures, [this](const auto& m) { return m.get() == m_runningMeasure; });
                if (found != m_measures.end())
                    m_retiredMeasure = std::move(*found);
            } else {
                m_retiredMeasure.reset();
            }
            m_measures.clear();
            if (m_io)
                m_io->setEventHandler({});
        });
    } catch (const std::exception& e) {
        std::cerr << "Analyzer teardown: " << e.what() << std::endl;
    }
    // The machine ends while it still holds the instrument: its end closes the host link and resets the
    // instrument's control (the source's RF output off), each transfer awaited within the end's bound. Let go
    // first, the machine would leave for its device-less state and drop the I/O before it (and another object
    // may take the instrument).
    try {
        finish();
    } catch (const std::exception& e) {
        std::cerr << "Analyzer stop failed: " << e.what() << std::endl;
    }
    unsubscribe();
    try {
        stop();
    } catch (const std::exception& e) {
        std::cerr << "Analyzer stop failed: " << e.what() << std::endl;
    }
    // The machine's thread has ended: what a transfer that never ended may still reach is this thread's.
    if (contextKept())
        strandParts();
}

void VnaUsb::forEachObserver(const std::function<void(IVna::IObserver*)>& call)
{
    // A copy: an observer may add or remove observers from inside its notification.
    const auto observers = m_observers;
    for (auto* observer : observers)
        call(observer);
}

void VnaUsb::reportError(const std::error_code& error)
{
    forEachObserver([&error](IVna::IObserver* o) { o->errorOccurred(error); });
}

void VnaUsb::reportLost(const std::error_code& error)
{
    add(isDeviceGoneError(error) ? VnaEvent::DeviceDetached : VnaEvent::Failure);
}

void VnaUsb::setControlState(ControlState state)
{
    if (m_controlState == state)
        return;
    m_controlState = state;
    forEachObserver([state](IVna::IObserver* o) { o->controlStateChanged(state); });
}

void VnaUsb::setDeviceSpec(const DeviceSpec* spec)
{
    if (spec == m_spec)
        return;
    if (m_spec && spec && *m_spec == *spec) {
        m_spec = spec;
        std::cerr << "Device id changed within the same hardware; keeping the device" << std::endl;
        return;
    }
    m_spec = spec;
    rebuildDevice();
}

void VnaUsb::rebuildDevice()
{
    setControlState(ControlState::AboutToBeUnavailable);
    setControlState(ControlState::Unavailable);
    m_device = vnaDeviceFactory().createDevice(m_spec, executor());
    for (auto& measure : m_measures)
        measure->setDevice(m_device.get());
    if (m_retiredMeasure)
        m_retiredMeasure->setDevice(m_device.get());
    auto sources = m_device->createTemperatureSources(this);
    m_temperatureReader = std::move(sources.reader);
    m_temperatureRequester = std::move(sources.requester);
    m_device->setConnectorsContext(m_connectorsStop.get());
    m_device->setModulesContext(m_modulesStop.get());
    if (auto* usb = dynamic_cast<VnaUsbDevice*>(m_device.get()))
        usb->setFlagHandle(m_flagHandle.get());
    setControlState(ControlState::Available);
    if (auto control = std::dynamic_pointer_cast<IFactoryCorrectionControl>(
            m_device->requestControl(kFactoryCorrectionControlKey, m_io.get()))) {
        control->addObserver(this);
        m_factoryCorrectionControl = control;
    }
    const VnaProperties properties = vnaProperties(*m_spec);
    const auto same = [](const VnaProperties& a, const VnaProperties& b) {
        return a.portCount == b.portCount && a.minFrequency == b.minFrequency &&
               a.maxFrequency == b.maxFrequency && a.maxPoints == b.maxPoints && a.minPower == b.minPower &&
               a.maxPower == b.maxPower && a.defaultIfbw == b.defaultIfbw &&
               a.defaultPower == b.defaultPower && a.impedance == b.impedance &&
               std::ranges::equal(a.ifbwValues, b.ifbwValues) &&
               std::ranges::equal(a.powerLevels, b.powerLevels);
    };
    const bool changed = !m_properties || !same(*m_properties, properties);
    if (changed) {
        m_properties = properties;
        forEachObserver([](IVna::IObserver* o) { o->propertiesChanged(); });
    }
}

void VnaUsb::attachIo()
{
    if (m_device)
        m_device->setIo(m_io.get());
}

std::span<IConnector* const> VnaUsb::connectors()
{
    return invoke([this]() -> std::span<IConnector* const> {
        if (!m_device || !m_device->connectors())
            return {};
        return m_device->connectors()->connectors();
    });
}

VnaProperties VnaUsb::properties()
{
    return invoke([this] { return *m_properties; });
}

void VnaUsb::connect()
{
    invoke([this] {
        if (CoroStateMachine::state() == State::Disconnected)
            post(VnaEvent::Connect);
        else
            reportError(unknownError());
    });
}

void VnaUsb::disconnect()
{
    invoke([this] {
        const State s = CoroStateMachine::state();
        if (s == State::Connecting || s == State::Connected || s == State::Measuring)
            post(VnaEvent::Disconnect);
        else
            reportError(unknownError());
    });
}

void VnaUsb::addObserver(IVna::IObserver* observer)
{
    invoke([this, observer] { m_observers.push_back(observer); });
}

void VnaUsb::removeObserver(IVna::IObserver* observer)
{
    invoke([this, observer] {
        const auto found = std::ranges::find(m_observers, observer);
        if (found != m_observers.end())
            m_observers.erase(found);
    });
}

void VnaUsb::startMeasure(AbstractVnaMeasure* measure, std::function<void(std::error_code)> callback)
{
    invoke([this, measure, &callback] {
        const auto found = std::ranges::find_if(
            m_measures, [measure](const auto& m) { return m->abstractMeasure() == measure; });
        if (found == m_measures.end() || CoroStateMachine::state() != State::Connected || m_runningMeasure) {
            if (callback)
                callback(unknownError());
            reportError(unknownError());
            return;
        }
        m_measureCallback = std::move(callback);
        m_runningMeasure = found->get();
        m_sweepBegun = false;
        m_stopBeforeSweep = false;
        post(VnaEvent::Measure);
    });
}

void VnaUsb::stopMeasure()
{
    invoke([this] { stopRunningMeasure(); });
}

void VnaUsb::stopRunningMeasure()
{
    if (CoroStateMachine::state() == State::Measuring)
        scheduleEventProcessing();
    if (m_runningMeasure) {
        // The measurement's sweep clears its stop request when it begins: a stop that comes before
        // then is kept here, and that sweep never begins.
        if (!m_sweepBegun)
            m_stopBeforeSweep = true;
        m_runningMeasure->stop();
    }
}

void VnaUsb::loseConnection()
{
    // Only a connection that is being made or stands can be lost; the event of a link already closed is
    // left alone (a Failure kept pending would end the next connection).
    const State s = CoroStateMachine::state();
    if (s != State::Connecting && s != State::Connected && s != State::Measuring)
        return;
    reportError({2, get_vna_category()});
    m_connectionLost = true;
    add(VnaEvent::Failure);
    // The handler in hand is cut: an idle connection waits for nothing that would end it, a sweep would wait
    // for replies that are not coming, a binding for answers likewise. A step that must not be cut ends first.
    if (s == State::Measuring)
        stopRunningMeasure();
    else
        scheduleEventProcessing();
}

void VnaUsb::setRfOut(bool on)
{
    invoke([this, on] {
        if (on == m_rfOut) {
            if (!m_rfOutPending)
                forEachObserver([on](IVna::IObserver* o) { o->rfOutApplied(on, {}); });
            return;
        }
        m_rfOut = on;
        m_rfOutPending = true;
        forEachObserver([on](IVna::IObserver* o) { o->rfOutChanged(on); });
        const State s = CoroStateMachine::state();
        if (s == State::Measuring || s == State::Connected) {
            scheduleEventProcessing();
            if (s == State::Measuring && m_runningMeasure)
                m_runningMeasure->stop();
        }
    });
}

bool VnaUsb::rfOut()
{
    return invoke([this] { return m_rfOut; });
}

float VnaUsb::temperature()
{
    return invoke([this] { return m_temperature; });
}

IVna::State VnaUsb::state()
{
    return invoke([this] { return CoroStateMachine::state(); });
}

IVna::ControlState VnaUsb::controlState()
{
    return invoke([this] { return m_controlState; });
}

std::uint16_t VnaUsb::supportedFactoryCorrections()
{
    if (auto control = m_factoryCorrectionControl.lock())
        return std::uint16_t(control->supportedCorrections());
    return 0;
}

std::uint16_t VnaUsb::validFactoryCorrections()
{
    if (auto control = m_factoryCorrectionControl.lock())
        return std::uint16_t(control->availableCorrections());
    return 0;
}

std::shared_ptr<IVnaControl> VnaUsb::controlOnThread(Key key)
{
    if (!m_device)
        return nullptr;
    return m_device->requestControl(key, m_io.get());
}

std::shared_ptr<IVnaControl> VnaUsb::control(Key key)
{
    return invoke([this, key] { return controlOnThread(key); });
}

AbstractVnaMeasure* VnaUsb::create(const char* kind)
{
    if (!kind || std::strcmp(kind, StandardVnaMeasure::kType) != 0)
        return nullptr;
    return invoke([this]() -> AbstractVnaMeasure* {
        auto measure =
            createStandardVnaMeasure(static_cast<int>(m_spec->portCount), m_device.get(), this, executor());
        if (!measure)
            return nullptr;
        const State s = CoroStateMachine::state();
        if (s == State::Connected || s == State::Measuring)
            measure->deviceReady();
        m_measures.push_back(std::move(measure));
        return m_measures.back()->abstractMeasure();
    });
}

void VnaUsb::destroy(AbstractVnaMeasure* measure)
{
    invoke([this, measure] {
        if (m_runningMeasure && m_runningMeasure->abstractMeasure() == measure &&
            CoroStateMachine::state() == State::Measuring) {
            scheduleEventProcessing();
            m_runningMeasure->stop();
        }
        const auto found = std::ranges::find_if(
            m_measures, [measure](const auto& m) { return m->abstractMeasure() == measure; });
        if (found == m_measures.end())
            return;
        // Kept alive until the running sweep has ended and called back.
        m_retiredMeasure = std::move(*found);
        m_measures.erase(found);
    });
}

void VnaUsb::onTemperatures(const TemperatureReadings& readings)
{
    if (onMachineThread()) {
        applyTemperatures(readings);
        return;
    }
    asio::post(executor(), [this, readings] { applyTemperatures(readings); });
}

void VnaUsb::applyTemperatures(const TemperatureReadings& readings)
{
    auto control = std::dynamic_pointer_cast<TemperatureControl>(controlOnThread(kTemperatureControlKey));
    if (!control)
        return;
    control->update(readings);
    m_temperature = control->temperature();
    const float value = m_temperature;
    forEachObserver([value](IVna::IObserver* o) { o->temperatureChanged(value); });
}

void VnaUsb::correctionsAvailabilityChanged()
{
    forEachObserver([](IVna::IObserver* o) { o->supportedFactoryCorrectionsChanged(); });
}

void VnaUsb::correctionsReset()
{
    forEachObserver([](IVna::IObserver* o) { o->validFactoryCorrectionsChanged(); });
}

void VnaUsb::onStateChanged(State state)
{
    forEachObserver([state](IVna::IObserver* o) { o->stateChanged(state); });
}

void VnaUsb::onDeviceAttached()
{
    post(VnaEvent::DeviceAttached);
}

void VnaUsb::onDeviceDetached()
{
    post(VnaEvent::DeviceDetached);
}

void VnaUsb::processEvents()
{
    const std::uint16_t events = takePendingEvents();
    auto has = [events](VnaEvent e) { return (events & std::uint16_t(e)) != 0; };
    const State current = CoroStateMachine::state();
    State next = current;
    if (has(VnaEvent::DeviceDetached))
        next = State::Detached;
    else if (has(VnaEvent::Disconnect))
        next = State::Disconnecting;
    else if (has(VnaEvent::Failure))
        next = current == State::Disconnecting ? State::Disconnected : State::Disconnecting;
    else {
        switch (current) {
        case State::Detached:
            next = has(VnaEvent::DeviceAttached) ? State::Attaching : State::Detached;
            break;
        case State::Attaching:
            next = has(VnaEvent::AttachCompleted) ? State::Disconnected
                   : has(VnaEvent::DeviceRemoved) ? State::Detached
                                                  : State::Attaching;
            break;
        case State::Disconnected:
            next = has(VnaEvent::Connect) ? State::Connecting : State::Disconnected;
            break;
        case State::Connecting:
            next = has(VnaEvent::ConnectFailed) ? State::Disconnected
                   : events != 0                ? State::Connecting
                                                : State::Connected;
            break;
        case State::Connected:
            next = has(VnaEvent::Measure) ? State::Measuring : State::Connected;
            break;
        case State::Measuring:
            next = events != 0 ? State::Measuring : State::Connected;
            break;
        case State::Disconnecting:
            next = events != 0 ? State::Disconnecting : State::Disconnected;
            break;
        }
    }
    // A measurement whose sweep never started (the state left Connected first) still hears its end.
    if (m_runningMeasure && current != State::Measuring && next != State::Measuring)
        finishMeasure(unknownError());
    setState(next);
}

void VnaUsb::finishMeasure(const std::error_code& code)
{
    auto callback = std::move(m_measureCallback);
    m_measureCallback = nullptr;
    m_runningMeasure = nullptr;
    m_sweepBegun = false;
    m_stopBeforeSweep = false;
    if (callback) {
        try {
            callback(code);
        } catch (const std::exception& e) {
            std::cerr << "Measurement callback failed: " << e.what() << std::endl;
        }
    }
    m_retiredMeasure.reset();
}

asio::awaitable<void> VnaUsb::handleDetached()
{
    co_await asio::this_coro::throw_if_cancelled(false);
    co_await endWatch(m_answerWatch);
    if (m_io)
        m_io->setEventHandler({});
    dropDeviceReference();
    if (m_device)
        m_device->setIo(nullptr);
    m_io.reset();
    co_await waitUntilCancelled();
}

asio::awaitable<void> VnaUsb::handleAttaching()
{
    try {
        Device* taken = device();
        if (taken) {
            const DeviceInfoPtr info = taken->info();
            const DeviceSpec* spec = deviceSpecRegistry().findByModelAndRevision(
                info->model, static_cast<std::uint8_t>(info->hardwareRevision));
            if (!spec)
                throw std::runtime_error("no model record for the attached device");
            m_io = std::shared_ptr<IVnaIO>(vnaDeviceFactory().createIo(taken->usbDevice(), spec, executor()));
            setDeviceSpec(spec);
            attachIo();
            add(VnaEvent::AttachCompleted);
        }
    } catch (const std::exception& e) {
        std::cerr << "Attaching the analyzer failed: " << e.what() << std::endl;
    }
    if (!device() || device()->isDetached())
        add(VnaEvent::DeviceRemoved);
    co_return;
}

asio::awaitable<void> VnaUsb::handleDisconnected()
{
    co_await waitUntilCancelled();
}

asio::awaitable<void> VnaUsb::handleConnecting()
{
    if (!m_io) {
        add(VnaEvent::ConnectFailed);
        co_return;
    }
    // (A watch of an earlier attempt to connect that is still ending.)
    co_await endWatch(m_answerWatch);
    m_refusesRequests = false;
    m_connectionLost = false;
    m_repliesTimedOut = false;
    if (const auto error = co_await m_io->open()) {
        // The host link's opening ran out: the object's end does not ask the instrument again.
        m_refusesRequests = error == makeIoErrorCode(2);
        reportError(error);
        add(isDeviceGoneError(error) ? VnaEvent::DeviceDetached : VnaEvent::ConnectFailed);
        co_return;
    }
    m_io->setEventHandler([this](IVnaIO::Event event) {
        if (event == IVnaIO::Event::ConnectionLost)
            loseConnection();
    });
    // A family binder's exception ends the connection like a failed step; it never leaves the handler.
    std::vector<std::error_code> errors;
    try {
        auto binder = m_device->createBinder(m_io.get());
        if (!binder)
            throw std::runtime_error("the device has no binder");
        errors = co_await binder->bind();
    } catch (const std::system_error& e) {
        if (e.code() == asio::error::operation_aborted)
            throw; // the state machine's cancellation
        std::cerr << "Binding the analyzer failed: " << e.what() << std::endl;
        errors = {std::error_code(5, get_vna_category())};
    } catch (const std::exception& e) {
        std::cerr << "Binding the analyzer failed: " << e.what() << std::endl;
        errors = {std::error_code(5, get_vna_category())};
    }
    for (const auto& error : errors) {
        if (error.value() == 0)
            continue;
        reportError(error);
        if (error.category() == get_vna_memory_category())
            continue;
        reportLost(error);
        co_return;
    }
    for (auto& measure : m_measures)
        measure->deviceReady();
    m_rfOutPending = true;
    // Connected: an instrument without the host link's keep-alive is watched for its answers from now on,
    // idle or sweeping, until the connection ends.
    const auto* usbIo = dynamic_cast<const VnaUsbIo*>(m_io.get());
    if (usbIo && !usbIo->keepsAlive())
        m_answerWatch = std::make_unique<BoundedTask>(executor(), watchAnswers(m_io));
}

asio::awaitable<void> VnaUsb::handleConnected()
{
    if (m_rfOutPending) {
        setInterruptible(false);
        IStreamRequestBuilder* builder = m_device->requestBuilder();
        std::error_code error;
        const bool writing = m_rfOut;
        if (builder) {
            if (IRfOutControl* control = builder->rfOutControl())
                control->setRfOutEnabled(writing);
            const RequestSpan request = builder->rfOutRequest(writing);
            const std::vector<std::uint8_t> bytes(request.begin(), request.end());
            try {
                error = (co_await m_io->write(bytes)).error;
            } catch (const std::system_error& e) {
                error = e.code();
            }
        }
        setInterruptible(true);
        // A change asked for while the request went out is written next.
        m_rfOutPending = m_rfOut != writing;
        forEachObserver([writing, error](IVna::IObserver* o) { o->rfOutApplied(writing, error); });
        if (error) {
            reportError(error);
            reportLost(error);
            co_return;
        }
        if (takeDeferredRequest())
            co_return;
    }
    if (m_temperatureReader)
        co_await readTemperatureReports();
    else
        co_await waitUntilCancelled();
}

asio::awaitable<void> VnaUsb::readTemperatureReports()
{
    co_await asio::this_coro::throw_if_cancelled(false);
    for (;;) {
        if (cancelledHandler(co_await asio::this_coro::cancellation_state))
            co_return;
        const std::error_code error = co_await m_temperatureReader->read(m_io.get());
        if (cancelledHandler(co_await asio::this_coro::cancellation_state))
            co_return;
        if (!error || error == makeIoErrorCode(2))
            continue;
        reportError(error);
        reportLost(error);
        co_return;
    }
}

asio::awaitable<std::error_code> VnaUsb::cleanStream(bool stopFirst)
{
    try {
        StreamCleaner cleaner(m_device->createReplyParser());
        co_return co_await cleaner.clean(m_io.get(), m_device->requestBuilder(),
                                         StreamCleaner::kRefusedWritesAfterStop, stopFirst,
                                         StreamCleaner::kResetTimeoutsAfterStop);
    } catch (const std::system_error& e) {
        co_return e.code();
    }
}

asio::awaitable<std::error_code> VnaUsb::endLeftArming(IConnectors* connectors)
{
    if (!connectors || !connectors->isTriggerArmed() || !connectors->triggerRequest().empty())
        co_return std::error_code{};
    setInterruptible(false);
    co_await asio::this_coro::reset_cancellation_state();
    const std::error_code cleaning = co_await cleanStream(true);
    if (!cleaning)
        connectors->setTriggerArmed(false);
    setInterruptible(true);
    co_return cleaning;
}

asio::awaitable<void> VnaUsb::handleMeasuring()
{
    co_await asio::this_coro::throw_if_cancelled(false);
    IConnectors* connectors = m_device->connectors();
    if (connectors) {
        const auto pending = connectors->pendingRequests();
        if (!pending.empty()) {
            std::vector<std::uint8_t> bytes(pending.size());
            std::memcpy(bytes.data(), pending.data(), pending.size());
            const auto result = co_await m_io->write(bytes);
            if (result.error)
                reportLost(result.error);
        }
    }
    std::error_code code = unknownError();
    // An arming of the trigger input that no sweep's stop ended (its sweep was stopped, or never came) while
    // the input is now off would hold this sweep for an edge that is not coming: a stop ends it first.
    const std::error_code leftArming =
        m_runningMeasure && !m_stopBeforeSweep ? co_await endLeftArming(connectors) : std::error_code{};
    // Stopped before its sweep began: it ends cancelled with nothing streamed, so nothing to clean either.
    const bool stoppedBeforeSweep = m_runningMeasure && std::exchange(m_stopBeforeSweep, false);
    if (leftArming) {
        code = leftArming;
    } else if (stoppedBeforeSweep) {
        code = std::error_code(1, get_vna_category());
    } else if (m_runningMeasure) {
        m_sweepBegun = true;
        m_sweepStart = std::chrono::steady_clock::now();
        m_replyWatch = std::make_unique<BoundedTask>(executor(), watchReplies(m_io));
        try {
            code = co_await m_runningMeasure->sweep(m_io.get());
        } catch (const std::exception& e) {
            std::cerr << "Sweep failed: " << e.what() << std::endl;
            code = {5, get_vna_category()};
        }
        co_await endWatch(m_replyWatch);
    }
    // Cancelled because the manager withdrew the device: the sweep ends with the device-gone code; cancelled
    // because its reply stream stopped, with the stream's time-out (its reads timed out), which ends the
    // connection; cancelled because the connection was lost, with the loss's code (no stop of the user's, and
    // nothing that was still coming was measured).
    const bool repliesTimedOut = std::exchange(m_repliesTimedOut, false);
    if (code == std::error_code(1, get_vna_category()) &&
        (pendingEvents() & std::uint16_t(VnaEvent::DeviceDetached)) != 0)
        code = makeUsbErrorCode(9);
    else if (code == std::error_code(1, get_vna_category()) && repliesTimedOut)
        code = makeIoErrorCode(2);
    else if (code == std::error_code(1, get_vna_category()) && m_connectionLost)
        code = std::error_code(2, get_vna_category());
    if (stoppedBeforeSweep && code == std::error_code(1, get_vna_category())) {
        // Nothing went to the instrument's stream.
    } else if (code == std::error_code(1, get_vna_category()) &&
               (pendingEvents() & std::uint16_t(VnaEvent::Failure)) != 0) {
        // The connection failed meanwhile (a request that could not be written): the connection ends next, so
        // there is no next sweep to clean the stream for.
    } else if (code == std::error_code(1, get_vna_category())) {
        setInterruptible(false);
        co_await asio::this_coro::reset_cancellation_state();
        const std::error_code cleaning = co_await cleanStream(false);
        m_refusesRequests = cleaning == makeIoErrorCode(2);
        if (cleaning)
            reportLost(cleaning);
        else
            takeDeferredRequest();
        setInterruptible(true);
    } else if (code == std::errc::invalid_argument) {
        // A stimulus the analyzer refused: nothing reached the instrument, the connection stands.
        reportError(code);
    } else if (code) {
        reportLost(code);
    }
    finishMeasure(code);
}

asio::awaitable<void> VnaUsb::closeIo()
{
    m_io->setEventHandler({});
    // An instrument that takes no requests would only let each of them wait for its time-out.
    if (m_refusesRequests)
        co_return;
    co_await m_io->close();
    auto binder = m_device->createBinder(m_io.get());
    const std::error_code result = binder ? co_await binder->resetControl() : std::error_code{};
    // Not answered: the end of the analyzer object asks no more (the control was reset as far as it goes).
    m_refusesRequests = result == makeIoErrorCode(2);
    if (isDeviceGoneError(result))
        add(VnaEvent::DeviceDetached);
    else if (result && !m_connectionLost)
        reportError(result); // (after a lost connection, its failure is part of the loss, told already)
}

asio::awaitable<void> VnaUsb::watchAnswers(std::shared_ptr<IVnaIO> io)
{
    co_await asio::this_coro::throw_if_cancelled(false);
    const auto* usbIo = dynamic_cast<const VnaUsbIo*>(io.get());
    if (!usbIo)
        co_return;
    using Clock = std::chrono::steady_clock;
    asio::steady_timer timer(executor());
    // The period runs from the connection's start, from the instrument's last answer, from the last question
    // (one that met no time-out, and was no answer either, is not repeated before the next period) and from the
    // start of the last sweep (a sweep after an idle spell asks nothing at once).
    Clock::time_point lastAsked = Clock::now();
    for (;;) {
        // The keep-alive's period: the time within which an instrument with a host link proves it answers.
        const Clock::duration quiet = scaledWait(kAnswerPeriodMs);
        const Clock::time_point due = std::max({usbIo->lastAnswer(), lastAsked, m_sweepStart}) + quiet;
        if (Clock::now() < due) {
            if (!co_await waitUntil(timer, due))
                co_return;
            continue;
        }
        lastAsked = Clock::now();
        SerialNumberResult serial = std::unexpected(unknownError());
        try {
            auto reader = vnaDeviceFactory().createSerialReader(io.get(), m_spec);
            serial = co_await reader->readSerialNumber();
        } catch (const std::system_error& e) {
            serial = std::unexpected(e.code());
        } catch (const std::exception& e) {
            std::cerr << "The question to the analyzer failed: " << e.what() << std::endl;
        }
        if (cancelledHandler(co_await asio::this_coro::cancellation_state))
            co_return;
        if (!serial && isDeviceGoneError(serial.error()))
            co_return; // the device manager tells the removal
        // Not answered, and nothing else was meanwhile: the instrument no longer answers.
        if (!serial && serial.error() == makeIoErrorCode(2) && usbIo->lastAnswer() < lastAsked) {
            std::cerr << "The analyzer answers no USB transfer: the connection is lost" << std::endl;
            loseConnection();
            co_return;
        }
    }
}

asio::awaitable<void> VnaUsb::watchReplies(std::shared_ptr<IVnaIO> io)
{
    co_await asio::this_coro::throw_if_cancelled(false);
    const auto* usbIo = dynamic_cast<const VnaUsbIo*>(io.get());
    if (!usbIo)
        co_return;
    using Clock = std::chrono::steady_clock;
    asio::steady_timer timer(executor());
    for (;;) {
        const std::chrono::milliseconds margin = scaledWait(kReplyMarginMs);
        // The sweep, once it streams; none for a sweep that may wait without bound between its replies: a paced
        // point's release, an edge at the trigger input (per sweep or per point).
        std::optional<StreamingSweep> sweep = m_runningMeasure ? m_runningMeasure->streamingSweep() : std::nullopt;
        IConnectors* connectors = m_device ? m_device->connectors() : nullptr;
        if (connectors && !connectors->triggerRequest().empty())
            sweep.reset();
        const Clock::time_point now = Clock::now();
        Clock::time_point due = now + margin; // looked at again then
        if (sweep) {
            // The time-out: twice the slowest point (a day at most) and the margin, from the last reply or the
            // start of the streaming.
            const auto points = std::chrono::duration_cast<Clock::duration>(
                std::min(2.0 * sweep->slowestPoint, std::chrono::duration<double>(std::chrono::hours(24))));
            due = std::max(usbIo->lastReply(), sweep->since) + points + margin;
            if (now >= due) {
                endSweepWithoutReplies(sweep->slowestPoint, margin);
                co_return;
            }
        }
        if (!co_await waitUntil(timer, due))
            co_return;
    }
}

void VnaUsb::endSweepWithoutReplies(std::chrono::duration<double> slowestPoint, std::chrono::milliseconds margin)
{
    if (CoroStateMachine::state() != State::Measuring || !m_runningMeasure || m_repliesTimedOut)
        return;
    std::cerr << "The analyzer's reply stream brought nothing for the sweep's time-out (twice its slowest point of "
              << slowestPoint.count() << " s and " << margin.count() << " ms): the sweep ends, and the connection"
              << std::endl;
    m_repliesTimedOut = true;
    // Its stream is not cleaned: the reset, the marker and its echo would only run into their time-outs.
    m_connectionLost = true;
    forEachObserver([slowestPoint, margin](IVna::IObserver* o) { o->sweepRepliesTimedOut(slowestPoint, margin); });
    stopRunningMeasure();
}

asio::awaitable<void> VnaUsb::endWatch(std::unique_ptr<BoundedTask>& watch)
{
    std::erase_if(m_endingWatches, [](const auto& ending) { return ending->finished(); });
    if (!watch)
        co_return;
    auto ending = std::move(watch);
    ending->cancel();
    // (The wait ends early when the handler is interrupted meanwhile: the watch's end is awaited at shutdown.)
    if (!co_await ending->wait(shutdownGrace()))
        m_endingWatches.push_back(std::move(ending));
}

asio::awaitable<void> VnaUsb::handleDisconnecting()
{
    setInterruptible(false);
    co_await asio::this_coro::throw_if_cancelled(false);
    // The connection ends: its answers are watched no more.
    co_await endWatch(m_answerWatch);
    if (m_io) {
        try {
            co_await closeIo();
        } catch (const std::exception& e) {
            std::cerr << "Disconnecting failed: " << e.what() << std::endl;
        }
    }
    setInterruptible(true);
    takeDeferredRequest();
}

asio::awaitable<void> VnaUsb::endConnection(std::shared_ptr<IVnaIO> io, std::shared_ptr<IDeviceBinder> binder)
{
    try {
        co_await io->close();
        std::error_code error;
        if (binder)
            error = co_await binder->resetControl();
        // A device that has gone is closed already.
        if (error && !isDeviceGoneError(error))
            std::cerr << "Analyzer shutdown: the control reset failed: " << error.message() << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "Analyzer shutdown: " << e.what() << std::endl;
    }
}

void VnaUsb::strandParts()
{
    auto parts = std::make_shared<StrandedParts>();
    parts->io = std::move(m_io);
    parts->device = std::move(m_device);
    parts->temperatureReader = std::move(m_temperatureReader);
    parts->temperatureRequester = std::move(m_temperatureRequester);
    parts->measures = std::move(m_measures);
    if (m_retiredMeasure)
        parts->measures.push_back(std::move(m_retiredMeasure));
    parts->tasks = std::move(m_unfinished);
    if (m_temperaturePolling)
        parts->tasks.push_back(m_temperaturePolling->state());
    if (m_answerWatch)
        parts->tasks.push_back(m_answerWatch->state());
    if (m_replyWatch)
        parts->tasks.push_back(m_replyWatch->state());
    for (const auto& watch : m_endingWatches)
        parts->tasks.push_back(watch->state());
    keepStranded(std::move(parts));
}

asio::awaitable<void> VnaUsb::shutdown()
{
    if (handlerLeftBehind()) {
        // The handler waits for a transfer that never ends: it may still resume until the machine's thread
        // stops, so the connection is left as it is; its sweep hears its end now.
        std::cerr << "Analyzer shutdown: the analyzer is left connected" << std::endl;
        if (m_temperaturePolling)
            m_temperaturePolling->cancel();
        if (m_answerWatch)
            m_answerWatch->cancel();
        if (m_replyWatch)
            m_replyWatch->cancel();
        for (const auto& watch : m_endingWatches)
            watch->cancel();
        if (auto callback = std::exchange(m_measureCallback, nullptr)) {
            try {
                callback(unknownError());
            } catch (const std::exception& e) {
                std::cerr << "Measurement callback failed: " << e.what() << std::endl;
            }
        }
        co_await CoroStateMachine::shutdown();
        co_return;
    }
    // Each step waits for the completions of its transfers, cancelled once its bound has passed, and never
    // longer than that: a transfer whose completion never comes (the bus gone under it) leaves the step
    // behind, with everything it may still reach kept.
    // The temperature request goes first: it uses the I/O and the requester that go below.
    if (m_temperaturePolling) {
        m_temperaturePolling->cancel();
        const bool ended = co_await m_temperaturePolling->wait(shutdownGrace());
        if (!ended) {
            std::cerr << "Analyzer shutdown: the temperature request did not end" << std::endl;
            m_unfinished.push_back(m_temperaturePolling->state());
        }
    }
    // The watches of the connection and its sweep, and those still ending: they use the I/O too.
    if (m_answerWatch)
        m_endingWatches.push_back(std::move(m_answerWatch));
    if (m_replyWatch)
        m_endingWatches.push_back(std::move(m_replyWatch));
    for (const auto& watch : std::exchange(m_endingWatches, {})) {
        watch->cancel();
        if (!co_await watch->wait(shutdownGrace())) {
            std::cerr << "Analyzer shutdown: a watch of the analyzer's answers did not end" << std::endl;
            m_unfinished.push_back(watch->state());
        }
    }
    if (m_io && m_device)
        m_io->setEventHandler({});
    // An instrument that has stopped answering (it let the stream's cleaning or the control reset of the
    // connection's end run into their time-outs) is asked nothing more: each request would only wait for its
    // time-out again, and the program's exit with it.
    if (m_io && m_device && !m_refusesRequests) {
        std::shared_ptr<IDeviceBinder> binder;
        try {
            binder = m_device->createBinder(m_io.get());
        } catch (const std::exception& e) {
            std::cerr << "Analyzer shutdown: " << e.what() << std::endl;
        }
        BoundedTask ending(executor(), endConnection(m_io, binder));
        const bool ended = co_await ending.finish(shutdownLimit(), shutdownGrace());
        if (!ended) {
            std::cerr << "Analyzer shutdown: the USB transfers of the disconnection did not end" << std::endl;
            m_unfinished.push_back(ending.state());
            m_unfinished.push_back(std::move(binder));
        }
    }
    // Any other transfer of the I/O (the host link's keep-alive) ends too before the I/O goes.
    auto* io = dynamic_cast<VnaUsbIo*>(m_io.get());
    if (io && m_unfinished.empty()) {
        const bool idle = co_await io->waitUntilIdle(shutdownGrace());
        if (!idle) {
            std::cerr << "Analyzer shutdown: " << io->transfersInFlight() << " USB transfers did not end"
                      << std::endl;
            m_unfinished.push_back(nullptr);
        }
    }
    m_runningMeasure = nullptr;
    if (!m_unfinished.empty()) {
        // Kept once the machine's thread has stopped (see the destructor).
        std::cerr << "Analyzer shutdown: what those transfers may still reach stays in memory" << std::endl;
        keepContextAfterStop();
    } else {
        // The measurements, the device object and the I/O reach the executor when they go: they go while
        // it still runs.
        m_measures.clear();
        m_retiredMeasure.reset();
        m_temperatureReader.reset();
        m_temperatureRequester.reset();
        m_device.reset();
        m_io.reset();
    }
    co_await CoroStateMachine::shutdown();
}

asio::awaitable<void> VnaUsb::pollTemperature()
{
    // Cancelled at shutdown: it ends at its next step, without an exception.
    co_await asio::this_coro::throw_if_cancelled(false);
    std::int64_t delay = 1000;
    try {
        for (;;) {
            const asio::cancellation_state before = co_await asio::this_coro::cancellation_state;
            if (isStopped() || cancelledHandler(before))
                co_return;
            const std::error_code slept = co_await sleepFor(scaledWait(delay).count());
            if (slept)
                co_return;
            const asio::cancellation_state after = co_await asio::this_coro::cancellation_state;
            if (isStopped() || cancelledHandler(after))
                co_return;
            if (m_temperatureRequester && m_io) {
                delay = m_temperatureRequester->interval().count();
                const State s = CoroStateMachine::state();
                if (s == State::Connected || s == State::Measuring)
                    co_await m_temperatureRequester->request(m_io.get());
            } else {
                delay = 1000;
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "Temperature polling stopped: " << e.what() << std::endl;
    }
}

} // namespace sdk
