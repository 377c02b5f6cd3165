/*
 * Mirrors an ACM device in a Qt object and lists such objects as a model. A device notice arrives
 * at the observer, is queued to the view's thread and ends in a setter that stores the value and
 * emits a signal only on a real change. refresh() feeds the same setters with values read from the
 * device, once when the watch is ready and again on a change to Connected. The collection follows
 * the controller's add and remove signals and turns the views' signals into dataChanged for the
 * matching row.
 */
#include <dud/core/externaldevices/acmdeviceview.h>

#include <dud/utils/futures.h>

namespace dud::core {

// Holds a plain pointer to its view, so it must be unregistered before the view is gone; the
// view's destructor does this.
class AcmDeviceView::DudAcmObserver : public devices::IAcmDevice::IWatcher::IObserver
{
public:
    explicit DudAcmObserver(AcmDeviceView* view) : m_view(view) {}

    void connectionStateChanged(ConnectionState state) override
    {
        // The view is also the context object: Qt discards a queued call when its context is
        // destroyed, and otherwise runs it in the context's thread.
        QMetaObject::invokeMethod(
            m_view, [view = m_view, state] { view->setConnectionState(state); }, Qt::QueuedConnection);
    }
    void deviceInfoChanged(std::string model, int serial, int revision, unsigned ports) override
    {
        // One queued call carries all four values, copied because it runs after this method has
        // returned. The setters emit one by one, so a listener to the first signal can still read
        // the old serial number, revision and port count.
        QMetaObject::invokeMethod(
            m_view,
            [view = m_view, model, serial, revision, ports] {
                view->setModelName(model);
                view->setSerialNumber(serial);
                view->setRevision(revision);
                view->setPortCount(ports);
            },
            Qt::QueuedConnection);
    }
    void cablingChanged() override
    {
        QMetaObject::invokeMethod(m_view, [view = m_view] { emit view->cablingChanged(); }, Qt::QueuedConnection);
    }
    void errorOccurred(const std::string& message) override
    {
        // The text is converted before queuing, so the lambda owns its copy and does not depend on
        // the caller's string.
        QMetaObject::invokeMethod(
            m_view, [view = m_view, text = QString::fromStdString(message)] { emit view->errorOccurred(text); },
            Qt::QueuedConnection);
    }

private:
    AcmDeviceView* m_view;
};

AcmDeviceView::AcmDeviceView(AcmDeviceAssociation device, QObject* parent)
    : QObject(parent), m_device(device), m_observer(std::make_unique<DudAcmObserver>(this))
{
    if (!m_device)
        return;
    // The first refresh() waits until the observer is registered; until then the view shows its
    // initial values.
    m_watch.start(m_device, this, m_observer.get(), [this] { refresh(); });
}

AcmDeviceView::~AcmDeviceView()
{
    // The watch keeps a raw pointer to the observer, so it has to let go before the observer is
    // deleted.
    m_watch.stop();
    m_observer.reset();
}

void AcmDeviceView::refresh()
{
    if (!m_device)
        return;
    utils::onValue(m_device->connectionState(), this,
                   [this](ConnectionState state) { setConnectionState(state); });
    // A failed read is stored as an empty name or as 0. If port count 4 was stored and the read
    // fails, setPortCount(0) therefore emits a change.
    utils::onValue(m_device->modelName(), this,
                   [this](const auto& r) { setModelName(r ? *r : std::string()); });
    utils::onValue(m_device->serialNumber(), this, [this](const auto& r) { setSerialNumber(r ? *r : 0); });
    utils::onValue(m_device->revision(), this, [this](const auto& r) { setRevision(r ? *r : 0); });
    utils::onValue(m_device->portCount(), this, [this](const auto& r) { setPortCount(r ? *r : 0u); });
    // A module whose factory record cannot be read stays listed, and says why once connected.
    if (m_connectionState != ConnectionState::Connected)
        return;
    // Only the outcome of this read matters: data that arrives is dropped, and an error becomes a
    // message for the user.
    utils::onValue(m_device->characterizationData(devices::IAcmDevice::kFactoryCharacterization), this,
                   [this](const auto& r) {
                       // NotConnected is no fault of the module's memory, as the device may
                       // disconnect while the read is under way, so it stays silent.
                       if (r || r.error() == devices::IAcmDevice::ErrorCode::NotConnected)
                           return;
                       emit errorOccurred(tr("The factory characterization cannot be read from the module's "
                                             "memory: %1")
                                              .arg(QString::fromStdString(r.error().code.message())));
                   });
}

void AcmDeviceView::setModelName(const std::string& name)
{
    const QString text = QString::fromStdString(name);
    if (text == m_modelName)
        return;
    m_modelName = text;
    emit modelNameChanged(m_modelName);
}

void AcmDeviceView::setSerialNumber(int serial)
{
    if (serial == m_serialNumber)
        return;
    m_serialNumber = serial;
    emit serialNumberChanged(serial);
}

void AcmDeviceView::setRevision(int revision)
{
    if (revision == m_revision)
        return;
    m_revision = revision;
    emit revisionChanged(revision);
}

void AcmDeviceView::setPortCount(unsigned count)
{
    if (count == m_portCount)
        return;
    m_portCount = count;
    emit portCountChanged(count);
}

void AcmDeviceView::setConnectionState(ConnectionState state)
{
    // Also ends the loop with refresh(), which reports the state back to this method: the same
    // state returns here without another refresh.
    if (state == m_connectionState)
        return;
    // Stored before refresh(), which tests m_connectionState to decide whether to read the factory
    // characterization. With the old value still in place, that read would be skipped on a new
    // connection.
    m_connectionState = state;
    if (state == ConnectionState::Connected)
        refresh();
    emit connectionStateChanged(state);
}

void AcmDeviceView::connectToDevice()
{
    if (m_device)
        m_device->connect();
}

void AcmDeviceView::disconnectFromDevice()
{
    if (m_device)
        m_device->disconnect();
}

// --- AcmCollection -------------------------------------------------------------------------------

AcmCollection::AcmCollection(utils::Association<ExternalDevicesController> controller, QObject* parent)
    : AcmDeviceViewCollection(parent), m_controller(controller)
{
    if (!m_controller)
        return;
    connect(m_controller.get(), &ExternalDevicesController::acmAdded, this, &AcmCollection::addDevice);
    connect(m_controller.get(), &ExternalDevicesController::acmAboutToBeRemoved, this,
            &AcmCollection::removeDevice);
    // These devices were announced before the connections above existed, so they are added by
    // hand.
    for (const auto& device : m_controller->acmDevices())
        addDevice(device);
}

AcmCollection::~AcmCollection() = default;

QHash<int, QByteArray> AcmCollection::roleNames() const
{
    static const QHash<int, QByteArray> roles = {{ModelNameRole, "modelName"},
                                                 {SerialNumberRole, "serialNumber"},
                                                 {ConnectionStateRole, "connectionState"},
                                                 {DeviceRole, "device"}};
    return roles;
}

// Gives an invalid QVariant for a row outside 0 to size() - 1 and for an unknown role.
QVariant AcmCollection::get(int row, int role) const
{
    if (row < 0 || row >= size())
        return {};
    AcmDeviceView* view = (*this)[row];
    switch (role) {
    case ModelNameRole:
        return view->modelName();
    case SerialNumberRole:
        return view->serialNumber();
    case ConnectionStateRole:
        return QVariant::fromValue(view->connectionState());
    case DeviceRole:
        return QVariant::fromValue(view);
    default:
        return {};
    }
}

void AcmCollection::addDevice(ExternalDevicesController::AcmDeviceAssociation device)
{
    append(std::make_unique<AcmDeviceView>(device));
}

// Finds the view by its device, since the controller knows no rows, and stops at the first match.
// A device that is not listed changes nothing.
void AcmCollection::removeDevice(ExternalDevicesController::AcmDeviceAssociation device)
{
    for (int row = 0; row < size(); ++row) {
        if ((*this)[row]->acmDevice() == device) {
            removeAt(row);
            return;
        }
    }
}

void AcmCollection::onItemAdded(int, AcmDeviceView* view)
{
    // The lambdas capture the view and not its row, because a row number goes stale once an
    // earlier row is removed.
    connect(view, &AcmDeviceView::modelNameChanged, this,
            [this, view] { notifyChanged(view, {ModelNameRole}); });
    connect(view, &AcmDeviceView::serialNumberChanged, this,
            [this, view] { notifyChanged(view, {SerialNumberRole}); });
    connect(view, &AcmDeviceView::connectionStateChanged, this,
            [this, view] { notifyChanged(view, {ConnectionStateRole}); });
    emit acmDeviceViewAppended(view);
}

void AcmCollection::onItemAboutToBeRemoved(int, AcmDeviceView* view)
{
    // Cuts the connections to this collection first, so a late change of the leaving view can no
    // longer reach notifyChanged().
    disconnect(view, nullptr, this, nullptr);
    emit acmDeviceViewAboutToBeRemoved(view);
}

// Looks up the view's present row for each change: a view added at row 3 is found at row 2 after
// row 0 is removed. A view that is not found emits nothing.
void AcmCollection::notifyChanged(AcmDeviceView* view, const QList<int>& roles)
{
    for (int row = 0; row < size(); ++row) {
        if ((*this)[row] == view) {
            const QModelIndex at = index(row, 0);
            emit dataChanged(at, at, roles);
            return;
        }
    }
}

// Asks the device at each call and keeps no copy. Both the association and the device behind it
// may be null, and either case gives an empty list.
std::vector<int> AcmDeviceView::terminatedPorts() const
{
    const devices::IAcmDevice* device = m_device ? m_device->device() : nullptr;
    return device ? device->terminatedPorts() : std::vector<int>{};
}

} // namespace dud::core

#include <dud/core/externaldevices/moc_acmdeviceview.cpp>
