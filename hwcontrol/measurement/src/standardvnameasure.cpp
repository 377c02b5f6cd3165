/*
 * Plans a sweep from the current settings, streams its requests and stores the corrected readings
 * that come back. The setters change members; the next sweep compares these with m_setup in
 * rebuildSetup and rebuilds what differs. While runSteps writes requests, replies arrive through
 * onChunkBegin, onPointData and onChunkEnd, which correct, store and announce the points. Settings
 * are changed on the executor's thread, reached by post or awaited, so they need no lock. A device
 * must be set before a sweep can run.
 */
#include <sdk/abstractsynthesizer.h>
#include <sdk/adclinearizator.h>
#include <sdk/devicetraits.h>
#include <sdk/devicespec.h>
#include <sdk/errorcategories.h>
#include <sdk/executorcall.h>
#include <sdk/ipowermodule.h>
#include <sdk/ivnadevice.h>
#include <sdk/standardvnameasure.h>
#include <sdk/streamer.h>
#include <sdk/streamrequestbuilder.h>
#include <sdk/temperature.h>
#include <sdk/timescale.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

namespace sdk {

namespace {

std::error_code cancelled()
{
    return {1, get_vna_category()};
}

// Without a device or its spec both frequency limits are 0.
Fom fomOf(int portCount, const IVnaDevice* device)
{
    const DeviceSpec* spec = device ? device->deviceSpec() : nullptr;
    return Fom(portCount, spec ? spec->minFrequency : 0.0, spec ? spec->maxFrequency : 0.0);
}

// One bad entry refuses the whole map. Arguments must rise strictly, so two points at 1e9 are
// refused just like a falling pair; a port with no points passes.
bool validCorrections(const std::map<int, PowerCorrectionForPort>& corrections, int portCount)
{
    for (const auto& [port, correction] : corrections) {
        if (port < 0 || port >= portCount)
            return false;
        for (std::size_t i = 0; i < correction.points.size(); ++i) {
            const PowerCorrectionPoint& p = correction.points[i];
            if (!std::isfinite(p.argument) || !std::isfinite(p.value))
                return false;
            if (i > 0 && !(correction.points[i - 1].argument < p.argument))
                return false;
        }
    }
    return true;
}

// Runs `work` so that the caller's cancellation and `signal` both end it.
template <typename T>
asio::awaitable<T> cancellableBy(asio::awaitable<T> work, asio::cancellation_signal& signal)
{
    asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    asio::cancellation_slot outer = state.slot();
    // The work below listens to `signal` alone, so the caller's cancellation is passed on to it.
    // That leaves one place to cancel from, which stop() uses as well.
    if (outer.is_connected())
        outer.assign([&signal](asio::cancellation_type type) { signal.emit(type); });
    // The handler refers to `signal`, a local of the caller, so it is removed on each way out,
    // exceptions included.
    struct Clear
    {
        asio::cancellation_slot slot;
        ~Clear()
        {
            if (slot.is_connected())
                slot.clear();
        }
    } clear{outer};
    co_return co_await asio::co_spawn(co_await asio::this_coro::executor, std::move(work),
                                      asio::bind_cancellation_slot(signal.slot(), asio::use_awaitable));
}

} // namespace

StandardVnaMeasure::StandardVnaMeasure(int portCount, IVnaDevice* device,
                                       ITemperatureObserver* temperatureObserver, asio::any_io_executor executor)
    : m_portCount(portCount), m_temperatureObserver(temperatureObserver), m_executor(executor),
      m_powerCorrectionEnabled(static_cast<std::size_t>(portCount)), m_fom(fomOf(portCount, device)),
      m_continueTimer(executor)
{
    // Built in the body because the set calls result() and addObserver() on this object, which
    // need m_currentResult and m_executor to be constructed.
    m_traces = std::make_unique<StandardTraces>(m_executor, this, portCount);
    setDevice(device);
}

StandardVnaMeasure::~StandardVnaMeasure()
{
    if (m_correctionControl)
        m_correctionControl->removeObserver(this);
    m_continueTimer.cancel();
    // The set's destructor calls removeObserver on this measurement, so it must run while
    // m_observers and m_executor still exist; member destruction alone would remove m_observers
    // only later, but the explicit reset does not depend on the declaration order.
    m_traces.reset();
}

template <typename F> auto StandardVnaMeasure::awaited(F&& f) const
{
    return callAndWait(m_executor, std::forward<F>(f));
}

void StandardVnaMeasure::notify(void (IStandardVnaMeasure::Observer::*what)())
{
    const auto observers = m_observers; // an observer may add or remove observers meanwhile
    for (auto* observer : observers)
        (observer->*what)();
}

void StandardVnaMeasure::addObserver(IStandardVnaMeasure::Observer* observer)
{
    // Adding is only posted, so an observer hears nothing until the executor has run the task.
    asio::post(m_executor, [this, observer] { m_observers.push_back(observer); });
}

void StandardVnaMeasure::removeObserver(IStandardVnaMeasure::Observer* observer)
{
    // Waited for, unlike adding, so that the caller can destroy the observer once this returns.
    awaited([this, observer] {
        const auto found = std::ranges::find(m_observers, observer);
        if (found != m_observers.end())
            m_observers.erase(found);
    });
}

std::unique_ptr<IStimulus> StandardVnaMeasure::stimulus() const
{
    // A clone is handed out, so changes by the caller cannot bypass the checks in setStimulus.
    return awaited(
        [this]() -> std::unique_ptr<IStimulus> { return m_stimulus ? m_stimulus->clone() : nullptr; });
}

void StandardVnaMeasure::setStimulus(std::unique_ptr<IStimulus> stimulus)
{
    if (!stimulus)
        return;
    awaited([this, &stimulus] {
        // The properties come from setDevice, so a stimulus cannot be checked before a device was
        // given.
        if (!m_properties)
            throw std::runtime_error("Bad optional access");
        // A stimulus the analyzer cannot sweep is refused; the sweeps fail until a usable one is set,
        // rather than measuring the previous stimulus as if it were the one asked for.
        if (!stimulus->valid(*m_properties)) {
            if (!m_stimulusRefused)
                std::cerr << "The stimulus does not fit the analyzer and is refused" << std::endl;
            m_stimulusRefused = true;
            return;
        }
        m_stimulusRefused = false;
        // An equal stimulus neither stops the running sweep nor drops its readings, though it does
        // lift an earlier refusal.
        if (m_stimulus && m_stimulus->equals(*stimulus))
            return;
        // The sweep is stopped before the stimulus is replaced. The two updates below read
        // m_stimulus, so they follow the assignment, and the result goes last because its readings
        // belong to the old points.
        stop();
        m_stimulus = std::move(stimulus);
        refreshFactoryCorrections();
        updatePowerCorrectionPoints();
        setResult(nullptr);
        notify(&IStandardVnaMeasure::Observer::stimulusChanged);
    });
}

bool StandardVnaMeasure::applyPowerCorrections(const std::map<int, PowerCorrectionForPort>& corrections)
{
    // Invalid corrections are ignored as a whole, and an equal map leaves the sweep running.
    if (!validCorrections(corrections, m_portCount) || corrections == m_powerCorrections)
        return false;
    stop();
    // A port stays enabled only if it had corrections before and has them now. A port that gains
    // its first corrections starts disabled, even if its flag was set beforehand.
    for (int i = 0; i < m_portCount; ++i) {
        if (!(m_powerCorrections.contains(i) && corrections.contains(i)))
            m_powerCorrectionEnabled[static_cast<std::size_t>(i)] = 0;
    }
    m_powerCorrections = corrections;
    updatePowerCorrectionPoints();
    setResult(nullptr);
    return true;
}

void StandardVnaMeasure::setPowerCorrections(const std::map<int, PowerCorrectionForPort>& corrections)
{
    awaited([this, &corrections] { applyPowerCorrections(corrections); });
}

void StandardVnaMeasure::setPowerCorrectionEnabled(int port, bool enabled)
{
    awaited([this, port, enabled] {
        // The cast turns a negative port into a large number, so one comparison checks both ends
        // of the range.
        if (static_cast<unsigned>(port) >= static_cast<unsigned>(m_portCount))
            return;
        auto& flag = m_powerCorrectionEnabled[static_cast<std::size_t>(port)];
        if (bool(flag) == enabled)
            return;
        flag = enabled ? 1 : 0;
        // For a port without corrections only the flag changes; the powers stay as they are, so
        // the sweep goes on.
        if (m_powerCorrections.contains(port)) {
            stop();
            updatePowerCorrectionPoints();
            setResult(nullptr);
        }
    });
}

bool StandardVnaMeasure::isPowerCorrectionEnabled(int port) const
{
    return awaited([this, port] {
        return static_cast<unsigned>(port) < static_cast<unsigned>(m_portCount) &&
               m_powerCorrectionEnabled[static_cast<std::size_t>(port)] != 0;
    });
}

std::map<int, PowerCorrectionForPort> StandardVnaMeasure::powerCorrections() const
{
    return awaited([this] { return m_powerCorrections; });
}

std::map<int, std::vector<PowerCorrectionPoint>> StandardVnaMeasure::adaptedPowerCorrections() const
{
    return awaited([this] { return m_adaptedPowerCorrections; });
}

std::optional<std::vector<PowerCorrectionPoint>> StandardVnaMeasure::adaptedPowerCorrection(int port) const
{
    return awaited([this, port]() -> std::optional<std::vector<PowerCorrectionPoint>> {
        const auto found = m_adaptedPowerCorrections.find(port);
        if (found == m_adaptedPowerCorrections.end())
            return std::nullopt;
        return found->second;
    });
}

std::map<int, PowerCorrectionRangeStatus> StandardVnaMeasure::powerCorrectionRangeStatuses() const
{
    return awaited([this] { return m_powerCorrectionRangeStatuses; });
}

PowerCorrectionRangeStatus StandardVnaMeasure::powerCorrectionRangeStatus(int port) const
{
    return awaited([this, port] {
        const auto found = m_powerCorrectionRangeStatuses.find(port);
        // A port with no stored status is reported as Empty rather than as an error.
        return found == m_powerCorrectionRangeStatuses.end() ? PowerCorrectionRangeStatus::Empty
                                                             : found->second;
    });
}

void StandardVnaMeasure::clearPowerCorrections()
{
    awaited([this] {
        if (m_powerCorrections.empty())
            return;
        stop();
        // The corrections must be gone before updatePowerCorrectionPoints runs, because it derives
        // the offsets of the next plan from them.
        m_powerCorrections.clear();
        std::ranges::fill(m_powerCorrectionEnabled, 0);
        m_adaptedPowerCorrections.clear();
        m_powerCorrectionRangeStatuses.clear();
        updatePowerCorrectionPoints();
        setResult(nullptr);
    });
}

void StandardVnaMeasure::removePowerCorrection(int port)
{
    awaited([this, port] {
        if (!m_powerCorrections.contains(port))
            return;
        stop();
        m_powerCorrections.erase(port);
        if (static_cast<unsigned>(port) < static_cast<unsigned>(m_portCount))
            m_powerCorrectionEnabled[static_cast<std::size_t>(port)] = 0;
        m_adaptedPowerCorrections.erase(port);
        m_powerCorrectionRangeStatuses.erase(port);
        updatePowerCorrectionPoints();
        setResult(nullptr);
    });
}

PortsMeasMap StandardVnaMeasure::supportedMeasures() const
{
    const DeviceSpec* spec = m_device ? m_device->deviceSpec() : nullptr;
    if (!spec)
        return {};
    return MeasureParameterMapper::generatePortsMeas(spec->receiverConfig,
                                                     static_cast<std::uint8_t>(spec->portCount));
}

void StandardVnaMeasure::setMeasures(const PortsMeasMap& measures)
{
    asio::post(m_executor, [this, measures] {
        if (measures == m_measures)
            return;
        PortsMeasMap clamped;
        for (const auto& [key, type] : measures) {
            // Ports beyond the analyzer's fall onto its last one: with 4 ports, key 5 becomes port
            // 3. If two keys land on the same pair, the flags of the later one stay.
            const ScanPorts port(std::min<std::uint8_t>(key.receiverPort, m_portCount - 1),
                                 std::min<std::uint8_t>(key.sourcePort, m_portCount - 1));
            clamped[port] = type;
        }
        m_measures = std::move(clamped);
        notify(&IStandardVnaMeasure::Observer::measuresChanged);
        // The running sweep is stopped only when the set of source ports differs from the planned
        // one. Other changes let it finish, and the next sweep picks them up in rebuildSetup.
        if (ScanPorts::portMask(m_measures) != m_setup.sourcePortMask)
            stop();
    });
}

PortsMeasMap StandardVnaMeasure::measures() const
{
    return awaited([this] { return m_measures; });
}

std::vector<corrections::TermsCorrection> StandardVnaMeasure::factoryCorrections() const
{
    // The set is replaced on the measurement's own thread when the device becomes ready: copied there.
    return awaited([this] {
        std::vector<corrections::TermsCorrection> out;
        for (const auto& terms : m_factoryCorrectionSet.terms) {
            corrections::ErrorTerms copy = terms.terms;
            std::vector<std::int32_t> ports = terms.ports;
            out.emplace_back(std::move(copy), terms.kind, std::move(ports));
        }
        return out;
    });
}

IVnaMeasurementControl* StandardVnaMeasure::measurementControl(Key key)
{
    return awaited([this, key]() -> IVnaMeasurementControl* {
        // Controls are created on first request and cached per key, so repeated calls return the
        // same object. The measurement owns it, and setDevice destroys it.
        const auto found = m_measurementControls.find(key);
        if (found != m_measurementControls.end())
            return found->second.get();
        if (!m_device)
            return nullptr;
        auto control = m_device->createExclusiveControl(key);
        auto* measurement = dynamic_cast<IVnaMeasurementControl*>(control.get());
        if (!measurement)
            return nullptr;
        // Ownership moves from the device's pointer type to the measurement's. Without the release
        // both pointers would delete the same object.
        control.release();
        m_measurementControls.emplace(key, std::unique_ptr<IVnaMeasurementControl>(measurement));
        return measurement;
    });
}

void StandardVnaMeasure::setPacedPorts(const std::set<int>& ports)
{
    // The running sweep keeps its steps; the next one notices the difference from
    // m_setup.pacedPorts.
    awaited([this, &ports] { m_pacedPorts = ports; });
}

std::set<int> StandardVnaMeasure::pacedPorts() const
{
    return awaited([this] { return m_pacedPorts; });
}

void StandardVnaMeasure::continuePoint()
{
    asio::post(m_executor, [this] {
        // The flag is set before the timer is cancelled, since stop() cancels the same timer and
        // runPacedStep tells the two apart by this flag.
        m_continueSignalled = true;
        m_continueTimer.cancel();
    });
}

void StandardVnaMeasure::setDevice(IVnaDevice* device)
{
    if (!device)
        return;
    bool created = false;
    m_properties = vnaProperties(*device->deviceSpec());
    // A stimulus that fits the new device is kept; otherwise a default linear one over the
    // device's full frequency range takes its place.
    if (m_stimulus && !m_stimulus->valid(*m_properties))
        m_stimulus.reset();
    if (!m_stimulus) {
        LinearStimulus::Params params;
        params.points = static_cast<std::int32_t>(m_properties->defaultPoints);
        params.start = m_properties->minFrequency;
        params.stop = m_properties->maxFrequency;
        params.power = m_properties->defaultPower;
        params.portCoupled = true;
        params.ifbw = m_properties->defaultIfbw;
        m_stimulus = std::make_unique<LinearStimulus>(params);
        created = true;
    }
    // The controls were created by the previous device, so they are dropped before m_device
    // changes. For the same reason this object leaves the old correction control before it joins
    // the new one.
    m_measurementControls.clear();
    if (m_correctionControl)
        m_correctionControl->removeObserver(this);
    m_correctionControl = nullptr;
    m_device = device;
    // The streamer gets this object as the receiver of the reply records, which arrive through the
    // onChunkBegin to onChunkEnd callbacks.
    m_streamer = std::make_unique<Streamer>(device, this);
    if (auto* control = device->factoryCorrectionControl()) {
        control->addObserver(this);
        m_correctionControl = control;
    }
    // A new device object brings its own modules: everything is planned anew.
    m_setup = SweepSetup{};
    // Observers are told only when the default stimulus was put in; a stimulus that was kept has
    // not changed for them.
    if (created)
        notify(&IStandardVnaMeasure::Observer::stimulusChanged);
}

void StandardVnaMeasure::deviceReady()
{
    refreshFactoryCorrections();
    updatePowerCorrectionPoints();
}

void StandardVnaMeasure::refreshFactoryCorrections()
{
    IPowerModule* module = m_device ? m_device->powerModule() : nullptr;
    // Without a power module or a stimulus the previous set stays in place and no observer is
    // called.
    if (!module || !m_stimulus)
        return;
    // Bit 0x0008 is the one correction that changes what the module is asked for, which is why
    // correctionChanged refreshes for flag 8 alone. Bits 1, 2 and 4 are read per chunk and act on
    // the readings.
    const bool systemTerms =
        m_correctionControl && (std::uint16_t(m_correctionControl->activeCorrections()) & 0x0008) != 0;
    m_factoryCorrectionSet = module->portCorrections(*m_stimulus, systemTerms);
    notify(&IStandardVnaMeasure::Observer::factoryCorrectionsChanged);
}

void StandardVnaMeasure::updatePowerCorrectionPoints()
{
    // Counted up even if the points come out equal, because callers that drop the result rely on
    // it. If stimulus B is set and then A again before a sweep, A equals the planned stimulus; the
    // revision alone then makes rebuildSetup return true, and only that creates a new result.
    ++m_powerCorrectionRevision;
    if (!m_stimulus) {
        m_adaptedPowerCorrections.clear();
        m_powerCorrectionRangeStatuses.clear();
        m_powerOffsets.clear();
        return;
    }
    const int points = m_stimulus->pointCount();
    // Axis 0 looks the correction up by the point's frequency, any other axis by the power set for
    // that port at the point.
    auto argumentOf = [this](int port, int point) {
        const auto found = m_powerCorrections.find(port);
        if (found != m_powerCorrections.end() && found->second.axis != 0)
            return m_stimulus->power(point, port);
        return m_stimulus->frequency(point);
    };
    // Corrections are adapted for disabled ports too, so their points and range status can be
    // queried. The enabled flags matter only for the offsets computed below from the adapted map,
    // which must therefore be stored first.
    auto [adapted, statuses] = adaptPowerCorrectionsByPort(points, m_powerCorrections, m_portCount, argumentOf);
    m_adaptedPowerCorrections = std::move(adapted);
    m_powerCorrectionRangeStatuses = std::move(statuses);
    m_powerOffsets = adaptPowerCorrectionPoints(
        points, m_powerCorrections,
        [this](int port) {
            return static_cast<unsigned>(port) < static_cast<unsigned>(m_portCount) &&
                   m_powerCorrectionEnabled[static_cast<std::size_t>(port)] != 0;
        },
        m_adaptedPowerCorrections, m_portCount);
}

void StandardVnaMeasure::setResult(std::unique_ptr<StandardVnaMeasureResultBase> result)
{
    // Covers null replacing null as well, so dropping a result that does not exist notifies
    // nobody.
    if (result.get() == m_currentResult.get())
        return;
    if (!result && !m_currentResult)
        return;
    m_progressSnapshot.clear();
    // This frees the previous result before the observers are called, so they may compare or
    // replace their old pointer but not read through it.
    m_currentResult = std::move(result);
    const IStandardVnaMeasureResult* current = m_currentResult.get();
    const auto observers = m_observers;
    for (auto* observer : observers)
        observer->resultChanged(current);
}

void StandardVnaMeasure::stop()
{
    // Needed besides the cancellations below: a stop that arrives while a paced block is being
    // written finds no timer wait to cancel, and runPacedStep then checks this flag. The next
    // sweep clears it.
    m_stopRequested = true;
    m_continueTimer.cancel();
    if (m_streamer)
        m_streamer->requestStop();
    // Set only while a sweep streams, so a stop at another time emits nothing.
    if (m_cancellation)
        m_cancellation->emit(asio::cancellation_type::all);
}

void StandardVnaMeasure::correctionsReset()
{
    stop();
    refreshFactoryCorrections();
}

void StandardVnaMeasure::correctionChanged(CorrectionFlag flag, bool)
{
    stop();
    // The other flags are read anew in onChunkBegin and need no new set from the power module.
    if (std::uint16_t(flag) == 8)
        refreshFactoryCorrections();
}

namespace {

// Throws, naming the port and the synthesizer's reason, when a measured path runs through a port that the
// synthesizer found no settings for: its requests would carry no setting, and the sweep no signal.
void requireSynthesized(const SweepPlan& plan, const std::set<MeasurePath>& paths)
{
    // A plan without points needs no synthesizer settings, so it is not refused for lacking them.
    if (plan.pointCount() == 0)
        return;
    for (const MeasurePath& path : paths) {
        for (const std::int32_t port : {path.sourceSynthesisPort, path.receiverSynthesisPort}) {
            if (port < 0 || static_cast<std::size_t>(port) >= plan.unsynthesized.size())
                continue;
            const std::string& why = plan.unsynthesized[static_cast<std::size_t>(port)];
            // An empty text means settings were found. Ports are numbered from 1 in the message,
            // so index 0 is reported as port 1.
            if (!why.empty())
                throw std::invalid_argument("the synthesizer has no settings for the frequencies of port " +
                                            std::to_string(port + 1) + " (" + why + ")");
        }
    }
}

} // namespace

bool StandardVnaMeasure::applySetup()
{
    try {
        return rebuildSetup();
    } catch (...) {
        // Nothing of a setup that failed half-way is taken for built: the next sweep rebuilds all of it.
        m_setup = SweepSetup{};
        throw;
    }
}

bool StandardVnaMeasure::rebuildSetup()
{
    IStreamRequestBuilder* builder = m_device->requestBuilder();
    AbstractSynthesizer* synthesizer = m_device->synthesizer();
    IPowerModule* powerModule = m_device->powerModule();
    std::vector<IApplicableMeasurementControl*> applicable;
    for (const auto& [key, control] : m_measurementControls) {
        if (auto* a = dynamic_cast<IApplicableMeasurementControl*>(control.get()))
            applicable.push_back(a);
    }
    const bool controls = std::ranges::any_of(applicable, [](auto* a) { return a->isModified(); });
    // After setDevice or a failed setup m_setup is empty, so the tests for stimulus, measures,
    // fom, offsets and paced ports all come out true. The parts dereferenced further down are
    // therefore filled in first.
    const bool stimulus = !m_setup.stimulus || !m_stimulus->equals(*m_setup.stimulus);
    const bool measures = !m_setup.measures || *m_setup.measures != m_measures;
    const bool fom = !m_setup.fom || !(*m_setup.fom == m_fom);
    const bool offsets = !m_setup.hasPowerOffsets || m_setup.appliedRevision != m_powerCorrectionRevision;
    const bool synthesizerChanged = synthesizer && synthesizer->hasChanged();
    const bool powerModuleChanged = powerModule && powerModule->hasChanged();
    // Factory corrections that changed reach the readings of this sweep.
    if (powerModuleChanged)
        refreshFactoryCorrections();
    IRfOutControl* rfOut = builder->rfOutControl();
    const bool rfOutChanged =
        rfOut && (!m_setup.rfOutState || *m_setup.rfOutState != rfOut->isRfOutEnabled());
    const bool paced = !m_setup.pacedPorts || *m_setup.pacedPorts != m_pacedPorts;
    // With nothing changed the plan, steps and request bytes are reused, and the sweep keeps its
    // result object, whose readings are overwritten point by point.
    if (!(controls || stimulus || measures || fom || offsets || synthesizerChanged || powerModuleChanged ||
          rfOutChanged || paced))
        return false;

    // Measures, RF output and paced ports affect only the steps, so a change of these alone keeps
    // the plan and skips its costly frequency and power work.
    const bool plan = stimulus || fom || offsets || controls || synthesizerChanged || powerModuleChanged;
    if (plan || measures) {
        // The controls write into the builder, so they must be applied before buildSweepSteps uses
        // it. Clearing the mark here is harmless if a later step throws: applySetup then empties
        // m_setup, and the next attempt applies them again.
        for (auto* a : applicable) {
            a->applyTo(builder);
            a->clearModified();
        }
        // A clone, so that later changes to m_stimulus can be detected by comparison with what was
        // planned.
        if (stimulus)
            m_setup.stimulus = m_stimulus->clone();
        if (measures) {
            m_setup.measures = m_measures;
            m_setup.sourcePortMask = ScanPorts::portMask(m_measures);
        }
        if (fom)
            m_setup.fom = m_fom;
    }
    if (offsets) {
        m_setup.hasPowerOffsets = true;
        m_setup.appliedRevision = m_powerCorrectionRevision;
    }
    if (rfOutChanged)
        m_setup.rfOutState = rfOut->isRfOutEnabled() ? 1 : 0;
    m_setup.pacedPorts = m_pacedPorts;
    // Built from the copies in m_setup, which the branches above have just brought up to date.
    if (plan)
        buildSweepPlan(m_setup.plan, m_portCount, *m_setup.stimulus, *m_setup.fom, synthesizer, powerModule,
                       *m_properties, m_powerOffsets);
    if (measures || fom)
        m_setup.paths = measurePaths(*m_setup.measures, *m_setup.fom);
    // Checked even when the plan was kept, since new measures can route a path through a port that
    // no earlier path used.
    requireSynthesized(m_setup.plan, m_setup.paths);
    m_setup.steps = buildSweepSteps(m_setup.plan, m_setup.paths, *builder, m_pacedPorts);
    // One flat copy of the steps' bytes in sending order. The sweep itself writes from
    // m_setup.steps, so both have to be rebuilt together.
    m_setup.requestBytes.clear();
    for (const SweepStep& step : m_setup.steps) {
        if (const auto* write = std::get_if<WriteStep>(&step)) {
            m_setup.requestBytes.insert(m_setup.requestBytes.end(), write->bytes.begin(), write->bytes.end());
        } else if (const auto* pacedStep = std::get_if<PacedStep>(&step)) {
            for (const auto& block : pacedStep->points)
                m_setup.requestBytes.insert(m_setup.requestBytes.end(), block.begin(), block.end());
        }
    }
    return true;
}

asio::awaitable<std::error_code> StandardVnaMeasure::runPacedStep(const PacedStep& step)
{
    for (const auto& block : step.points) {
        // Cleared before the block is written, so that a release arriving during the write counts
        // for this block and one left from the block before does not.
        m_continueSignalled = false;
        m_streamer->setRequests(block);
        if (const auto error = co_await m_streamer->writeRequests())
            co_return error;
        m_continueTimer.expires_after(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(scaledWait(30000)));
        // A release during the write cancelled a timer nobody was waiting on yet. Without this
        // check it would be lost and the wait below would run to its end; the stop check that
        // follows covers the same gap.
        if (m_continueSignalled)
            continue;
        if (m_stopRequested)
            co_return cancelled();
        std::error_code wait;
        co_await m_continueTimer.async_wait(asio::redirect_error(asio::use_awaitable, wait));
        // Both continuePoint and stop end the wait with operation_aborted; the flag decides
        // between going on and cancelling. The last block waits for its release too, so three
        // points need three releases.
        if (wait == asio::error::operation_aborted) {
            if (m_continueSignalled)
                continue;
            co_return cancelled();
        }
        if (wait)
            co_return wait;
        co_return cancelled(); // no release in time
    }
    co_return std::error_code{};
}

asio::awaitable<std::error_code> StandardVnaMeasure::runSteps()
{
    // The loop holds references into m_setup.steps across each co_await, so the steps must not be
    // replaced while a sweep runs. The setters respect this by leaving m_setup to the next sweep.
    for (const SweepStep& step : m_setup.steps) {
        std::error_code error;
        if (const auto* write = std::get_if<WriteStep>(&step)) {
            m_streamer->setRequests(write->bytes);
            error = co_await m_streamer->writeRequests();
        } else if (const auto* paced = std::get_if<PacedStep>(&step)) {
            error = co_await runPacedStep(*paced);
        } else {
            throw std::bad_variant_access();
        }
        if (error.value() != 0)
            co_return error;
    }
    co_return std::error_code{};
}

std::string StandardVnaMeasure::refusalReason() const
{
    const std::lock_guard lock(m_refusalMutex);
    return m_refusal;
}

void StandardVnaMeasure::setRefusal(std::string reason)
{
    const std::lock_guard lock(m_refusalMutex);
    m_refusal = std::move(reason);
}

asio::awaitable<std::error_code> StandardVnaMeasure::sweep(IVnaIO* io)
{
    using namespace asio::experimental::awaitable_operators;
    // A stop requested before this point does not carry over into the new sweep.
    m_stopRequested = false;
    if (!m_device || !m_stimulus || !m_properties)
        co_return makeGeneralErrorCode(6);
    if (m_stimulusRefused) {
        setRefusal("the stimulus does not fit the analyzer");
        co_return std::make_error_code(std::errc::invalid_argument);
    }
    setRefusal({});
    try {
        // A new result is made only when the steps were rebuilt, so its point count matches the
        // plan that onPointData indexes. Otherwise the earlier readings stay visible until they
        // are overwritten.
        if (applySetup())
            setResult(makeStandardVnaMeasureResult(m_portCount, m_setup.stimulus->pointCount(), m_setup.sourcePortMask));
    } catch (const std::exception& e) {
        // No sweep can be planned for these settings: nothing reached the instrument, whose connection
        // stands, and the same settings would fail the same way.
        std::cerr << "Sweep setup failed: " << e.what() << std::endl;
        setRefusal(e.what());
        co_return std::make_error_code(std::errc::invalid_argument);
    }
    if (m_setup.steps.empty())
        co_return std::error_code{}; // nothing to measure: no request, no reply to wait for
    m_streamer->prepare(io);
    asio::cancellation_signal signal;
    // Points at a local of this coroutine; from here on stop() can cancel the sweep and
    // streamingSweep() reports it.
    m_cancellation = &signal;
    m_streamingSince = std::chrono::steady_clock::now();
    std::error_code code;
    try {
        // Requests that end with an error end the reading too (it would wait for the end of a stream that
        // was never closed).
        auto requests = [this]() -> asio::awaitable<std::error_code> {
            const std::error_code error = co_await runSteps();
            if (error.value() != 0)
                m_streamer->requestStop();
            co_return error;
        };
        // Both lambdas are named locals because a coroutine lambda reads its captures from the
        // lambda object, which has to outlive the coroutine.
        auto both = [this, &requests]() -> asio::awaitable<std::tuple<std::error_code, std::error_code>> {
            // The operator waits for both sides and cancels the other one only on an exception. An
            // error code is an ordinary return value to it, hence the explicit requestStop above.
            co_return co_await (requests() && m_streamer->readReplies());
        };
        const auto [steps, replies] = co_await cancellableBy(both(), signal);
        const std::error_code ioCancelled = makeIoErrorCode(3);
        // A real request error wins, because the reading was then stopped on purpose and its own
        // code says less. Next, a cancellation on either side is reported as cancelled();
        // otherwise the code of the replies counts, success included.
        if (steps.value() != 0 && steps != ioCancelled)
            code = steps;
        else if (steps == ioCancelled || replies == ioCancelled)
            code = cancelled();
        else
            code = replies;
    } catch (const std::system_error& e) {
        code = e.code() == asio::error::operation_aborted ? cancelled() : e.code();
    } catch (const std::exception& e) {
        std::cerr << "Sweep failed: " << e.what() << std::endl;
        code = {5, get_vna_category()};
    }
    // Reset before `signal` goes out of scope, or a later stop() would emit on a destroyed object.
    m_cancellation = nullptr;
    // Only the progress of this sweep is cleared. The readings and lastPoints remain, so the
    // traces keep their values until the next sweep reaches them.
    if (m_currentResult)
        m_currentResult->clearSweepLastPoints();
    co_return code;
}

std::optional<StreamingSweep> StandardVnaMeasure::streamingSweep() const
{
    if (!m_cancellation)
        return std::nullopt; // no sweep streams
    // A paced sweep waits for releases from outside, so its pace cannot be estimated.
    for (const SweepStep& step : m_setup.steps)
        if (std::holds_alternative<PacedStep>(step))
            return std::nullopt;
    // A point's time as the stimuli estimate a sweep's: 1.18 / IF bandwidth, and its delay.
    const SweepPlan& plan = m_setup.plan;
    double slowest = 0.0;
    for (std::size_t k = 0; k < plan.frequency.size(); ++k) {
        const double ifbw = k < plan.ifbw.size() ? plan.ifbw[k] : 0.0;
        const double delay = k < plan.delay.size() ? plan.delay[k] : 0.0;
        // Written as a negated comparison so that NaN is caught as well as zero and negative
        // bandwidths.
        if (!(ifbw > 1e-12) || !std::isfinite(delay))
            return std::nullopt; // no time can be told
        // The slowest point counts, not the sum: bandwidth 1000 and delay 0.001 give 0.00118 +
        // 0.001 = 0.00218 s. A negative delay counts as 0.
        slowest = std::max(slowest, 1.18 / ifbw + std::max(delay, 0.0));
    }
    return StreamingSweep{m_streamingSince, std::chrono::duration<double>(slowest)};
}

void StandardVnaMeasure::onChunkBegin(std::span<const std::uint8_t>)
{
    // Remembered so that onChunkEnd can tell whether this chunk stored new points.
    if (m_currentResult)
        m_progressSnapshot = m_currentResult->sweepLastPoints();
    // Read once per chunk, so all records of a chunk are corrected with the same switches. Without
    // a correction control the mask is 0 and these corrections are off.
    m_activeCorrections =
        m_correctionControl ? std::uint16_t(m_correctionControl->activeCorrections()) : std::uint16_t{0};
    m_applyPointFactor = (m_activeCorrections & 0x0002) != 0;
    m_applyReceiverFactor = (m_activeCorrections & 0x0004) != 0;
}

void StandardVnaMeasure::onTemperatures(const TemperatureReadings& readings)
{
    if (m_temperatureObserver)
        m_temperatureObserver->onTemperatures(readings);
}

std::complex<double>
StandardVnaMeasure::correctReading(std::complex<float> reading, int receiver, std::uint32_t code,
                                      std::complex<double> pointFactor, std::uint8_t status) const
{
    std::complex<double> x(reading.real(), reading.imag());
    if (m_applyPointFactor && (status & 1))
        x *= pointFactor;
    // The band codes 1 to 3 select the power module's band factors; the status byte picks the block.
    if (m_applyReceiverFactor && code >= 1 && code <= 3) {
        // The module counts bands from 0, so code 3 asks for index 2. Code 0, used when the band
        // is unknown, never gets here.
        if (IPowerModule* module = m_device ? m_device->powerModule() : nullptr)
            x *= module->ifSwitchCoefficient(status, static_cast<int>(code) - 1, receiver);
    }
    return x;
}

void StandardVnaMeasure::applyRawPhaseFactors(std::span<std::complex<double>> reference,
                                              std::span<std::complex<double>> test, std::uint32_t band,
                                              double frequency) const
{
    IPowerModule* module = m_device ? m_device->powerModule() : nullptr;
    const DeviceCapabilities* caps = m_device ? m_device->capabilities() : nullptr;
    if (!module || !caps)
        return;
    // A factor of 0 is a table the module does not hold: the reading keeps its value.
    auto apply = [](std::complex<double>& z, std::complex<double> factor) {
        if (factor != std::complex<double>())
            z *= factor;
    };
    const int b = static_cast<int>(band);
    if (caps->fy) {
        // Per reading, from the IF tables at the point's frequency and the reading's own level.
        for (std::size_t j = 0; j < reference.size(); ++j) {
            // Receivers are numbered in pairs, test before reference: port 1 has test receiver 2
            // and reference receiver 3. Both spans must be equally long, as the reference's length
            // bounds the loop.
            const int r = 2 * static_cast<int>(j);
            apply(reference[j], module->receiverFactorAt(b, r + 1, frequency, reference[j]));
            apply(test[j], module->receiverFactorAt(b, r, frequency, test[j]));
        }
    } else if (band == 1) {
        // One pair of factors serves all ports here, and other band codes leave the readings
        // unchanged.
        const std::complex<double> referenceFactor = module->receiverFactorB();
        const std::complex<double> testFactor = module->receiverFactorA();
        for (std::size_t j = 0; j < reference.size(); ++j) {
            apply(reference[j], referenceFactor);
            apply(test[j], testFactor);
        }
    }
}

namespace {

// |z| / z: the unit number that turns z onto the positive real axis (0/0 for z = 0).
std::complex<double> phaseOf(std::complex<double> z)
{
    // For z = 3+4i this is 5 / (3+4i) = 0.6-0.8i, and multiplying z by it gives 5.
    return std::hypot(z.real(), z.imag()) / z;
}

template <typename T> T entryOr(const std::vector<T>& values, int point, T otherwise)
{
    return static_cast<std::size_t>(point) < values.size() ? values[static_cast<std::size_t>(point)] : otherwise;
}

} // namespace

void StandardVnaMeasure::onPointData(std::uint8_t port, std::uint8_t subIndex, std::uint32_t point,
                                        const std::uint8_t* samples, const std::uint16_t* levels,
                                        std::uint32_t, std::uint32_t)
{
    // The setters that change the points stop the sweep and drop the result, so records still on
    // their way end here instead of being stored against other settings.
    if (!m_currentResult)
        return;
    // The four-port FY records name the receiver first and the source port second, one record a receiver: the
    // point is stored once the last receiver's record has added its readings to the first one's.
    if (const DeviceCapabilities* traits = m_device ? m_device->capabilities() : nullptr;
        traits && traits->fy && m_portCount == 4 && samples) {
        ReceiverRecords& held = m_receiverRecords;
        // Receiver 0 starts a fresh pair. For example, a record (0, source 2) for point 7 is held;
        // the record (1, source 2) for point 7 then completes it. A second record that does not
        // match starts from zeros.
        if (held.point != point || held.port != subIndex || port == 0)
            held = ReceiverRecords{point, subIndex, {}};
        std::array<std::complex<float>, 8> readings;
        std::memcpy(readings.data(), samples, sizeof readings);
        for (std::size_t k = 0; k < readings.size(); ++k) {
            // Zero marks a place the record does not carry, so it must not wipe out what the other
            // receiver delivered.
            if (readings[k] != std::complex<float>())
                held.readings[k] = readings[k];
        }
        if (port == 0)
            return;
        // From here on the merged pair looks like an ordinary record: `port` is the source port
        // and `samples` points at the held readings, which stay alive as a member.
        port = subIndex;
        samples = reinterpret_cast<const std::uint8_t*>(held.readings.data());
    }
    const int planPoints = m_currentResult->pointCount();
    // Checked before any indexing: the port and point come from the reply and are used below as
    // indices into the result and the plan.
    if (port >= m_portCount || point >= static_cast<std::uint32_t>(planPoints) || !samples) {
        ++m_dropped;
        std::cerr << "Reply record dropped: point " << point << ", source port " << int(port) << " (plan of "
                  << planPoints << " points, " << m_portCount << " ports)" << std::endl;
        return;
    }
    const int s = port;
    const int i = static_cast<int>(point);
    const auto ports = static_cast<std::size_t>(m_portCount);
    // Per port the test reading, then the reference reading.
    std::array<std::complex<float>, 2 * kMaxPorts> raw;
    // Copied bytewise because the reply buffer need not be aligned for floats. With 4 ports this
    // reads 8 complex values, 64 bytes, so the record has to hold two readings per port.
    std::memcpy(raw.data(), samples, 2 * ports * sizeof(std::complex<float>));
    // Without level data the status stays 0, so bit 0 is unset and no IF-switch factor is applied.
    std::array<std::uint16_t, kMaxPorts> status{};
    if (levels)
        std::memcpy(status.data(), levels, ports * sizeof(std::uint16_t));

    const DeviceCapabilities* caps = m_device ? m_device->capabilities() : nullptr;
    const std::uint16_t mask = m_activeCorrections;
    if (caps && caps->adcLinearizer && (mask & 0x0001)) {
        AdcLinearizator* linearizator = m_device->adcLinearizator();
        // The linearizator corrects the two readings of each of its ports.
        if (linearizator && linearizator->portCount() > 0 && linearizator->portCount() <= m_portCount) {
            // The index is point-major: point 10, source port 2 of 4 ports is entry 42. If the
            // plan has no such entry, the point's stimulus frequency is used.
            const std::size_t at = m_setup.plan.at(i, s);
            const double f = at < m_setup.plan.portFrequency.size() ? m_setup.plan.portFrequency[at]
                                                                    : m_setup.plan.frequency[static_cast<std::size_t>(i)];
            // Runs on the raw readings before anything else, because the later steps scale and
            // turn the values and would hide the level the converter saw.
            linearizator->apply(raw.data(), static_cast<float>(f));
        }
    }
    auto rawTest = [&](int j) { return raw[static_cast<std::size_t>(2 * j)]; };
    auto rawReference = [&](int j) { return raw[static_cast<std::size_t>(2 * j + 1)]; };
    // Each status word holds two bytes, test low and reference high: 0x0100 means reference status
    // 1 and test status 0.
    auto testStatus = [&](int j) { return static_cast<std::uint8_t>(status[static_cast<std::size_t>(j)] & 0xFF); };
    auto referenceStatus = [&](int j) { return static_cast<std::uint8_t>(status[static_cast<std::size_t>(j)] >> 8); };
    // The factory gains of a port at this point: reference gain (real), test factor, and the IF-switch
    // factors of the reference and the test receiver; 1 where the set has none.
    const auto& set = m_factoryCorrectionSet;
    auto referenceGain = [&](int j) {
        return static_cast<std::size_t>(j) < set.scales.size() ? entryOr(set.scales[static_cast<std::size_t>(j)].first, i, 1.0)
                                                               : 1.0;
    };
    auto testFactor = [&](int j) {
        return static_cast<std::size_t>(j) < set.scales.size()
                   ? entryOr(set.scales[static_cast<std::size_t>(j)].second, i, std::complex<double>(1.0))
                   : std::complex<double>(1.0);
    };
    auto referenceSwitch = [&](int j) {
        return static_cast<std::size_t>(j) < set.sensitivities.size()
                   ? entryOr(set.sensitivities[static_cast<std::size_t>(j)].first, i, std::complex<double>(1.0))
                   : std::complex<double>(1.0);
    };
    auto testSwitch = [&](int j) {
        return static_cast<std::size_t>(j) < set.sensitivities.size()
                   ? entryOr(set.sensitivities[static_cast<std::size_t>(j)].second, i, std::complex<double>(1.0))
                   : std::complex<double>(1.0);
    };

    std::array<std::complex<double>, kMaxPorts> reference;
    std::array<std::complex<double>, kMaxPorts> test;
    // The band code of the point (its IF index, from port 0's synthesizer settings) on the models whose
    // power tables hold band factors.
    const bool bandCodes = caps && caps->powerTableInMemory;
    std::uint32_t band = 0;
    // The band stays 0 when port 0 has no settings or the point lies beyond them, and a negative
    // code is raised to 0. No band factor is applied in correctReading then.
    if (bandCodes && !m_setup.plan.portDividers.empty() && m_setup.plan.portDividers.front() &&
        i < m_setup.plan.portDividers.front()->size())
        band = static_cast<std::uint32_t>(std::max(m_setup.plan.portDividers.front()->bandCode(i), 0));
    // The two branches differ in where the phase comes from: here from the already corrected
    // reference reading of the source port, below from the raw one with the factors applied
    // afterwards.
    const bool correctedReadings = caps && (caps->powerTableInMemory || caps->hdrMode) && !caps->reflectometer && !caps->fy;
    if (correctedReadings) {
        // Turning the whole column by one unit factor makes the source port's reference real and
        // positive. S-parameters do not change, since the common factor cancels when test is
        // divided by reference.
        const std::complex<double> phase =
            phaseOf(correctReading(rawReference(s), 2 * s + 1, band, referenceSwitch(s), referenceStatus(s)));
        for (int j = 0; j < m_portCount; ++j) {
            const auto uj = static_cast<std::size_t>(j);
            reference[uj] = phase *
                            correctReading(rawReference(j), 2 * j + 1, band, referenceSwitch(j), referenceStatus(j)) *
                            referenceGain(j);
            test[uj] = testFactor(j) * (phase * correctReading(rawTest(j), 2 * j, band, testSwitch(j), testStatus(j)));
        }
    } else {
        const std::complex<float> z = rawReference(s);
        const std::complex<double> phase = phaseOf({z.real(), z.imag()});
        for (int j = 0; j < m_portCount; ++j) {
            const auto uj = static_cast<std::size_t>(j);
            const std::complex<float> a = rawReference(j);
            const std::complex<float> b = rawTest(j);
            reference[uj] = phase * std::complex<double>(a.real(), a.imag());
            test[uj] = phase * std::complex<double>(b.real(), b.imag());
        }
        // Applied after the rotation, and with the stimulus frequency of the point rather than the
        // source port's own frequency.
        if (bandCodes && m_applyReceiverFactor)
            applyRawPhaseFactors(std::span(reference).first(ports), std::span(test).first(ports), band,
                                 m_setup.plan.frequency[static_cast<std::size_t>(i)]);
        for (int j = 0; j < m_portCount; ++j) {
            const auto uj = static_cast<std::size_t>(j);
            // The factory gains come last, because receiverFactorAt is given the reading itself
            // and would otherwise see a scaled level.
            reference[uj] *= referenceGain(j);
            test[uj] *= testFactor(j);
        }
    }
    // Also marks the point as the source port's last one, which is what onChunkEnd compares to
    // find progress.
    m_currentResult->storeColumn(i, s, std::span(reference).first(ports), std::span(test).first(ports));
}

void StandardVnaMeasure::onChunkEnd()
{
    // A chunk that carried no new points, for instance only temperatures, causes no update.
    if (!m_currentResult || m_currentResult->sweepLastPoints() == m_progressSnapshot)
        return;
    // A copy, because an observer may change a setting and so free the result while the loop is
    // still passing its progress on.
    const ProgressMap progress = m_currentResult->sweepLastPoints();
    const auto observers = m_observers;
    for (auto* observer : observers)
        observer->dataUpdated(progress);
}


std::unique_ptr<IVnaMeasurePrivate> createStandardVnaMeasure(int portCount, IVnaDevice* device,
                                                             ITemperatureObserver* temperatureObserver,
                                                             asio::any_io_executor executor)
{
    // A count such as 3 or 18 yields null. The fixed arrays of kMaxPorts entries in onPointData
    // rely on this limit.
    if (!StandardVnaMeasure::supportsPortCount(portCount))
        return nullptr;
    return std::make_unique<StandardVnaMeasure>(portCount, device, temperatureObserver, executor);
}

} // namespace sdk
