/*
 * Turns device events into entries of the notification center. One class reports factory
 * corrections that a connected analyzer supports but did not load, another reports analyzers that
 * are found, ready or failing, and the last does similar work for external devices. Each
 * constructor registers a channel, whose ids the later posts repeat. Notice ids can be built again
 * from the same input, so a later event can withdraw the right notice. Notices about a state are
 * worked out afresh from the present state, helped by a remembered previous state where one should
 * appear once per arrival.
 */
#include <dud/core/devices/devicenotifiers.h>

#include <dud/core/devices/deviceselector.h>
#include <dud/core/notifications/notificationcenter.h>
#include <dud/devices/deviceinfo.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/simbench.h>

#include <QStringList>

#include <algorithm>
#include <memory>

namespace dud::core {

using notifications::Notification;
using notifications::NotificationAction;
using notifications::Severity;

// --- FactoryCorrectionNotifier ------------------------------------------------------------------

FactoryCorrectionNotifier::FactoryCorrectionNotifier(notifications::NotificationCenter* center,
                                                     QObject* parent)
    : QObject(parent), m_center(center)
{
    // Needs a center that is not null; the methods below test m_center before using it. The
    // channel and event ids have to equal those set in reconcile.
    m_center->channels()->registerChannel(
        {QStringLiteral("factory-corrections"),
         tr("Factory corrections"),
         {{QStringLiteral("invalid"), tr("Corrections not loaded"), false}}});
}

FactoryCorrectionNotifier::~FactoryCorrectionNotifier() = default;

void FactoryCorrectionNotifier::setVna(devices::VnaBase* vna)
{
    // Null never returns early, so setVna(nullptr) goes through resetVna and withdraws the notice
    // even when m_vna is null already.
    if (m_vna && m_vna == vna)
        return;
    resetVna();
    m_vna = vna;
    if (!m_vna)
        return;
    connect(m_vna, &devices::VnaBase::factoryCorrectionsChanged, this, &FactoryCorrectionNotifier::reconcile);
    connect(m_vna, &devices::VnaBase::connectionStateChanged, this, &FactoryCorrectionNotifier::reconcile);
    reconcile();
}

void FactoryCorrectionNotifier::resetVna()
{
    if (m_vna) {
        // Cuts every connection from this analyzer to the notifier; otherwise the old analyzer
        // would go on triggering reconcile for the new one.
        m_vna->disconnect(this);
        m_vna = nullptr;
    }
    if (m_center)
        m_center->remove(QString::fromLatin1(notificationId));
}

// Returns the supported corrections that are not loaded, in enum order: supported A, B, C with B
// loaded gives A and C. The list is also empty for a null or unconnected analyzer, so empty alone
// does not prove that the corrections are loaded; correctionsInForce adds that test.
std::vector<devices::FactoryCorrection>
FactoryCorrectionNotifier::missingCorrections(const devices::VnaBase* vna)
{
    std::vector<devices::FactoryCorrection> missing;
    if (vna && vna->connectionState() == devices::VnaBase::Connected) {
        const auto supported = vna->supportedFactoryCorrections();
        const auto loaded = vna->loadedFactoryCorrections();
        // The bounds are the first and last enumerators looked at, so a correction numbered
        // outside them is not reported.
        for (int value = devices::AdcLinearization; value <= devices::ReservedB; ++value) {
            const auto correction = static_cast<devices::FactoryCorrection>(value);
            if (std::ranges::find(supported, correction) != supported.end() &&
                std::ranges::find(loaded, correction) == loaded.end())
                missing.push_back(correction);
        }
    }
    return missing;
}

bool FactoryCorrectionNotifier::correctionsInForce(const devices::VnaBase* vna)
{
    return vna && vna->connectionState() == devices::VnaBase::Connected && missingCorrections(vna).empty();
}

QString FactoryCorrectionNotifier::missingLine(const devices::VnaBase* vna)
{
    const auto missing = missingCorrections(vna);
    if (missing.empty())
        return {};
    QStringList names;
    for (const devices::FactoryCorrection correction : missing)
        names << devices::correctionPrettyName(correction);
    return tr("%1 %2: factory corrections not loaded: %3")
        .arg(vna->modelName(), vna->serialNumber(), names.join(QStringLiteral(", ")));
}

void FactoryCorrectionNotifier::reconcile()
{
    if (!m_center)
        return;
    const std::vector<devices::FactoryCorrection> missing = missingCorrections(m_vna.data());
    // Nothing missing and not connected look the same here, so a disconnect withdraws the notice
    // just as a completed load does.
    if (missing.empty()) {
        m_center->remove(QString::fromLatin1(notificationId));
        return;
    }
    Notification notification;
    notification.id = QString::fromLatin1(notificationId);
    notification.channelId = QStringLiteral("factory-corrections");
    notification.eventId = QStringLiteral("invalid");
    notification.severity = Severity::Error;
    notification.title = tr("Factory corrections");
    notification.message = buildMessage(missing);
    // The user is not meant to dismiss it; it goes when reconcile finds nothing missing or
    // resetVna runs.
    notification.dismissible = false;
    m_center->post(std::move(notification));
}

QString FactoryCorrectionNotifier::buildMessage(const std::vector<devices::FactoryCorrection>& missing)
{
    // One correction is named in a single sentence; two or more become a heading with one bullet
    // line each. The list is expected to have entries, as reconcile makes sure.
    if (missing.size() == 1)
        return tr("%1 correction was not loaded").arg(devices::correctionPrettyName(missing.front()));
    QString text = tr("The following corrections were not loaded:");
    for (const devices::FactoryCorrection correction : missing)
        text += QStringLiteral("\n\u2022 ") + devices::correctionPrettyName(correction);
    return text;
}

// --- VnaConnectionNotifier ----------------------------------------------------------------------

QString VnaConnectionNotifier::foundId(const QString& serialNumber)
{
    // The prefixes keep notices about one analyzer apart: serial number 42 gives device-found:42
    // here and device-error:42 in errorId, so withdrawing one leaves the other.
    return QStringLiteral("device-found:") + serialNumber;
}

QString VnaConnectionNotifier::unusableId(const QString& serialNumber)
{
    return QStringLiteral("device-unusable:") + serialNumber;
}

QString VnaConnectionNotifier::benchErrorId(int number)
{
    return QStringLiteral("bench-error:") + QString::number(number);
}

QString VnaConnectionNotifier::errorId(const QString& serialNumber)
{
    return QStringLiteral("device-error:") + serialNumber;
}

QString VnaConnectionNotifier::unreachableId(const QString& serialNumber)
{
    return QStringLiteral("device-unreachable:") + serialNumber;
}

VnaConnectionNotifier::VnaConnectionNotifier(notifications::NotificationCenter* center,
                                             DeviceSelector* selector, devices::DeviceManager* deviceManager,
                                             QObject* parent)
    : QObject(parent), m_center(center), m_selector(selector), m_deviceManager(deviceManager)
{
    // The channel comes first because bench errors are posted to it further down in this
    // constructor. center must not be null.
    center->channels()->registerChannel(
        {QStringLiteral("vna-devices"),
         tr("VNA devices"),
         {{QStringLiteral("device-found"), tr("New device found"), true},
          {QStringLiteral("selected-available"), tr("Selected device available"), true},
          {QStringLiteral("unusable"), tr("Device cannot be used"), true},
          {QStringLiteral("bench"), tr("Simulation bench"), false},
          {QStringLiteral("error"), tr("Device error"), false}}});
    if (m_deviceManager) {
        const QStringList benchErrors = m_deviceManager->simBench().fileErrors();
        for (int k = 0; k < benchErrors.size(); ++k)
            postError(benchErrorId(k + 1), QStringLiteral("bench"), tr("Simulation bench"), benchErrors[k]);
        connect(m_deviceManager, &devices::DeviceManager::vnaCreationFailed, this,
                &VnaConnectionNotifier::pushVnaUnusableNotification);
        devices::DeviceList* found = m_deviceManager->foundVnaDevices();
        connect(found, &devices::DeviceList::deviceAdded, this,
                &VnaConnectionNotifier::pushVnaPluggedNotification);
        connect(found, &devices::DeviceList::deviceAboutToBeRemoved, this,
                &VnaConnectionNotifier::removeNotificationsOfVna);
    }
    if (m_selector) {
        // The first two connections bracket a change: forgetSelectedVna releases the old analyzer
        // while m_vna still refers to it, then setupSelectedVna takes up the new one. Without the
        // first step the old analyzer would stay connected to this object.
        connect(m_selector, &DeviceSelector::selectedVnaAboutToBeChanged, this,
                &VnaConnectionNotifier::forgetSelectedVna);
        connect(m_selector, &DeviceSelector::selectedVnaChanged, this,
                &VnaConnectionNotifier::setupSelectedVna);
        connect(m_selector, &DeviceSelector::hotPlugVnaEnabledChanged, this,
                &VnaConnectionNotifier::reconcileSelected);
    }
    setupSelectedVna();
}

VnaConnectionNotifier::~VnaConnectionNotifier() = default;

void VnaConnectionNotifier::pushVnaPluggedNotification(const devices::IDeviceInfo* info)
{
    if (info == nullptr || !m_center)
        return;
    // Entries the visitor recognizes as demo devices are not announced, and neither is the
    // selected analyzer, which reconcileSelected looks after.
    devices::DemoInfoFindVisitor demo;
    info->accept(demo);
    if (demo.found())
        return;
    if (m_vna && info->serialNumber() == m_vna->serialNumber())
        return;

    Notification notification;
    notification.id = foundId(info->serialNumber());
    notification.channelId = QStringLiteral("vna-devices");
    notification.eventId = QStringLiteral("device-found");
    notification.severity = Severity::Info;
    notification.title = tr("New VNA device");
    notification.message = tr("%1 (%2) is available").arg(info->modelName(), info->serialNumber());
    // The notice can outlive info, so the action keeps a clone. The shared pointer lets the lambda
    // be copied along with the notification.
    std::shared_ptr<const devices::IDeviceInfo> kept = info->clone();
    notification.actions.push_back({QStringLiteral("select-connect"), tr("Connect"),
                                    [kept, manager = QPointer<devices::DeviceManager>(m_deviceManager),
                                     selector = QPointer<DeviceSelector>(m_selector)] {
                                        if (!manager || !selector)
                                            return;
                                        // The selector is handed the entry listed now, not the
                                        // clone, so the list is searched again on click. If the
                                        // device has gone meanwhile, nothing matches and the click
                                        // does nothing.
                                        for (const devices::IDeviceInfo* listed :
                                             *manager->foundVnaDevices()) {
                                            if (listed->isSame(*kept)) {
                                                selector->requestSelectVnaAndConnect(listed);
                                                return;
                                            }
                                        }
                                    }});
    m_center->post(std::move(notification));
}

void VnaConnectionNotifier::postError(const QString& id, const QString& eventId, const QString& title,
                                      const QString& message)
{
    if (!m_center)
        return;
    Notification notification;
    notification.id = id;
    notification.channelId = QStringLiteral("vna-devices");
    notification.eventId = eventId;
    notification.severity = Severity::Error;
    notification.title = title;
    notification.message = message;
    m_center->post(std::move(notification));
}

void VnaConnectionNotifier::pushVnaUnusableNotification(const QString& modelName, const QString& serialNumber,
                                                        const QString& reason)
{
    postError(unusableId(serialNumber), QStringLiteral("unusable"), reason,
              tr("%1 (%2): %3").arg(modelName, serialNumber, reason));
}

void VnaConnectionNotifier::reportUnreachableVna(const QString& modelName, const QString& serialNumber)
{
    const QString message =
        tr("%1 (%2) is not on the simulation bench's USB bus and cannot appear; the analyzer selected stays")
            .arg(modelName, serialNumber);
    // Logged as well, since postError does nothing without a center. The fixed format keeps a
    // percent sign in the names from being read as a conversion.
    qWarning("%s", qPrintable(message));
    postError(unreachableId(serialNumber), QStringLiteral("unusable"), tr("Device cannot be used"), message);
}

void VnaConnectionNotifier::pushVnaErrorNotification(const QString& message)
{
    // The id needs the serial number of the selected analyzer, so an error arriving after it was
    // released is dropped.
    if (m_vna)
        postError(errorId(m_vna->serialNumber()), QStringLiteral("error"), tr("Device error"), message);
}

void VnaConnectionNotifier::removeNotificationsOfVna(const devices::IDeviceInfo* info)
{
    // Runs before the entry leaves the list, while info can still be read. Just the found notice
    // goes; unusable and error notices for the same serial number stay.
    if (info != nullptr && m_center)
        m_center->remove(foundId(info->serialNumber()));
}

void VnaConnectionNotifier::setupSelectedVna()
{
    m_vna = m_selector ? m_selector->selectedVna() : nullptr;
    if (m_vna) {
        connect(m_vna, &devices::VnaBase::connectionStateChanged, this,
                &VnaConnectionNotifier::reconcileSelected);
        connect(m_vna, &devices::VnaBase::deviceErrorOccurred, this, &VnaConnectionNotifier::pushVnaErrorNotification);
        if (m_center)
            m_center->remove(foundId(m_vna->serialNumber()));
    }
    // Starting from Unavailable makes an analyzer that is already available count as an arrival,
    // so reconcileSelected can post its notice.
    m_lastState = devices::VnaBase::Unavailable;
    reconcileSelected();
}

void VnaConnectionNotifier::forgetSelectedVna()
{
    if (m_vna)
        m_vna->disconnect(this);
    m_vna = nullptr;
    m_lastState = devices::VnaBase::Unavailable;
    // This notice has one fixed id for whichever analyzer is selected, so it has to go before the
    // next one takes over.
    if (m_center)
        m_center->remove(QString::fromLatin1(selectedAvailableId));
}

void VnaConnectionNotifier::reconcileSelected()
{
    if (!m_center)
        return;
    const devices::VnaBase::ConnectionState state =
        m_vna ? m_vna->connectionState() : devices::VnaBase::Unavailable;
    const devices::VnaBase::ConnectionState previous = m_lastState;
    m_lastState = state;
    const QString id = QString::fromLatin1(selectedAvailableId);
    // Unavailable to Available posts the notice. A repeated Available posts it again if it is
    // still shown, but not after it was dismissed. Connected to Available posts nothing either,
    // because the notice was removed on connecting. With hot plug enabled the notice is withdrawn
    // instead.
    if (m_vna && state == devices::VnaBase::Available && m_selector && !m_selector->hotPlugVnaEnabled()) {
        // Shown once per arrival: a dismissed notice stays away until the analyzer was gone.
        if (previous != devices::VnaBase::Unavailable && !m_center->contains(id))
            return;
        Notification notification;
        notification.id = id;
        notification.channelId = QStringLiteral("vna-devices");
        notification.eventId = QStringLiteral("selected-available");
        notification.severity = Severity::Info;
        notification.title = tr("Device available");
        notification.message =
            tr("%1 (%2) is ready to connect").arg(m_vna->modelName(), m_vna->serialNumber());
        notification.actions.push_back(
            {QStringLiteral("connect"), tr("Connect"), [selector = QPointer<DeviceSelector>(m_selector)] {
                 if (selector)
                     selector->connectSelectedVna();
             }});
        m_center->post(std::move(notification));
        return;
    }
    m_center->remove(id);
}

// --- ExternalDeviceNotifier ---------------------------------------------------------------------

QString ExternalDeviceNotifier::notificationId(const ExternalDeviceItem* item)
{
    // The address in hexadecimal tells live items apart even before their serial number is known.
    // Addresses can be used again, so teardownDeviceNotification has to withdraw these ids with
    // the item.
    return QStringLiteral("external-device:") + QString::number(reinterpret_cast<quintptr>(item), 16);
}

QString ExternalDeviceNotifier::faultId(const QString& modelName, const QString& serialNumber)
{
    // A fault arrives with names and no item, so its id comes from model and serial number. M and
    // 42 give external-device-fault:M:42; removing an item does not withdraw it.
    return QStringLiteral("external-device-fault:") + modelName + QLatin1Char(':') + serialNumber;
}

ExternalDeviceNotifier::ExternalDeviceNotifier(notifications::NotificationCenter* center,
                                               ExternalDeviceList* list,
                                               ExternalDevicesController* controller, QObject* parent)
    : QObject(parent), m_center(center), m_list(list), m_controller(controller)
{
    center->channels()->registerChannel({QStringLiteral("external-devices"),
                                         tr("External devices"),
                                         {{QStringLiteral("detected"), tr("Device detected"), true},
                                          {QStringLiteral("connected"), tr("Device connected"), true},
                                          {QStringLiteral("error"), tr("Device error"), true}}});
    if (m_list) {
        connect(m_list, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) {
                    for (int row = first; row <= last; ++row)
                        setupDeviceNotification(itemAt(row));
                });
        // Listening before the removal matters: afterwards itemAt could no longer reach the items
        // of these rows.
        connect(m_list, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex&, int first, int last) {
                    for (int row = first; row <= last; ++row)
                        teardownDeviceNotification(itemAt(row));
                });
    }
    if (m_controller) {
        connect(m_controller, &ExternalDevicesController::connectDevicesOnAddedChanged, this,
                &ExternalDeviceNotifier::reevaludateNotifications);
        connect(m_controller, &ExternalDevicesController::deviceErrorOccurred, this,
                &ExternalDeviceNotifier::showFault);
    }
    if (m_list) {
        // Rows already in the list produce no insert signal, so they are set up here.
        for (int row = 0; row < m_list->rowCount(); ++row)
            setupDeviceNotification(itemAt(row));
    }
}

