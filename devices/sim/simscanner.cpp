#include "simscanner.h"

#include "simconnectors.h"
#include "simcontrols.h"

#include <dud/devices/controls.h>
#include <dud/devices/sim/demovna.h>
#include <dud/devices/sim/signalmodel.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/sweepmisfit.h>
#include <dud/utils/futures.h>
#include <dud/utils/guardedapplication.h>
#include <dud/utils/sizedlist.h>

#include <sdk/errorcategories.h>
#include <sdk/ports.h>

#include <QDebug>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>

namespace dud::devices::sim {

// --- SimMeasurePlan -----------------------------------------------------------------------------

void* SimMeasurePlan::controlById(const char* interfaceId) const
{
    return m_vna.controlById(interfaceId);
}

void SimMeasurePlan::setStimulus(std::unique_ptr<sdk::IStimulus> stimulus)
{
    m_stimulus = std::move(stimulus);
    if (m_notifier)
        m_notifier();
}

std::vector<FactoryCorrectionTerms> SimMeasurePlan::factoryCorrections() const
{
    const DeviceConstraints& constraints = m_vna.constraints();
    const int ports = std::clamp(constraints.portsCount(), 1, 16);
    if (!m_stimulus || m_stimulus->pointCount() <= 0)
        return {};
    const int n = m_stimulus->pointCount();
    const SignalModel model = m_vna.bench().signalModel(ports);
    // What the analyzer's receivers let a factory calibration correct: one port alone; every port pair with
    // complete receivers (one full two-port or N-port correction); else, per source port, its reflection and
    // the transmissions to the ports whose test receivers it reaches (an enhanced response, or a one-port
    // correction where it reaches none).
    struct Correction
    {
        vna::CorrectorType type;
        std::vector<int> ports;
    };
    std::vector<Correction> corrections;
    if (ports == 1) {
        corrections.push_back({vna::CorrectorType::FullOnePort, {0}});
    } else if (constraints.receiversConfig().complete) {
        std::vector<int> all(static_cast<std::size_t>(ports));
        for (int p = 0; p < ports; ++p)
            all[static_cast<std::size_t>(p)] = p;
        corrections.push_back(
            {ports == 2 ? vna::CorrectorType::FullTwoPort : vna::CorrectorType::FullNPort, std::move(all)});
    } else {
        const ReceiverTable table = receiverTableOf(constraints);
        for (const int source : constraints.sourcePorts()) {
            std::vector<int> reached{source};
            for (int r = 0; r < ports; ++r) {
                const auto found = table.find(ScanPorts{r, source});
                if (r != source && found != table.end() &&
                    std::ranges::find(found->second, MeasureTypes::Test) != found->second.end())
                    reached.push_back(r);
            }
            corrections.push_back({reached.size() > 1 ? vna::CorrectorType::EnhancedResponse
                                                      : vna::CorrectorType::FullOnePort,
                                   std::move(reached)});
        }
    }
    // What a factory calibration leaves: a small directivity and match residue and a tracking error of a few
    // thousandths.
    const Complex residue(1e-3, -5e-4);
    const Complex tracking(1.0 + 2e-3, 1e-3);
    using List = vna::ErrorTerms::TermList;
    std::vector<FactoryCorrectionTerms> result;
    for (Correction& correction : corrections) {
        const std::vector<int>& list = correction.ports;
        // The source ports of the correction: every port of a full one, the first of the others.
        const bool full = correction.type == vna::CorrectorType::FullTwoPort ||
                          correction.type == vna::CorrectorType::FullNPort;
        const std::size_t sources = full ? list.size() : 1;
        vna::ErrorTerms terms(ports, n);
        for (std::size_t si = 0; si < sources; ++si) {
            const int s = list[si];
            // Each list is its own allocation, checked (copies of one list would share it until written).
            List ed = utils::sizedList<Complex>(n), es = utils::sizedList<Complex>(n),
                 er = utils::sizedList<Complex>(n);
            // The transmission terms to the other ports only: the source's own pair has none.
            std::vector<List> et(list.size()), el(list.size());
            for (std::size_t ri = 0; ri < list.size(); ++ri) {
                if (list[ri] == s)
                    continue;
                et[ri] = utils::sizedList<Complex>(n);
                el[ri] = utils::sizedList<Complex>(n);
            }
            // The error boxes of all ports are taken once a point: a sweep of many points is set up
            // in a fraction of the time the terms of each pair took alone.
            std::vector<ErrorBox> boxes;
            for (int i = 0; i < n; ++i) {
                const double f = m_stimulus->frequency(i);
                model.errorBoxes(f, boxes);
                const auto box = [&](int port) {
                    return port >= 0 && static_cast<std::size_t>(port) < boxes.size()
                               ? boxes[static_cast<std::size_t>(port)]
                               : model.errorBox(port, f);
                };
                const ErrorBox source = box(s);
                const TwelveTerms own = SignalModel::receiverTerms(source, source);
                ed[i] = own.directivity + residue;
                es[i] = own.sourceMatch + residue;
                er[i] = own.reflectionTracking * tracking;
                for (std::size_t ri = 0; ri < list.size(); ++ri) {
                    if (list[ri] == s)
                        continue;
                    const TwelveTerms pair = SignalModel::receiverTerms(box(list[ri]), source);
                    et[ri][i] = pair.transmissionTracking * tracking;
                    el[ri][i] = pair.loadMatch + residue;
                }
            }
            terms.setEdTerm(s, std::move(ed));
            terms.setEsTerm(s, std::move(es));
            terms.setErTerm(s, std::move(er));
            for (std::size_t ri = 0; ri < list.size(); ++ri) {
                if (list[ri] == s)
                    continue;
                terms.setEtTerm(list[ri], s, std::move(et[ri]));
                terms.setElTerm(list[ri], s, std::move(el[ri]));
            }
        }
        result.push_back(FactoryCorrectionTerms{std::move(terms), correction.type, list});
    }
    return result;
}

ReceiverTable SimMeasurePlan::receiverTable() const
{
    return receiverTableOf(m_vna.constraints());
}

std::pair<std::map<int, std::vector<sdk::PowerCorrectionPoint>>,
          std::map<int, sdk::PowerCorrectionRangeStatus>>
SimMeasurePlan::adaptedCorrections(int portCount) const
{
    return adaptPowerCorrections(m_stimulus.get(), m_powerCorrections, portCount);
}

void SimMeasurePlan::setPowerCorrections(std::map<int, sdk::PowerCorrectionForPort> corrections)
{
    // Tables must ascend for interpolation; a table that does not is kept out (its port reads "no data").
    for (auto it = corrections.begin(); it != corrections.end();) {
        const auto& points = it->second.points;
        const bool ascending = std::ranges::adjacent_find(points, [](const auto& a, const auto& b) {
                                   return !(a.argument < b.argument);
                               }) == points.end();
        const bool finite = std::ranges::all_of(
            points, [](const auto& p) { return std::isfinite(p.argument) && std::isfinite(p.value); });
        if (!ascending || !finite) {
            qWarning(
                "Simulated analyzer: power correction of port %d is not ascending or not finite; ignored",
                it->first);
            it->second.points.clear();
        }
        ++it;
    }
    m_powerCorrections = std::move(corrections);
}

void SimMeasurePlan::setPortPowerCorrection(int port, bool enabled)
{
    if (enabled) {
        m_powerCorrectionEnabled.insert(port);
    } else {
        m_powerCorrectionEnabled.erase(port);
    }
}

bool SimMeasurePlan::portPowerCorrection(int port) const
{
    return m_powerCorrectionEnabled.contains(port);
}

void SimMeasurePlan::clearPowerCorrections()
{
    m_powerCorrections.clear();
}

std::map<int, std::uint16_t> SimMeasurePlan::powerCorrectionStatus() const
{
    return powerCorrectionStatusOf(m_stimulus.get(), m_powerCorrections,
                                   std::clamp(m_vna.constraints().portsCount(), 1, 16));
}

std::vector<std::vector<double>> SimMeasurePlan::powerOffsets(int portCount) const
{
    if (m_powerCorrections.empty() || !m_stimulus) {
        return {};
    }
    const auto adapted = adaptedCorrections(portCount);
    std::vector<std::vector<double>> offsets = sdk::adaptPowerCorrectionPoints(
        m_stimulus->pointCount(), m_powerCorrections, [this](int port) { return portPowerCorrection(port); },
        adapted.first, portCount);
    // The source goes no further than its range, whatever a correction asks of it.
    const utils::Range<double> range = m_vna.constraints().powerRange();
    for (std::size_t port = 0; port < offsets.size(); ++port) {
        std::vector<double>& row = offsets[port];
        for (std::size_t point = 0; point < row.size() && point < std::size_t(m_stimulus->pointCount()); ++point) {
            const double set = m_stimulus->power(int(point), int(port));
            if (std::isfinite(row[point]) && std::isfinite(set))
                row[point] = std::clamp(set + row[point], range.min, range.max) - set;
        }
    }
    return offsets;
}

// --- ScanWorker ---------------------------------------------------------------------------------

ScanWorker::ScanWorker(SimScanner& scanner, DemoVna& vna)
    : m_scanner(scanner), m_vna(vna), m_timer(this), m_proceedTimer(this), m_autoTriggerTimer(this)
{
    m_clock.start();
    m_autoTriggerTimer.setSingleShot(true);
    connect(&m_autoTriggerTimer, &QTimer::timeout, this, [this] {
        if (m_phase != Phase::WaitingTrigger) {
            return;
        }
        if (m_vna.bench().autoTriggerEnabled()) {
            trigger();
        } else {
            startAutoTriggerTick(); // the bench may switch it on while the scan waits
        }
    });
    m_timer.setSingleShot(true);
    m_proceedTimer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ScanWorker::step);
    connect(&m_proceedTimer, &QTimer::timeout, this, [this] {
        if (m_phase == Phase::WaitingProceed) {
            qWarning("Simulated scan: no next-point request in time; the scan is canceled");
            finish(true);
        }
    });
}

