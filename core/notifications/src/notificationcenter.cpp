/*
 * Keeps a newest-first list of notifications keyed by id and shows it as an item model. A post
 * first passes the channel registry's filter, then either replaces the row with the same id or
 * goes in at the top. When the filter changes, the posts it now silences are taken out of the
 * list, and switching back on restores nothing. Insertions, removals and replacements in the model
 * are forwarded as one changed signal, while callbacks stay in the stored notification and are run
 * by id.
 */
#include <dud/core/notifications/notificationcenter.h>

#include <QDebug>

#include <algorithm>

namespace dud::core::notifications {

namespace {

// Passes on only the id and text. The callback stays behind in the notification, and triggerAction
// finds it again by the action's id.
QVariantList actionList(const Notification& notification)
{
    QVariantList actions;
    for (const NotificationAction& action : notification.actions)
        actions.append(QVariantMap{{QStringLiteral("id"), action.id}, {QStringLiteral("text"), action.text}});
    return actions;
}

} // namespace

NotificationModel::NotificationModel(QObject* parent) : objkit::ListModelBase(parent) {}

NotificationModel::~NotificationModel() = default;

// Keeps ids unique: a known id is overwritten where it stands, a new one goes in at row 0. With
// rows third, second, first, posting second again changes row 1 and moves nothing.
void NotificationModel::upsert(const Notification& notification)
{
    const int row = indexOf(notification.id);
    if (row < 0) {
        beginInsertRows({}, 0, 0);
        m_items.push_front(notification);
        endInsertRows();
        return;
    }
    m_items[row] = notification;
    const QModelIndex changed = index(row);
    // An empty role list tells views that any role may have changed, which fits because the whole
    // notification was replaced.
    emit dataChanged(changed, changed, {});
}

// Returns false without any model signal when the id is unknown, so callers need not check first.
bool NotificationModel::removeById(const QString& id)
{
    const int row = indexOf(id);
    if (row < 0)
        return false;
    beginRemoveRows({}, row, row);
    m_items.erase(m_items.begin() + row);
    endRemoveRows();
    return true;
}

void NotificationModel::removeDismissible()
{
    // Runs from the last row up, because erasing a row shifts only the rows after it. With b,
    // fixed, a it erases row 2, keeps row 1 and erases row 0. Each removal is announced on its
    // own, as the removed rows need not be adjacent.
    for (int row = size() - 1; row >= 0; --row) {
        if (!m_items[row].dismissible)
            continue;
        beginRemoveRows({}, row, row);
        m_items.erase(m_items.begin() + row);
        endRemoveRows();
    }
}

// The pointer leads into m_items and must not be used after the list has changed.
const Notification* NotificationModel::find(const QString& id) const
{
    const int row = indexOf(id);
    return row < 0 ? nullptr : &m_items[row];
}

int NotificationModel::indexOf(const QString& id) const
{
    for (int row = 0; row < size(); ++row)
        if (m_items[row].id == id)
            return row;
    return -1;
}

bool NotificationModel::hasDismissible() const
{
    return std::any_of(m_items.begin(), m_items.end(), [](const Notification& n) { return n.dismissible; });
}

int NotificationModel::size() const
{
    return static_cast<int>(m_items.size());
}

QVariant NotificationModel::get(int row, int role) const
{
    if (row < 0 || row >= size())
        return {};
    const Notification& n = m_items[row];
    switch (role) {
    case IdRole:
        return n.id;
    case SeverityRole:
        return QVariant::fromValue(n.severity);
    case TitleRole:
        return n.title;
    case MessageRole:
        return n.message;
    case TimestampRole:
        return n.timestamp;
    case DismissibleRole:
        return n.dismissible;
    case ActionsRole:
        // Built anew on each read from the stored actions.
        return actionList(n);
    case ActivatableRole:
        // Tells the view only whether there is a callback; activate runs it.
        return static_cast<bool>(n.onActivate);
    case ComponentRole:
        return n.component;
    case PropertiesRole:
        return n.properties;
    default:
        return {};
    }
}

QHash<int, QByteArray> NotificationModel::roleNames() const
{
    // These names match the keys of notificationData, so a delegate and a lookup by id can read
    // the same fields; keep both lists in step.
    return {
        {IdRole, "notificationId"},     {SeverityRole, "severity"},       {TitleRole, "title"},
        {MessageRole, "message"},       {TimestampRole, "timestamp"},     {DismissibleRole, "dismissible"},
        {ActionsRole, "actions"},       {ActivatableRole, "activatable"}, {ComponentRole, "component"},
        {PropertiesRole, "properties"},
    };
}

NotificationCenter::NotificationCenter(QObject* parent)
    : QObject(parent), m_model(std::make_unique<NotificationModel>()),
      m_channels(std::make_unique<NotificationChannelRegistry>())
{
    NotificationModel* model = m_model.get();
    connect(model, &QAbstractItemModel::rowsInserted, this, &NotificationCenter::changed);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &NotificationCenter::changed);
    connect(model, &QAbstractItemModel::modelReset, this, &NotificationCenter::changed);
    connect(model, &QAbstractItemModel::dataChanged, this, &NotificationCenter::changed);
    // Any switch change in the registry leads here, which is how notifications already listed
    // disappear once they are silenced.
    connect(m_channels.get(), &NotificationChannelRegistry::filterChanged, this,
            &NotificationCenter::removeSuppressed);
}

