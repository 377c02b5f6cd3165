#include "usbscanner.h"

#include "usbattenuators.h"
#include "usbvna.h"

#include <dud/devices/sdkconversions.h>
#include <dud/devices/sweepmisfit.h>
#include <dud/utils/futures.h>

#include <sdk/errorcategories.h>
#include <sdk/stimulus.h>

#include <QDebug>
#include <QMetaObject>

#include <algorithm>
#include <cstring>
#include <exception>
#include <system_error>
#include <utility>

namespace dud::devices {

namespace {

constexpr const char* standardMeasureKind = "VNA.StandardMeasure";

} // namespace

// --- UsbSweep ---------------------------------------------------------------------------------------

UsbSweep::UsbSweep(UsbScanner* scanner, std::vector<int> sources, int points, int ports)
    : m_scanner(scanner), m_sources(std::move(sources)), m_points(points), m_ports(ports),
      m_delivered(m_sources.size(), 0)
{}

void UsbSweep::deliver(const sdk::ProgressMap& progress, const sdk::IStandardVnaMeasureResult* result)
{
    const std::lock_guard lock(m_mutex);
    if (!m_scanner || !result || result->pointCount() != m_points)
        return;
    while (m_current < m_sources.size()) {
        const auto found = progress.find(m_sources[m_current]);
        const int ready = found == progress.end() ? 0 : std::min(found->second + 1, m_points);
        deliverUpTo(static_cast<int>(m_current), ready, *result);
        if (m_delivered[m_current] < m_points)
            return;
        ++m_current;
    }
}

void UsbSweep::deliverUpTo(int sourceIndex, int count, const sdk::IStandardVnaMeasureResult& result)
{
    const auto index = static_cast<std::size_t>(sourceIndex);
    const int begin = m_delivered[index];
    if (count <= begin)
        return;
    const int source = m_sources[index];
    const int n = count - begin;
    DeviceResponse response;
    response.resize(n);
    response.resetPortsCount(m_ports);
    for (int k = 0; k < m_ports; ++k) {
        auto& reference = response.R(k);
        auto& test = response.T(k);
        auto& power = response.P(k);
        for (int j = 0; j < n; ++j) {
            reference[j] = result.referenceReading(k, source, begin + j);
            test[j] = result.testReading(k, source, begin + j);
            power[j] = result.receiverPower(begin + j, k);
        }
    }
    m_delivered[index] = count;
    emit m_scanner->dataReady(source, begin, response);
}

void UsbSweep::end(std::error_code code, const sdk::IStandardVnaMeasureResult* result,
                   const std::string& refusal)
{
    const bool cancelRequested = m_cancelRequested.load();
    const std::lock_guard lock(m_mutex);
    UsbScanner* scanner = std::exchange(m_scanner, nullptr);
    if (!scanner)
        return;
    const bool success = code.value() == 0 && !cancelRequested;
    if (success && result && result->pointCount() == m_points) {
        // Points whose chunk was not reported yet (or whose reply was dropped) still reach the
        // channel: every port's row ends complete.
        m_scanner = scanner;
        for (; m_current < m_sources.size(); ++m_current)
            deliverUpTo(static_cast<int>(m_current), m_points, *result);
        m_scanner = nullptr;
    }
    // An analyzer that cannot run the measurement refuses it whatever the sweep's number: asked again
    // at once, it would refuse again.
    if (!cancelRequested && UsbScanner::isRefusal(code)) {
        scanner->refuseScan(QStringLiteral("its settings do not pass the analyzer's own check (%1)")
                                .arg(QString::fromStdString(refusal.empty() ? code.message() : refusal)));
        return;
    }
    if (code.value() != 0 && !cancelRequested)
        qWarning("USB analyzer: the sweep ended with %s (%s)", code.message().c_str(),
                 code.category().name());
    scanner->endScan(!success);
}

void UsbSweep::detach()
{
    const std::lock_guard lock(m_mutex);
    m_scanner = nullptr;
}

// --- UsbMeasureListener -------------------------------------------------------------------------------

void UsbMeasureListener::setSweep(std::shared_ptr<UsbSweep> sweep)
{
    const std::lock_guard lock(m_mutex);
    m_sweep = std::move(sweep);
}

void UsbMeasureListener::dataUpdated(const sdk::ProgressMap& progress)
{
    std::shared_ptr<UsbSweep> sweep;
    {
        const std::lock_guard lock(m_mutex);
        sweep = m_sweep;
    }
    if (sweep)
        sweep->deliver(progress, m_measure->result());
}

void UsbMeasureListener::factoryCorrectionsChanged()
{
    if (m_correctionsChanged)
        m_correctionsChanged();
}

// --- UsbMeasurePlan -----------------------------------------------------------------------------------

UsbMeasurePlan::UsbMeasurePlan(std::weak_ptr<sdk::IVna> vna, DeviceConstraints constraints)
    : m_vna(std::move(vna)), m_constraints(std::move(constraints))
{}

UsbMeasurePlan::~UsbMeasurePlan()
{
    m_attenuators.reset();
    // Gone with the analyzer object otherwise: the SDK's analyzer destroys its measurements.
    if (const auto vna = m_vna.lock(); vna && m_measure) {
        m_measure->removeObserver(m_listener.get());
        vna->measureFactory()->destroy(m_measure);
    }
}

void UsbMeasurePlan::setStimulus(std::unique_ptr<sdk::IStimulus> stimulus)
{
    std::function<void()> notifier;
    {
        const std::lock_guard lock(m_mutex);
        m_stimulus = std::move(stimulus);
        m_correctionsChanged = true;
        notifier = m_notifier;
    }
    if (notifier)
        notifier();
}

void UsbMeasurePlan::setSourcePorts(std::set<int> ports)
{
    const std::lock_guard lock(m_mutex);
    m_sourcePorts = std::move(ports);
}

std::set<int> UsbMeasurePlan::sourcePorts() const
{
    const std::lock_guard lock(m_mutex);
    return m_sourcePorts;
}

std::set<int> UsbMeasurePlan::stepByStepPorts() const
{
    const std::lock_guard lock(m_mutex);
    return m_stepByStepPorts;
}

void UsbMeasurePlan::setStepByStepPorts(std::set<int> ports)
{
    const std::lock_guard lock(m_mutex);
    m_stepByStepPorts = std::move(ports);
}

void UsbMeasurePlan::registerNotifier(std::function<void()> notifier)
{
    const std::lock_guard lock(m_mutex);
    m_notifier = std::move(notifier);
}

void UsbMeasurePlan::setPowerCorrections(std::map<int, sdk::PowerCorrectionForPort> corrections)
{
    const std::lock_guard lock(m_mutex);
    m_powerCorrections = std::move(corrections);
    m_correctionsChanged = true;
}

void UsbMeasurePlan::setPortPowerCorrection(int port, bool enabled)
{
    const std::lock_guard lock(m_mutex);
    if (enabled ? m_powerCorrectionEnabled.insert(port).second : m_powerCorrectionEnabled.erase(port) > 0)
        m_correctionsChanged = true;
}

bool UsbMeasurePlan::portPowerCorrection(int port) const
{
    const std::lock_guard lock(m_mutex);
    return m_powerCorrectionEnabled.contains(port);
}

void UsbMeasurePlan::clearPowerCorrections()
{
    const std::lock_guard lock(m_mutex);
    m_powerCorrections.clear();
    m_correctionsChanged = true;
}

std::map<int, std::uint16_t> UsbMeasurePlan::powerCorrectionStatus() const
{
    const std::lock_guard lock(m_mutex);
    return powerCorrectionStatusOf(m_stimulus.get(), m_powerCorrections,
                                   std::clamp(m_constraints.portsCount(), 1, 16));
}

sdk::IStandardVnaMeasure* UsbMeasurePlan::measure() const
{
    const auto vna = m_vna.lock();
    if (!vna)
        return nullptr;
    const std::lock_guard lock(m_measureMutex);
    if (!m_measure) {
        m_measure =
            dynamic_cast<sdk::IStandardVnaMeasure*>(vna->measureFactory()->create(standardMeasureKind));
        if (!m_measure)
            return nullptr;
        m_listener = std::make_unique<UsbMeasureListener>(m_measure, [this] { notifyCorrectionsChanged(); });
        m_measure->addObserver(m_listener.get());
    }
    return m_measure;
}

void* UsbMeasurePlan::controlById(const char* interfaceId) const
{
    if (!interfaceId || std::strcmp(interfaceId, IAttenuatorsControl::interfaceId) != 0)
        return nullptr;
    sdk::IStandardVnaMeasure* sdkMeasure = measure();
    if (!sdkMeasure)
        return nullptr;
    const std::lock_guard lock(m_measureMutex);
    if (!std::exchange(m_attenuatorsAsked, true) && UsbAttenuators::offeredBy(*sdkMeasure))
        m_attenuators = std::make_unique<UsbAttenuators>(*sdkMeasure);
    return static_cast<IAttenuatorsControl*>(m_attenuators.get());
}

void UsbMeasurePlan::notifyCorrectionsChanged() const
{
    std::function<void()> notifier;
    {
        const std::lock_guard lock(m_mutex);
        notifier = m_notifier;
    }
    if (notifier)
        notifier();
}

std::vector<FactoryCorrectionTerms> UsbMeasurePlan::factoryCorrections() const
{
    sdk::IStandardVnaMeasure* sdkMeasure = measure();
    std::unique_ptr<sdk::IStimulus> stimulus;
    {
        const std::lock_guard lock(m_mutex);
        if (m_stimulus)
            stimulus = m_stimulus->clone();
    }
    if (!sdkMeasure || !stimulus)
        return {};
    const int points = stimulus->pointCount();
    // The SDK computes its corrections at its measurement's stimulus: the plan's, as the next sweep measures it.
    std::vector<sdk::corrections::TermsCorrection> records;
    try {
        sdkMeasure->setStimulus(std::move(stimulus));
        records = sdkMeasure->factoryCorrections();
    } catch (const std::exception& e) {
        qWarning("USB analyzer: no factory corrections: %s", e.what());
        return {};
    }
    std::vector<FactoryCorrectionTerms> out;
    for (const sdk::corrections::TermsCorrection& record : records) {
        const auto type = vna::correctorTypeFromInt(record.kind);
        if (!type || record.terms.length() != points || record.ports.empty())
            continue;
        out.push_back({errorTermsFromSdk(record.terms), *type, {record.ports.begin(), record.ports.end()}});
    }
    return out;
}

sdk::IStandardVnaMeasure* UsbMeasurePlan::prepareMeasure(std::vector<int>& sources)
{
    if (!measure())
        return nullptr;
    std::unique_ptr<sdk::IStimulus> stimulus;
    std::set<int> paced;
    std::map<int, sdk::PowerCorrectionForPort> corrections;
    std::set<int> enabled;
    bool correctionsChanged = false;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_stimulus)
            return nullptr;
        stimulus = m_stimulus->clone();
        const int ports = std::clamp(m_constraints.portsCount(), 1, 16);
        const auto allowed = m_constraints.sourcePorts();
        sources.clear();
        for (const int port : m_sourcePorts) {
            if (port >= 0 && port < ports && std::ranges::find(allowed, port) != allowed.end())
                sources.push_back(port);
        }
        for (const int port : m_stepByStepPorts) {
            if (std::ranges::find(sources, port) != sources.end())
                paced.insert(port);
        }
        correctionsChanged = std::exchange(m_correctionsChanged, false);
        corrections = m_powerCorrections;
        enabled = m_powerCorrectionEnabled;
    }
    // The SDK keeps its plan and result while nothing changed: equal settings are not news to it.
    m_measure->setStimulus(std::move(stimulus));
    sdk::PortsMeasMap measures;
    for (const auto& [pair, flags] : m_measure->supportedMeasures()) {
        if (std::ranges::find(sources, int(pair.sourcePort)) != sources.end())
            measures.emplace(pair, flags);
    }
    m_measure->setMeasures(measures);
    m_measure->setPacedPorts(paced);
    if (correctionsChanged) {
        m_measure->setPowerCorrections(corrections);
        for (int port = 0; port < std::clamp(m_constraints.portsCount(), 1, 16); ++port)
            m_measure->setPowerCorrectionEnabled(port, enabled.contains(port));
    }
    return m_measure;
}