ExternalDeviceNotifier::~ExternalDeviceNotifier() = default;

ExternalDeviceItem* ExternalDeviceNotifier::itemAt(int row) const
{
    return qobject_cast<ExternalDeviceItem*>(
        m_list->data(m_list->index(row), ExternalDeviceList::DeviceItemRole).value<QObject*>());
}

void ExternalDeviceNotifier::setupDeviceNotification(ExternalDeviceItem* item)
{
    if (item == nullptr)
        return;
    // Marks items that arrive while automatic connection is on. The mark is good for one connected
    // notice and is used up in updateNotificationForDevice.
    if (m_controller && m_controller->connectDevicesOnAdded())
        m_autoConnectItems.insert(item);
    connect(item, &ExternalDeviceItem::connectionStateChanged, this,
            [this, item] { updateNotificationForDevice(item); });
    // Model and serial number can arrive after the state, and a notice held back for them is
    // posted from this signal.
    connect(item, &ExternalDeviceItem::deviceInfoChanged, this,
            [this, item] { updateNotificationForDevice(item); });
    connect(item, &ExternalDeviceItem::errorOccurred, this,
            [this, item](const QString& message) { showError(item, message); });
    updateNotificationForDevice(item);
}

void ExternalDeviceNotifier::teardownDeviceNotification(ExternalDeviceItem* item)
{
    if (item == nullptr)
        return;
    item->disconnect(this);
    // These containers are keyed by the bare pointer, so a later item at the same address would
    // inherit the state and marks if they stayed.
    m_lastStates.remove(item);
    m_autoConnectItems.remove(item);
    m_pendingNotices.remove(item);
    if (m_center) {
        m_center->remove(notificationId(item));
        m_center->remove(notificationId(item) + QStringLiteral(":error"));
    }
}