bool ScanWorker::buildSimulator()
{
    const SimBench& bench = m_vna.bench();
    const std::uint64_t generation = bench.generation();
    const int ports = std::clamp(m_vna.constraints().portsCount(), 1, 16);
    const bool reuse = m_simulator && generation == m_cachedGeneration && m_cachedJob &&
                       (m_cachedJob->stimulus == m_job->stimulus ||
                        m_cachedJob->stimulus->equals(*m_job->stimulus)) &&
                       m_cachedSources == m_job->sourcePorts && m_simulator->portCount() == ports;
    if (!reuse) {
        m_simulator.reset();
        m_cachedJob.reset();
        // A cancel ends a long set-up at once: whoever waits for the sweep's end does not wait
        // for a simulation nobody will run.
        auto simulator = std::make_unique<SweepSimulator>(bench.signalModel(ports), *m_job->stimulus,
                                                          m_job->sourcePorts,
                                                          [this] { return m_scanner.cancelRequested(); });
        if (!simulator->complete())
            return false;
        m_simulator = std::move(simulator);
        // The job's own stimulus is kept for the comparison: no copy of a long one.
        m_cachedJob = m_job;
        m_cachedSources = m_job->sourcePorts;
        m_cachedGeneration = generation;
    }
    for (int port = 0; port < static_cast<int>(m_job->attenuation.size()); ++port) {
        const auto [reference, test] = m_job->attenuation[static_cast<std::size_t>(port)];
        m_simulator->setAttenuation(port, reference, test);
    }
    m_simulator->setPowerOffsets(m_job->powerOffsets);
    m_simulator->setRfOut(m_job->rfOut);
    return true;
}

