/*
 * Turns discovered power sensors into handles that callers open, zero and read. Discovery events
 * are posted to one I/O thread, where the lists of found sensors, requests and manager observers
 * are changed without locks. A request is matched when it is added and again when a sensor is
 * detected; a match creates the instance and passes it to the handle through receiveSensor. Handle
 * calls run on the caller's thread under the instance's own lock, so a long measurement delays the
 * I/O thread only when that instance has to be taken away. Managers and handles share the core,
 * which lives until the last of them is gone.
 */
#include "powersensormanagerprivate.h"

#include <sdk/usb/usbservicelibusb.h>

#include <iostream>

namespace sdk::powersensors {

// --- found sensors and requests -------------------------------------------------------------------

PluggedSensorProxy::PluggedSensorProxy(std::shared_ptr<DeviceInfo> info, std::string id,
                                       std::function<std::unique_ptr<IPowerSensor>()> create)
    : m_info(std::move(info)), m_id(std::move(id)), m_create(std::move(create))
{}

void PluggedSensorProxy::setInUse(bool inUse)
{
    if (m_info->inUse == inUse)
        return;
    // The copy freezes the old values, while current is the live object that devices() also hands
    // out. When a free sensor is taken, previous->inUse is false and current->inUse is true.
    auto previous = std::make_shared<const DeviceInfo>(*m_info);
    m_info->inUse = inUse;
    if (m_observer)
        m_observer->onInfoChanged(this, std::move(previous), m_info);
}

std::unique_ptr<IPowerSensor> PluggedSensorProxy::createSensor() const
{
    return m_create();
}

SensorInstanceReceiverProxy::SensorInstanceReceiverProxy(SensorRequest request, SensorInstanceReceiver* receiver)
    : m_request(std::move(request)), m_receiver(receiver)
{}

SensorInstanceReceiverProxy::~SensorInstanceReceiverProxy()
{
    if (m_held)
        release(*m_held);
}

// Pairs one request with one sensor, so a request that holds one already or a sensor in use is
// refused. A specific request has to match in kind, and in model and serial number where it gives
// them. For example, Keysight_U20xx with serial "12" and no model takes a U20xx of any model with
// that serial, but not a U848x.
bool SensorInstanceReceiverProxy::tryAccept(PluggedSensorProxy& sensor)
{
    if (m_held || sensor.inUse())
        return false;
    if (const auto* specific = std::get_if<SpecificSensor>(&m_request)) {
        const auto info = sensor.info();
        if (specific->kind != info->kind)
            return false;
        if (specific->model && *specific->model != info->model)
            return false;
        if (specific->serialNumber && *specific->serialNumber != info->serialNumber)
            return false;
    } else if (!std::holds_alternative<AnySensor>(m_request)) {
        // AnySensor skips both branches and is accepted, so only a variant left valueless by an
        // exception gets here.
        throw std::bad_variant_access();
    }
    // Both marks are set before the instance is handed over, because observers called on the way
    // may add another request, which must find this sensor taken.
    m_held = &sensor;
    sensor.setInUse(true);
    m_receiver->receiveSensor(sensor.createSensor());
    return true;
}

bool SensorInstanceReceiverProxy::release(PluggedSensorProxy& sensor)
{
    if (m_held != &sensor)
        return false;
    // The receiver gives up its instance first; PowerSensorDevice closes it there, so the sensor
    // is not marked free while the old instance is still open.
    m_receiver->receiveSensor(nullptr);
    sensor.setInUse(false);
    m_held = nullptr;
    return true;
}

// --- the implementation ------------------------------------------------------------------------------

PowerSensorManagerImpl::PowerSensorManagerImpl(asio::io_context& context, const PowerSensorManagerOptions& options)
    : m_context(context), m_discovery(context)
{
    // A failure here does not stop the manager: m_usb stays null and the hub is given a null
    // service.
    try {
        m_usb = options.usbService ? options.usbService(context)
                                   : std::make_unique<sdk::usb::UsbServiceLibUsb>(context);
    } catch (const std::exception& e) {
        std::cerr << "Power sensors: no USB service: " << e.what() << '\n';
    }
    m_hub = std::make_unique<UsbHotPlugTriggerHub>(m_usb.get());
    // Only arrivals are echoed. With the default echoCount of 2, a single arrival reaches the
    // source three times and a removal once.
    m_echo = std::make_shared<EchoTrigger>(context, m_hub->arrivalTrigger(), options.echoPeriod, options.echoCount);
    // Subscribed before the source is added, so that nothing the source reports is missed.
    m_discovery.addObserver(this);
    auto source = std::make_shared<VisaPowerSensorSource>(context, options.identityStep, options.identityLimit);
    source->addTrigger(m_hub->arrivalTrigger());
    source->addTrigger(m_hub->removalTrigger());
    source->addTrigger(*m_echo);
    m_discovery.addSource(source);
}

PowerSensorManagerImpl::~PowerSensorManagerImpl()
{
    m_discovery.removeObserver(this);
}

std::vector<std::shared_ptr<const DeviceInfo>> PowerSensorManagerImpl::devices() const
{
    std::vector<std::shared_ptr<const DeviceInfo>> list;
    list.reserve(m_found.size());
    for (const auto& sensor : m_found)
        list.push_back(sensor->info());
    return list;
}

void PowerSensorManagerImpl::addSensorRequest(SensorInstanceReceiver* receiver, const SensorRequest& request)
{
    m_requests.push_back(std::make_unique<SensorInstanceReceiverProxy>(request, receiver));
    // The reference is to the heap object, so it survives growth of m_requests. Sensors are tried
    // in the order they were detected; without a match the request stays in the list and waits.
    SensorInstanceReceiverProxy& added = *m_requests.back();
    for (const auto& sensor : m_found)
        if (added.tryAccept(*sensor))
            break;
}

void PowerSensorManagerImpl::removeSensorRequest(SensorInstanceReceiver* receiver)
{
    const auto found = std::find_if(m_requests.begin(), m_requests.end(),
                                    [&](const auto& r) { return r->receiver() == receiver; });
    if (found == m_requests.end())
        return;
    // Out of the list first, then destroyed (which releases its sensor).
    std::unique_ptr<SensorInstanceReceiverProxy> request = std::move(*found);
    m_requests.erase(found);
}

void PowerSensorManagerImpl::onDeviceDetected(PowerSensorDiscovery::DiscoveredDevice device)
{
    // Posted rather than handled here, so that list changes and observer callbacks do not run
    // inside the discovery's own notification. Capturing this is sound because the core joins the
    // I/O thread before it destroys the implementation.
    asio::post(m_context, [this, device = std::move(device)]() mutable { handleDeviceDetected(std::move(device)); });
}

void PowerSensorManagerImpl::onDeviceLost(PowerSensorDiscovery::DiscoveredDevice device)
{
    asio::post(m_context, [this, id = device.id] { handleDeviceLost(id); });
}

void PowerSensorManagerImpl::onInfoChanged(PluggedSensorProxy*, std::shared_ptr<const DeviceInfo> previous,
                                           std::shared_ptr<const DeviceInfo> current)
{
    m_observers.notify([&](PowerSensorManager::IObserver* o) { o->onSensorChanged(previous, current); });
}

void PowerSensorManagerImpl::handleDeviceDetected(PowerSensorDiscovery::DiscoveredDevice device)
{
    auto info = std::make_shared<DeviceInfo>();
    info->kind = device.info.kind;
    info->model = device.info.model;
    info->serialNumber = device.info.serialNumber;
    info->manufacturer = device.info.manufacturer;
    m_found.push_back(std::make_unique<PluggedSensorProxy>(info, device.id, device.create));
    PluggedSensorProxy& sensor = *m_found.back();
    sensor.setObserver(this);
    // The oldest matching request wins. This happens before the announcement, so onSensorAdded may
    // already show the sensor in use.
    for (const auto& request : m_requests)
        if (request->tryAccept(sensor))
            break;
    std::shared_ptr<const DeviceInfo> published = info;
    m_observers.notify([&](PowerSensorManager::IObserver* o) { o->onSensorAdded(published); });
}

void PowerSensorManagerImpl::handleDeviceLost(const std::string& id)
{
    const auto found =
        std::find_if(m_found.begin(), m_found.end(), [&](const auto& sensor) { return sensor->id() == id; });
    if (found == m_found.end())
        return;
    PluggedSensorProxy& sensor = **found;
    // Done while the proxy still exists, since a request keeps a plain pointer to it in m_held and
    // release writes through it.
    for (const auto& request : m_requests)
        request->release(sensor);
    const auto info = sensor.info();
    m_observers.notify([&](PowerSensorManager::IObserver* o) { o->onSensorRemoved(info); });
    // Looked up again by address, so that no iterator has to stay valid across the callbacks
    // above.
    m_found.erase(std::find_if(m_found.begin(), m_found.end(), [&](const auto& s) { return s.get() == &sensor; }));
}

// --- the core ----------------------------------------------------------------------------------------------

std::shared_ptr<PowerSensorManagerPrivate> PowerSensorManagerPrivate::create(const PowerSensorManagerOptions& options)
{
    // The deleter runs on whichever thread drops the last reference, which is the I/O thread when
    // an observer lets go of the last manager or handle in a callback. A thread cannot join
    // itself, hence the helper thread.
    return std::shared_ptr<PowerSensorManagerPrivate>(
        new PowerSensorManagerPrivate(options), [](PowerSensorManagerPrivate* core) {
            if (core->onIoThread())
                std::thread([core] { delete core; }).detach();
            else
                delete core;
        });
}

PowerSensorManagerPrivate::PowerSensorManagerPrivate(const PowerSensorManagerOptions& options)
    : m_work(m_context.get_executor())
{
    // m_work keeps run() from returning while nothing is queued; without it the thread could end
    // at once and runOnIoThread would wait forever.
    m_thread = std::thread([this] { m_context.run(); });
    // Everything of the implementation is made on the I/O thread, where its lists and subscriptions live.
    m_impl = runOnIoThread([&] { return std::make_unique<PowerSensorManagerImpl>(m_context, options); });
}

PowerSensorManagerPrivate::~PowerSensorManagerPrivate()
{
    m_work.reset();
    // Handlers still queued are dropped, not run. After the join no other thread uses the
    // implementation, so it can be destroyed here, while the context it refers to still exists.
    m_context.stop();
    m_thread.join();
    m_impl.reset();
}

// --- the handle ----------------------------------------------------------------------------------------------

PowerSensorDevice::PowerSensorDevice(std::shared_ptr<PowerSensorManagerPrivate> core, const SensorRequest& request)
    : m_core(std::move(core))
{
    // Waits for the I/O thread, so if a found sensor matches, it is already attached when the
    // constructor returns.
    m_core->runOnIoThread([&] { m_core->impl().addSensorRequest(this, request); });
}

PowerSensorDevice::~PowerSensorDevice()
{
    if (auto current = attached()) {
        std::lock_guard lock(current->callMutex);
        if (current->sensor)
            current->sensor->removeObserver(this);
    }
    // Must finish before the members go: the core calls receiveSensor(nullptr) on this handle one
    // last time and then no longer knows it.
    m_core->runOnIoThread([&] { m_core->impl().removeSensorRequest(this); });
}

std::shared_ptr<PowerSensorDevice::Attached> PowerSensorDevice::attached() const
{
    // Held only for the copy. The returned pointer keeps the instance alive for its caller even if
    // it is replaced meanwhile.
    std::lock_guard lock(m_slotMutex);
    return m_attached;
}

void PowerSensorDevice::receiveSensor(std::unique_ptr<IPowerSensor> sensor)
{
    std::shared_ptr<Attached> fresh;
    if (sensor) {
        fresh = std::make_shared<Attached>();
        fresh->sensor = std::move(sensor);
    }
    std::shared_ptr<Attached> old;
    {
        std::lock_guard lock(m_slotMutex);
        old = std::exchange(m_attached, fresh);
    }
    if (old) {
        std::lock_guard lock(old->callMutex); // a call still running on it ends first
        // A caller may have fetched this instance before the exchange and still be waiting for its
        // lock; the flag makes call() return NotConnected instead of using a closed sensor.
        old->retired = true;
        // Unsubscribed before closing, so that the state change of the old instance does not reach
        // the handle's observers.
        old->sensor->removeObserver(this);
        (void)old->sensor->close();
    }
    if (fresh) {
        // The new instance is already visible to callers and may have been opened. Under its lock
        // no call through the handle can change the state between reading it and subscribing.
        std::lock_guard lock(fresh->callMutex);
        setState(fresh->sensor->state());
        fresh->sensor->addObserver(this);
    } else {
        setState(State::NotAvailable);
    }
}

void PowerSensorDevice::setState(State state)
{
    // The exchange lets one of several threads that report the same new state notify; the others
    // see no change.
    if (m_state.exchange(state) == state)
        return;
    // Observers are called on a copy, outside the lock, because they may add or remove observers
    // here and m_observersMutex is not recursive.
    ObserverList<IPowerSensor::IObserver> observers;
    {
        std::lock_guard lock(m_observersMutex);
        observers = m_observers;
    }
    observers.notify([state](IPowerSensor::IObserver* o) { o->onStateChanged(state); });
}

template <typename R, typename F> std::expected<R, IPowerSensor::ErrorCode> PowerSensorDevice::call(F f)
{
    const auto current = attached();
    if (!current)
        return std::unexpected(ErrorCode::NotConnected);
    std::lock_guard lock(current->callMutex);
    if (current->retired)
        return std::unexpected(ErrorCode::NotConnected);
    return f(*current->sensor);
}

PowerSensorInfo PowerSensorDevice::info() const
{
    // Without a sensor the result has empty texts, but kind reads RS_NRPxx, its default, so kind
    // alone does not tell whether one is attached. With a sensor, this waits for a call running on
    // it.
    const auto current = attached();
    if (!current)
        return PowerSensorInfo{};
    std::lock_guard lock(current->callMutex);
    return current->sensor->info();
}

std::expected<void, IPowerSensor::ErrorCode> PowerSensorDevice::open()
{
    return call<void>([](IPowerSensor& s) { return s.open(); });
}

std::expected<void, IPowerSensor::ErrorCode> PowerSensorDevice::close()
{
    return call<void>([](IPowerSensor& s) { return s.close(); });
}

std::expected<bool, IPowerSensor::ErrorCode> PowerSensorDevice::isOpen()
{
    return call<bool>([](IPowerSensor& s) { return s.isOpen(); });
}

std::expected<void, IPowerSensor::ErrorCode> PowerSensorDevice::zero()
{
    return call<void>([](IPowerSensor& s) { return s.zero(); });
}

std::expected<double, IPowerSensor::ErrorCode> PowerSensorDevice::measure(double frequency)
{
    return call<double>([frequency](IPowerSensor& s) { return s.measure(frequency); });
}

std::expected<void, IPowerSensor::ErrorCode> PowerSensorDevice::addObserver(IPowerSensor::IObserver* observer)
{
    // Observers belong to the handle, not to the instance, so they can be added before a sensor is
    // attached and stay when it is replaced.
    std::lock_guard lock(m_observersMutex);
    m_observers.add(observer);
    return {};
}

std::expected<void, IPowerSensor::ErrorCode> PowerSensorDevice::removeObserver(IPowerSensor::IObserver* observer)
{
    std::lock_guard lock(m_observersMutex);
    m_observers.remove(observer);
    return {};
}

// --- the exported handle ----------------------------------------------------------------------------------------

PowerSensorManager::PowerSensorManager() : PowerSensorManager(PowerSensorManagerOptions{}) {}

PowerSensorManager::PowerSensorManager(PowerSensorManagerOptions options)
    : d(PowerSensorManagerPrivate::create(options))
{}

PowerSensorManager::PowerSensorManager(const PowerSensorManager&) = default;
PowerSensorManager& PowerSensorManager::operator=(const PowerSensorManager&) = default;
PowerSensorManager::~PowerSensorManager() = default;

void PowerSensorManager::addObserver(IObserver* observer)
{
    d->runOnIoThread([&] { d->impl().addObserver(observer); });
}

void PowerSensorManager::removeObserver(IObserver* observer)
{
    // Called from another thread, this returns when no notification is in progress, so the
    // observer is not called afterwards. Called inside a notification, the round under way may
    // still reach it.
    d->runOnIoThread([&] { d->impl().removeObserver(observer); });
}

std::vector<std::shared_ptr<const DeviceInfo>> PowerSensorManager::devices()
{
    return d->runOnIoThread([&] { return d->impl().devices(); });
}

std::unique_ptr<IPowerSensor> PowerSensorManager::createSensor(const SensorRequest& request)
{
    // Returns a handle even if nothing matches; it stays NotAvailable until a sensor is attached.
    // The handle shares the core and so keeps it running after the managers are gone.
    return std::make_unique<PowerSensorDevice>(d->shared_from_this(), request);
}

} // namespace sdk::powersensors