void ExternalDeviceNotifier::showError(ExternalDeviceItem* item, const QString& message)
{
    // The suffix gives the error an id of its own, so it can stand beside the state notice;
    // teardownDeviceNotification builds the same id to remove it.
    postWarning(notificationId(item) + QStringLiteral(":error"),
                tr("%1 (%2): %3").arg(item->deviceModel(), item->deviceSerial(), message));
}

void ExternalDeviceNotifier::showFault(const QString& modelName, const QString& serialNumber,
                                       const QString& message)
{
    postWarning(faultId(modelName, serialNumber), tr("%1 (%2): %3").arg(modelName, serialNumber, message));
}

void ExternalDeviceNotifier::postWarning(const QString& id, const QString& text)
{
    if (m_center) {
        Notification notification;
        notification.id = id;
        notification.channelId = QStringLiteral("external-devices");
        notification.eventId = QStringLiteral("error");
        notification.severity = Severity::Warning;
        notification.title = tr("External device");
        notification.message = text;
        m_center->post(std::move(notification));
    }
    // Emitted with or without a center, so listeners learn of the error either way.
    emit errorReported(text);
}

void ExternalDeviceNotifier::reevaludateNotifications()
{
    if (!m_list)
        return;
    // Turning automatic connection on withdraws a detected notice. Turning it off does not
    // announce a device that is already available, since its previous state is not Unavailable.
    for (int row = 0; row < m_list->rowCount(); ++row) {
        if (ExternalDeviceItem* item = itemAt(row))
            updateNotificationForDevice(item);
    }
}

