/*
 * Adapts ACM modules, power sensors and LNA units to one item interface, so that a list can treat
 * them alike. The ACM and sensor items own a view, forward its signals and read its values on
 * demand. The LNA item has no view: it watches its device itself, keeps copies of model, serial
 * and state, and passes notices on through queued calls. Each kind has its own state enum, which
 * is mapped to the shared one with Unavailable as the fallback.
 */
#include <dud/core/externaldevices/externaldeviceitems.h>

#include <dud/devices/deviceinfo.h>
#include <dud/utils/futures.h>

#include <QPointer>
#include <QQmlEngine>

namespace dud::core {

// --- AcmDeviceItem ------------------------------------------------------------------------------

AcmDeviceItem::AcmDeviceItem(ExternalDevicesController::AcmDeviceAssociation device, QObject* parent)
    : ExternalDeviceItem(parent), m_view(device),
      m_propertyList(std::make_unique<PropertyList>(m_view.acmDevice(), this)),
      m_characterizationList(std::make_unique<CharacterizationList>(m_view.acmDevice(), this))
{
    // Keeps the QML engine's garbage collector from deleting these objects: the view is a member
    // of this item, and the two lists belong to unique pointers.
    QQmlEngine::setObjectOwnership(&m_view, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(m_propertyList.get(), QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(m_characterizationList.get(), QQmlEngine::CppOwnership);
    // Three separate changes end in one signal without a value, so a listener has to read the
    // model and serial again.
    connect(&m_view, &AcmDeviceView::modelNameChanged, this, &ExternalDeviceItem::deviceInfoChanged);
    connect(&m_view, &AcmDeviceView::serialNumberChanged, this, &ExternalDeviceItem::deviceInfoChanged);
    connect(&m_view, &AcmDeviceView::revisionChanged, this, &ExternalDeviceItem::deviceInfoChanged);
    connect(&m_view, &AcmDeviceView::connectionStateChanged, this,
            &ExternalDeviceItem::connectionStateChanged);
    connect(&m_view, &AcmDeviceView::errorOccurred, this, &ExternalDeviceItem::errorOccurred);
}

AcmDeviceItem::~AcmDeviceItem()
{
    // The lists were built on the view's device, so they are destroyed while m_view still exists.
    m_characterizationList.reset();
    m_propertyList.reset();
}

QString AcmDeviceItem::deviceSerial() const
{
    return devices::prettySerialNumber(static_cast<unsigned>(m_view.serialNumber()));
}

// Four states map to their namesakes. Unavailable, and a value outside the enum, leave the switch
// and reach the last return.
ExternalDeviceItem::ConnectionState AcmDeviceItem::connectionState() const
{
    using Acm = devices::IAcmDevice::ConnectionState;
    switch (m_view.connectionState()) {
    case Acm::Available:
        return ConnectionState::Available;
    case Acm::Connecting:
        return ConnectionState::Connecting;
    case Acm::Connected:
        return ConnectionState::Connected;
    case Acm::Occupied:
        return ConnectionState::Occupied;
    case Acm::Unavailable:
        break;
    }
    return ConnectionState::Unavailable;
}

void AcmDeviceItem::connectToDevice()
{
    m_view.connectToDevice();
}

void AcmDeviceItem::disconnectFromDevice()
{
    m_view.disconnectFromDevice();
}

// Refuses the factory index and does nothing without a device, so the factory characterization
// cannot be erased through this item.
void AcmDeviceItem::eraseCharacterization(CharacterizationIndex index)
{
    const AcmDeviceAssociation device = m_view.acmDevice();
    if (index == CharacterizationList::Factory || !device)
        return;
    // The list is requested again only after the erase has finished; asking earlier could still
    // show the old entry. A cancelled erase leaves the list as it is.
    utils::onFinished(device->eraseCharacterization(index), this, [this](const auto& erased) {
        if (!erased.isCanceled())
            m_characterizationList->requestCharacterizationData();
    });
}

// --- PowerSensorDeviceItem ----------------------------------------------------------------------

PowerSensorDeviceItem::PowerSensorDeviceItem(ExternalDevicesController::PowerSensorDeviceAssociation device,
                                             QObject* parent)
    : ExternalDeviceItem(parent), m_device(device), m_view(device)
{
    QQmlEngine::setObjectOwnership(&m_view, QQmlEngine::CppOwnership);
    connect(&m_view, &PowerSensorDeviceView::modelNameChanged, this, &ExternalDeviceItem::deviceInfoChanged);
    connect(&m_view, &PowerSensorDeviceView::serialNumberChanged, this,
            &ExternalDeviceItem::deviceInfoChanged);
    connect(&m_view, &PowerSensorDeviceView::manufacturerChanged, this,
            &ExternalDeviceItem::deviceInfoChanged);
    connect(&m_view, &PowerSensorDeviceView::connectionStateChanged, this,
            &ExternalDeviceItem::connectionStateChanged);
}

PowerSensorDeviceItem::~PowerSensorDeviceItem() = default;

// The switch has no default label, which lets compilers warn when a new family is not handled. A
// value outside the enum gets the last text.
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

// Puts the family first and adds the model in brackets once it is known: family "Keysight U848x"
// with model "X1" gives "Keysight U848x (X1)", and an empty model gives the family alone.
QString PowerSensorDeviceItem::deviceModel() const
{
    const QString family = familyText(m_view.family());
    const QString model = m_view.modelName();
    return model.isEmpty() ? family : QStringLiteral("%1 (%2)").arg(family, model);
}

QString PowerSensorDeviceItem::deviceSerial() const
{
    return m_view.serialNumber();
}

// Sensors know three states, so this never returns Connecting or Occupied. ReadyForConnect counts
// as Available.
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

// --- LnaDeviceItem ------------------------------------------------------------------------------

namespace {
// An LNA has no Occupied state; its other states map by name, and whatever is left becomes
// Unavailable.
ExternalDeviceItem::ConnectionState itemStateOf(devices::ILna::ConnectionState state)
{
    switch (state) {
    case devices::ILna::ConnectionState::Available:
        return ExternalDeviceItem::ConnectionState::Available;
    case devices::ILna::ConnectionState::Connecting:
        return ExternalDeviceItem::ConnectionState::Connecting;
    case devices::ILna::ConnectionState::Connected:
        return ExternalDeviceItem::ConnectionState::Connected;
    case devices::ILna::ConnectionState::Unavailable:
        break;
    }
    return ExternalDeviceItem::ConnectionState::Unavailable;
}
} // namespace

// Hears the unit on the wrapper's thread and hands each notice to the item on the GUI thread.
class LnaDeviceItem::Observer : public devices::ILna::IWatcher::IObserver
{
public:
    explicit Observer(LnaDeviceItem* item) : m_item(item) {}

    void connectionStateChanged(devices::ILna::ConnectionState state) override
    {
        // The item may be destroyed between queuing and running. The QPointer turns null in that
        // case, so it is tested inside the queued call.
        QMetaObject::invokeMethod(
            m_item.data(), [item = m_item, state] { if (item) item->setState(itemStateOf(state)); },
            Qt::QueuedConnection);
    }
    void errorOccurred(const std::string& message) override
    {
        // Takes its own copy of the text, because the call runs after the caller has moved on.
        QMetaObject::invokeMethod(
            m_item.data(),
            [item = m_item, text = QString::fromStdString(message)] {
                if (item)
                    emit item->errorOccurred(text);
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<LnaDeviceItem> m_item;
};

LnaDeviceItem::LnaDeviceItem(ExternalDevicesController::LnaDeviceAssociation device, QObject* parent)
    : ExternalDeviceItem(parent), m_device(device), m_observer(std::make_unique<Observer>(this))
{
    // Without a device the item keeps its initial values and m_watcher stays null, which the
    // destructor checks for.
    if (!m_device)
        return;
    // Model and serial are read once here and kept; the observer updates only the state.
    m_model = QString::fromStdString(m_device->modelName());
    m_serial = devices::prettySerialNumber(static_cast<unsigned>(m_device->serialNumber()));
    // Watched first, then read: a change in between still arrives.
    m_watcher = m_device->createWatcher();
    m_watcher->addObserver(m_observer.get());
    // Assigned directly and not through setState(), so construction emits no signal. A queued
    // notice that repeats this state is later ignored by setState().
    m_state = itemStateOf(m_device->connectionState());
}

LnaDeviceItem::~LnaDeviceItem()
{
    // The watcher holds a raw pointer to the observer, so it is removed here, before the members
    // are destroyed.
    if (m_watcher)
        m_watcher->removeObserver(m_observer.get());
    m_watcher.reset();
}

// Takes the already mapped state. It is stored before the signal, so a listener that reads the
// state gets the new one, and a repeated state emits nothing.
void LnaDeviceItem::setState(ConnectionState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit connectionStateChanged();
}

void LnaDeviceItem::connectToDevice()
{
    if (m_device)
        m_device->connect();
}

void LnaDeviceItem::disconnectFromDevice()
{
    if (m_device)
        m_device->disconnect();
}

} // namespace dud::core

#include <dud/core/externaldevices/moc_externaldeviceitems.cpp>
