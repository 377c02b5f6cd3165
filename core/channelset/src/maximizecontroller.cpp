/*
 * Shows one channel, diagram or trace alone by setting maximization-hidden flags on the others.
 * Two kinds of maximization live side by side: m_state is the global one, and m_windows holds one
 * state per channel for its own window. A wanted global state usually passes through
 * normalizeState, which fits it to what the channel has, then applyState, which moves flags and
 * layouts, and storeState, which announces it. Layout types are saved on entering and put back on
 * leaving. Signals from the channels, diagrams and traces make the state follow the active items
 * or end once nothing is left to hide.
 */
#include <dud/core/channelset/maximizecontroller.h>

#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/traceviews/diagram.h>
#include <dud/core/traceviews/diagramcontroller.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/traceview.h>

#include <QAbstractItemModel>
#include <QScopedValueRollback>
#include <QSettings>

namespace dud::core {

namespace {

using Level = MaximizationLevel;

DiagramCollection* diagramsOf(const Channel* channel)
{
    DiagramController* controller = channel ? channel->diagramController() : nullptr;
    return controller ? controller->diagrams() : nullptr;
}

// A row outside the collection gives null, so the -1 that save writes for a missing item comes
// back as no channel.
Channel* channelAt(const ChannelCollection* channels, int row)
{
    return row >= 0 && row < channels->size() ? (*channels)[row] : nullptr;
}

Diagram* diagramAt(const Channel* channel, int row)
{
    const DiagramCollection* diagrams = diagramsOf(channel);
    return diagrams && row >= 0 && row < diagrams->size() ? (*diagrams)[row] : nullptr;
}

TraceView* traceAt(const Diagram* diagram, int row)
{
    const DiagramTraceProxyCollection* traces = diagram ? diagram->traces() : nullptr;
    return traces && row >= 0 && row < traces->size() ? (*traces)[row] : nullptr;
}

// Yields -1 when the channel has no diagram controller, when diagram is null or when it is no
// longer in the channel. dropLostItems and checkAutoReset take a negative row as a lost diagram.
int rowOf(const Channel* channel, const Diagram* diagram)
{
    const DiagramCollection* diagrams = diagramsOf(channel);
    return diagrams && diagram ? diagrams->indexOf(diagram) : -1;
}

int rowOf(const Diagram* diagram, TraceView* trace)
{
    return diagram && trace ? diagram->traces()->indexOf(trace) : -1;
}

// Guards the cast of a number read from settings. The test relies on Level::Trace being the
// highest enumerator; -1 or anything above it becomes None.
Level levelFrom(int value)
{
    return value >= 0 && value <= static_cast<int>(Level::Trace) ? static_cast<Level>(value) : Level::None;
}

void setDiagramLayout(Channel* channel, layout::LayoutType type)
{
    DiagramController* controller = channel ? channel->diagramController() : nullptr;
    if (controller && controller->layoutType() != type)
        controller->setLayoutType(type);
}

} // namespace

MaximizeController::MaximizeController(ChannelController* channelController, QObject* parent)
    : QObject(parent), m_channelController(channelController)
{
    // channelController must not be null, as it is used here without a check.
    ChannelCollection* channels = m_channelController->channels();
    connect(m_channelController, &ChannelController::activeChannelChanged, this,
            &MaximizeController::onActiveChannelChanged);
    connect(channels, &ChannelCollection::channelAdded, this, &MaximizeController::attachChannel);
    connect(channels, &ChannelCollection::channelAboutToBeRemoved, this,
            &MaximizeController::onChannelAboutToBeRemoved);
    // channelAdded reports later arrivals only, so channels already present are attached by hand.
    for (Channel* channel : *channels)
        attachChannel(channel);
}

MaximizeController::~MaximizeController()
{
    // QObject drops connections in its own destructor, after the hashes of this class are gone.
    // The slots behind these connections read those hashes, so the connections are cut while the
    // hashes still exist.
    for (const auto& connection : std::as_const(m_modelConnections))
        disconnect(connection);
    for (const auto& connection : std::as_const(m_traceConnections))
        disconnect(connection);
}

bool MaximizeController::isMaximized() const
{
    // The level alone is not enough: with only a window maximized, m_state stays at None and
    // m_windows has the entry.
    return m_state.level != Level::None || !m_windows.isEmpty();
}

// ---- Queries ----

bool MaximizeController::isChannelMaximized(Channel* channel) const
{
    if (!channel)
        return false;
    // For the channel of the global state any level but None counts, so a trace maximized globally
    // also makes its channel maximized.
    if (channel == m_state.channel)
        return m_state.level != Level::None;
    const auto window = m_windows.constFind(channel);
    // A window entry has level Channel when normalizeState found no diagram to maximize. Such a
    // window counts here and not in isWindowMaximized.
    return window != m_windows.cend() && window->level == Level::Channel;
}

bool MaximizeController::isWindowMaximized(Channel* channel) const
{
    if (!channel)
        return false;
    const auto window = m_windows.constFind(channel);
    return window != m_windows.cend() && (window->level == Level::Diagram || window->level == Level::Trace);
}

int MaximizeController::displayedChannelCount() const
{
    // checkAutoReset compares this count with 1 while the other channels are hidden by
    // maximization, so displayedChannels has to go on counting those. The same holds for the
    // diagram and trace counts below.
    return m_channelController->displayedChannels()->rowCount();
}

int MaximizeController::displayedDiagramCount(Channel* channel)
{
    DiagramController* controller = channel ? channel->diagramController() : nullptr;
    return controller ? controller->displayedDiagrams()->rowCount() : 0;
}

int MaximizeController::displayedTraceCount(Diagram* diagram)
{
    return diagram ? diagram->displayedTraces()->rowCount() : 0;
}

// ---- Hiding ----

void MaximizeController::showAll()
{
    // This also clears the flags that belong to window maximizations. A caller that keeps
    // m_windows has to apply them again afterwards, as setChannelMaximized and
    // leaveGlobalMaximization do.
    for (Channel* channel : *m_channelController->channels()) {
        channel->setMaximizationHidden(false);
        if (DiagramCollection* diagrams = diagramsOf(channel)) {
            for (Diagram* diagram : *diagrams) {
                diagram->setMaximizationHidden(false);
                for (TraceView* trace : *diagram->traces())
                    trace->setMaximizationHidden(false);
            }
        }
    }
}

void MaximizeController::hideOtherChannels(Channel* channel)
{
    // The flag is written for the given channel too, which shows it again if it was hidden. A null
    // channel would hide all of them, so callers check it first.
    for (Channel* other : *m_channelController->channels())
        other->setMaximizationHidden(other != channel);
}

void MaximizeController::hideOtherDiagrams(Channel* channel, Diagram* diagram)
{
    if (DiagramCollection* diagrams = diagramsOf(channel)) {
        // With a null diagram the condition is false for each entry, so the call shows all
        // diagrams again; dropLostItems uses it that way.
        for (Diagram* other : *diagrams)
            other->setMaximizationHidden(diagram && other != diagram);
    }
}

void MaximizeController::hideOtherTraces(Diagram* diagram, TraceView* trace)
{
    if (!diagram)
        return;
    // A null trace likewise shows all traces of the diagram, which is what happens when a diagram
    // has no active trace.
    for (TraceView* other : *diagram->traces())
        other->setMaximizationHidden(trace && other != trace);
}

void MaximizeController::applyWindowMaximization(const MaximizationState& window)
{
    hideOtherDiagrams(window.channel, window.diagram);
    // At Diagram level the trace flags are left as they are.
    if (window.level == Level::Trace)
        hideOtherTraces(window.diagram, window.trace);
}

// ---- Layouts ----

void MaximizeController::saveLayouts()
{
    // A value already held is kept. It dates from before the maximization, or was put there by
    // recall, and overwriting it with the current type would lose the layout to return to.
    if (!m_savedChannelLayout)
        m_savedChannelLayout = m_channelController->layoutType();
    if (m_globalDiagramLayouts.isEmpty()) {
        for (Channel* channel : *m_channelController->channels()) {
            if (DiagramController* controller = channel->diagramController())
                m_globalDiagramLayouts.insert(channel, controller->layoutType());
        }
    }
}

void MaximizeController::restoreLayouts()
{
    if (m_savedChannelLayout) {
        if (m_channelController->layoutType() != *m_savedChannelLayout)
            m_channelController->setLayoutType(*m_savedChannelLayout);
        // An empty value and an empty hash tell saveLayouts that nothing is held, so both are
        // cleared here for the next maximization to save afresh.
        m_savedChannelLayout.reset();
    }
    for (auto it = m_globalDiagramLayouts.cbegin(); it != m_globalDiagramLayouts.cend(); ++it)
        setDiagramLayout(it.key(), it.value());
    m_globalDiagramLayouts.clear();
}

// ---- States ----

MaximizationState MaximizeController::normalizeState(Channel* channel, const MaximizationState& proto) const
{
    // Lowers the level until the channel can satisfy it and fills in missing items. A request for
    // Trace becomes Diagram if the diagram has no active trace, and Channel if there is no diagram
    // controller or no diagram to use. The channel argument counts, not proto.channel.
    if (!channel || proto.level == Level::None)
        return {};
    MaximizationState result{proto.level, channel, nullptr, nullptr};
    if (proto.level == Level::Channel)
        return result;
    DiagramController* controller = channel->diagramController();
    if (!controller) {
        result.level = Level::Channel;
        return result;
    }
    // A diagram that is null or belongs to another channel is replaced by the active one.
    // onActiveChannelChanged relies on this when it passes just a level.
    Diagram* diagram = proto.diagram && controller->diagrams()->indexOf(proto.diagram) >= 0
                           ? proto.diagram
                           : controller->activeDiagram();
    if (!diagram) {
        result.level = Level::Channel;
        return result;
    }
    result.diagram = diagram;
    if (proto.level == Level::Diagram)
        return result;
    // The trace is replaced in the same way if this diagram does not hold it.
    TraceView* trace = proto.trace && diagram->holds(proto.trace) ? proto.trace : diagram->activeTrace();
    if (!trace)
        result.level = Level::Diagram;
    result.trace = trace;
    return result;
}

void MaximizeController::storeState(const MaximizationState& state)
{
    // Storing an equal state emits nothing, so a caller that must announce some other change, such
    // as one in m_windows, has to emit stateChanged itself.
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged();
}

void MaximizeController::applyState(const MaximizationState& s)
{
    if (s == m_state)
        return;
    // Activating the state's channel below must not start a second change of the state.
    QScopedValueRollback<bool> applying(m_applying, true);
    // Moving to another trace of the same diagram changes only trace flags. Channels, diagrams and
    // layouts stay untouched, so nothing else is shown for a moment and hidden again.
    if (s.level == Level::Trace && m_state.level == Level::Trace && s.channel == m_state.channel &&
        s.diagram == m_state.diagram) {
        if (s.diagram)
            hideOtherTraces(s.diagram, s.trace ? s.trace : s.diagram->activeTrace());
        storeState(s);
        return;
    }
    // Layouts are saved only on the way out of None. Between two maximized states the current
    // types may already be those of the maximized view.
    if (m_state.level == Level::None && s.level != Level::None)
        saveLayouts();
    // The old and new state may hide different items, so the flags start from nothing hidden.
    // Otherwise items hidden by the old state could stay hidden.
    showAll();
    if (s.level == Level::None) {
        // The flags are clear by now, so putting back the layouts and storing the empty state
        // completes the way back.
        restoreLayouts();
        storeState(s);
        return;
    }
    // This can emit activeChannelChanged while m_state still holds the old state;
    // onActiveChannelChanged returns early because m_applying is set.
    if (s.channel && s.channel != m_channelController->activeChannel())
        m_channelController->activate(s.channel);

    switch (s.level) {
    case Level::Channel:
        hideOtherChannels(s.channel);
        break;
    case Level::Diagram:
        if (s.channel && displayedChannelCount() > 1)
            hideOtherChannels(s.channel);
        if (s.channel && s.diagram)
            hideOtherDiagrams(s.channel, s.diagram);
        // A diagram showing several traces is reduced to one even at this level. With no active
        // trace the call gets null and shows them all.
        if (s.diagram && displayedTraceCount(s.diagram) > 1)
            hideOtherTraces(s.diagram, s.trace ? s.trace : s.diagram->activeTrace());
        break;
    case Level::Trace: {
        TraceView* trace = s.trace ? s.trace : (s.diagram ? s.diagram->activeTrace() : nullptr);
        if (s.channel) {
            if (displayedChannelCount() > 1)
                hideOtherChannels(s.channel);
            if (s.diagram && displayedDiagramCount(s.channel) > 1)
                hideOtherDiagrams(s.channel, s.diagram);
        }
        if (s.diagram)
            hideOtherTraces(s.diagram, trace);
        break;
    }
    case Level::None:
        break;
    }
    // Stored last, so that whoever receives stateChanged finds the hidden flags already in place.
    storeState(s);
}

// Steps from None through the deeper levels back to None, leaving out those with nothing to hide.
// With three channels, the active one having one diagram with four traces, the calls give Channel,
// Trace, None. With one channel and two diagrams of one trace each they give Diagram, None.
void MaximizeController::cycleMaximizationState()
{
    Channel* channel = m_channelController->activeChannel();
    if (!channel)
        return;
    DiagramController* controller = channel->diagramController();
    Diagram* diagram = controller ? controller->activeDiagram() : nullptr;
    const int channels = displayedChannelCount();
    const int diagrams = displayedDiagramCount(channel);
    const int traces = displayedTraceCount(diagram);

    const MaximizationState toDiagram{Level::Diagram, channel, diagram, nullptr};
    const MaximizationState toTrace{Level::Trace, channel, diagram,
                                    diagram ? diagram->activeTrace() : nullptr};
    switch (m_state.level) {
    case Level::None:
        if (channels > 1)
            applyState({Level::Channel, channel, nullptr, nullptr});
        else if (diagrams > 1 && traces <= 1)
            applyState(toDiagram);
        else if (traces > 1)
            applyState(toTrace);
        return;
    case Level::Channel:
        // A diagram with several traces goes straight to Trace, even if the channel has several
        // diagrams, because the Trace level hides the other diagrams as well.
        if (diagrams > 1 && traces <= 1)
            applyState(toDiagram);
        else if (traces > 1)
            applyState(toTrace);
        else
            reset();
        return;
    case Level::Diagram:
        if (traces > 1)
            applyState(toTrace);
        else
            reset();
        return;
    case Level::Trace:
        reset();
        return;
    }
}

void MaximizeController::reset()
{
    if (!isMaximized())
        return;
    // Both facts are read before the calls below clear the state and the windows they depend on.
    const bool windows = !m_windows.isEmpty();
    const bool global = m_state.level != Level::None;
    showAll();
    if (global) {
        // The global layouts were saved for each channel that has a diagram controller, so
        // restoreLayouts covers the windows' channels too. Without a global state only the layouts
        // saved per window are put back.
        restoreLayouts();
    } else {
        for (auto it = m_windowDiagramLayouts.cbegin(); it != m_windowDiagramLayouts.cend(); ++it)
            setDiagramLayout(it.key(), it.value());
        m_windowDiagramLayouts.clear();
    }
    m_windows.clear();
    storeState({});
    // storeState has already announced the change if a global state ended. With windows alone
    // m_state was empty before and after, so the signal is sent here, and one reset gives one
    // signal.
    if (windows && !global)
        emit stateChanged();
}

void MaximizeController::setChannelMaximized(Channel* channel, bool maximized)
{
    if (!channel)
        return;
    if (!maximized) {
        // Switching off ends the global maximization whichever channel is passed; the argument is
        // checked only for null.
        leaveGlobalMaximization();
        return;
    }
    if (m_state.level == Level::None)
        saveLayouts();
    showAll();
    hideOtherChannels(channel);
    for (const MaximizationState& window : std::as_const(m_windows)) {
        // showAll cleared the window flags as well. They are needed again only where the channel
        // is still visible, which after hideOtherChannels is the maximized one; the others get
        // theirs back in leaveGlobalMaximization.
        if (window.channel && !window.channel->maximizationHidden())
            applyWindowMaximization(window);
    }
    storeState({Level::Channel, channel, nullptr, nullptr});
}

void MaximizeController::leaveGlobalMaximization()
{
    if (m_state.level == Level::None)
        return;
    // Unlike reset, this keeps m_windows: everything is shown, the layouts return, and then the
    // windows hide their own items again.
    showAll();
    restoreLayouts();
    for (const MaximizationState& window : std::as_const(m_windows))
        applyWindowMaximization(window);
    storeState({});
}

void MaximizeController::setWindowMaximized(Channel* channel, bool on)
{
    if (!channel)
        return;
    DiagramController* controller = channel->diagramController();
    if (on) {
        // Only the first call saves the layout. Maximizing the same window again must not replace
        // it with the type used while maximized.
        if (controller && !m_windowDiagramLayouts.contains(channel))
            m_windowDiagramLayouts.insert(channel, controller->layoutType());
        Diagram* diagram = controller ? controller->activeDiagram() : nullptr;
        // Without an active diagram the first one is used, and below the first trace in the same
        // way, so that a window with content has something to show alone.
        if (!diagram)
            diagram = diagramAt(channel, 0);
        TraceView* trace = diagram ? diagram->activeTrace() : nullptr;
        if (!trace && displayedTraceCount(diagram) > 0)
            trace = traceAt(diagram, 0);
        hideOtherDiagrams(channel, diagram);
        if (trace)
            hideOtherTraces(diagram, trace);
        // With neither a diagram nor a diagram controller, normalizeState turns this into a
        // Channel level entry.
        m_windows.insert(channel, normalizeState(channel, {trace ? Level::Trace : Level::Diagram, channel,
                                                           diagram, trace}));
    } else {
        // Just this channel's diagrams and traces are shown again; the flags of the channels
        // themselves are not touched.
        if (DiagramCollection* diagrams = diagramsOf(channel)) {
            for (Diagram* diagram : *diagrams) {
                diagram->setMaximizationHidden(false);
                for (TraceView* trace : *diagram->traces())
                    trace->setMaximizationHidden(false);
            }
        }
        // The saved type is dropped once restored, so that the next maximization of this window
        // saves the type in use then.
        if (const auto saved = m_windowDiagramLayouts.constFind(channel);
            saved != m_windowDiagramLayouts.cend()) {
            setDiagramLayout(channel, *saved);
            m_windowDiagramLayouts.erase(saved);
        }
        m_windows.remove(channel);
    }
    // Window changes leave m_state as it was, so storeState would stay silent and the signal is
    // emitted directly.
    emit stateChanged();
}

// ---- Following the application ----

void MaximizeController::attachChannel(Channel* channel)
{
    // Runs for channels present at construction and for those added later. What is connected here
    // has to be undone in onChannelAboutToBeRemoved, so each connection is kept under the object
    // it belongs to.
    if (!channel)
        return;
    if (TraceController* traces = channel->traceController();
        traces && !m_traceConnections.contains(traces)) {
        // The signal handler receives just the trace controller, and this map leads it back to the
        // channel.
        m_traceControllers.insert(traces, channel);
        m_traceConnections.insert(traces, connect(traces, &TraceController::activeTraceChanged, this,
                                                  [this, traces] { onActiveTraceChanged(traces); }));
    }
    QList<QAbstractItemModel*>& models = m_channelModels[channel];
    if (DiagramCollection* diagrams = diagramsOf(channel)) {
        watchModel(diagrams);
        models << diagrams;
        for (Diagram* diagram : *diagrams) {
            watchModel(diagram->traces());
            models << diagram->traces();
        }
        // Diagrams added later bring their own trace models, and those need watching as well. The
        // check keeps this to one connection per channel.
        if (!m_diagramInsertions.contains(channel)) {
            m_diagramInsertions.insert(
                channel, connect(diagrams, &QAbstractItemModel::rowsInserted, this,
                                 [this, channel, diagrams](const QModelIndex&, int first, int last) {
                                     // The bound on the collection size protects the access below
                                     // if fewer diagrams are present than the signal announced.
                                     for (int row = first; row <= last && row < diagrams->size(); ++row) {
                                         DiagramTraceProxyCollection* traces = (*diagrams)[row]->traces();
                                         watchModel(traces);
                                         // The list is looked up anew through the channel, because
                                         // the reference taken in attachChannel no longer exists
                                         // when this runs.
                                         m_channelModels[channel] << traces;
                                     }
                                 }));
        }
    }
}

void MaximizeController::watchModel(QAbstractItemModel* model)
{
    if (!model || m_modelConnections.contains(model))
        return;
    // rowsRemoved arrives after the rows have left the model, so the lookups in checkAutoReset no
    // longer find the removed item.
    m_modelConnections.insert(
        model, connect(model, &QAbstractItemModel::rowsRemoved, this, &MaximizeController::checkAutoReset));
    // A model that goes away takes its entry with it, so that a new one at the same address is watched.
    // A channel's list forgets it too, so that removing the channel never touches the dead model.
    connect(model, &QObject::destroyed, this, [this, model] {
        // The pointer serves purely as a key. When destroyed is emitted the model's own class
        // parts are already gone, so none of its members may be called.
        m_modelConnections.remove(model);
        for (QList<QAbstractItemModel*>& models : m_channelModels)
            models.removeAll(model);
    });
}

void MaximizeController::onChannelAboutToBeRemoved(Channel* channel)
{
    if (!channel)
        return;
    if (TraceController* traces = channel->traceController()) {
        // For an unknown key take returns an empty connection, and disconnecting that has no
        // effect.
        disconnect(m_traceConnections.take(traces));
        m_traceControllers.remove(traces);
    }
    disconnect(m_diagramInsertions.take(channel));
    // Taking the list removes the channel's entry at the same time. The models are still alive
    // here, since destroyed ones have dropped out of the list.
    for (QAbstractItemModel* model : m_channelModels.take(channel)) {
        disconnect(m_modelConnections.take(model));
        disconnect(model, &QObject::destroyed, this, nullptr);
    }
    // These entries have to go before reset or checkAutoReset runs, because restoring layouts
    // walks over the hashes and would otherwise reach into the departing channel.
    m_globalDiagramLayouts.remove(channel);
    m_windowDiagramLayouts.remove(channel);
    m_windows.remove(channel);
    if (channel == m_state.channel)
        reset();
    else
        checkAutoReset();
}

void MaximizeController::dropLostItems()
{
    // A window whose diagram left its channel shows the channel's diagrams again.
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        if (it->diagram && rowOf(it.key(), it->diagram) < 0) {
            hideOtherDiagrams(it.key(), nullptr);
            // erase returns the next entry, so the iterator is advanced by hand only in the other
            // branch.
            it = m_windows.erase(it);
        } else {
            // Losing the trace costs the window one level, not the whole maximization: its diagram
            // stays alone and shows all its traces again.
            if (it->trace && (!it->diagram || !it->diagram->holds(it->trace))) {
                hideOtherTraces(it->diagram, nullptr);
                it->trace = nullptr;
                it->level = MaximizationLevel::Diagram;
            }
            ++it;
        }
    }
}