// --- UsbScanner ----------------------------------------------------------------------------------------

UsbScanner::UsbScanner(UsbVna& owner, sdk::IVna& vna) : m_owner(owner), m_vna(vna) {}

UsbScanner::~UsbScanner()
{
    std::shared_ptr<UsbSweep> sweep;
    std::shared_ptr<QPromise<void>> promise;
    {
        const std::lock_guard lock(m_mutex);
        sweep = std::move(m_sweep);
        promise = std::move(m_cancelPromise);
    }
    if (sweep)
        sweep->detach();
    if (promise)
        promise->finish();
}

void UsbScanner::start()
{
    if (m_scanning.load())
        return;
    auto* plan = dynamic_cast<UsbMeasurePlan*>(m_plan);
    if (m_owner.connectionState() != VnaBase::Connected || !plan || !plan->stimulus()) {
        emit canceled();
        return;
    }
    // Like the instrument, refuse a sweep the model cannot run before anything is sized from it.
    const DeviceConstraints constraints = m_owner.constraints();
    const sdk::IStimulus& requested = *plan->stimulus();
    const int points = requested.pointCount();
    if (!requested.valid(constraints.toProperties()) || points < 1 || points > constraints.maxPointsCount()) {
        // The output tells it once until a sweep runs again; the channel is told each time, and does not
        // ask again until something changed.
        const QString misfit = sweepMisfit(requested, constraints);
        if (!m_refusing.exchange(true))
            qWarning("USB analyzer %s: the sweep of %d points does not fit the model: %s; refused until a sweep "
                     "fits",
                     qPrintable(m_owner.modelName()), points, qPrintable(misfit));
        emit refused(misfit);
        emit canceled();
        return;
    }
    m_refusing.store(false);
    m_owner.prepareSweep();
    std::vector<int> sources;
    sdk::IStandardVnaMeasure* measure = nullptr;
    try {
        measure = plan->prepareMeasure(sources);
    } catch (const std::exception& e) {
        // The analyzer did not take the measurement's settings: the same settings would fail the same way.
        refuseScan(QStringLiteral("the measurement could not be set up: %1").arg(QString::fromLocal8Bit(e.what())));
        return;
    }
    if (!measure) {
        emit canceled();
        return;
    }
    if (sources.empty()) {
        emit finished();
        return;
    }
    auto sweep =
        std::make_shared<UsbSweep>(this, sources, points, std::clamp(constraints.portsCount(), 1, 16));
    {
        const std::lock_guard lock(m_mutex);
        m_sweep = sweep;
        m_running = measure;
    }
    plan->listener()->setSweep(sweep);
    m_scanning.store(true);
    // The previous sweep's end may reach us before the analyzer has gone back to Connected, and a
    // start then would be refused: the sweep starts with the analyzer's next change of state. That
    // change is reported on the analyzer object's thread, and this start may run on another one (a
    // channel's): the wait is set up on the analyzer object's thread, where the state is read again, so
    // that a report handled there between this read and the wait's start is never missed.
    const sdk::IVna::State now = m_vna.state();
    if (now == sdk::IVna::State::Measuring) {
        QMetaObject::invokeMethod(
            &m_owner,
            [this, measure] {
                m_waiting = measure;
                startWaitingSweep();
            },
            Qt::QueuedConnection);
        return;
    }
    launch(measure, sweep, now);
}

