#include <dud/core/stages/vnadatasrcstage.h>

#include <dud/core/channels/stagerequest.h>
#include <dud/utils/futures.h>

#include <QTimerEvent>

namespace dud::core {

VnaDataSrcStage::VnaDataSrcStage(devices::IMeasurePlan* plan)
    : ChannelStage(nullptr), m_plan(plan), m_callback(std::make_shared<PlanCallback>())
{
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
    passPending();
    if (const auto* configure = dynamic_cast<const MeasureConfigureEvent*>(event.get())) {
        if (m_plan)
            m_plan->setSourcePorts(configure->activePorts());
    }
    ChannelStage::handleEvent(event);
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
        m_joining.start(joiningIntervalMs, Qt::PreciseTimer, this);
        return;
    }
    if (!m_pending)
        m_pending = PendingChunk{activePort, begin, 0, {}};
    m_pending->pointsCount += chunk.pointsCount();
    m_pending->parts.push_back(chunk);
}

namespace {

// The parts one after the other in lists allocated once: each value is copied once. A part's list
// that holds fewer values than its points is filled up with zeros, one that holds more is cut.
devices::DeviceResponse joinedParts(const std::vector<devices::DeviceResponse>& parts, int pointsCount)
{
    if (parts.size() == 1)
        return parts.front();
    using Values = devices::DeviceResponse::Values;
    using List = const Values& (devices::DeviceResponse::*)(int) const;
    devices::DeviceResponse joined;
    joined.resetPortsCount(parts.front().receiverCount());
    for (int port = 0; port < joined.receiverCount(); ++port) {
        const std::pair<List, Values*> lists[] = {{&devices::DeviceResponse::R, &joined.R(port)},
                                                  {&devices::DeviceResponse::T, &joined.T(port)},
                                                  {&devices::DeviceResponse::P, &joined.P(port)}};
        for (const auto& [list, target] : lists) {
            target->reserve(pointsCount);
            for (const devices::DeviceResponse& part : parts) {
                const qsizetype end = target->size() + part.pointsCount();
                target->append((part.*list)(port));
                target->resize(end);
            }
        }
    }
    // Sets the count; the lists hold as many values already.
    joined.resize(pointsCount);
    return joined;
}

} // namespace

void VnaDataSrcStage::passPending()
{
    if (!m_pending)
        return;
    // Taken out first: a stage told of it may hand this stage an event, which passes pending data.
    const PendingChunk pending = std::move(*m_pending);
    m_pending.reset();
    emit dataReady(pending.activePort, pending.begin, joinedParts(pending.parts, pending.pointsCount));
}

void VnaDataSrcStage::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_joining.timerId()) {
        ChannelStage::timerEvent(event);
        return;
    }
    // A frame without data ends the joining: the next chunk goes on at once.
    if (!m_pending) {
        m_joining.stop();
        return;
    }
    passPending();
}

void VnaDataSrcStage::connectScanner()
{
    m_connections.push_back(
        connect(m_scanner.data(), &devices::IScanner::dataReady, this, &VnaDataSrcStage::takeChunk));
    m_connections.push_back(
        connect(m_scanner.data(), &devices::IScanner::finished, this, [this] { sendStatus(0); }));
    m_connections.push_back(
        connect(m_scanner.data(), &devices::IScanner::canceled, this, [this] { sendStatus(1); }));
}

void VnaDataSrcStage::disconnectScanner()
{
    for (const auto& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
}

void VnaDataSrcStage::sendStatus(int status)
{
    handleEvent(std::make_shared<ScanStatusEvent>(status));
}

QFuture<void> VnaDataSrcStage::stopScanning()
{
    if (m_scanner && m_scanner->isScanning())
        return m_scanner->cancel();
    return utils::readyFuture();
}

QFuture<void> VnaDataSrcStage::handleNewState(pipe::State state)
{
    passPending();
    m_joining.stop();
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