void ScanWorker::begin(std::shared_ptr<ScanJob> job)
{
    try {
        m_job = std::move(job);
        // The analyzer sets the sweep up first: its source finds a setting for every point, or the
        // analyzer cannot run the measurement.
        if (const QString unreachable = unreachablePoint(); !unreachable.isEmpty()) {
            refuse(unreachable);
            return;
        }
        if (!buildSimulator()) {
            finish(true);
            return;
        }
        m_simulator->reseed(++m_sweepCount);
        m_portIndex = 0;
        m_point = 0;
        if (m_scanner.cancelRequested()) {
            finish(true);
            return;
        }
        if (m_job->armed) {
            waitForTrigger();
            return;
        }
        m_phase = Phase::Running;
        schedule(0.0);
    } catch (const std::bad_alloc&) {
        // The sweep is dropped; the program says the memory ran out and goes on.
        utils::AllocationFailures::instance()->report("the simulated scan (it could not start)");
        finish(true);
    } catch (const std::exception& e) {
        refuse(QStringLiteral("the measurement could not be set up: %1").arg(QString::fromLocal8Bit(e.what())));
    }
}

QString ScanWorker::unreachablePoint() const
{
    const auto gap = m_vna.bench().sourceGap();
    if (!gap || !m_job || !m_job->stimulus)
        return {};
    const sdk::IStimulus& stimulus = *m_job->stimulus;
    const int count = stimulus.pointCount();
    for (int i = 0; i < count; ++i) {
        const double frequency = stimulus.frequency(i);
        if (gap->first <= frequency && frequency <= gap->second)
            return QStringLiteral("its source finds no setting for the frequency %1 Hz%2")
                .arg(QString::number(frequency, 'g', 12),
                     count > 1 ? QStringLiteral(" (point %1)").arg(i + 1) : QString());
    }
    return {};
}

