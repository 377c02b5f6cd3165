// The notification center: the list of posted notifications, newest first, and the registry of
// the channels that silence them.
#pragma once

#include <dud/core/notifications/notification.h>
#include <dud/core/notifications/notificationchannels.h>
#include <dud/objkit/listmodelbase.h>

#include <deque>
#include <memory>

namespace dud::core::notifications {

// Exposes the records to item views by row and role. The identity is the id and not the row,
// because a new record at row 0 shifts the others down.
class NotificationModel : public objkit::ListModelBase
{
    Q_OBJECT

public:
    enum Role
    {
        // Roles begin above Qt::UserRole so that they do not collide with Qt's own.
        IdRole = Qt::UserRole + 1,
        SeverityRole,
        TitleRole,
        MessageRole,
        TimestampRole,
        DismissibleRole,
        ActionsRole,
        ActivatableRole,
        ComponentRole,
        PropertiesRole,
    };

    NotificationModel() : NotificationModel(nullptr) {}
    explicit NotificationModel(QObject* parent);
    ~NotificationModel() override;

    // Inserts at row 0, or replaces the record of the same identity in its row.
    void upsert(const Notification& notification);
    bool removeById(const QString& id);
    void removeDismissible();
    const Notification* find(const QString& id) const;
    int indexOf(const QString& id) const;
    bool hasDismissible() const;
    // A reference to the list itself, not a copy, so changes to the model show through it and can
    // invalidate iterators.
    const std::deque<Notification>& items() const { return m_items; }

    int size() const override;
    QVariant get(int row, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    // A deque takes a new record at the front without moving the others. Erasing from the middle
    // invalidates references to its elements.
    std::deque<Notification> m_items;
};

// Count, hasDismissible and highestSeverity share the one signal changed(), so a binding to any of
// them is evaluated again whenever it is emitted. The model and the registry are constant
// properties: their pointers must not change during the center's life.
class NotificationCenter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel* model READ model CONSTANT)
    Q_PROPERTY(dud::core::notifications::NotificationChannelRegistry* channels READ channels CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(bool hasDismissible READ hasDismissible NOTIFY changed)
    Q_PROPERTY(dud::core::notifications::Severity highestSeverity READ highestSeverity NOTIFY changed)

public:
    NotificationCenter() : NotificationCenter(nullptr) {}
    explicit NotificationCenter(QObject* parent);
    ~NotificationCenter() override;

    // Takes the record by value, so a caller can move it in.
    void post(Notification notification);
    // An error under its channel and event, as the window posts one (a file that was not written
    // or read).
    Q_INVOKABLE void postError(const QString& id, const QString& channelId, const QString& eventId,
                               const QString& title, const QString& message);
    // Not invokable, so only C++ can call it; QML has dismiss().
    void remove(const QString& id);
    Q_INVOKABLE void dismiss(const QString& id);
    Q_INVOKABLE void clearDismissible();
    Q_INVOKABLE bool contains(const QString& id) const;
    int count() const;
    bool hasDismissible() const;
    Severity highestSeverity() const;
    // Answers a map because Notification is a plain struct without a meta-object, whose fields QML
    // could not read.
    Q_INVOKABLE QVariantMap notificationData(const QString& id) const;
    Q_INVOKABLE void triggerAction(const QString& id, const QString& actionId);
    Q_INVOKABLE void activate(const QString& id);

    QAbstractItemModel* model() const;
    // The center keeps ownership; the pointer is valid only as long as the center lives.
    NotificationModel* notifications() const { return m_model.get(); }
    NotificationChannelRegistry* channels() const { return m_channels.get(); }

signals:
    void changed();
    void posted(const QString& id);

private:
    void removeSuppressed();

    std::unique_ptr<NotificationModel> m_model;
    std::unique_ptr<NotificationChannelRegistry> m_channels;
};

} // namespace dud::core::notifications
