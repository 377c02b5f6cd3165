/*
 * Turns the device manager's found devices into shared wrappers and presents them as one list of
 * items. The controller keeps a map per device kind, keyed by the device's UUID, and announces
 * each wrapper after storing it and before dropping it. The list listens to these signals, builds
 * the fitting item for an added device and finds it again by type and device on removal.
 * initialize() must run before the controller holds devices; a list may be created before or after
 * it, since its constructor also takes in what is already there.
 */
#include <dud/core/externaldevices/externaldeviceitems.h>
#include <dud/core/externaldevices/externaldevices.h>

#include <dud/devices/devicemanager.h>
#include <dud/objkit/readsettings.h>

namespace dud::core {

// --- ExternalDevicesController ------------------------------------------------------------------

ExternalDevicesController::ExternalDevicesController(devices::DeviceManager* deviceManager, QObject* parent)
    : QObject(parent), m_deviceManager(deviceManager)
{
    // Device errors are passed on from construction, without waiting for initialize().
    if (m_deviceManager)
        connect(m_deviceManager, &devices::DeviceManager::accessoryErrorOccurred, this,
                &ExternalDevicesController::deviceErrorOccurred);
}

ExternalDevicesController::~ExternalDevicesController() = default;

// Takes in the devices already found, then follows later changes. Only the first call with a
// manager has an effect, so devices are not taken in twice. Auto-connect for devices found here
// needs setConnectDevicesOnAdded() or recall() to run earlier.
void ExternalDevicesController::initialize()
{
    if (m_initialized || m_deviceManager == nullptr)
        return;
    m_initialized = true;
    for (const devices::IDeviceInfo* info : *m_deviceManager->foundAcmDevices())
        onDeviceInfoAppended(info);
    for (const devices::IDeviceInfo* info : *m_deviceManager->foundPowerSensors())
        onDeviceInfoAppended(info);
    for (const devices::IDeviceInfo* info : *m_deviceManager->foundLnaDevices())
        onDeviceInfoAppended(info);
    connect(m_deviceManager, &devices::DeviceManager::deviceInfoAdded, this,
            &ExternalDevicesController::onDeviceInfoAppended);
    connect(m_deviceManager, &devices::DeviceManager::deviceInfoAboutToBeRemoved, this,
            &ExternalDevicesController::onDeviceInfoAboutToBeRemoved);
}

// Offers the info to all three factory calls and keeps what comes back non-null, so the kind is
// decided by the manager and not here. An id already in a map is skipped: the newly created device
// is then destroyed at the end of the if statement, and no signal is sent.
void ExternalDevicesController::onDeviceInfoAppended(const devices::IDeviceInfo* info)
{
    if (info == nullptr)
        return;
    const QUuid id = info->uuid();
    if (std::unique_ptr<devices::IAcmDevice> acm = m_deviceManager->createAcm(*info);
        acm && !m_acms.contains(id)) {
        auto wrapper = std::make_shared<AcmWrapper>(std::move(acm));
        // Stored before the signal, so a listener that calls acmDevices() already finds the new
        // device.
        m_acms.insert(id, wrapper);
        emit acmAdded(AcmDeviceAssociation(wrapper.get()));
        // Connecting comes after acmAdded, so listeners have had the chance to start watching
        // before the state begins to change.
        if (m_connectDevicesOnAdded)
            wrapper->connect();
    }
    if (std::unique_ptr<devices::IPowerSensor> sensor = m_deviceManager->createPowerSensor(*info);
        sensor && !m_sensors.contains(id)) {
        auto wrapper = std::make_shared<PowerSensorWrapper>(std::move(sensor));
        m_sensors.insert(id, wrapper);
        emit sensorAdded(PowerSensorDeviceAssociation(wrapper.get()));
        if (m_connectDevicesOnAdded)
            wrapper->connect();
    }
    if (std::unique_ptr<devices::ILna> lna = m_deviceManager->createLna(*info); lna && !m_lnas.contains(id)) {
        auto wrapper = std::make_shared<LnaWrapper>(std::move(lna));
        m_lnas.insert(id, wrapper);
        emit lnaAdded(LnaDeviceAssociation(wrapper.get()));
        if (m_connectDevicesOnAdded)
            wrapper->connect();
    }
}

// The reverse of adding, looked up by UUID in each map. An id that is in none of them does
// nothing.
void ExternalDevicesController::onDeviceInfoAboutToBeRemoved(const devices::IDeviceInfo* info)
{
    if (info == nullptr)
        return;
    const QUuid id = info->uuid();
    // This copy of the shared pointer keeps the wrapper alive to the end of the block, past its
    // removal from the map.
    if (const auto acm = m_acms.value(id)) {
        // Sent before the entry is removed, so listeners can still compare and use the device
        // while they drop their own objects.
        emit acmAboutToBeRemoved(AcmDeviceAssociation(acm.get()));
        m_acms.remove(id);
    }
    if (const auto sensor = m_sensors.value(id)) {
        emit sensorAboutToBeRemoved(PowerSensorDeviceAssociation(sensor.get()));
        m_sensors.remove(id);
    }
    if (const auto lna = m_lnas.value(id)) {
        emit lnaAboutToBeRemoved(LnaDeviceAssociation(lna.get()));
        m_lnas.remove(id);
    }
}

std::vector<ExternalDevicesController::AcmDeviceAssociation> ExternalDevicesController::acmDevices() const
{
    std::vector<AcmDeviceAssociation> devices;
    for (const auto& wrapper : m_acms)
        devices.emplace_back(wrapper.get());
    return devices;
}

std::vector<ExternalDevicesController::PowerSensorDeviceAssociation>
ExternalDevicesController::sensorDevices() const
{
    std::vector<PowerSensorDeviceAssociation> devices;
    for (const auto& wrapper : m_sensors)
        devices.emplace_back(wrapper.get());
    return devices;
}

std::vector<ExternalDevicesController::LnaDeviceAssociation> ExternalDevicesController::lnaDevices() const
{
    std::vector<LnaDeviceAssociation> devices;
    for (const auto& wrapper : m_lnas)
        devices.emplace_back(wrapper.get());
    return devices;
}

// Affects only devices added from now on; those already held are neither connected nor
// disconnected.
void ExternalDevicesController::setConnectDevicesOnAdded(bool connect)
{
    if (m_connectDevicesOnAdded == connect)
        return;
    m_connectDevicesOnAdded = connect;
    emit connectDevicesOnAddedChanged();
}

void ExternalDevicesController::reportDeviceError(const QString& modelName, const QString& serialNumber,
                                                  const QString& message)
{
    emit deviceErrorOccurred(modelName, serialNumber, message);
}

void ExternalDevicesController::save(QSettings& settings) const
{
    settings.setValue(QStringLiteral("connect_new_devices_on_added"), m_connectDevicesOnAdded);
}

// The current value serves as the default, so settings without this key change nothing. Going
// through the setter emits the signal only if the value differs.
void ExternalDevicesController::recall(QSettings& settings)
{
    setConnectDevicesOnAdded(
        objkit::readBool(settings, QStringLiteral("connect_new_devices_on_added"), m_connectDevicesOnAdded));
}

// --- ExternalDeviceList -------------------------------------------------------------------------

ExternalDeviceList::ExternalDeviceList(ExternalDevicesController* controller, QObject* parent)
    : ExternalDeviceItemCollection(parent), m_controller(controller)
{
    // Without a controller the list stays empty and makes no connections.
    if (m_controller == nullptr)
        return;
    connect(m_controller, &ExternalDevicesController::acmAdded, this,
            &ExternalDeviceList::addAcmDeviceAssociation);
    connect(m_controller, &ExternalDevicesController::acmAboutToBeRemoved, this,
            &ExternalDeviceList::removeAcmDeviceAssociation);
    connect(m_controller, &ExternalDevicesController::sensorAdded, this,
            &ExternalDeviceList::addPowerSensorDeviceAssociation);
    connect(m_controller, &ExternalDevicesController::sensorAboutToBeRemoved, this,
            &ExternalDeviceList::removePowerSensorDeviceAssociation);
    connect(m_controller, &ExternalDevicesController::lnaAdded, this, &ExternalDeviceList::addLnaDeviceAssociation);
    connect(m_controller, &ExternalDevicesController::lnaAboutToBeRemoved, this,
            &ExternalDeviceList::removeLnaDeviceAssociation);
    // Devices announced before this list existed are taken in by kind: ACM modules, then sensors,
    // then LNA units. Later ones are added as they are announced, whatever their kind.
    for (const auto& acm : m_controller->acmDevices())
        addAcmDeviceAssociation(acm);
    for (const auto& sensor : m_controller->sensorDevices())
        addPowerSensorDeviceAssociation(sensor);
    for (const auto& lna : m_controller->lnaDevices())
        addLnaDeviceAssociation(lna);
}

ExternalDeviceList::~ExternalDeviceList() = default;

// Answers two roles, the model text and the item itself. Another role or a row out of range gives
// an invalid QVariant.
QVariant ExternalDeviceList::get(int row, int role) const
{
    if (row < 0 || row >= size())
        return {};
    ExternalDeviceItem* item = (*this)[row];
    if (role == Qt::DisplayRole)
        return item->deviceModel();
    // Passed as a plain QObject pointer, so the type in the QVariant is the same for all item
    // classes.
    if (role == DeviceItemRole)
        return QVariant::fromValue<QObject*>(item);
    return {};
}

QHash<int, QByteArray> ExternalDeviceList::roleNames() const
{
    static const QHash<int, QByteArray> names{{Qt::DisplayRole, QByteArrayLiteral("display")},
                                              {DeviceItemRole, QByteArrayLiteral("deviceItem")}};
    return names;
}

// Common path for all kinds. The raw pointer is taken first, because the list owns the item after
// append() and the unique pointer is then empty.
void ExternalDeviceList::addItem(std::unique_ptr<ExternalDeviceItem> item)
{
    ExternalDeviceItem* raw = item.get();
    connect(raw, &ExternalDeviceItem::connectionStateChanged, this, [this, raw] {
        // The row is looked up when the signal arrives, since removals shift rows. An item that is
        // not in the list gives a negative row and no dataChanged.
        const int row = indexOf(raw);
        if (row < 0)
            return;
        emit dataChanged(index(row), index(row), {Qt::DisplayRole, DeviceItemRole});
    });
    append(std::move(item));
}

void ExternalDeviceList::addAcmDeviceAssociation(ExternalDevicesController::AcmDeviceAssociation device)
{
    addItem(std::make_unique<AcmDeviceItem>(std::move(device), this));
}

void ExternalDeviceList::addPowerSensorDeviceAssociation(
    ExternalDevicesController::PowerSensorDeviceAssociation device)
{
    addItem(std::make_unique<PowerSensorDeviceItem>(std::move(device), this));
}

// Searches for the item that has both the given class and the given device, then removes that one
// row. Returning at once matters, because the row numbers after it have moved and the item pointer
// is no longer valid.
template <class Item, class Association> void ExternalDeviceList::removeItem(const Association& device)
{
    for (int row = 0; row < size(); ++row) {
        ExternalDeviceItem* item = (*this)[row];
        // The item's own class, not a subclass, then its device.
        if (item->metaObject() != &Item::staticMetaObject)
            continue;
        // The class test above makes this static_cast valid. It has to come first, because
        // association() is called on the concrete item class.
        if (static_cast<Item*>(item)->association() == device.get()) {
            removeAt(row);
            return;
        }
    }
}

void ExternalDeviceList::removeAcmDeviceAssociation(ExternalDevicesController::AcmDeviceAssociation device)
{
    removeItem<AcmDeviceItem>(device);
}

void ExternalDeviceList::removePowerSensorDeviceAssociation(
    ExternalDevicesController::PowerSensorDeviceAssociation device)
{
    removeItem<PowerSensorDeviceItem>(device);
}

void ExternalDeviceList::addLnaDeviceAssociation(ExternalDevicesController::LnaDeviceAssociation device)
{
    addItem(std::make_unique<LnaDeviceItem>(std::move(device), this));
}

void ExternalDeviceList::removeLnaDeviceAssociation(ExternalDevicesController::LnaDeviceAssociation device)
{
    removeItem<LnaDeviceItem>(device);
}

} // namespace dud::core

#include <dud/core/externaldevices/moc_externaldevices.cpp>
