// The trigger inputs of the selected analyzer (a list model) and the controller that selects
// the active one and keeps only that port enabled, and only while the source is External.
#pragma once

#include <dud/core/trigger/triggerinputport.h>
#include <dud/not_null.h>
#include <dud/objkit/activerowtracker.h>
#include <dud/objkit/collections.h>

#include <QObject>

#include <memory>

class QSettings;

namespace dud::core {

// The elements are unique_ptrs, so removing a row destroys its port, and a pointer taken earlier
// from activePort() must not be used after that.
class TriggerInputPortCollection
    : public objkit::ValueCollection<std::unique_ptr<TriggerInputPort>, objkit::details::get_ptr<TriggerInputPort>>
{
    Q_OBJECT

public:
    // Starts at 256, the value of Qt::UserRole, so neither role collides with Qt's built-in ones
    // such as Qt::DisplayRole (0).
    enum Role { ValueRole = 256, DisplayingNameRole = 257 };

    explicit TriggerInputPortCollection(QObject* parent = nullptr);
    ~TriggerInputPortCollection() override;

    QVariant get(int row, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

class TriggerInputPortController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int activeIndex READ activeIndex NOTIFY activeIndexChanged)
    Q_PROPERTY(dud::core::TriggerInputPort* activePort READ activePort NOTIFY activePortChanged)
    Q_PROPERTY(dud::core::TriggerInputPortCollection* model READ model CONSTANT)

public:
    explicit TriggerInputPortController(not_null<TriggerInputPortCollection*> collection);
    ~TriggerInputPortController() override;

    Q_INVOKABLE void activateAt(int index);
    // Index and port are separate facts with separate signals: if row 0 is removed, the port from
    // row 1 sits at row 0 and is still the same port.
    int activeIndex() const;
    TriggerInputPort* activePort() const;
    TriggerInputPortCollection* model() const { return m_collection; }
    void setActiveFirstPort();
    void setEnableActiveExternalTrigger(bool enable);
    bool enableActiveExternalTrigger() const { return m_enableActiveExternalTrigger; }

    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void activeIndexChanged();
    void activePortChanged();

private:
    void onActivePortChanged();

    // False at first, so no port counts as enabled by the controller until
    // setEnableActiveExternalTrigger(true).
    bool m_enableActiveExternalTrigger = false;
    // Not owned. Declared before m_tracker, so it is already set when the tracker is constructed.
    TriggerInputPortCollection* m_collection;
    objkit::ActiveRowTracker m_tracker;
};

} // namespace dud::core