void UsbScanner::launch(sdk::IStandardVnaMeasure* measure, const std::shared_ptr<UsbSweep>& sweep,
                        sdk::IVna::State now)
{
    // An analyzer that has left its connection (its report of that is on its way) is not asked: the
    // sweep ends at once, and the loss is what the user is told.
    if (now != sdk::IVna::State::Connected) {
        sweep->end(std::make_error_code(std::errc::not_connected), nullptr);
        return;
    }
    // A cancel on another thread either comes first and is seen here, or waits until the analyzer has
    // the sweep, so that its stop reaches that sweep (the analyzer keeps a stop that comes before the
    // sweep begins).
    const std::lock_guard lock(m_launchMutex);
    if (sweep->cancelRequested()) {
        sweep->end(std::make_error_code(std::errc::operation_canceled), nullptr);
        return;
    }
    // The callback comes once, on the analyzer's thread (at once when the sweep cannot start).
    m_vna.startMeasure(measure, [sweep, measure](std::error_code code) {
        sweep->end(code, measure->result(), isRefusal(code) ? measure->refusalReason() : std::string{});
    });
}

void UsbScanner::analyzerStateChanged(sdk::IVna::State state)
{
    if (state != sdk::IVna::State::Measuring)
        startWaitingSweep();
}

void UsbScanner::startWaitingSweep()
{
    if (!m_waiting)
        return;
    // Reports arrive after the changes they tell of: one handled now may be older than the sweep that
    // still runs. The analyzer's report of leaving Measuring is still to come then.
    const sdk::IVna::State now = m_vna.state();
    if (now == sdk::IVna::State::Measuring)
        return;
    sdk::IStandardVnaMeasure* measure = std::exchange(m_waiting, nullptr);
    std::shared_ptr<UsbSweep> sweep;
    {
        const std::lock_guard lock(m_mutex);
        sweep = m_sweep;
    }
    if (!sweep)
        return;
    launch(measure, sweep, now);
}