void ExternalDeviceNotifier::updateNotificationForDevice(ExternalDeviceItem* item)
{
    using State = ExternalDeviceItem::ConnectionState;
    if (!m_center)
        return;
    const State state = item->connectionState();
    // An item not seen before counts as Unavailable, so its first report can be an arrival.
    const State previous = m_lastStates.value(item, State::Unavailable);
    m_lastStates.insert(item, state);

    const bool autoConnect = m_controller && m_controller->connectDevicesOnAdded();
    // The setting picks the notice: with automatic connection on, being connected is news; with it
    // off, being available is. Other combinations give None and withdraw what is shown.
    ExternalDeviceNotice kind = ExternalDeviceNotice::None;
    if (autoConnect && state == State::Connected)
        kind = ExternalDeviceNotice::Connected;
    else if (!autoConnect && state == State::Available)
        kind = ExternalDeviceNotice::Detected;

    const QString id = notificationId(item);
    if (kind == ExternalDeviceNotice::None) {
        m_pendingNotices.remove(item);
        m_center->remove(id);
        return;
    }
    // Only the step out of Unavailable asks for a detected notice, so a device the user
    // disconnects, going from Connected to Available, is not announced again.
    if (kind == ExternalDeviceNotice::Detected && previous == State::Unavailable)
        m_pendingNotices.insert(item);
    // remove both tests and consumes the mark, and is reached only on a fresh connection. A device
    // that arrived with the setting on is thus announced on its first connection, and reconnecting
    // later stays quiet.
    if (kind == ExternalDeviceNotice::Connected && previous != State::Connected &&
        m_autoConnectItems.remove(item))
        m_pendingNotices.insert(item);

    const QString serial = item->deviceSerial();
    // An empty serial number and the text made for number zero both count as not yet known.
    const bool complete =
        !item->deviceModel().isEmpty() && !serial.isEmpty() && serial != devices::prettySerialNumber(0);
    // A pending notice waits for model and serial number: Available with no serial number posts
    // nothing, and the later deviceInfoChanged posts it. A notice still on display is posted again
    // with the new details, while a dismissed one is neither pending nor contained and stays away.
    if (complete && (m_pendingNotices.contains(item) || m_center->contains(id))) {
        showNotice(item, id, kind);
        m_pendingNotices.remove(item);
    }
}