void MaximizeController::checkAutoReset()
{
    // Ends a maximization that has become pointless or whose item is gone. If one of two diagrams
    // is maximized and the other is removed, the displayed count drops to 1 and the state is
    // reset.
    if (!isMaximized())
        return;
    // Windows are tidied first, since they may have lost items even if the global state is
    // unaffected or absent.
    dropLostItems();
    // The state never keeps a diagram or trace that has left its channel or diagram.
    if ((m_state.diagram && rowOf(m_state.channel, m_state.diagram) < 0) ||
        (m_state.trace && (!m_state.diagram || !m_state.diagram->holds(m_state.trace)))) {
        reset();
        return;
    }
    if (m_state.level == Level::Channel && displayedChannelCount() <= 1) {
        reset();
        return;
    }
    // A state made up of windows alone has no channel and needs no further check.
    if (!m_state.channel)
        return;
    if (m_state.level == Level::Diagram && displayedDiagramCount(m_state.channel) <= 1) {
        reset();
        return;
    }
    if (!m_state.diagram)
        return;
    if (m_state.level == Level::Trace && displayedTraceCount(m_state.diagram) <= 1)
        reset();
}

void MaximizeController::onActiveChannelChanged()
{
    // During applyState the activation is part of the change under way, and without a global state
    // there is nothing to move to the new channel.
    if (m_applying || m_state.level == Level::None)
        return;
    Channel* active = m_channelController->activeChannel();
    if (!active) {
        reset();
        return;
    }
    const auto window = m_windows.constFind(active);
    // A maximized window brings its own level and items. Otherwise just the current level is
    // carried over, and normalizeState picks the new channel's active diagram and trace. Going
    // from Trace to a channel whose active diagram has no active trace gives Diagram.
    const MaximizationState proto =
        window != m_windows.cend() ? *window : MaximizationState{m_state.level, nullptr, nullptr, nullptr};
    const MaximizationState s = normalizeState(active, proto);
    if (s.level == Level::None)
        reset();
    else if (s != m_state)
        applyState(s);
}

