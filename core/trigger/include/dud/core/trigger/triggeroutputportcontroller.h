// The trigger outputs of the selected analyzer (a list model) and the controller that selects
// the active one and asks for immediate pulses.
#pragma once

#include <dud/core/trigger/triggeroutputport.h>
#include <dud/not_null.h>
#include <dud/objkit/activerowtracker.h>
#include <dud/objkit/collections.h>

#include <QObject>

#include <memory>

class QSettings;

namespace dud::objkit {
class UndoManager;
}

namespace dud::core {

// Each row owns its port through a unique_ptr, so clearing the list destroys the ports and leaves
// raw pointers to them dangling.
class TriggerOutputPortCollection
    : public objkit::ValueCollection<std::unique_ptr<TriggerOutputPort>, objkit::details::get_ptr<TriggerOutputPort>>
{
    Q_OBJECT

public:
    // 0 is Qt::DisplayRole and 256 is Qt::UserRole, where Qt lets a model begin its own roles.
    enum Role { DisplayRole = 0, PortRole = 256, FunctionRole = 257, PolarityRole = 258, PulseWidthRole = 259 };

    explicit TriggerOutputPortCollection(QObject* parent = nullptr);
    ~TriggerOutputPortCollection() override;

    QVariant get(int row, int role) const override;
    bool set(int row, const QVariant& value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    void onItemAdded(int row, TriggerOutputPort* port) override;
    void onItemAboutToBeRemoved(int row, TriggerOutputPort* port) override;

private:
    void announce(TriggerOutputPort* port, int role);
};

// The index and the port are two views of one selection, each with its own change signal.
class TriggerOutputPortController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int activeIndex READ activeIndex WRITE activateAt NOTIFY activeIndexChanged)
    Q_PROPERTY(dud::core::TriggerOutputPort* activePort READ activePort WRITE setActivePort NOTIFY activePortChanged)
    Q_PROPERTY(dud::core::TriggerOutputPortCollection* ports READ ports CONSTANT)

public:
    TriggerOutputPortController(not_null<TriggerOutputPortCollection*> collection, objkit::UndoManager* undoManager,
                                QObject* parent = nullptr);
    ~TriggerOutputPortController() override;

    void activateAt(int index);
    int activeIndex() const;
    TriggerOutputPort* activePort() const;
    void setActivePort(TriggerOutputPort* port);
    // The property is CONSTANT, so QML reads the pointer without watching for a change: the
    // contents may change, the collection object may not be replaced.
    TriggerOutputPortCollection* ports() const { return m_collection; }
    // The port rebuild calls this after the list is filled, and only when it has at least one
    // port.
    void setActiveFirstPort();
    Q_INVOKABLE void activateImmediateTrigger();

    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void activeIndexChanged();
    void activePortChanged();
    void immediateTriggerActivated();

private:
    objkit::UndoManager* m_undoManager;
    TriggerOutputPortCollection* m_collection;
    // Declared after the collection pointer, so it is constructed after it and destroyed before
    // it; keep this order if its construction uses that pointer.
    objkit::ActiveRowTracker m_tracker;
};

} // namespace dud::core
