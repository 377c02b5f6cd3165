#include <dud/core/stages/vnadatasrcstage.h>

#include <dud/core/channels/stagerequest.h>
#include <dud/utils/futures.h>
#include <dud/utils/guardedapplication.h>
#include <dud/utils/sizedlist.h>

#include <QThread>
#include <QTimerEvent>

#include <algorithm>
#include <new>
#include <optional>
#include <utility>

namespace dud::core {

template <class Step> void VnaDataSrcStage::guarded(Step&& step)
{
    try {
        step();
    } catch (const std::bad_alloc&) {
        m_taken.clear();
        m_pending.reset();
        {
            const std::lock_guard lock(m_inbox->mutex);
            m_inbox->chunks.clear();
        }
        m_dataDropped = true;
        utils::AllocationFailures::instance()->report("a sweep's data");
    }
}

VnaDataSrcStage::VnaDataSrcStage(devices::IMeasurePlan* plan)
    : ChannelStage(nullptr), m_plan(plan), m_callback(std::make_shared<PlanCallback>()),
      m_inbox(std::make_shared<Inbox>())
{
    m_inbox->stage = this;
    if (m_plan) {
        // The notifier may run on any thread and outlive nothing: it holds the callback slot.
        std::weak_ptr<PlanCallback> slot = m_callback;
        devices::IMeasurePlan* plan = m_plan;
        m_plan->registerNotifier([slot, plan] {
            if (const auto callback = slot.lock(); callback && *callback)
                (*callback)(plan);
        });
    }
}

VnaDataSrcStage::~VnaDataSrcStage()
{
    disconnectScanner();
    {
        // A hand-over under way on the scanner's thread finishes before the stage goes.
        const std::lock_guard lock(m_inbox->mutex);
        m_inbox->stage = nullptr;
    }
    *m_callback = nullptr;
}

QFuture<void> VnaDataSrcStage::requestSetPlanCallback(PlanCallback callback)
{
    return runOnStageThread(
        this, [this, callback = std::move(callback)]() mutable { *m_callback = std::move(callback); });
}

QFuture<void> VnaDataSrcStage::requestSetScanner(devices::IScanner* scanner)
{
    return runOnStageThread(this, [this, scanner] {
        disconnectScanner();
        m_scanner = scanner;
    });
}

void VnaDataSrcStage::handleEvent(const std::shared_ptr<pipe::Event>& event)
{
    // The data measured before the event reach the stages before it.
    guarded([this] {
        takeInbox();
        passPending();
    });
    if (const auto* configure = dynamic_cast<const MeasureConfigureEvent*>(event.get())) {
        if (m_plan)
            m_plan->setSourcePorts(configure->activePorts());
    }
    ChannelStage::handleEvent(event);
}

void VnaDataSrcStage::handOver(const std::shared_ptr<Inbox>& inbox, int activePort, int begin,
                               const devices::DeviceResponse& chunk)
{
    std::unique_lock lock(inbox->mutex);
    VnaDataSrcStage* stage = inbox->stage;
    if (!stage)
        return;
    if (stage->thread() == QThread::currentThread()) {
        lock.unlock();
        stage->guarded([stage, activePort, begin, &chunk] {
            stage->takeInbox();
            stage->takeChunk(activePort, begin, chunk);
        });
        return;
    }
    inbox->chunks.push_back(Chunk{activePort, begin, chunk});
    // While the stage joins, it takes the inbox at the frame's end; a single point cannot wait.
    if (inbox->wakeQueued || (inbox->joining && chunk.pointsCount() > 1))
        return;
    inbox->wakeQueued = true;
    QMetaObject::invokeMethod(
        stage, [stage] { stage->guarded([stage] { stage->takeInbox(); }); }, Qt::QueuedConnection);
}

void VnaDataSrcStage::takeInbox()
{
    {
        const std::lock_guard lock(m_inbox->mutex);
        m_inbox->wakeQueued = false;
        if (m_inbox->chunks.empty())
            return;
        for (Chunk& chunk : m_inbox->chunks)
            m_taken.push_back(std::move(chunk));
        m_inbox->chunks.clear();
    }
    // One at a time from the front: a stage told of a chunk may hand this stage an event, which
    // takes the inbox again; the chunks taken earlier still go first.
    while (!m_taken.empty()) {
        const Chunk chunk = std::move(m_taken.front());
        m_taken.pop_front();
        takeChunk(chunk.activePort, chunk.begin, chunk.response);
    }
}

void VnaDataSrcStage::startJoining()
{
    m_joining.start(joiningIntervalMs, Qt::PreciseTimer, this);
    const std::lock_guard lock(m_inbox->mutex);
    m_inbox->joining = true;
}

void VnaDataSrcStage::endJoining()
{
    m_joining.stop();
    const std::lock_guard lock(m_inbox->mutex);
    m_inbox->joining = false;
    // Chunks that came in while the joining still ran woke no one: they follow as if just handed.
    if (!m_inbox->chunks.empty() && !m_inbox->wakeQueued) {
        m_inbox->wakeQueued = true;
        QMetaObject::invokeMethod(
            this, [this] { guarded([this] { takeInbox(); }); }, Qt::QueuedConnection);
    }
}

void VnaDataSrcStage::takeChunk(int activePort, int begin, const devices::DeviceResponse& chunk)
{
    if (m_pending &&
        (activePort != m_pending->activePort || begin != m_pending->begin + m_pending->pointsCount ||
         chunk.receiverCount() != m_pending->parts.front().receiverCount()))
        passPending();
    // A single point goes on at once: a scan that steps point by point waits for each point to be
    // processed before it measures the next one.
    if (chunk.pointsCount() <= 1) {
        passPending();
        emit dataReady(activePort, begin, chunk);
        return;
    }
    if (!m_joining.isActive()) {
        emit dataReady(activePort, begin, chunk);
        startJoining();
        return;
    }
    if (!m_pending)
        m_pending = PendingChunk{activePort, begin, 0, {}};
    m_pending->pointsCount += chunk.pointsCount();
    m_pending->parts.push_back(chunk);
}

namespace {

// The parts one after the other in `joined`'s lists, each value copied once; lists that nobody
// else holds keep their memory from the last time, but for the room of a sweep of more than twice
// as many points before. A part's list that holds fewer values than its points is filled up with
// zeros, one that holds more is cut.
void joinParts(const std::vector<devices::DeviceResponse>& parts, int pointsCount,
               devices::DeviceResponse& joined)
{
    using Values = devices::DeviceResponse::Values;
    using List = const Values& (devices::DeviceResponse::*)(int) const;
    const int receivers = parts.front().receiverCount();
    if (joined.receiverCount() != receivers) {
        joined.resize(0);
        joined.resetPortsCount(receivers);
    }
    for (int port = 0; port < receivers; ++port) {
        const std::pair<List, Values*> lists[] = {{&devices::DeviceResponse::R, &joined.R(port)},
                                                  {&devices::DeviceResponse::T, &joined.T(port)},
                                                  {&devices::DeviceResponse::P, &joined.P(port)}};
        for (const auto& [list, target] : lists) {
            // Storage shared with a reader is left to it; the new one is had with its allocation
            // checked. A list of our own grows checked as well, or keeps its memory.
            if (target->isDetached())
                utils::resizeChecked(*target, pointsCount);
            else
                *target = utils::sizedList<std::complex<double>>(pointsCount);
            std::complex<double>* out = target->data();
            const std::complex<double>* const end = out + pointsCount;
            for (const devices::DeviceResponse& part : parts) {
                const Values& values = (part.*list)(port);
                const qsizetype count = std::min<qsizetype>(part.pointsCount(), end - out);
                const qsizetype copied = std::min(values.size(), count);
                std::copy(values.constData(), values.constData() + copied, out);
                std::fill(out + copied, out + count, std::complex<double>());
                out += count;
            }
        }
    }
    // Sets the count; the lists hold as many values already.
    joined.resize(pointsCount);
}

} // namespace

void VnaDataSrcStage::passPending()
{
    if (!m_pending)
        return;
    // Taken out first: a stage told of it may hand this stage an event, which passes pending data.
    const PendingChunk pending = std::move(*m_pending);
    m_pending.reset();
    if (pending.parts.size() == 1) {
        emit dataReady(pending.activePort, pending.begin, pending.parts.front());
        return;
    }
    // The kept lists, taken out as well for the same reason: a pass in between joins into new ones.
    devices::DeviceResponse joined = std::move(m_joined);
    joinParts(pending.parts, pending.pointsCount, joined);
    emit dataReady(pending.activePort, pending.begin, joined);
    m_joined = std::move(joined);
}

void VnaDataSrcStage::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_joining.timerId()) {
        ChannelStage::timerEvent(event);
        return;
    }
    guarded([this] { takeInbox(); });
    // A frame without data ends the joining: the next chunk goes on at once.
    if (!m_pending) {
        endJoining();
        return;
    }
    guarded([this] { passPending(); });
}

