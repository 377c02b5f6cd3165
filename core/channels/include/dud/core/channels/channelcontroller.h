// The controller of the application's channels.
#pragma once

#include <QFuture>
#include <QObject>

namespace dud::objkit {
// Gives C++ callers the channel list by its own type and QML the same list as a constant QObject
// property, with clearing reported through a future.
class UndoManager;
}

namespace dud::core {

class ChannelCollection;
class TriggerControl;
class SystemImpedanceController;
class PowerSensorsCollection;

class ChannelController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* channels READ channelsObject CONSTANT)

public:
    // The impedance controller and the undo manager have no member here; the trigger control and
    // the channel list do, as plain pointers.
    ChannelController(TriggerControl* triggerControl, ChannelCollection* channels,
                      SystemImpedanceController* impedanceController, objkit::UndoManager* undoManager,
                      QObject* parent = nullptr);
    ~ChannelController() override;

    ChannelCollection* channels() const { return m_channels; }
    // Emits no signal, and the getter returns null until a collection has been set.
    void setPowerSensorsCollection(PowerSensorsCollection* collection) { m_powerSensors = collection; }
    PowerSensorsCollection* powerSensorsCollection() const { return m_powerSensors; }

    // Clears every channel; the future finishes when they are gone.
    QFuture<void> requestClear();

private:
    QObject* channelsObject() const;

    TriggerControl* m_triggerControl;
    ChannelCollection* m_channels;
    PowerSensorsCollection* m_powerSensors = nullptr;
};

} // namespace dud::core