QFuture<void> UsbScanner::cancel()
{
    QFuture<void> future;
    {
        const std::lock_guard launching(m_launchMutex);
        const std::lock_guard lock(m_mutex);
        if (!m_scanning.load() || !m_sweep)
            return utils::readyFuture();
        if (!m_cancelPromise) {
            m_cancelPromise = std::make_shared<QPromise<void>>();
            m_cancelPromise->start();
        }
        m_sweep->requestCancel();
        future = m_cancelPromise->future();
    }
    m_vna.stopMeasure();
    return future;
}

void UsbScanner::proceedToNextPoint()
{
    sdk::IStandardVnaMeasure* running = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        running = m_scanning.load() ? m_running : nullptr;
    }
    if (running)
        running->continuePoint();
}

void UsbScanner::endScan(bool wasCanceled)
{
    std::shared_ptr<QPromise<void>> promise;
    {
        const std::lock_guard lock(m_mutex);
        promise = std::move(m_cancelPromise);
        m_sweep.reset();
        m_running = nullptr;
        m_scanning.store(false);
    }
    if (wasCanceled) {
        emit canceled();
    } else {
        m_refusedAfterStart.store(false);
        emit finished();
    }
    if (promise)
        promise->finish();
}

bool UsbScanner::isRefusal(std::error_code code)
{
    return code == std::errc::invalid_argument;
}

void UsbScanner::refuseScan(const QString& reason)
{
    if (!m_refusedAfterStart.exchange(true))
        qWarning("USB analyzer %s: the analyzer cannot run the sweep: %s; refused until a sweep runs",
                 qPrintable(m_owner.modelName()), qPrintable(reason));
    emit refused(reason);
    endScan(true);
}

} // namespace dud::devices

#include "moc_usbscanner.cpp"