void ScanWorker::proceed()
{
    if (m_phase == Phase::WaitingProceed) {
        m_proceedTimer.stop();
        m_vna.bench().clearHeldPoint();
        m_phase = Phase::Running;
        schedule(0.0);
    }
}

void ScanWorker::waitForTrigger()
{
    m_phase = Phase::WaitingTrigger;
    startAutoTriggerTick();
}

void ScanWorker::startAutoTriggerTick()
{
    // The bench's automatic trigger ticks on a fixed 200 ms grid; a waiting scan takes the next tick.
    const qint64 period = SimBench::autoTriggerPeriodMs;
    m_autoTriggerTimer.start(static_cast<int>(period - m_clock.elapsed() % period));
}

void ScanWorker::trigger()
{
    m_autoTriggerTimer.stop();
    if (m_phase == Phase::WaitingTrigger) {
        m_phase = Phase::Running;
        schedule(0.0);
    }
}

void ScanWorker::checkCancel()
{
    if (m_phase != Phase::Idle && m_scanner.cancelRequested()) {
        finish(true);
    }
}

void ScanWorker::schedule(double seconds)
{
    const double ms = seconds * m_job->speedFactor * 1000.0;
    m_timer.start(static_cast<int>(std::clamp(ms, 0.0, 60000.0)));
}

void ScanWorker::step()
{
    if (m_phase != Phase::Running || !m_job) {
        return;
    }
    if (m_scanner.cancelRequested()) {
        finish(true);
        return;
    }
    try {
        // A bench change (a switched module port, an attached sensor) acts from the next point.
        if (m_vna.bench().generation() != m_cachedGeneration) {
            if (!buildSimulator()) {
                finish(true);
                return;
            }
            m_simulator->reseed(++m_sweepCount);
        }
        const int points = m_simulator->pointCount();
        while (m_portIndex < m_job->sourcePorts.size() && m_point >= points) {
            ++m_portIndex;
            m_point = 0;
        }
        if (m_portIndex >= m_job->sourcePorts.size()) {
            finish(false);
            return;
        }
        const int port = m_job->sourcePorts[m_portIndex];
        const bool stepByStep = m_job->stepByStepPorts.contains(port);
        const bool single = stepByStep || m_job->triggerEachPoint;
        // Chunks of at most 256 points or 20 ms of simulated time.
        int count = 0;
        double seconds = 0.0;
        do {
            seconds += m_simulator->pointTime(m_point + count);
            ++count;
        } while (!single && count < 256 && m_point + count < points && seconds < 0.02);

        m_simulator->generate(port, m_point, count, m_buffers);
        const int ports = m_simulator->portCount();
        DeviceResponse response;
        response.resize(count);
        response.resetPortsCount(ports);
        const auto n = static_cast<std::size_t>(count);
        for (int k = 0; k < ports; ++k) {
            const auto offset = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(k) * n);
            std::copy_n(m_buffers.reference.begin() + offset, count, response.R(k).begin());
            std::copy_n(m_buffers.test.begin() + offset, count, response.T(k).begin());
            std::copy_n(m_buffers.power.begin() + offset, count, response.P(k).begin());
        }
        const int begin = m_point;
        m_point += count;
        // The source holds this point until the next-point request; the bench tells the
        // simulated power sensor what the source delivers, before anyone hears of the point
        // and asks the sensor.
        if (stepByStep)
            m_vna.bench().setHeldPoint(m_simulator->pointWaves(port, begin));
        emit m_scanner.dataReady(port, begin, response);

        if (m_scanner.cancelRequested()) {
            if (stepByStep)
                m_vna.bench().clearHeldPoint();
            finish(true);
            return;
        }
        if (stepByStep) {
            m_phase = Phase::WaitingProceed;
            m_proceedTimer.start(std::max(m_job->proceedTimeoutMs, 0));
            return;
        }
        const bool more = m_point < points || m_portIndex + 1 < m_job->sourcePorts.size();
        if (m_job->triggerEachPoint && more) {
            waitForTrigger();
            return;
        }
        schedule(seconds);
    } catch (const std::bad_alloc&) {
        utils::AllocationFailures::instance()->report("the simulated scan");
        finish(true);
    } catch (const std::exception& e) {
        // The same sweep would fail the same way: it is not asked for again until something changes.
        refuse(QStringLiteral("the sweep failed: %1").arg(QString::fromLocal8Bit(e.what())));
    }
}