NotificationCenter::~NotificationCenter()
{
    // Explicit resets fix the order, registry before model, whatever order the members are
    // declared in.
    m_channels.reset();
    m_model.reset();
}

// Takes the notification by value because a missing timestamp is filled in before it is stored.
void NotificationCenter::post(Notification notification)
{
    if (notification.id.isEmpty()) {
        qWarning() << "NotificationCenter::post: notification with empty id ignored";
        return;
    }
    if (m_channels->isSuppressed(notification.channelId, notification.eventId)) {
        // A silenced post still counts as the newest state of its id, so an older row under that
        // id must not stay visible.
        m_model->removeById(notification.id);
        return;
    }
    if (!notification.timestamp.isValid())
        notification.timestamp = QDateTime::currentDateTime();
    // Has to be read before upsert, after which the id is found in either case.
    const bool present = m_model->indexOf(notification.id) >= 0;
    m_model->upsert(notification);
    if (!present)
        emit posted(notification.id);
}

void NotificationCenter::postError(const QString& id, const QString& channelId, const QString& eventId,
                                   const QString& title, const QString& message)
{
    Notification notification;
    notification.id = id;
    notification.channelId = channelId;
    notification.eventId = eventId;
    notification.severity = Severity::Error;
    notification.title = title;
    notification.message = message;
    post(std::move(notification));
}

void NotificationCenter::remove(const QString& id)
{
    m_model->removeById(id);
}

// The user's way to remove a notification: it respects the dismissible flag, which remove does not
// look at.
void NotificationCenter::dismiss(const QString& id)
{
    const Notification* n = m_model->find(id);
    if (n && n->dismissible)
        m_model->removeById(id);
}

void NotificationCenter::clearDismissible()
{
    m_model->removeDismissible();
}

bool NotificationCenter::contains(const QString& id) const
{
    return m_model->indexOf(id) >= 0;
}

int NotificationCenter::count() const
{
    return m_model->size();
}

bool NotificationCenter::hasDismissible() const
{
    return m_model->hasDismissible();
}

Severity NotificationCenter::highestSeverity() const
{
    // Info is the result for an empty list. The comparison relies on the enumerators of Severity
    // being declared in rising order.
    Severity highest = Severity::Info;
    for (const Notification& n : m_model->items())
        highest = std::max(highest, n.severity);
    return highest;
}

// A snapshot that does not follow later changes; an unknown id gives an empty map.
QVariantMap NotificationCenter::notificationData(const QString& id) const
{
    const Notification* n = m_model->find(id);
    if (!n)
        return {};
    return {
        {QStringLiteral("notificationId"), n->id},
        {QStringLiteral("severity"), QVariant::fromValue(n->severity)},
        {QStringLiteral("title"), n->title},
        {QStringLiteral("message"), n->message},
        {QStringLiteral("timestamp"), n->timestamp},
        {QStringLiteral("dismissible"), n->dismissible},
        {QStringLiteral("actions"), actionList(*n)},
        {QStringLiteral("activatable"), static_cast<bool>(n->onActivate)},
        {QStringLiteral("component"), n->component},
        {QStringLiteral("properties"), n->properties},
    };
}

void NotificationCenter::triggerAction(const QString& id, const QString& actionId)
{
    const Notification* n = m_model->find(id);
    if (!n)
        return;
    const auto action = std::find_if(n->actions.begin(), n->actions.end(),
                                     [&](const NotificationAction& a) { return a.id == actionId; });
    if (action == n->actions.end())
        return;
    // A copy: the callback may remove or replace its own notification.
    const std::function<void()> callback = action->callback;
    if (callback)
        callback();
}

void NotificationCenter::activate(const QString& id)
{
    const Notification* n = m_model->find(id);
    if (!n)
        return;
    // Copied for the same reason as in triggerAction: the callback may post under its own id and
    // so overwrite the function being run.
    const std::function<void()> callback = n->onActivate;
    if (callback)
        callback();
}

QAbstractItemModel* NotificationCenter::model() const
{
    return m_model.get();
}

void NotificationCenter::removeSuppressed()
{
    // Ids are collected first and removed afterwards, since removing while iterating would change
    // the container under the loop.
    QStringList silenced;
    for (const Notification& n : m_model->items())
        if (m_channels->isSuppressed(n.channelId, n.eventId))
            silenced.append(n.id);
    for (const QString& id : silenced)
        m_model->removeById(id);
}

} // namespace dud::core::notifications

#include <dud/core/notifications/moc_notificationcenter.cpp>
