/*
 * Lets sensors found by the power sensor library be listed and used as device-layer sensors. The
 * bridge owns the library's manager and observes it; additions and removals arrive on the
 * library's I/O thread and are queued to the context object's thread, where the found and lost
 * functions run. createPowerSensor() wraps a library handle in a LibrarySensor, which translates
 * states, errors and calls between the two interfaces. Its failures travel back through a fault
 * function that is queued to the same context.
 */
#include "powersensorbridge.h"

#include "simobservers.h"

#include <sdk/visa/discovery.h>

#include <QMetaObject>

#include <atomic>

namespace dud::devices {

namespace {

namespace wp = sdk::powersensors;

// States other than the two named ones read as NotAvailable, so a state the device layer has no
// word for is treated as an absent sensor.
IPowerSensor::State stateOf(wp::IPowerSensor::State state)
{
    switch (state) {
    case wp::IPowerSensor::State::ReadyForConnect:
        return IPowerSensor::State::ReadyForConnect;
    case wp::IPowerSensor::State::Connected:
        return IPowerSensor::State::Connected;
    default:
        return IPowerSensor::State::NotAvailable;
    }
}

// The library's Locked becomes Busy; whatever has no counterpart becomes Failed, which is then
// worded as no valid answer.
IPowerSensor::ErrorCode errorOf(wp::IPowerSensor::ErrorCode error)
{
    switch (error) {
    case wp::IPowerSensor::ErrorCode::NotConnected:
        return IPowerSensor::ErrorCode::NotConnected;
    case wp::IPowerSensor::ErrorCode::Locked:
        return IPowerSensor::ErrorCode::Busy;
    default:
        return IPowerSensor::ErrorCode::Failed;
    }
}

// A sensor handle of the library as the device layer's power sensor. A failed reading or zeroing is
// reported to `fault` (on the sensor's thread) besides being answered; a run of like failures (every
// point of a sweep) is reported once, until the sensor answers again or is opened anew.
class LibrarySensor : public IPowerSensor, public wp::IPowerSensor::IObserver
{
public:
    using Fault = std::function<void(const QString& message)>;

    LibrarySensor(std::unique_ptr<wp::IPowerSensor> handle, Fault fault, std::function<int()> port)
        : m_handle(std::move(handle)), m_fault(std::move(fault)), m_port(std::move(port))
    {
        m_handle->addObserver(this);
    }
    ~LibrarySensor() override
    {
        // Withdrawn before closing, so a state change caused by close() no longer calls into an
        // object being destroyed.
        m_handle->removeObserver(this);
        (void)m_handle->close();
    }

    std::unique_ptr<IWatcher> createWatcher() override { return m_hub->createWatcher(); }
    PowerSensorInfo info() const override
    {
        const auto info = m_handle->info();
        return {static_cast<int>(info.kind), info.model, info.serialNumber, info.manufacturer};
    }
    State state() const override { return stateOf(m_handle->state()); }
    std::expected<void, ErrorCode> connect() override
    {
        if (auto opened = m_handle->open(); !opened)
            return std::unexpected(errorOf(opened.error()));
        // A newly opened sensor counts as not zeroed, and its next failure is reported even if it
        // repeats the text of the last one.
        m_zeroed.store(false);
        m_lastFault.clear();
        return {};
    }
    std::expected<void, ErrorCode> disconnect() override
    {
        if (auto closed = m_handle->close(); !closed)
            return std::unexpected(errorOf(closed.error()));
        return {};
    }
    std::expected<void, ErrorCode> zero() override
    {
        // A failed zeroing leaves m_zeroed as it was: a sensor zeroed earlier since opening still
        // counts as zeroed.
        if (auto zeroed = m_handle->zero(); !zeroed) {
            report(powerSensorFaultText(errorOf(zeroed.error()), true));
            return std::unexpected(errorOf(zeroed.error()));
        }
        m_zeroed.store(true);
        m_lastFault.clear();
        return {};
    }
    std::expected<double, ErrorCode> measure(double frequencyHz) override
    {
        const auto watts = m_handle->measure(frequencyHz);
        if (!watts) {
            report(powerSensorFaultText(errorOf(watts.error()), false));
            return std::unexpected(errorOf(watts.error()));
        }
        m_lastFault.clear();
        return *watts;
    }
    int terminatedPort() const override { return m_port ? m_port() : -1; }
    // The zero set the sensors of the library keep to once zeroed; before, up to this offset.
    double zeroOffsetWatts() const override { return 1e-9; }
    bool isZeroed() const override { return m_zeroed.load(); }
    void onStateChanged(wp::IPowerSensor::State state) override
    {
        const State mapped = stateOf(state);
        m_hub->notify([mapped](IWatcher::IObserver& observer) { observer.stateChanged(mapped); });
    }

private:
    void report(const QString& message)
    {
        // Only the last text is compared. With 201 points failing alike, the first calls m_fault
        // and the other 200 return here; a failed zeroing in between has another text, so it is
        // reported and so is the next failed reading.
        if (message == m_lastFault)
            return;
        m_lastFault = message;
        m_fault(message);
    }