void ScanWorker::finish(bool canceled)
{
    m_timer.stop();
    m_proceedTimer.stop();
    m_autoTriggerTimer.stop();
    if (m_phase == Phase::WaitingProceed) {
        m_vna.bench().clearHeldPoint();
    }
    m_phase = Phase::Idle;
    m_job.reset();
    m_scanner.endScan(canceled);
}

void ScanWorker::refuse(const QString& reason)
{
    // A stop asked for meanwhile is what ends the scan.
    if (m_scanner.cancelRequested()) {
        finish(true);
        return;
    }
    m_timer.stop();
    m_proceedTimer.stop();
    m_autoTriggerTimer.stop();
    if (m_phase == Phase::WaitingProceed)
        m_vna.bench().clearHeldPoint();
    m_phase = Phase::Idle;
    m_job.reset();
    m_scanner.refuseScan(reason);
}

// --- SimScanner -----------------------------------------------------------------------------------

SimScanner::SimScanner(DemoVna& vna) : m_vna(vna) {}

SimScanner::~SimScanner()
{
    std::shared_ptr<QPromise<void>> promise;
    {
        const std::lock_guard lock(m_mutex);
        promise = std::move(m_cancelPromise);
    }
    if (promise) {
        promise->finish();
    }
}

void SimScanner::start()
{
    if (m_scanning.load() || !m_worker) {
        return;
    }
    if (m_vna.connectionState() != VnaBase::Connected || !m_plan || !m_plan->stimulus()) {
        emit canceled();
        return;
    }
    // Like an instrument, the analyzer refuses a sweep its model cannot run, before anything is
    // sized from the stimulus: a real analyzer ends such a measurement with "general" error 6.
    const DeviceConstraints constraints = m_vna.constraints();
    const sdk::IStimulus& stimulus = *m_plan->stimulus();
    const int pointCount = stimulus.pointCount();
    if (!stimulus.valid(constraints.toProperties()) || pointCount < 1 ||
        pointCount > constraints.maxPointsCount()) {
        // The output tells it once until a sweep runs again; the channel is told each time, and does not
        // ask again until something changed.
        const QString misfit = sweepMisfit(stimulus, constraints);
        bool first = false;
        {
            const std::lock_guard lock(m_mutex);
            first = !m_lastError;
            m_lastError = sdk::makeGeneralErrorCode(6);
        }
        if (first)
            qWarning("Simulated analyzer %s: the sweep of %d points does not fit the model: %s; refused until a "
                     "sweep fits",
                     qPrintable(m_vna.modelName()), pointCount, qPrintable(misfit));
        emit refused(misfit);
        emit canceled();
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_lastError.clear();
    }
    auto job = std::make_shared<ScanJob>();
    // The simulated plan's stimulus is shared, not copied: a long one is not copied at each sweep.
    const auto* simPlan = dynamic_cast<const SimMeasurePlan*>(m_plan);
    job->stimulus = simPlan ? simPlan->sharedStimulus() : m_plan->stimulus()->clone();
    const int ports = std::clamp(m_vna.constraints().portsCount(), 1, 16);
    const auto allowed = m_vna.constraints().sourcePorts();
    for (const int port : m_plan->sourcePorts()) {
        if (port >= 0 && port < ports && std::ranges::find(allowed, port) != allowed.end()) {
            job->sourcePorts.push_back(port);
        }
    }
    job->stepByStepPorts = m_plan->stepByStepPorts();
    if (auto* trigger = m_vna.control<ITriggerControl>()) {
        job->armed = static_cast<SimTriggerControl*>(trigger)->takeArming();
    }
    if (job->armed) {
        if (auto* connectors = static_cast<SimConnectors*>(m_vna.connectors())) {
            auto& in = connectors->triggerIn();
            job->triggerEachPoint = in.enabled() && in.event() == sdk::ITriggerInFunction::Event::OnPoint;
        }
    }
    job->speedFactor = m_vna.bench().speedFactor();
    job->proceedTimeoutMs = m_vna.bench().proceedTimeoutMs();
    job->rfOut = m_vna.rfOut();
    for (int port = 0; port < ports; ++port) {
        job->attenuation.emplace_back(m_vna.attenuationFactor(port, true),
                                      m_vna.attenuationFactor(port, false));
    }
    if (const auto* plan = dynamic_cast<const SimMeasurePlan*>(m_plan)) {
        job->powerOffsets = plan->powerOffsets(ports);
    }
    m_cancelRequested.store(false);
    m_scanning.store(true);
    ScanWorker* worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, job] { worker->begin(job); }, Qt::QueuedConnection);
}