void ExternalDeviceNotifier::showNotice(ExternalDeviceItem* item, const QString& id,
                                        ExternalDeviceNotice kind)
{
    // None must not be passed, as a kind other than Detected is shown as connected.
    const bool detected = kind == ExternalDeviceNotice::Detected;
    Notification notification;
    notification.id = id;
    notification.channelId = QStringLiteral("external-devices");
    notification.eventId = detected ? QStringLiteral("detected") : QStringLiteral("connected");
    notification.severity = Severity::Info;
    notification.title = tr("External device");
    notification.message = (detected ? tr("%1 (%2) detected") : tr("%1 (%2) connected"))
                               .arg(item->deviceModel(), item->deviceSerial());
    // The notice may outlast the item, so the action holds a pointer that turns null with it.
    const QPointer<ExternalDeviceItem> target = item;
    if (detected) {
        notification.actions.push_back({QStringLiteral("connect"), tr("Connect"), [target] {
                                            if (target)
                                                target->connectToDevice();
                                        }});
    } else {
        notification.actions.push_back({QStringLiteral("disconnect"), tr("Disconnect"), [target] {
                                            if (target)
                                                target->disconnectFromDevice();
                                        }});
    }
    m_center->post(std::move(notification));
}

} // namespace dud::core

#include <dud/core/devices/moc_devicenotifiers.cpp>
