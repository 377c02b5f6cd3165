// The one owner of the application's measurement channels: creates them for the selected
// analyzer, adds, removes, resizes and replaces the set as undoable steps, keeps the active
// channel, tells the trigger control about every channel that joins or leaves, and saves and
// recalls the set.
#pragma once

#include <dud/core/channelset/channelcollection.h>
#include <dud/core/stimulus/sweepgrowth.h>
#include <dud/core/stimulus/undoable.h>
#include <dud/core/collections/layouttype.h>
#include <dud/core/trigger/triggerable.h>
#include <dud/devices/deviceconstraints.h>

#include <QDir>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QUndoCommand>

#include <memory>
#include <optional>
#include <vector>

class QAbstractItemModel;
class QSettings;

namespace dud::devices {
class IMeasurePlanFactory;
}
namespace dud::objkit {
class ActiveRowTracker;
class UndoManager;
} // namespace dud::objkit

namespace dud::core {

class Channel;
class MaximizationFilterModel;
class MaximizeController;
class PowerSensorsCollection;
class SystemImpedanceController;
class TriggerControl;

class ChannelController : public QObject, public Undoable
{
    Q_OBJECT
    Q_MOC_INCLUDE("dud/core/channelset/channel.h")
    Q_MOC_INCLUDE("dud/core/channelset/maximizecontroller.h")
    Q_PROPERTY(dud::core::ChannelCollection* channels READ channels CONSTANT)
    Q_PROPERTY(dud::core::Channel* activeChannel READ activeChannel NOTIFY activeChannelChanged)
    Q_PROPERTY(int activeChannelIndex READ activeChannelIndex NOTIFY activeChannelChanged FINAL)
    Q_PROPERTY(
        dud::core::layout::LayoutType layoutType READ layoutType WRITE setLayoutType NOTIFY layoutTypeChanged)
    Q_PROPERTY(dud::core::MaximizeController* maximizeController READ maximizeController CONSTANT)
    Q_PROPERTY(QAbstractItemModel* displayedChannels READ displayedChannels CONSTANT)

public:
    class AddChannelCommand;
    class RemoveChannelCommand;
    class ResetChannelsCommand;
    class Recall;
    using Channels = std::vector<std::shared_ptr<Channel>>;

    // The bounds of the channel count that callers hold.
    static constexpr int minChannelCount = 1;
    static constexpr int maxChannelCount = 32;

    ChannelController(TriggerControl* triggerControl, ChannelCollection* channels,
                      const SystemImpedanceController* impedanceController, objkit::UndoManager* undoManager,
                      QObject* parent = nullptr);
    ~ChannelController() override;

    ChannelCollection* channels() const { return m_channels; }
    Channel* activeChannel() const;
    int activeChannelIndex() const;
    layout::LayoutType layoutType() const { return m_layoutType; }
    void setLayoutType(layout::LayoutType type);
    MaximizeController* maximizeController() const { return m_maximize; }
    QAbstractItemModel* displayedChannels() const;

    void setPowerSensorsCollection(PowerSensorsCollection* collection) { m_powerSensors = collection; }
    PowerSensorsCollection* powerSensorsCollection() const { return m_powerSensors; }

    // A newly selected analyzer: one channel with one trace and an empty undo history.
    void setup(devices::IMeasurePlanFactory* factory, const devices::DeviceConstraints& constraints);
    void updateConstraints(const devices::DeviceConstraints& constraints);
    const devices::DeviceConstraints& constraints() const { return m_constraints; }

    // A channel outside the list and the trigger control, without undo.
    std::shared_ptr<Channel> createDetachedChannel();

    Q_INVOKABLE void activate(dud::core::Channel* channel);
    Q_INVOKABLE void addChannel();
    Q_INVOKABLE void addChannels(int count);
    Q_INVOKABLE void removeActiveChannel();
    Q_INVOKABLE void removeChannel(dud::core::Channel* channel);
    Q_INVOKABLE void addAllChannels();
    Q_INVOKABLE void startPelixMode();
    Q_INVOKABLE void autoscaleAllChannels();
    // Clamped to 1..32.
    Q_INVOKABLE void resizeChannels(int newSize);
    Q_INVOKABLE void activatePrevChannel();
    Q_INVOKABLE void activateNextChannel();
    Q_INVOKABLE void preset();
    Q_INVOKABLE QFuture<void> applyTriggerModeToAllChannels(dud::core::Triggerable::Mode mode);

    // Not undoable; clears the undo history. The future finishes when the trigger control let
    // every channel go.
    QFuture<void> requestClear();
    // Not undoable; clamped to 1..32.
    QFuture<void> requestSetChannelsCount(int count);
    void resetTimeDomainForAllTraces();