void MaximizeController::onActiveTraceChanged(TraceController* traceController)
{
    // At Channel level the state names no diagram or trace, so a new active trace does not concern
    // it.
    if (m_state.level != Level::Diagram && m_state.level != Level::Trace)
        return;
    Channel* channel = m_traceControllers.value(traceController);
    // Activity in a channel other than the maximized one must not change what is shown.
    if (!channel || (m_state.channel && channel != m_state.channel))
        return;
    DiagramController* controller = channel->diagramController();
    TraceView* trace = traceController->activeTrace();
    Diagram* diagram = trace && controller ? controller->diagramOf(trace) : nullptr;
    // Without a trace to lead to a diagram, the maximized diagram is kept, or else the active one
    // is taken.
    if (!diagram)
        diagram = m_state.diagram ? m_state.diagram : (controller ? controller->activeDiagram() : nullptr);
    if (!trace && diagram)
        trace = diagram->activeTrace();
    // Keeps the active diagram in step with the one that is about to be shown alone.
    if (diagram && controller && diagram != controller->activeDiagram())
        controller->activateDiagram(diagram);
    // normalizeState leaves the trace out at Diagram level. A switch between traces of the same
    // diagram then gives an equal state and nothing is applied, while a trace in another diagram
    // moves the maximization there.
    const MaximizationState s =
        normalizeState(channel, {trace ? m_state.level : Level::Diagram, channel, diagram, trace});
    if (s != m_state)
        applyState(s);
}

