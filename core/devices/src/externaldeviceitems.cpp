/*
 * Presents two kinds of external devices through the common ExternalDeviceItem interface.
 * AcmDeviceItem keeps its own copy of state, model and serial number, filled from asynchronous
 * reads and from a watcher whose notifications Observer moves to the item's thread.
 * PowerSensorDeviceItem keeps no copy: it asks its view on each call and passes the view's signals
 * on. Connecting and disconnecting are only requested from the device or the view, and the outcome
 * arrives later as a state change.
 */
#include <dud/core/devices/externaldeviceitems.h>

#include <dud/devices/deviceinfo.h>
#include <dud/utils/futures.h>

#include <QPointer>
#include <QQmlEngine>

namespace dud::core {

namespace {

using State = ExternalDeviceItem::ConnectionState;

// There is no default label, so a compiler can warn when a new state is left out; Unavailable and
// unknown values share the final return.
State fromAcmState(devices::IAcmDevice::ConnectionState state)
{
    switch (state) {
    case devices::IAcmDevice::ConnectionState::Available:
        return State::Available;
    case devices::IAcmDevice::ConnectionState::Connecting:
        return State::Connecting;
    case devices::IAcmDevice::ConnectionState::Connected:
        return State::Connected;
    case devices::IAcmDevice::ConnectionState::Occupied:
        return State::Occupied;
    case devices::IAcmDevice::ConnectionState::Unavailable:
        break;
    }
    return State::Unavailable;
}

} // namespace

// --- AcmDeviceItem ------------------------------------------------------------------------------

// Hears the module on its worker thread and hands everything to the item's thread.
class AcmDeviceItem::Observer : public devices::IAcmDevice::IWatcher::IObserver
{
public:
    // The bare pointer stays valid because the item owns the observer and removes it from the
    // watcher in its destructor.
    explicit Observer(AcmDeviceItem* item) : m_item(item) {}
    void connectionStateChanged(devices::IAcmDevice::ConnectionState state) override
    {
        // The item is the context of the call: the lambda runs on the item's thread and is
        // discarded if the item is destroyed first. It captures the item, not the observer.
        QMetaObject::invokeMethod(
            m_item, [item = m_item, state] { item->setState(fromAcmState(state)); }, Qt::QueuedConnection);
    }
    void deviceInfoChanged(std::string model, int serial, int, unsigned) override
    {
        const QString modelText = QString::fromStdString(model);
        // A negative serial number is raised to 0; a direct cast would turn -1 into 4294967295
        // with a 32-bit unsigned.
        const QString serialText = devices::prettySerialNumber(static_cast<unsigned>(std::max(serial, 0)));
        QMetaObject::invokeMethod(
            m_item, [item = m_item, modelText, serialText] { item->setInfo(modelText, serialText); },
            Qt::QueuedConnection);
    }

private:
    AcmDeviceItem* m_item;
};

AcmDeviceItem::AcmDeviceItem(ExternalDevicesController::AcmDeviceAssociation device, QObject* parent)
    : ExternalDeviceItem(parent), m_device(std::move(device)), m_observer(std::make_unique<Observer>(this))
{
    if (!m_device)
        return;
    // The watcher arrives later, so the state and the information are also read at once below. An
    // item without a device never gets here and keeps its initial values.
    utils::onValue(m_device->createWatcher(), this,
                   [this](std::unique_ptr<devices::IAcmDevice::IWatcher> watcher) {
                       if (!watcher)
                           return;
                       m_watcher = std::move(watcher);
                       m_watcher->addObserver(m_observer.get());
                       // A change before the watcher existed is caught up by reading once more.
                       utils::onValue(m_device->connectionState(), this,
                                      [this](auto state) { setState(fromAcmState(state)); });
                       readInfo();
                   });
    utils::onValue(m_device->connectionState(), this, [this](auto state) { setState(fromAcmState(state)); });
    readInfo();
}

AcmDeviceItem::~AcmDeviceItem()
{
    // Waits for a notification under way; none reaches this item afterwards.
    if (m_watcher)
        m_watcher->removeObserver(m_observer.get());
    // Reset in the destructor's body, so the watcher is gone before the observer is destroyed as a
    // member.
    m_watcher.reset();
}

// Asks for the serial number only once the model is known and stores both together. If either is
// missing, the earlier values stay.
void AcmDeviceItem::readInfo()
{
    utils::onValue(m_device->modelName(), this, [this](const auto& model) {
        if (!model)
            return;
        const QString text = QString::fromStdString(*model);
        utils::onValue(m_device->serialNumber(), this, [this, text](const auto& serial) {
            if (serial)
                setInfo(text, devices::prettySerialNumber(static_cast<unsigned>(std::max(*serial, 0))));
        });
    });
}

void AcmDeviceItem::setState(ConnectionState state)
{
    // The same state can arrive from the first read, the repeated read and a notification; only a
    // real change is signalled.
    if (m_state == state)
        return;
    m_state = state;
    emit connectionStateChanged();
}

void AcmDeviceItem::setInfo(const QString& model, const QString& serial)
{
    if (m_model == model && m_serial == serial)
        return;
    // Both values are stored before the signal, so listeners never see a new model with an old
    // serial number.
    m_model = model;
    m_serial = serial;
    emit deviceInfoChanged();
}

void AcmDeviceItem::connectToDevice()
{
    if (m_device)
        m_device->connect();
}

void AcmDeviceItem::disconnectFromDevice()
{
    if (m_device)
        m_device->disconnect();
}

// --- PowerSensorDeviceItem ----------------------------------------------------------------------

PowerSensorDeviceItem::PowerSensorDeviceItem(ExternalDevicesController::PowerSensorDeviceAssociation device,
                                             QObject* parent)
    : ExternalDeviceItem(parent), m_device(device), m_view(device)
{
    // The view is a member, not an object of its own on the heap. Without this, a QML engine that
    // is handed it could take ownership and try to delete it.
    QQmlEngine::setObjectOwnership(&m_view, QQmlEngine::CppOwnership);
    // Model, serial number and manufacturer share one signal, since the common interface reports
    // them as one piece of information.
    connect(&m_view, &PowerSensorDeviceView::modelNameChanged, this, &ExternalDeviceItem::deviceInfoChanged);
    connect(&m_view, &PowerSensorDeviceView::serialNumberChanged, this,
            &ExternalDeviceItem::deviceInfoChanged);
    connect(&m_view, &PowerSensorDeviceView::manufacturerChanged, this,
            &ExternalDeviceItem::deviceInfoChanged);
    connect(&m_view, &PowerSensorDeviceView::connectionStateChanged, this,
            &ExternalDeviceItem::connectionStateChanged);
}

PowerSensorDeviceItem::~PowerSensorDeviceItem() = default;

QString PowerSensorDeviceItem::familyText(PowerSensorDeviceView::Family family)
{
    switch (family) {
    case PowerSensorDeviceView::Family::RS_NRPxx:
        return QStringLiteral("Rohde & Schwarz NRPxx");
    case PowerSensorDeviceView::Family::Keysight_U848x:
        return QStringLiteral("Keysight U848x");
    case PowerSensorDeviceView::Family::Keysight_U20xx:
        return QStringLiteral("Keysight U20xx");
    }
    return QStringLiteral("Unknown Family");
}

QString PowerSensorDeviceItem::deviceModel() const
{
    const QString family = familyText(m_view.family());
    const QString model = m_view.modelName();
    // Model "X1" of family "F" gives "F (X1)"; while the model is still empty, the family stands
    // alone.
    return model.isEmpty() ? family : QStringLiteral("%1 (%2)").arg(family, model);
}

QString PowerSensorDeviceItem::deviceSerial() const
{
    return m_view.serialNumber();
}

// The view knows three states, so a power sensor never shows as Connecting or Occupied.
ExternalDeviceItem::ConnectionState PowerSensorDeviceItem::connectionState() const
{
    switch (m_view.connectionState()) {
    case PowerSensorDeviceView::ConnectionState::ReadyForConnect:
        return ConnectionState::Available;
    case PowerSensorDeviceView::ConnectionState::Connected:
        return ConnectionState::Connected;
    case PowerSensorDeviceView::ConnectionState::NotAvailable:
        break;
    }
    return ConnectionState::Unavailable;
}

void PowerSensorDeviceItem::connectToDevice()
{
    m_view.connectToDevice();
}

void PowerSensorDeviceItem::disconnectFromDevice()
{
    m_view.disconnectFromDevice();
}

} // namespace dud::core
