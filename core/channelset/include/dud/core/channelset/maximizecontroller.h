// Maximization: shows one channel, one diagram or one trace in place of many by hiding the
// others through their maximizationHidden flags, without changing the channels, diagrams or
// traces themselves. One global state for the workspace and, per channel, a window maximization
// of one diagram (and one trace in it). Remembers the layout types in force before a
// maximization and restores them afterwards; saves and recalls the whole state.
#pragma once

#include <dud/core/collections/layouttype.h>

#include <QHash>
#include <QMetaObject>
#include <QMetaType>
#include <QObject>

#include <optional>

class QAbstractItemModel;
class QSettings;

namespace dud::core {

Q_NAMESPACE

enum class MaximizationLevel
{
    None = 0,
    Channel = 1,
    Diagram = 2,
    Trace = 3
};
Q_ENUM_NS(MaximizationLevel)

class Channel;
class ChannelController;
class Diagram;
class TraceController;
class TraceView;

// Non-owning pointers; the None state carries none.
struct MaximizationState
{
    Q_GADGET
    Q_PROPERTY(dud::core::MaximizationLevel level MEMBER level)

public:
    MaximizationLevel level = MaximizationLevel::None;
    dud::core::Channel* channel = nullptr;
    dud::core::Diagram* diagram = nullptr;
    dud::core::TraceView* trace = nullptr;

    friend bool operator==(const MaximizationState&, const MaximizationState&) = default;
};

class MaximizeController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::core::MaximizationState state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool isMaximized READ isMaximized NOTIFY stateChanged)

public:
    MaximizeController(ChannelController* channelController, QObject* parent = nullptr);
    ~MaximizeController() override;

    MaximizationState state() const { return m_state; }
    bool isMaximized() const;

    Q_INVOKABLE void cycleMaximizationState();
    Q_INVOKABLE void reset();
    Q_INVOKABLE bool isWindowMaximized(dud::core::Channel* channel) const;
    Q_INVOKABLE bool isChannelMaximized(dud::core::Channel* channel) const;
    Q_INVOKABLE void setChannelMaximized(dud::core::Channel* channel, bool maximized);
    Q_INVOKABLE void setWindowMaximized(dud::core::Channel* channel, bool state);

    // Leaves the global maximization; window maximizations stay.
    void leaveGlobalMaximization();

    // The caller has opened the channel controller's group; these use the group "maximization".
    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void stateChanged();

private:
    void showAll();
    void hideOtherChannels(Channel* channel);
    void hideOtherDiagrams(Channel* channel, Diagram* diagram);
    void hideOtherTraces(Diagram* diagram, TraceView* trace);
    void applyWindowMaximization(const MaximizationState& window);
    void saveLayouts();
    void restoreLayouts();
    MaximizationState normalizeState(Channel* channel, const MaximizationState& proto) const;
    void storeState(const MaximizationState& state);
    void applyState(const MaximizationState& state);
    int displayedChannelCount() const;
    static int displayedDiagramCount(Channel* channel);
    static int displayedTraceCount(Diagram* diagram);

    void attachChannel(Channel* channel);
    void watchModel(QAbstractItemModel* model);
    void onChannelAboutToBeRemoved(Channel* channel);
    void checkAutoReset();
    void dropLostItems();
    void onActiveChannelChanged();
    void onActiveTraceChanged(TraceController* traceController);

    ChannelController* m_channelController;
    MaximizationState m_state;
    std::optional<layout::LayoutType> m_savedChannelLayout;
    QHash<Channel*, layout::LayoutType> m_globalDiagramLayouts;
    QHash<Channel*, layout::LayoutType> m_windowDiagramLayouts;
    QHash<TraceController*, Channel*> m_traceControllers;
    QHash<TraceController*, QMetaObject::Connection> m_traceConnections;
    QHash<Channel*, MaximizationState> m_windows;
    QHash<QAbstractItemModel*, QMetaObject::Connection> m_modelConnections;
    // The models watched for each channel, so that its connections go with it.
    QHash<Channel*, QList<QAbstractItemModel*>> m_channelModels;
    // Diagrams added to a channel later are watched too.
    QHash<Channel*, QMetaObject::Connection> m_diagramInsertions;
    bool m_applying = false;
};

} // namespace dud::core

Q_DECLARE_METATYPE(dud::core::MaximizationState)