    using Hub = sim::ObserverHub<IWatcher, IWatcher::IObserver>;
    // Declared before m_handle and so destroyed after it: the hub is still there for as long as
    // the handle exists.
    std::shared_ptr<Hub> m_hub = std::make_shared<Hub>();
    std::unique_ptr<wp::IPowerSensor> m_handle;
    Fault m_fault;
    std::function<int()> m_port;
    std::atomic<bool> m_zeroed{false}; // zeroed since opened
    QString m_lastFault; // on the sensor's thread
};

} // namespace

PowerSensorBridge::PowerSensorBridge(QObject* context, UsbServiceFactory usb, Found found, Lost lost,
                                     Fault fault)
    : m_context(context), m_found(std::move(found)), m_lost(std::move(lost)), m_fault(std::move(fault))
{
    wp::PowerSensorManagerOptions options;
    options.usbService = std::move(usb);
    m_manager = std::make_unique<wp::PowerSensorManager>(std::move(options));
    // Added last, when the functions the callbacks use are in place.
    m_manager->addObserver(this);
}

PowerSensorBridge::~PowerSensorBridge()
{
    m_manager->removeObserver(this);
    m_manager.reset(); // dropped here, off the library's I/O thread
}

std::unique_ptr<IPowerSensor> PowerSensorBridge::createPowerSensor(const UsbPowerSensorInfo& info,
                                                                   std::function<int()> terminatedPort)
{
    // The kind travels as a plain int in UsbPowerSensorInfo and is cast back here; onSensorAdded()
    // stored it by the opposite cast.
    wp::SpecificSensor request{static_cast<wp::SensorKind>(info.kind()), info.modelName().toStdString(),
                               info.serialNumber().toStdString()};
    auto handle = m_manager->createSensor(request);
    if (!handle || handle->state() == wp::IPowerSensor::State::NotAvailable)
        return nullptr; // gone, or held by another handle
    // The sensor outlives neither the manager nor its context: its faults are queued to the context,
    // and dropped once the context is gone.
    auto fault = [context = m_context, report = m_fault, model = info.modelName(),
                  serial = info.serialNumber()](const QString& message) {
        if (QObject* target = context.data())
            QMetaObject::invokeMethod(
                target, [report, model, serial, message] { report(model, serial, message); },
                Qt::QueuedConnection);
    };
    return std::make_unique<LibrarySensor>(std::move(handle), std::move(fault), std::move(terminatedPort));
}

void PowerSensorBridge::onSensorAdded(std::shared_ptr<const sdk::powersensors::DeviceInfo> info)
{
    // The listed info is a local, so the queued call carries a shared clone, which lives until the
    // call has run. The cast back relies on clone() keeping the type.
    UsbPowerSensorInfo listed(QString::fromStdString(info->model), QString::fromStdString(info->serialNumber),
                              static_cast<int>(info->kind), QString::fromStdString(info->manufacturer));
    QMetaObject::invokeMethod(
        m_context.data(),
        [found = m_found, copy = std::shared_ptr<IDeviceInfo>(listed.clone())] {
            found(static_cast<const UsbPowerSensorInfo&>(*copy));
        },
        Qt::QueuedConnection);
}

void PowerSensorBridge::onSensorRemoved(std::shared_ptr<const sdk::powersensors::DeviceInfo> info)
{
    // Model and serial are copied out as strings now; the queued call holds nothing of the
    // library's info.
    QMetaObject::invokeMethod(
        m_context.data(),
        [lost = m_lost, model = QString::fromStdString(info->model),
         serial = QString::fromStdString(info->serialNumber)] { lost(model, serial); },
        Qt::QueuedConnection);
}

} // namespace dud::devices
