/*
 * Creates, admits, adds, removes, saves and recalls the channels, and keeps the collection, the
 * active row and the trigger control in step. Most user actions build their channels outside the
 * set, weigh them against the sweep budget and push an undo command; the command's redo and undo
 * then call the request functions that do the change. Those functions alter the collection at
 * once, while the trigger control finishes later through futures, so a removed channel is kept
 * alive until it has been let go. Calling requestClear or requestSetChannelsCount directly changes
 * the set without an undo step. The plan factory and the constraints must be stored before a
 * channel is made, since each channel receives them on construction.
 */
#include <dud/core/channelset/channelcontroller.h>

#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/maximizecontroller.h>
#include <dud/core/channelset/sweepbudget.h>
#include <dud/core/stages/timedomainstage.h>
#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/core/traceviews/diagramcontroller.h>
#include <dud/core/traces/itrace.h>
#include <dud/core/traces/maximizationfiltermodel.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traces/traceconstants.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/objkit/activerowtracker.h>
#include <dud/objkit/undomanager.h>
#include <dud/utils/futures.h>
#include <dud/utils/guardedapplication.h>
#include <dud/utils/memoryroom.h>
#include <dud/utils/savefile.h>

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QSettings>

#include <algorithm>
#include <iterator>

namespace dud::core {

namespace {

// The eight formats that "Add all channels" gives its channels, one each.
constexpr trace::TraceFormat allChannelsFormats[] = {
    trace::TraceFormat::LogMag,   trace::TraceFormat::Swr,        trace::TraceFormat::Phase,
    trace::TraceFormat::ExpPhase, trace::TraceFormat::GroupDelay, trace::TraceFormat::LinMag,
    trace::TraceFormat::Real,     trace::TraceFormat::Imag};

// One channel of the Pelix set-up: the sweep points and the ifbw that are requested for it.
struct PelixRow
{
    int points; // 0: the analyzer's maximum
    double ifbw;
};
// The order of the rows is the order of the channels: startPelixMode makes one channel from each.
constexpr PelixRow pelixRows[] = {{0, 100000}, {201, 10000}, {201, 1000}, {201, 100}, {21, 10}, {5, 1}};

} // namespace

// Wires the tracker, the sorted view model and the maximization around the given collection. The
// maximize controller is made last because it receives this object, which by then has its members
// and connections.
ChannelController::ChannelController(TriggerControl* triggerControl, ChannelCollection* channels,
                                     const SystemImpedanceController* impedanceController,
                                     objkit::UndoManager* undoManager, QObject* parent)
    : QObject(parent), Undoable(undoManager), m_triggerControl(triggerControl), m_channels(channels),
      m_impedanceController(impedanceController),
      m_tracker(std::make_unique<objkit::ActiveRowTracker>(channels, false)),
      m_displayedChannels(new MaximizationFilterModel(parent))
{
    m_displayedChannels->setSourceModel(m_channels);
    // The sort role holds an integer, so channel 10 comes after channel 2, which sorting by name
    // would not give.
    m_displayedChannels->setSortRole(ChannelCollection::NumberRole);
    m_displayedChannels->setDynamicSortFilter(true);
    m_displayedChannels->sort(0, Qt::AscendingOrder);
    connect(m_tracker.get(), &objkit::ActiveRowTracker::activeOneChanged, this,
            &ChannelController::activeChannelChanged);
    // Connected during construction, hence ahead of any outside receiver: with direct connections
    // the diagram and trigger follow-up has run before others hear of the new active channel.
    connect(this, &ChannelController::activeChannelChanged, this, &ChannelController::onActiveChannelChanged);
    m_maximize = new MaximizeController(this, this);
}

ChannelController::~ChannelController()
{
    // The channels leave below; there is no maximization left to follow them.
    delete m_maximize;
    m_maximize = nullptr;
    // Clearing the set moves the active row. Without the disconnect, those moves would still run
    // onActiveChannelChanged on an object that is being destroyed.
    disconnect(m_tracker.get(), nullptr, this, nullptr);
    // This also empties the undo history, whose commands refer to this controller.
    requestClear();
    // The model was given the constructor's parent, not this object, so it has to be deleted by
    // hand. It goes last, after the rows it mirrors.
    delete m_displayedChannels;
}

QAbstractItemModel* ChannelController::displayedChannels() const
{
    return m_displayedChannels;
}

Channel* ChannelController::activeChannel() const
{
    // No active row, or a row past the end of the collection, gives null, so callers must be ready
    // for it.
    const auto row = m_tracker->activeIndex();
    return row && *row < m_channels->size() ? (*m_channels)[*row] : nullptr;
}

int ChannelController::activeChannelIndex() const
{
    // -1 stands for no active channel; the callers below test for a negative row.
    return m_tracker->activeIndex().value_or(-1);
}

void ChannelController::setLayoutType(layout::LayoutType type)
{
    if (type == m_layoutType)
        return;
    m_layoutType = type;
    emit layoutTypeChanged();
}

void ChannelController::clearUndoHistory()
{
    if (auto* manager = undoManager())
        manager->clear();
}

// ---- Creating ----

std::shared_ptr<Channel> ChannelController::createChannel(objkit::UndoManager* undoManager)
{
    // Without power sensors no channel can be made. The callers in this file take the null result
    // as a reason to leave the set as it is.
    if (!m_powerSensors)
        return nullptr;
    auto channel = std::make_shared<Channel>(m_planFactory, m_constraints, m_impedanceController, m_powerSensors,
                                             undoManager);
    // The check holds the channel by bare pointer because a shared one, stored inside the channel
    // itself, would keep it alive for good. The controller is held through a QPointer because a
    // channel can outlive it; growth is then admitted unweighed.
    channel->setGrowthCheck([controller = QPointer<ChannelController>(this),
                             raw = channel.get()](const SweepGrowth& growth) -> SweepAdmission {
        if (!controller)
            return true;
        return controller->admitsGrowth(raw, growth);
    });
    return channel;
}

// Decides whether a channel may grow. A plain true lets the change through, a refusal carries the
// bytes needed and the limit, and a reservation admits the change and holds its load.
SweepAdmission ChannelController::admitsGrowth(const Channel* channel, const SweepGrowth& growth)
{
    if (!channel)
        return true;
    // What the channel holds, with the changes admitted and not made yet.
    const ChannelLoad now = sweep_budget::loadOf(*channel);
    const ChannelLoad after = sweep_budget::grown(now, growth);
    // A channel not in the set yet (one being recalled or made) is weighed whole when it is taken
    // in (a state before it is recalled). What it is given meanwhile is held, so that once it is
    // in, whatever is weighed before the change is made counts it.
    if (m_channels->indexOf(const_cast<Channel*>(channel)) < 0)
        return SweepAdmission(sweep_budget::reserve(*channel, after));
    // Making a channel smaller is never refused.
    if (after.points <= now.points && after.traces <= now.traces && after.diagrams <= now.diagrams &&
        after.markers <= now.markers && after.fixtureValues <= now.fixtureValues)
        return true;
    // The whole set is weighed, with this channel's present load exchanged for the one it would
    // have. A change that shrinks one measure and raises another, say fewer points but more
    // markers, also comes this way.
    const std::vector<ChannelLoad> loads =
        sweep_budget::loadsWith(*m_channels, channel, [&after](ChannelLoad& load) { load = after; });
    if (!sweep_budget::fits(loads)) {
        emit sweepBudgetRefused(sweep_budget::bytes(loads));
        return SweepAdmission::refused(sweep_budget::bytes(loads), sweep_budget::maxBytes);
    }
    // Inside the budget, the memory must also be there now, beside what the window and the remote
    // clients keep for themselves: a window item that cannot be had ends the program, not its work.
    if (!utils::roomFor(sweep_budget::bytes(after) - sweep_budget::bytes(now))) {
        utils::AllocationFailures::instance()->reportNow("a larger set-up (its memory is not there now)");
        return false;
    }
    // The reservation covers the time between admission and change: a second request made in
    // between finds the first already counted in loadOf.
    return SweepAdmission(sweep_budget::reserve(*channel, after));
}

// Weighs the present set together with the new channels before any of them is inserted. On refusal
// it reports the reason itself, so the caller just drops its channels.
bool ChannelController::admitsAdded(const Channels& channels)
{
    std::vector<ChannelLoad> loads = sweep_budget::loadsOf(*m_channels);
    // Taken before the new loads are appended, because memory has to be found for the additions
    // alone. If the set takes 300 bytes and two new channels take 100 each, the budget must hold
    // 500 but the free memory 200.
    const qint64 before = sweep_budget::bytes(loads);
    for (const auto& channel : channels)
        if (channel)
            loads.push_back(sweep_budget::loadOf(*channel));
    if (!sweep_budget::fits(loads)) {
        emit sweepBudgetRefused(sweep_budget::bytes(loads));
        return false;
    }
    // As with a channel that grows: the memory of the channels added must be there now as well.
    if (!utils::roomFor(sweep_budget::bytes(loads) - before)) {
        utils::AllocationFailures::instance()->reportNow("channels added (their memory is not there now)");
        return false;
    }
    return true;
}

std::shared_ptr<Channel> ChannelController::createDetachedChannel()
{
    // With no undo manager passed on, the channel has none to record its changes with.
    return createChannel(nullptr);
}

std::shared_ptr<Channel> ChannelController::createChannelWithTraces(int count)
{
    auto channel = createChannel();
    if (channel) {
        // The traces belong to the channel's own step, not to one of their own.
        objkit::UndoEnabledGuard guard(undoManager());
        channel->traceController()->addTraces(count);
    }
    return channel;
}

// The list can be shorter than asked for, even empty, since channels that could not be made are
// left out.
ChannelController::Channels ChannelController::createChannels(int count)
{
    Channels channels;
    for (int i = 0; i < count; ++i) {
        if (auto channel = createChannelWithTraces(1))
            channels.push_back(std::move(channel));
    }
    return channels;
}

// ---- Adding and removing ----

QFuture<void> ChannelController::requestAddChannelsImpl(const Channels& channels)
{
    // Null entries are dropped first, because both the insertion and the not_null handed to the
    // trigger control need real channels.
    Channels added;
    std::copy_if(channels.begin(), channels.end(), std::back_inserter(added),
                 [](const auto& channel) { return channel != nullptr; });
    // One insertion: the views see at once every channel that comes together (a recall's).
    m_channels->insertRange(m_channels->size(), added.begin(), added.end());
    QList<QFuture<void>> appended;
    if (m_triggerControl) {
        for (const auto& channel : added)
            appended << m_triggerControl->requestAppend(dud::not_null<Triggerable*>(channel.get()));
    }
    // The last channel becomes active after each addition. A caller that wants another one must
    // activate it afterwards, as ResetChannelsCommand::redo does.
    if (!m_channels->isEmpty())
        m_tracker->activateLast();
    return utils::whenAllFinished(appended);
}

// Takes the pointer by value so that ownership can pass from the collection into the continuation.
// If an undo command holds the channel too, the reset gives up this share and the channel lives
// on.
QFuture<void> ChannelController::requestRemoveFromTrigger(std::shared_ptr<Channel> channel)
{
    if (!m_triggerControl || !channel)
        return utils::readyFuture();
    // The channel lives until the trigger control has let it go. The trigger control is the
    // context: the continuation outlives this controller when it is destroyed meanwhile.
    return m_triggerControl->requestRemove(dud::not_null<Triggerable*>(channel.get()))
        .then(m_triggerControl.data(), [held = std::move(channel)]() mutable { held.reset(); });
}

QFuture<void> ChannelController::requestRemoveChannelAt(int row)
{
    if (row < 0 || row >= m_channels->size())
        return utils::readyFuture();
    // The row leaves the collection at once; the returned future covers only the trigger control's
    // part.
    return requestRemoveFromTrigger(m_channels->takeAt(row));
}

QFuture<void> ChannelController::requestClearImpl()
{
    if (m_channels->isEmpty())
        return utils::readyFuture();
    QList<QFuture<void>> removed;
    // The range includes its last row: three channels are taken as 0 to 2. An empty set has
    // returned above, as its range would end at -1.
    for (auto& channel : m_channels->takeRange(0, m_channels->size() - 1))
        removed << requestRemoveFromTrigger(std::move(channel));
    return utils::whenAllFinished(removed);
}

QFuture<void> ChannelController::requestClear()
{
    // The stored commands could put channels back into a set that was meant to be emptied, so the
    // history goes first. Undo commands must call requestClearImpl instead, or they would wipe the
    // history they are part of.
    clearUndoHistory();
    return requestClearImpl();
}

// The channel is built once, before the command. Redo and undo then move the same object in and
// out of the set, so its settings last through both.
void ChannelController::addChannel()
{
    if (auto channel = createChannelWithTraces(1); channel && admitsAdded({channel}))
        pushCommand(tr("Add channel"), new AddChannelCommand(std::move(channel), this));
}

void ChannelController::addChannels(int count)
{
    // If three places are left, a request for five makes three. A negative count becomes 0, and
    // nothing is pushed.
    count = std::clamp(count, 0, maxChannelCount - m_channels->size());
    Channels channels = createChannels(count);
    if (!channels.empty() && admitsAdded(channels))
        pushCommand(tr("Add channels"), new AddChannelCommand(std::move(channels), this));
}

void ChannelController::addAllChannels()
{
    // With five places left, only the first five formats are used, LogMag to GroupDelay.
    const int count = std::min<int>(std::size(allChannelsFormats), maxChannelCount - m_channels->size());
    if (count <= 0)
        return;
    objkit::ActiveItemChangeKeeper keeper(m_tracker.get());
    Channels channels;
    {
        // The guard covers the building of the channels and ends before pushCommand, so that the
        // addition itself is recorded as one step.
        objkit::UndoEnabledGuard guard(undoManager());
        for (int i = 0; i < count; ++i) {
            auto channel = createChannel();
            // All or nothing: the channels made so far are dropped with the local list.
            if (!channel)
                return;
            channel->traceController()->addAllTraces();
            channel->traceController()->applyToAll(allChannelsFormats[i]);
            channels.push_back(std::move(channel));
        }
    }
    if (admitsAdded(channels))
        pushCommand(tr("Add all channels"), new AddChannelCommand(std::move(channels), this));
}

void ChannelController::removeChannel(Channel* channel)
{
    // The last channel cannot be removed this way, so the user keeps one to work on.
    if (m_channels->size() <= 1)
        return;
    const int row = m_channels->indexOf(channel);
    if (row < 0)
        return;
    // The raw_tag access yields the shared pointer instead of the bare one. The command's share
    // keeps the channel alive for a later undo.
    pushCommand(tr("Remove channel"),
                new RemoveChannelCommand(m_channels->at(row, objkit::details::raw_tag), this));
}

void ChannelController::removeActiveChannel()
{
    if (m_channels->size() <= 1)
        return;
    const int row = activeChannelIndex();
    if (row < 0)
        return;
    pushCommand(tr("Remove channel"),
                new RemoveChannelCommand(m_channels->at(row, objkit::details::raw_tag), this));
}

void ChannelController::resizeChannels(int newSize)
{
    // Negative when the set shrinks: going from 5 channels to 2 gives -3.
    const int difference = std::clamp(newSize, minChannelCount, maxChannelCount) - m_channels->size();
    if (difference == 0)
        return;
    if (difference > 0) {
        Channels channels = createChannels(difference);
        if (!channels.empty() && admitsAdded(channels))
            pushCommand(tr("Resize channels"), new AddChannelCommand(std::move(channels), this));
        return;
    }
    Channels removed;
    // Only collects; the removal is left to the command, so the size stands still during the loop.
    // With 5 channels and a difference of -3, rows 4, 3 and 2 are taken.
    for (int row = m_channels->size() - 1; row >= m_channels->size() + difference; --row)
        removed.push_back(m_channels->at(row, objkit::details::raw_tag));
    pushCommand(tr("Resize channels"), new RemoveChannelCommand(std::move(removed), this));
}

// Brings the set to the given count without an undo step. The future finishes when the trigger
// control has dealt with every channel added or removed, and is cancelled when the additions are
// refused.
QFuture<void> ChannelController::requestSetChannelsCount(int count)
{
    count = std::clamp(count, minChannelCount, maxChannelCount);
    const int current = m_channels->size();
    if (count > current) {
        Channels channels = createChannels(count - current);
        if (!admitsAdded(channels))
            return utils::canceledFuture();
        return requestAddChannelsImpl(channels);
    }
    // Read before the removals, since afterwards the tracker may have no active row to tell.
    const int activeRow = activeChannelIndex();
    QList<QFuture<void>> removed;
    // From the end downwards, so that the rows still to be removed keep their positions.
    for (int row = current - 1; row >= count; --row)
        removed << requestRemoveChannelAt(row);
    // As with the undoable removal: when the active channel left, the last one left takes over.
    const int remaining = m_channels->size();
    // With row 4 active and two channels left, the clamp gives row 1. If no row was active before,
    // -1 becomes row 0.
    if (!m_tracker->hasActive() && remaining > 0)
        m_tracker->activateAt(std::clamp(activeRow, 0, remaining - 1));
    return utils::whenAllFinished(removed);
}

void ChannelController::preset()
{
    // The maximization ends before the channels it was made on are exchanged.
    m_maximize->reset();
    auto channel = createChannelWithTraces(1);
    if (!channel)
        return;
    pushCommand(tr("Preset"), new ResetChannelsCommand(std::move(channel), this));
}

void ChannelController::startPelixMode()
{
    Channels channels;
    // These channels replace all others; their points are asked for and taken once the queue runs.
    std::vector<ChannelLoad> loads;
    {
        objkit::UndoEnabledGuard guard(undoManager());
        for (const PelixRow& row : pelixRows) {
            auto channel = createChannel();
            if (!channel)
                return;
            // A row's count is capped by the device: 201 points on a device that allows 101 become
            // 101, and 0 becomes 101 as well.
            const int points = std::min(row.points > 0 ? row.points : m_constraints.maxPointsCount(),
                                        m_constraints.maxPointsCount());
            // Only a stimulus based on frequency takes these two settings; with any other kind the
            // channel keeps what it has.
            if (auto* stimulus =
                    dynamic_cast<BaseFrequencyStimulus*>(channel->stimulusKeeper()->currentStimulus())) {
                stimulus->requestSetPointCount(points);
                stimulus->requestSetIfbw(row.ifbw);
            }
            channel->traceController()->addAllTraces();
            loads.push_back(sweep_budget::loadOf(*channel));
            // The point request may not be carried out yet, so loadOf can still report the old
            // count. The larger of the two is weighed: 201 present and 5 requested count as 201.
            loads.back().points = std::max<qint64>(loads.back().points, points);
            channels.push_back(std::move(channel));
        }
    }
    // Weighed alone instead of through admitsAdded, which would count the channels about to be
    // replaced as well.
    if (!sweep_budget::fits(loads)) {
        emit sweepBudgetRefused(sweep_budget::bytes(loads));
        return;
    }
    pushCommand(tr("Start Pelix mode"), new ResetChannelsCommand(std::move(channels), this));
}

void ChannelController::autoscaleAllChannels()
{
    auto* manager = undoManager();
    // The transaction joins the steps of all channels, so that a single undo takes the autoscale
    // back.
    if (manager)
        manager->beginTransaction(tr("Autoscale all channels"));
    for (Channel* channel : *m_channels)
        channel->traceController()->autoscaleAll();
    if (manager)
        manager->endTransaction();
}

QFuture<void> ChannelController::applyTriggerModeToAllChannels(Triggerable::Mode mode)
{
    QList<QFuture<void>> changes;
    for (Channel* channel : *m_channels)
        changes << channel->requestSetMode(mode);
    return utils::whenAllFinished(changes);
}

void ChannelController::resetTimeDomainForAllTraces()
{
    for (Channel* channel : *m_channels) {
        TraceController* traces = channel->traceController();
        if (!traces)
            continue;
        for (TraceView* view : *traces->traces()) {
            ITrace* trace = view ? view->dataTrace() : nullptr;
            // The trace hands its stages out read-only; the stage's own request changes it.
            auto* stage = const_cast<TraceDataTimeDomainTransformationStage*>(
                dynamic_cast<const TraceDataTimeDomainTransformationStage*>(
                    trace ? trace->stageByType(constants::timeDomain()) : nullptr));
            // Stages whose time domain mode is already off get no request.
            if (stage && stage->timeDomainModeEnabled())
                stage->requestSetTimeDomainModeEnabled(false);
        }
    }
}

// ---- Analyzer ----

void ChannelController::setup(devices::IMeasurePlanFactory* factory,
                              const devices::DeviceConstraints& constraints)
{
    // The old channels leave before the factory and the constraints are exchanged. The first new
    // channel is made after that, because createChannel hands it both.
    objkit::ActiveItemChangeKeeper keeper(m_tracker.get());
    if (!m_channels->isEmpty())
        requestClear();
    m_planFactory = factory;
    m_constraints = constraints;
    {
        // The starting channel is not a user action, so it is added with the guard in force and
        // the history is emptied afterwards.
        objkit::UndoEnabledGuard guard(undoManager());
        addChannel();
    }
    clearUndoHistory();
}

void ChannelController::updateConstraints(const devices::DeviceConstraints& constraints)
{
    // Stored as well as passed on, so that channels made later start with the same limits.
    m_constraints = constraints;
    for (Channel* channel : *m_channels)
        channel->updateConstraints(m_constraints);
}

// ---- Active channel ----

void ChannelController::activateAt(int row)
{
    m_tracker->activateAt(row);
}

void ChannelController::activate(Channel* channel)
{
    // Null and a channel outside the set both end up as row -1.
    m_tracker->activateAt(channel ? m_channels->indexOf(channel) : -1);
}

void ChannelController::activateNextChannel()
{
    const int row = activeChannelIndex();
    if (row < 0)
        return;
    // Wraps around: with three channels, row 2 is followed by row 0.
    m_tracker->activateAt(row + 1 >= m_channels->size() ? 0 : row + 1);
}

void ChannelController::activatePrevChannel()
{
    const int row = activeChannelIndex();
    if (row < 0)
        return;
    // Wraps the other way: with three channels, row 0 is followed by row 2.
    m_tracker->activateAt(row == 0 ? m_channels->size() - 1 : row - 1);
}

void ChannelController::onActiveChannelChanged()
{
    // The channel that was active before: its active diagram goes off once another channel is
    // active. It is remembered by identity, not by row, so that rows moving under it (or a new
    // channel taking its row) never switch off the diagram of the wrong channel.
    Channel* active = activeChannel();
    Channel* last = m_lastActive.data();
    // A channel that left the set may live on in an undo command; its diagram is left as it was.
    if (last && last != active && m_channels->indexOf(last) >= 0) {
        if (auto* diagrams = last->diagramController())
            diagrams->deactivateActiveDiagram();
    }
    m_lastActive = active;
    if (m_triggerControl)
        m_triggerControl->requestActivate(activeChannel());
}

// ---- Save and recall ----

void ChannelController::save(QSettings& settings)
{
    // Written before the array is opened, as inside it the key would belong to a channel entry.
    // With no active channel the key is not written.
    if (const int active = activeChannelIndex(); active >= 0)
        settings.setValue("active_index", active);
    QDir dir = QFileInfo(settings.fileName()).absoluteDir();
    settings.beginWriteArray("channels", m_channels->size());
    for (int i = 0; i < m_channels->size(); ++i) {
        settings.setArrayIndex(i);
        Channel* channel = (*m_channels)[i];
        const QString subdirectory = QStringLiteral("channel%1").arg(i);
        // A folder that cannot be made is recorded as a write failure, but saving goes on with the
        // other channels.
        if (!dir.exists(subdirectory) && !dir.mkdir(subdirectory)) {
            qWarning() << "Cannot create the channel data folder" << dir.absoluteFilePath(subdirectory);
            utils::WriteFailureWatch::record(utils::FileSaveError::CannotCreate,
                                             dir.absoluteFilePath(subdirectory));
        }
        QDir channelDir = dir;
        // Without its own folder the channel writes into the common one. Recall does the same when
        // it cannot enter the folder.
        if (!channelDir.cd(subdirectory))
            channelDir = dir;
        channel->save(settings, channelDir);
        if (const QString label = m_channels->labelOfChannel(channel); !label.isEmpty())
            settings.setValue("label", label);
    }
    settings.endArray();
    // Comes after endArray, so that its keys lie outside the channel list, where Recall::apply
    // reads them.
    m_maximize->save(settings);
}

// Reads the channels one at a time into a separate list and exchanges the set only in apply, so
// the present channels stay in use while reading goes on.
void ChannelController::recall(QSettings& settings)
{
    Recall recall(this, settings);
    while (recall.hasNext())
        recall.recallNext();
    recall.apply();
}

// beginReadArray opens the array that apply closes, so a Recall must be finished with apply before
// other keys of the settings are read.
ChannelController::Recall::Recall(ChannelController* controller, QSettings& settings)
    : m_controller(controller), m_settings(settings), m_folder(QFileInfo(settings.fileName()).absoluteDir()),
      // The count comes from the state file: bounded before it creates anything.
      m_count(std::clamp(settings.beginReadArray("channels"), 0, maxChannelCount))
{}

void ChannelController::Recall::recallNext()
{
    if (!hasNext())
        return;
    const int row = m_next++;
    if (!m_controller) {
        // Lowering the count to the rows already taken ends the caller's loop.
        m_count = m_next;
        return;
    }
    m_settings.setArrayIndex(row);
    QDir channelDir = m_folder;
    // When the folder is absent, cd fails and channelDir stays at the common folder.
    channelDir.cd(QStringLiteral("channel%1").arg(row));
    objkit::UndoEnabledGuard guard(m_controller->undoManager());
    auto channel = m_controller->createChannel();
    if (!channel) {
        // No analyzer to make channels for: the rows after it are not read either.
        m_count = m_next;
        return;
    }
    channel->recall(m_settings, channelDir);
    // Labels are gathered by channel pointer, which stays the same when the shared pointer is
    // moved into the list. Their text is checked later, in applyAllLabels.
    if (const QString label = m_settings.value("label").toString(); !label.isEmpty())
        m_labels.emplace(channel.get(), label);
    m_channels.push_back(std::move(channel));
}

void ChannelController::Recall::apply()
{
    // Closed first, even when the controller is gone: active_index and the maximization lie
    // outside the array.
    m_settings.endArray();
    if (!m_controller)
        return;
    auto* command = new ResetChannelsCommand(std::move(m_channels), m_controller);
    // Labels and active row are set before the push, because the command's redo reads them.
    command->setLabels(std::move(m_labels));
    bool ok = false;
    const int active = m_settings.value("active_index", -1).toInt(&ok);
    if (ok && active != -1)
        command->setActiveIndex(active);
    m_controller->pushCommand(tr("Recall channels"), command);
    // Recalled last, when the channels it concerns are in the set.
    m_controller->m_maximize->recall(m_settings);
}

// ---- Undo commands ----

ChannelController::AddChannelCommand::AddChannelCommand(Channels channels, ChannelController* controller)
    : m_channels(std::move(channels)), m_controller(controller)
{}

// The command shares ownership of its channels, so after an undo they live on outside the set,
// ready for the next redo.
ChannelController::AddChannelCommand::AddChannelCommand(std::shared_ptr<Channel> channel,
                                                        ChannelController* controller)
    : m_channels{std::move(channel)}, m_controller(controller)
{}

ChannelController::AddChannelCommand::~AddChannelCommand() = default;

// Nobody waits for the future here: the rows are in place on return, while the trigger control may
// still be working.
void ChannelController::AddChannelCommand::append(const Channels& channels, ChannelController* controller)
{
    controller->requestAddChannelsImpl(channels);
}

// Takes the channels out of the set; undoing an addition and redoing a removal both use it.
void ChannelController::AddChannelCommand::remove(const Channels& channels, ChannelController* controller)
{
    objkit::ActiveItemChangeKeeper keeper(controller->m_tracker.get());
    const int activeRow = controller->activeChannelIndex();
    for (const auto& channel : channels) {
        // Looked up anew for each channel, since every removal shifts the rows behind it. A
        // channel no longer in the set is passed over.
        const int row = controller->m_channels->indexOf(channel.get());
        if (row >= 0)
            controller->requestRemoveChannelAt(row);
    }
    // The user always has a channel to work on: when the active one left, its neighbour takes over.
    const int remaining = controller->m_channels->size();
    // If row 2 of three was active and left, min(2, 1) activates row 1. If row 0 left, the channel
    // that moved up into row 0 takes over.
    if (activeRow >= 0 && !controller->m_tracker->hasActive() && remaining > 0)
        controller->m_tracker->activateAt(std::min(activeRow, remaining - 1));
}

void ChannelController::AddChannelCommand::redo()
{
    append(m_channels, m_controller);
}

void ChannelController::AddChannelCommand::undo()
{
    remove(m_channels, m_controller);
}

ChannelController::RemoveChannelCommand::RemoveChannelCommand(Channels channels,
                                                              ChannelController* controller)
    : m_channels(std::move(channels)), m_controller(controller)
{}

ChannelController::RemoveChannelCommand::RemoveChannelCommand(const std::shared_ptr<Channel>& channel,
                                                              ChannelController* controller)
    : m_channels{channel}, m_controller(controller)
{}

ChannelController::RemoveChannelCommand::~RemoveChannelCommand() = default;

void ChannelController::RemoveChannelCommand::redo()
{
    AddChannelCommand::remove(m_channels, m_controller);
}

void ChannelController::RemoveChannelCommand::undo()
{
    // The same channel objects come back as the last rows, and the last of them becomes active.
    AddChannelCommand::append(m_channels, m_controller);
}

ChannelController::ResetChannelsCommand::ResetChannelsCommand(Channels channels,
                                                              ChannelController* controller)
    : m_channels(std::move(channels)), m_controller(controller)
{}

ChannelController::ResetChannelsCommand::ResetChannelsCommand(std::shared_ptr<Channel> channel,
                                                              ChannelController* controller)
    : m_channels{std::move(channel)}, m_controller(controller)
{}

ChannelController::ResetChannelsCommand::~ResetChannelsCommand() = default;

void ChannelController::ResetChannelsCommand::setActiveIndex(int row)
{
    // A row outside the new set is ignored, for instance 7 with three channels; the last channel
    // then becomes active.
    if (row >= 0 && row < static_cast<int>(m_channels.size()))
        m_activeRow = row;
}

void ChannelController::ResetChannelsCommand::redo()
{
    ChannelCollection* list = m_controller->m_channels;
    // Captured anew on every redo, so that undo returns to the set that stood just before this
    // run.
    m_previous.clear();
    for (int row = 0; row < list->size(); ++row)
        m_previous.push_back(list->at(row, objkit::details::raw_tag));
    // The variant without the history clear is needed here, because this command is itself part of
    // the history.
    m_controller->requestClearImpl();
    objkit::ActiveItemChangeKeeper keeper(m_controller->m_tracker.get());
    m_controller->requestAddChannelsImpl(m_channels);
    // After the addition, which has made the last channel active. The row was checked against the
    // list in setActiveIndex.
    if (m_activeRow)
        m_controller->activate(m_channels[static_cast<std::size_t>(*m_activeRow)].get());
    // Must follow the addition: applyAllLabels keeps only labels whose channel is already in the
    // collection.
    list->applyAllLabels(m_labels);
}

// The shares in m_previous have kept the earlier channels alive while they were out of the set, so
// the same objects return.
void ChannelController::ResetChannelsCommand::undo()
{
    m_controller->requestClearImpl();
    m_controller->requestAddChannelsImpl(m_previous);
}

} // namespace dud::core

#include <dud/core/channelset/moc_channelcontroller.cpp>