// ---- Save and recall ----

void MaximizeController::save(QSettings& settings) const
{
    const ChannelCollection* channels = m_channelController->channels();
    const bool global = m_state.level != Level::None;
    settings.beginGroup("maximization");
    settings.setValue("level", static_cast<int>(m_state.level));
    // Items are written as rows, since pointers mean nothing in a later run. -1 stands for none,
    // and recall resolves the rows against the collections it finds.
    settings.setValue("channel_index", m_state.channel ? channels->indexOf(m_state.channel) : -1);
    settings.setValue("diagram_index", rowOf(m_state.channel, m_state.diagram));
    settings.setValue("trace_index",
                      m_state.level == Level::Trace ? rowOf(m_state.diagram, m_state.trace) : -1);

    QList<MaximizationState> windows;
    for (const MaximizationState& window : m_windows) {
        // Entries at Channel level hold no diagram or trace to bring back, so they are left out
        // and the array size is taken after this selection.
        if (window.level == Level::Diagram || window.level == Level::Trace)
            windows << window;
    }
    settings.beginWriteArray("maximized_windows_cache", static_cast<int>(windows.size()));
    for (int i = 0; i < windows.size(); ++i) {
        const MaximizationState& window = windows[i];
        settings.setArrayIndex(i);
        settings.setValue("channel_index", channels->indexOf(window.channel));
        settings.setValue("level", static_cast<int>(window.level));
        settings.setValue("diagram_index", rowOf(window.channel, window.diagram));
        settings.setValue("trace_index", rowOf(window.diagram, window.trace));
    }
    settings.endArray();

    // While a global maximization is on, the layout from before it is written, so that the type of
    // the maximized view does not become the user's normal layout.
    const layout::LayoutType channelLayout =
        global && m_savedChannelLayout ? *m_savedChannelLayout : m_channelController->layoutType();
    settings.setValue("channel_layout_type", layout::layoutTypeName(channelLayout));
    QStringList diagramLayouts;
    for (Channel* channel : *channels) {
        const DiagramController* controller = channel->diagramController();
        if (!controller)
            continue;
        layout::LayoutType type = controller->layoutType();
        // The same holds for each channel's diagrams: the type saved globally comes first, then
        // the one saved for the window, then the current one.
        if (global && m_globalDiagramLayouts.contains(channel))
            type = m_globalDiagramLayouts.value(channel);
        else if (!m_windows.isEmpty() && m_windowDiagramLayouts.contains(channel))
            type = m_windowDiagramLayouts.value(channel);
        // The names are stored by position without a channel index, so recall has to skip the same
        // channels to match them up.
        diagramLayouts << layout::layoutTypeName(type);
    }
    settings.setValue("diagram_layout_types", diagramLayouts);
    settings.endGroup();
}

