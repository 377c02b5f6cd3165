/*
 * Holds the controller for external devices and the list model that offers their items to views.
 * The list has a single role, whose value is the item object itself.
 */
#include <dud/core/devices/externaldevices.h>

namespace dud::core {

ExternalDevicesController::ExternalDevicesController(devices::DeviceManager* deviceManager, QObject* parent)
    : QObject(parent)
    , m_deviceManager(deviceManager)
{}

ExternalDevicesController::~ExternalDevicesController() = default;

void ExternalDevicesController::initialize()
{
    m_initialized = true;
}

ExternalDeviceList::ExternalDeviceList(ExternalDevicesController* controller, QObject* parent)
    : ExternalDeviceItemCollection(parent)
    , m_controller(controller)
{}

ExternalDeviceList::~ExternalDeviceList() = default;

QVariant ExternalDeviceList::get(int row, int role) const
{
    // An unknown role or a row outside 0 to size() - 1 gives an invalid QVariant instead of
    // reading past the list.
    if (role != DeviceItemRole || row < 0 || row >= size())
        return {};
    return QVariant::fromValue<QObject*>((*this)[row]);
}

QHash<int, QByteArray> ExternalDeviceList::roleNames() const
{
    return {{DeviceItemRole, QByteArrayLiteral("deviceItem")}};
}

} // namespace dud::core
