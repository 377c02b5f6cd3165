#include <dud/core/externaldevices/powersensordeviceview.h>

#include <dud/utils/futures.h>

#include <mutex>

namespace dud::core {

class PowerSensorDeviceView::SensorObserver : public devices::IPowerSensor::IWatcher::IObserver
{
public:
    explicit SensorObserver(PowerSensorDeviceView* view) : m_view(view) {}
    // Any thread: only queues the change to the view's thread.
    void stateChanged(devices::IPowerSensor::State state) override
    {
        const ConnectionState mapped = toConnectionState(static_cast<int>(state));
        QMetaObject::invokeMethod(
            m_view, [view = m_view, mapped] { view->setConnectionState(mapped); }, Qt::QueuedConnection);
    }

private:
    PowerSensorDeviceView* m_view;
};

// Holds the wrapper for readings from other threads until the view lets it go.
class PowerSensorDeviceView::SensorReader : public PowerSensorReader
{
public:
    explicit SensorReader(PowerSensorDeviceAssociation sensor) : m_sensor(std::move(sensor)) {}

    QFuture<std::expected<double, int>> readPower(double frequency) override
    {
        const std::lock_guard lock(m_mutex);
        if (!m_sensor)
            return utils::readyFuture(std::expected<double, int>(
                std::unexpected(static_cast<int>(devices::IPowerSensor::ErrorCode::NotConnected))));
        // Converted on the sensor's thread, inside the call: a continuation attached here would
        // race the sensor's thread finishing the reading.
        return m_sensor->call([frequency](devices::IPowerSensor& sensor) -> std::expected<double, int> {
            const auto reading = sensor.measure(frequency);
            if (reading)
                return *reading;
            return std::unexpected(static_cast<int>(reading.error()));
        });
    }

    void release()
    {
        const std::lock_guard lock(m_mutex);
        m_sensor.reset();
    }

private:
    std::mutex m_mutex;
    PowerSensorDeviceAssociation m_sensor;
};

PowerSensorDeviceView::PowerSensorDeviceView(PowerSensorDeviceAssociation sensor)
    : m_sensor(std::move(sensor)), m_observer(std::make_unique<SensorObserver>(this)),
      m_state(std::make_unique<StateRecord>()), m_reader(std::make_shared<SensorReader>(m_sensor))
{
    if (!m_sensor)
        return;
    utils::onValue(m_sensor->createWatcher(), this,
                   [this](std::unique_ptr<devices::IPowerSensor::IWatcher> watcher) {
                       if (m_watcher)
                           m_watcher->removeObserver(m_observer.get());
                       m_watcher = std::move(watcher);
                       if (m_watcher)
                           m_watcher->addObserver(m_observer.get());
                       refresh();
                   });
}

PowerSensorDeviceView::~PowerSensorDeviceView()
{
    m_reader->release();
    if (m_watcher)
        m_watcher->removeObserver(m_observer.get());
    m_state.reset();
    m_observer.reset();
    m_watcher.reset();
}

std::shared_ptr<PowerSensorReader> PowerSensorDeviceView::reader() const
{
    return m_reader;
}

PowerSensorDeviceView::ConnectionState PowerSensorDeviceView::toConnectionState(int state)
{
    return state >= 0 && state <= 2 ? static_cast<ConnectionState>(state) : ConnectionState::NotAvailable;
}

PowerSensorDeviceView::Family PowerSensorDeviceView::toFamily(int kind)
{
    return kind >= 0 && kind <= 2 ? static_cast<Family>(kind) : Family::RS_NRPxx;
}

void PowerSensorDeviceView::connectToDevice()
{
    if (m_sensor)
        m_sensor->connect();
}

void PowerSensorDeviceView::disconnectFromDevice()
{
    if (m_sensor)
        m_sensor->disconnect();
}

void PowerSensorDeviceView::refresh()
{
    if (!m_sensor)
        return;
    utils::onValue(m_sensor->state(), this, [this](devices::IPowerSensor::State state) {
        setConnectionState(toConnectionState(static_cast<int>(state)));
    });
    utils::onValue(m_sensor->info(), this, [this](const devices::PowerSensorInfo& info) {
        setModelName(QString::fromStdString(info.modelName));
        setSerialNumber(QString::fromStdString(info.serialNumber));
        setManufacturer(QString::fromStdString(info.manufacturer));
        setFamily(toFamily(info.kind));
    });
}

void PowerSensorDeviceView::setConnectionState(ConnectionState state)
{
    if (m_state->connectionState == state)
        return;
    m_state->connectionState = state;
    if (state == ConnectionState::Connected)
        refresh();
    emit connectionStateChanged(state);
}

void PowerSensorDeviceView::setFamily(Family family)
{
    if (m_state->family == family)
        return;
    m_state->family = family;
    emit familyChanged(family);
}

void PowerSensorDeviceView::setModelName(const QString& name)
{
    if (m_state->modelName == name)
        return;
    m_state->modelName = name;
    emit modelNameChanged(name);
}

void PowerSensorDeviceView::setSerialNumber(const QString& serial)
{
    if (m_state->serialNumber == serial)
        return;
    m_state->serialNumber = serial;
    emit serialNumberChanged(serial);
}

void PowerSensorDeviceView::setManufacturer(const QString& manufacturer)
{
    if (m_state->manufacturer == manufacturer)
        return;
    m_state->manufacturer = manufacturer;
    emit manufacturerChanged(manufacturer);
}

} // namespace dud::core