void MaximizeController::recall(QSettings& settings)
{
    // Whatever was maximized before gives way to the recalled state.
    reset();
    const ChannelCollection* channels = m_channelController->channels();
    settings.beginGroup("maximization");
    const Level level = levelFrom(settings.value("level", 0).toInt());
    const bool global = level != Level::None;

    const QVariant channelLayoutValue = settings.value("channel_layout_type");
    // Settings without this entry keep the layout in use.
    const layout::LayoutType channelLayout = channelLayoutValue.isValid()
                                                 ? layout::layoutTypeFromName(channelLayoutValue.toString())
                                                 : m_channelController->layoutType();
    if (global) {
        // The layout is held back rather than applied. saveLayouts finds it already set and keeps
        // it, so it takes effect when the recalled maximization ends.
        m_savedChannelLayout = channelLayout;
    } else {
        if (m_channelController->layoutType() != channelLayout)
            m_channelController->setLayoutType(channelLayout);
        m_savedChannelLayout.reset();
    }
    const QStringList diagramLayouts = settings.value("diagram_layout_types").toStringList();
    if (!global)
        m_globalDiagramLayouts.clear();
    // The list skips channels without a diagram controller, as the saving side does.
    QHash<Channel*, layout::LayoutType> recalledLayouts;
    int entry = 0;
    for (Channel* channel : *channels) {
        if (!channel->diagramController())
            continue;
        // If the list is shorter than the row of channels, the remaining ones keep their layout.
        if (entry >= diagramLayouts.size())
            break;
        // The entry counter advances separately from the channel row. If the first of three
        // channels has no diagram controller, the second takes entry 0 and the third entry 1.
        const layout::LayoutType type = layout::layoutTypeFromName(diagramLayouts[entry++]);
        recalledLayouts.insert(channel, type);
        if (global)
            m_globalDiagramLayouts.insert(channel, type);
        else
            setDiagramLayout(channel, type);
    }

    m_windows.clear();
    const int windowCount = settings.beginReadArray("maximized_windows_cache");
    for (int i = 0; i < windowCount; ++i) {
        settings.setArrayIndex(i);
        Channel* channel = channelAt(channels, settings.value("channel_index", -1).toInt());
        // A window whose channel row no longer exists is passed over, and the rest are still read.
        if (!channel)
            continue;
        const Level windowLevel = levelFrom(settings.value("level", 0).toInt());
        Diagram* diagram = diagramAt(channel, settings.value("diagram_index", -1).toInt());
        TraceView* trace = traceAt(diagram, settings.value("trace_index", -1).toInt());
        if (windowLevel == Level::Diagram || windowLevel == Level::Trace)
            m_windows.insert(channel,
                             {windowLevel, channel, diagram, windowLevel == Level::Trace ? trace : nullptr});
    }
    settings.endArray();
    // The flags are set from the finished hash, so two stored entries for one channel count as the
    // later one.
    for (const MaximizationState& window : std::as_const(m_windows))
        applyWindowMaximization(window);
    if (!diagramLayouts.isEmpty()) {
        for (auto it = m_windows.cbegin(); it != m_windows.cend(); ++it) {
            // The recalled type becomes the one to return to when this window's maximization ends.
            if (const auto type = recalledLayouts.constFind(it.key()); type != recalledLayouts.cend())
                m_windowDiagramLayouts.insert(it.key(), *type);
        }
    }

    // These keys also occur inside the array, so they may be read only after endArray, when the
    // names again refer to the outer group.
    Channel* channel = channelAt(channels, settings.value("channel_index", -1).toInt());
    const int diagramRow = settings.value("diagram_index", -1).toInt();
    const int traceRow = settings.value("trace_index", -1).toInt();
    settings.endGroup();
    if (!global || !channel) {
        // A maximization whose channel is gone leaves its saved layout types in force.
        restoreLayouts();
        storeState({});
    } else {
        // Sets the flags for the channel and its window and stores level Channel, which the code
        // below raises to Trace if the diagram row is still valid.
        setChannelMaximized(channel, true);
        Diagram* diagram = diagramAt(channel, diagramRow);
        if (level == Level::Trace && diagram) {
            TraceView* trace = traceAt(diagram, traceRow);
            // A trace row that no longer fits falls back to the diagram's active trace.
            if (!trace)
                trace = diagram->activeTrace();
            hideOtherTraces(diagram, trace);
            storeState({Level::Trace, channel, diagram, trace});
        }
    }
    // Windows may have changed without any change to m_state, so the signal is sent in every case,
    // even if storeState has already sent one.
    emit stateChanged();
}

} // namespace dud::core

#include <dud/core/channelset/moc_maximizecontroller.cpp>
