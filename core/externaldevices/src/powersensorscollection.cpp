/*
 * Keeps one view per power sensor of the controller as the rows of a list model, and picks the
 * sensor that a calibration uses. Rows follow the controller's added and removed signals. A change
 * in a view comes out as dataChanged on its row, so code that watches the model, as
 * onCalibrationSensorsChanged does, also hears of a sensor connecting or disconnecting.
 */
#include <dud/core/externaldevices/powersensorscollection.h>

namespace dud::core {

PowerSensorsCollection::PowerSensorsCollection(utils::Association<ExternalDevicesController> controller)
    : m_controller(controller)
{
    if (!m_controller)
        return;
    connect(m_controller.get(), &ExternalDevicesController::sensorAdded, this,
            &PowerSensorsCollection::addSensor);
    connect(m_controller.get(), &ExternalDevicesController::sensorAboutToBeRemoved, this,
            &PowerSensorsCollection::removeSensor);
    // The signals tell only of later changes, so sensors that the controller already holds are
    // taken over here.
    for (const auto& sensor : m_controller->sensorDevices())
        addSensor(sensor);
}

PowerSensorsCollection::~PowerSensorsCollection() = default;

QVariant PowerSensorsCollection::get(int row, int role) const
{
    const PowerSensorDeviceView* view = (*this)[row];
    switch (role) {
    case Qt::DisplayRole:
    case ModelNameRole:
        return view->modelName();
    case FamilyRole:
        return QVariant::fromValue(view->family());
    case SerialNumberRole:
        return view->serialNumber();
    case SensorRole:
        // The variant carries a bare pointer: the collection owns the view, so the pointer must
        // not be used after the row is removed.
        return QVariant::fromValue(const_cast<PowerSensorDeviceView*>(view));
    case ConnectionStateRole:
        return QVariant::fromValue(view->connectionState());
    default:
        return {};
    }
}

QHash<int, QByteArray> PowerSensorsCollection::roleNames() const
{
    return {{Qt::DisplayRole, "display"}, {ModelNameRole, "modelName"},
            {FamilyRole, "family"},       {SerialNumberRole, "serialNumber"},
            {SensorRole, "sensor"},       {ConnectionStateRole, "connectionState"}};
}

void PowerSensorsCollection::addSensor(ExternalDevicesController::PowerSensorDeviceAssociation sensor)
{
    append(std::make_unique<PowerSensorDeviceView>(std::move(sensor), m_controller));
}

void PowerSensorsCollection::removeSensor(ExternalDevicesController::PowerSensorDeviceAssociation sensor)
{
    // Sensors are matched by the device object they point to; the loop ends at the first match
    // because the removal shifts the rows behind it.
    for (int row = 0; row < size(); ++row) {
        if ((*this)[row]->sensor().get() == sensor.get()) {
            removeRange(row, row);
            return;
        }
    }
}

void PowerSensorsCollection::onItemAdded(int row, PowerSensorDeviceView* view)
{
    Q_UNUSED(row)
    connect(view, &PowerSensorDeviceView::modelNameChanged, this,
            [this, view] { notifyChanged(view, {ModelNameRole}); });
    connect(view, &PowerSensorDeviceView::serialNumberChanged, this,
            [this, view] { notifyChanged(view, {SerialNumberRole}); });
    connect(view, &PowerSensorDeviceView::familyChanged, this,
            [this, view] { notifyChanged(view, {FamilyRole}); });
    connect(view, &PowerSensorDeviceView::connectionStateChanged, this,
            [this, view] { notifyChanged(view, {ConnectionStateRole}); });
}

void PowerSensorsCollection::onItemAboutToBeRemoved(int row, PowerSensorDeviceView* view)
{
    // Ends the handlers made in onItemAdded, so a view on its way out no longer looks for its row.
    Q_UNUSED(row)
    disconnect(view, nullptr, this, nullptr);
}

void PowerSensorsCollection::notifyChanged(PowerSensorDeviceView* view, QList<int> roles)
{
    // The row is searched on each change because removals move it: a view at row 2 is at row 1
    // once row 0 goes, so a row captured at connection time would be stale.
    for (int row = 0; row < size(); ++row) {
        if ((*this)[row] == view) {
            const QModelIndex at = index(row);
            emit dataChanged(at, at, roles);
            return;
        }
    }
}

PowerSensorDeviceView* calibrationPowerSensor(const PowerSensorsCollection* sensors, PowerSensorDeviceView* chosen,
                                              int port)
{
    using State = PowerSensorDeviceView::ConnectionState;
    if (chosen && chosen->connectionState() == State::Connected)
        return chosen;
    if (!sensors)
        return nullptr;
    // A sensor on the port reads what the port puts out; one attached to no port (or a real one, whose
    // port nothing tells) may be on it; one on another port reads nothing of it.
    const auto rank = [port](const PowerSensorDeviceView* view) {
        // With port 1, sensors at ports 0, -1 and 1 rank 2, 1 and 0, so the last is taken; the one
        // at port 0 still serves when no other is connected. A negative port names none, and then
        // an attached sensor goes before an unattached one.
        const int at = view->terminatedPort();
        if (port < 0)
            return at >= 0 ? 0 : 1;
        return at == port ? 0 : at < 0 ? 1 : 2;
    };
    PowerSensorDeviceView* best = nullptr;
    int bestRank = 3;
    for (int row = 0; row < sensors->size(); ++row) {
        PowerSensorDeviceView* view = (*sensors)[row];
        if (!view || view->connectionState() != State::Connected)
            continue;
        // Strictly less keeps the lowest row among equals; the starting 3 lies above the worst
        // rank, so any connected sensor can win.
        if (const int r = rank(view); r < bestRank) {
            best = view;
            bestRank = r;
        }
    }
    return best;
}

void onCalibrationSensorsChanged(PowerSensorsCollection* sensors, QObject* receiver, std::function<void()> changed)
{
    if (!sensors)
        return;
    QObject::connect(sensors, &QAbstractItemModel::rowsInserted, receiver, changed);
    QObject::connect(sensors, &QAbstractItemModel::rowsRemoved, receiver, changed);
    QObject::connect(sensors, &QAbstractItemModel::modelReset, receiver, changed);
    // Names and families arrive this way too, so the callback must bear being run when the choice
    // of sensor stays the same.
    QObject::connect(sensors, &QAbstractItemModel::dataChanged, receiver, changed);
}

} // namespace dud::core

#include <dud/core/externaldevices/moc_powersensorscollection.cpp>