    // The caller opened the settings group; channel data files go beside the settings file. The
    // maximization follows in the group "maximization".
    void save(QSettings& settings);
    // At once: a Recall made to its end.
    void recall(QSettings& settings);

    // Whether one of its channels may grow so: the sweeps of all channels then stay within their
    // memory budget. A channel outside the collection (one being made or recalled) is not weighed
    // here. A refusal says so through sweepBudgetRefused.
    SweepAdmission admitsGrowth(const Channel* channel, const SweepGrowth& growth);

signals:
    void activeChannelChanged();
    void layoutTypeChanged();
    // A change from a user would have taken the sweeps to `bytes` together, past their budget,
    // and was not made.
    void sweepBudgetRefused(qint64 bytes);

private:
    std::shared_ptr<Channel> createChannel(objkit::UndoManager* undoManager);
    std::shared_ptr<Channel> createChannel() { return createChannel(undoManager()); }
    std::shared_ptr<Channel> createChannelWithTraces(int count);
    Channels createChannels(int count);
    // Whether these channels may join the collection; a refusal says so.
    bool admitsAdded(const Channels& channels);
    QFuture<void> requestAddChannelsImpl(const Channels& channels);
    QFuture<void> requestClearImpl();
    QFuture<void> requestRemoveChannelAt(int row);
    QFuture<void> requestRemoveFromTrigger(std::shared_ptr<Channel> channel);
    void activateAt(int row);
    void onActiveChannelChanged();
    void clearUndoHistory();

    // Guarded: the trigger system may be destroyed before the controller.
    QPointer<TriggerControl> m_triggerControl;
    ChannelCollection* m_channels;
    const SystemImpedanceController* m_impedanceController;
    devices::IMeasurePlanFactory* m_planFactory = nullptr;
    PowerSensorsCollection* m_powerSensors = nullptr;
    devices::DeviceConstraints m_constraints;
    std::unique_ptr<objkit::ActiveRowTracker> m_tracker;
    QPointer<Channel> m_lastActive;
    layout::LayoutType m_layoutType = layout::LayoutType::Auto;
    MaximizationFilterModel* m_displayedChannels;
    MaximizeController* m_maximize = nullptr;
};

class ChannelController::AddChannelCommand : public QUndoCommand
{
public:
    AddChannelCommand(Channels channels, ChannelController* controller);
    AddChannelCommand(std::shared_ptr<Channel> channel, ChannelController* controller);
    ~AddChannelCommand() override;
    void undo() override;
    void redo() override;

private:
    friend class ChannelController;
    static void append(const Channels& channels, ChannelController* controller);
    static void remove(const Channels& channels, ChannelController* controller);

    Channels m_channels;
    ChannelController* m_controller;
};

class ChannelController::RemoveChannelCommand : public QUndoCommand
{
public:
    RemoveChannelCommand(Channels channels, ChannelController* controller);
    RemoveChannelCommand(const std::shared_ptr<Channel>& channel, ChannelController* controller);
    ~RemoveChannelCommand() override;
    void undo() override;
    void redo() override;

private:
    Channels m_channels;
    ChannelController* m_controller;
};

// The recall of the channels a caller's settings group holds, made one channel at a time, so that the
// caller may handle its events between them: `recallNext` while `hasNext`, then `apply` puts the
// channels in place of the current ones in one undoable step. The settings stay in their group, the
// channels' array open, until `apply`; both outlive the recall.
class ChannelController::Recall
{
public:
    Recall(ChannelController* controller, QSettings& settings);
    // The channels the group holds (fewer are made when the analyzer takes none).
    int count() const { return m_count; }
    bool hasNext() const { return m_next < m_count; }
    void recallNext();
    void apply();

private:
    QPointer<ChannelController> m_controller;
    QSettings& m_settings;
    QDir m_folder;
    int m_count = 0;
    int m_next = 0;
    Channels m_channels;
    ChannelCollection::Labels m_labels;
};

class ChannelController::ResetChannelsCommand : public QUndoCommand
{
public:
    ResetChannelsCommand(Channels channels, ChannelController* controller);
    ResetChannelsCommand(std::shared_ptr<Channel> channel, ChannelController* controller);
    ~ResetChannelsCommand() override;
    void setActiveIndex(int row);
    void setLabels(ChannelCollection::Labels labels) { m_labels = std::move(labels); }
    void undo() override;
    void redo() override;

private:
    Channels m_channels;
    ChannelController* m_controller;
    std::optional<int> m_activeRow;
    ChannelCollection::Labels m_labels;
    Channels m_previous;
};

} // namespace dud::core
