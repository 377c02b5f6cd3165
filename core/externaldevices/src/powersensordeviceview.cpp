#include <dud/core/externaldevices/powersensordeviceview.h>

#include <dud/utils/futures.h>

#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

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
            m_view, [view = m_view, mapped] { view->applyToldState(mapped); }, Qt::QueuedConnection);
    }

private:
    PowerSensorDeviceView* m_view;
};

// Holds the wrapper for readings from other threads until the view lets it go. A reading that the
// sensor cannot take because the sensor went away is told to the user once: one still waiting for its
// turn when the view lets go (it ends canceled, never reaching the sensor), or one asked afterwards. A
// reading that reached the sensor is told by the sensor's own fault report.
class PowerSensorDeviceView::SensorReader : public PowerSensorReader
{
public:
    using Report = std::function<void(const QString& model, const QString& serial, const QString& message)>;

    SensorReader(PowerSensorDeviceAssociation sensor, Report report)
        : m_sensor(std::move(sensor)), m_report(std::move(report))
    {}

    QFuture<std::expected<double, int>> readPower(double frequency) override
    {
        std::unique_lock lock(m_mutex);
        if (!m_sensor) {
            lock.unlock();
            tellGone();
            return utils::readyFuture(std::expected<double, int>(
                std::unexpected(static_cast<int>(devices::IPowerSensor::ErrorCode::NotConnected))));
        }
        // Converted on the sensor's thread, inside the call: a continuation attached here would
        // race the sensor's thread finishing the reading. Once the view has let go, a reading that
        // comes to its turn before the sensor is dropped does not reach the sensor.
        auto reading = m_sensor->call([frequency, released = m_released](
                                          devices::IPowerSensor& sensor) -> std::expected<double, int> {
            if (released->load())
                return std::unexpected(static_cast<int>(devices::IPowerSensor::ErrorCode::NotConnected));
            const auto reading = sensor.measure(frequency);
            if (reading)
                return *reading;
            return std::unexpected(static_cast<int>(reading.error()));
        });
        std::erase_if(m_asked, [](const QFuture<std::expected<double, int>>& asked) { return asked.isFinished(); });
        m_asked.push_back(reading);
        return reading;
    }

    void setIdentity(const QString& model, const QString& serial)
    {
        const std::lock_guard lock(m_mutex);
        m_model = model;
        m_serial = serial;
    }

    void release()
    {
        bool waiting = false;
        {
            const std::lock_guard lock(m_mutex);
            m_released->store(true);
            m_sensor.reset();
            // Not started and not given up by the one who asked: it waits for a sensor that is going.
            for (const auto& asked : m_asked)
                waiting = waiting || (!asked.isStarted() && !asked.isCanceled());
            m_asked.clear();
        }
        if (waiting)
            tellGone();
    }

private:
    void tellGone()
    {
        QString model;
        QString serial;
        {
            const std::lock_guard lock(m_mutex);
            if (m_toldGone || !m_report)
                return;
            m_toldGone = true;
            model = m_model;
            serial = m_serial;
        }
        m_report(model, serial, devices::powerSensorFaultText(devices::IPowerSensor::ErrorCode::NotConnected, false));
    }

    std::mutex m_mutex;
    PowerSensorDeviceAssociation m_sensor;
    const Report m_report;
    const std::shared_ptr<std::atomic<bool>> m_released = std::make_shared<std::atomic<bool>>(false);
    std::vector<QFuture<std::expected<double, int>>> m_asked;
    QString m_model;
    QString m_serial;
    bool m_toldGone = false;
};

namespace {

// Queued to the controller's thread; nothing once the controller is gone.
PowerSensorDeviceView::SensorReaderReport reportThrough(utils::Association<ExternalDevicesController> controller)
{
    if (!controller)
        return {};
    return [controller = QPointer<ExternalDevicesController>(controller.get())](
               const QString& model, const QString& serial, const QString& message) {
        QMetaObject::invokeMethod(
            controller.data(),
            [controller, model, serial, message] {
                if (controller)
                    controller->reportDeviceError(model, serial, message);
            },
            Qt::QueuedConnection);
    };
}

} // namespace

PowerSensorDeviceView::PowerSensorDeviceView(PowerSensorDeviceAssociation sensor,
                                             utils::Association<ExternalDevicesController> controller)
    : m_sensor(std::move(sensor)), m_observer(std::make_unique<SensorObserver>(this)),
      m_state(std::make_unique<StateRecord>()),
      m_reader(std::make_shared<SensorReader>(m_sensor, reportThrough(controller)))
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

int PowerSensorDeviceView::terminatedPort() const
{
    const devices::IPowerSensor* device = m_sensor ? m_sensor->device() : nullptr;
    return device ? device->terminatedPort() : -1;
}

double PowerSensorDeviceView::zeroOffsetWatts() const
{
    const devices::IPowerSensor* device = m_sensor ? m_sensor->device() : nullptr;
    return device ? device->zeroOffsetWatts() : 0.0;
}

bool PowerSensorDeviceView::isZeroed() const
{
    const devices::IPowerSensor* device = m_sensor ? m_sensor->device() : nullptr;
    return device && device->isZeroed();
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
    // Only the answer to the latest question is taken: an earlier one, or one asked before a change
    // the watcher has told since, may tell of a state that is gone (read before the change, it can
    // arrive after the change's notice).
    const quint64 stateAsked = ++m_stateAsked;
    utils::onValue(m_sensor->state(), this, [this, stateAsked](devices::IPowerSensor::State state) {
        if (stateAsked == m_stateAsked)
            setConnectionState(toConnectionState(static_cast<int>(state)));
    });
    const quint64 infoAsked = ++m_infoAsked;
    utils::onValue(m_sensor->info(), this, [this, infoAsked](const devices::PowerSensorInfo& info) {
        if (infoAsked != m_infoAsked)
            return;
        setModelName(QString::fromStdString(info.modelName));
        setSerialNumber(QString::fromStdString(info.serialNumber));
        setManufacturer(QString::fromStdString(info.manufacturer));
        setFamily(toFamily(info.kind));
    });
}

void PowerSensorDeviceView::applyToldState(ConnectionState state)
{
    // Newer than any answer still on its way: those are not taken.
    ++m_stateAsked;
    setConnectionState(state);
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
    m_reader->setIdentity(m_state->modelName, m_state->serialNumber);
    emit modelNameChanged(name);
}

void PowerSensorDeviceView::setSerialNumber(const QString& serial)
{
    if (m_state->serialNumber == serial)
        return;
    m_state->serialNumber = serial;
    m_reader->setIdentity(m_state->modelName, m_state->serialNumber);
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

#include <dud/core/externaldevices/moc_powersensordeviceview.cpp>