void VnaDataSrcStage::connectScanner()
{
    // Called on the scanner's thread, so it touches only the inbox; the inbox finds the stage.
    m_connections.push_back(connect(
        m_scanner.data(), &devices::IScanner::dataReady, this,
        [inbox = m_inbox](int activePort, int begin, const devices::DeviceResponse& chunk) {
            handOver(inbox, activePort, begin, chunk);
        },
        Qt::DirectConnection));
    m_connections.push_back(
        connect(m_scanner.data(), &devices::IScanner::finished, this, [this] { sendStatus(0); }));
    // A refusal comes right before its canceled(), from the same thread: the two arrive in that order.
    m_connections.push_back(connect(m_scanner.data(), &devices::IScanner::refused, this,
                                    [this](const QString& reason) { m_refusal = reason; }));
    m_connections.push_back(connect(m_scanner.data(), &devices::IScanner::canceled, this, [this] {
        if (std::optional<QString> refusal = std::exchange(m_refusal, std::nullopt))
            sendStatus(ScanStatusEvent::refused, *refusal);
        else
            sendStatus(ScanStatusEvent::canceled);
    }));
}

void VnaDataSrcStage::disconnectScanner()
{
    for (const auto& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    m_refusal.reset();
}

void VnaDataSrcStage::sendStatus(int status, const QString& reason)
{
    // The end of the scan always goes on: a sweep whose data could not all be passed on ends as
    // cancelled, so that nothing waits for it and nobody reads it as measured.
    guarded([this] {
        takeInbox();
        passPending();
    });
    if (m_dataDropped && status == ScanStatusEvent::finished)
        status = ScanStatusEvent::canceled;
    m_dataDropped = false;
    handleEvent(std::make_shared<ScanStatusEvent>(status, reason));
}

QFuture<void> VnaDataSrcStage::stopScanning()
{
    if (m_scanner && m_scanner->isScanning())
        return m_scanner->cancel();
    return utils::readyFuture();
}

QFuture<void> VnaDataSrcStage::handleNewState(pipe::State state)
{
    takeInbox();
    passPending();
    endJoining();
    QFuture<void> first = utils::readyFuture();
    bool reset = false;
    switch (state) {
    case pipe::State::Running:
        if (m_scanner) {
            connectScanner();
            m_scanner->setMeasurePlan(m_plan);
            m_scanner->start();
        }
        break;
    case pipe::State::Released:
        first = stopScanning();
        reset = true;
        break;
    case pipe::State::Stopped:
        first = stopScanning();
        break;
    }
    if (first.isFinished()) {
        if (first.isCanceled())
            return utils::canceledFuture();
        if (reset) {
            disconnectScanner();
            m_scanner = nullptr;
        }
        return ChannelStage::handleNewState(state);
    }
    // The scanner's thread finishes `first`: continue from a future finished on this one.
    return utils::finishedOn(first, this)
        .then(this,
              [this, state, reset, first]() -> QFuture<void> {
                  if (first.isCanceled())
                      return utils::canceledFuture();
                  if (reset) {
                      disconnectScanner();
                      m_scanner = nullptr;
                  }
                  return ChannelStage::handleNewState(state);
              })
        .unwrap();
}

} // namespace dud::core

#include <dud/core/stages/moc_vnadatasrcstage.cpp>