QFuture<void> SimScanner::cancel()
{
    const std::lock_guard lock(m_mutex);
    if (!m_scanning.load()) {
        return utils::readyFuture();
    }
    if (!m_cancelPromise) {
        m_cancelPromise = std::make_shared<QPromise<void>>();
        m_cancelPromise->start();
    }
    m_cancelRequested.store(true);
    ScanWorker* worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->checkCancel(); }, Qt::QueuedConnection);
    return m_cancelPromise->future();
}

std::error_code SimScanner::lastError() const
{
    const std::lock_guard lock(m_mutex);
    return m_lastError;
}

void SimScanner::proceedToNextPoint()
{
    ScanWorker* worker = m_worker;
    if (worker) {
        QMetaObject::invokeMethod(
            worker, [worker] { worker->proceed(); }, Qt::QueuedConnection);
    }
}

void SimScanner::deliverTrigger()
{
    ScanWorker* worker = m_worker;
    if (worker) {
        QMetaObject::invokeMethod(
            worker, [worker] { worker->trigger(); }, Qt::QueuedConnection);
    }
}

void SimScanner::endScan(bool wasCanceled)
{
    std::shared_ptr<QPromise<void>> promise;
    {
        const std::lock_guard lock(m_mutex);
        promise = std::move(m_cancelPromise);
        m_scanning.store(false);
        m_cancelRequested.store(false);
    }
    if (wasCanceled) {
        emit canceled();
    } else {
        m_refusedAfterStart.store(false);
        emit finished();
    }
    if (promise) {
        promise->finish();
    }
}

void SimScanner::refuseScan(const QString& reason)
{
    // The code the instrument SDK ends a sweep with when the analyzer does not take what it was to measure.
    {
        const std::lock_guard lock(m_mutex);
        m_lastError = std::make_error_code(std::errc::invalid_argument);
    }
    if (!m_refusedAfterStart.exchange(true))
        qWarning("Simulated analyzer %s: the sweep it set up cannot run: %s; refused until a sweep runs",
                 qPrintable(m_vna.modelName()), qPrintable(reason));
    emit refused(reason);
    endScan(true);
}

} // namespace dud::devices::sim

#include "moc_simscanner.cpp"
