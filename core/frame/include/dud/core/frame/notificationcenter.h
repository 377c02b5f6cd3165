// The notification center: the list of posted notifications and the user's silencing switches.
#pragma once

#include <QObject>

#include <memory>

namespace dud::core::notifications {

// The channels that notifiers declare, with the user's switches.
class NotificationChannelRegistry : public QObject
{
    Q_OBJECT

public:
    NotificationChannelRegistry()
        : NotificationChannelRegistry(nullptr)
    {}
    explicit NotificationChannelRegistry(QObject* parent)
        : QObject(parent)
    {}
    ~NotificationChannelRegistry() override = default;
};

class NotificationCenter : public QObject
{
    Q_OBJECT

public:
    NotificationCenter()
        : NotificationCenter(nullptr)
    {}
    explicit NotificationCenter(QObject* parent);
    ~NotificationCenter() override;

    NotificationChannelRegistry* channels() const { return m_channels.get(); }

private:
    std::unique_ptr<NotificationChannelRegistry> m_channels;
};

} // namespace dud::core::notifications
