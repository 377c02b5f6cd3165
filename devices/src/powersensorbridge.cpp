#include "powersensorbridge.h"

#include "simobservers.h"

#include <sdk/visa/discovery.h>

#include <QMetaObject>

#include <atomic>

namespace dud::devices {

namespace {

namespace wp = sdk::powersensors;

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

// A sensor handle of the library as the device layer's power sensor.
class LibrarySensor : public IPowerSensor, public wp::IPowerSensor::IObserver
{
public:
    explicit LibrarySensor(std::unique_ptr<wp::IPowerSensor> handle) : m_handle(std::move(handle))
    {
        m_handle->addObserver(this);
    }
    ~LibrarySensor() override
    {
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
        if (auto zeroed = m_handle->zero(); !zeroed)
            return std::unexpected(errorOf(zeroed.error()));
        return {};
    }
    std::expected<double, ErrorCode> measure(double frequencyHz) override
    {
        const auto watts = m_handle->measure(frequencyHz);
        if (!watts)
            return std::unexpected(errorOf(watts.error()));
        return *watts;
    }
    void onStateChanged(wp::IPowerSensor::State state) override
    {
        const State mapped = stateOf(state);
        m_hub->notify([mapped](IWatcher::IObserver& observer) { observer.stateChanged(mapped); });
    }

private:
    using Hub = sim::ObserverHub<IWatcher, IWatcher::IObserver>;
    std::shared_ptr<Hub> m_hub = std::make_shared<Hub>();
    std::unique_ptr<wp::IPowerSensor> m_handle;
};

} // namespace

PowerSensorBridge::PowerSensorBridge(QObject* context, UsbServiceFactory usb, Found found, Lost lost)
    : m_context(context), m_found(std::move(found)), m_lost(std::move(lost))
{
    wp::PowerSensorManagerOptions options;
    options.usbService = std::move(usb);
    m_manager = std::make_unique<wp::PowerSensorManager>(std::move(options));
    m_manager->addObserver(this);
}

PowerSensorBridge::~PowerSensorBridge()
{
    m_manager->removeObserver(this);
    m_manager.reset(); // dropped here, off the library's I/O thread
}

std::unique_ptr<IPowerSensor> PowerSensorBridge::createPowerSensor(const UsbPowerSensorInfo& info)
{
    wp::SpecificSensor request{static_cast<wp::SensorKind>(info.kind()), info.modelName().toStdString(),
                               info.serialNumber().toStdString()};
    auto handle = m_manager->createSensor(request);
    if (!handle || handle->state() == wp::IPowerSensor::State::NotAvailable)
        return nullptr; // gone, or held by another handle
    return std::make_unique<LibrarySensor>(std::move(handle));
}

void PowerSensorBridge::onSensorAdded(std::shared_ptr<const sdk::powersensors::DeviceInfo> info)
{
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
    QMetaObject::invokeMethod(
        m_context.data(),
        [lost = m_lost, model = QString::fromStdString(info->model),
         serial = QString::fromStdString(info->serialNumber)] { lost(model, serial); },
        Qt::QueuedConnection);
}

} // namespace dud::devices
