/*
 * Turns a measurement's readings into formatted values per trace and tells the measurement which
 * readings the traces need. New results arrive through resultChanged, which rebuilds the values of
 * each trace; progress arrives through dataUpdated, which formats the points added since. In the
 * other direction, applying a trace's parameters calls updateMeasures, which merges the needs of
 * the whole set. The measurement's result is only borrowed, while each trace owns its formatted
 * copy.
 */
#include <sdk/executorcall.h>
#include <sdk/standardtraces.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace sdk {

namespace {

// The map holds the index of the last point, so an entry of 4 means 5 points and a missing entry
// means none.
int lastPointCount(const ProgressMap& map, int sourcePort)
{
    const auto found = map.find(sourcePort);
    return found == map.end() ? 0 : found->second + 1;
}

bool parametersFitResult(const IStandardVnaMeasureResult* result, const TraceParameters& p)
{
    if (!result)
        return false;
    const int n = result->portCount();
    return p.receiverPort >= 0 && p.receiverPort < n && p.sourcePort >= 0 && p.sourcePort < n;
}

bool contextStopped(const asio::any_io_executor& executor)
{
    // The target is null for an executor of another type than io_context's own, which therefore
    // also counts as stopped.
    const auto* target = executor.target<asio::io_context::executor_type>();
    return !target || target->context().stopped();
}

} // namespace

StandardTraceResult::StandardTraceResult(const TraceParameters& parameters,
                                         const IStandardVnaMeasureResult* result)
    : m_parameters(parameters), m_result(result)
{
    const auto count = static_cast<std::size_t>(std::max(result->pointCount(), 0));
    m_complexValues.assign(count, {});
    m_values.assign(count, 0.0);
    // Values are filled from lastPoints, which outlives a sweep, but counting resumes from
    // sweepLastPoints. With 201 stored points and a new sweep at index 49, all 201 are formatted
    // and m_calculatedCount is 50, so refresh replaces the older values from index 50 on.
    const int n = std::min(lastPointCount(result->lastPoints(), parameters.sourcePort), result->pointCount());
    for (int i = 0; i < n; ++i) {
        m_complexValues[static_cast<std::size_t>(i)] = rawValue(i);
        formatPoint(i);
    }
    m_calculatedCount = lastPointCount(result->sweepLastPoints(), parameters.sourcePort);
}

int StandardTraceResult::measuredCount() const
{
    // A source port without progress entry has no count to answer.
    const ProgressMap& map = m_result->lastPoints();
    const auto found = map.find(m_parameters.sourcePort);
    if (found == map.end())
        throw std::out_of_range("invalid unordered_map<K, T> key");
    return found->second + 1;
}

std::complex<double> StandardTraceResult::rawValue(int i) const
{
    const int r = m_parameters.receiverPort;
    const int s = m_parameters.sourcePort;
    switch (m_parameters.quantity) {
    case 0:
        return m_result->sParameter(r, s, i);
    case 1:
        return m_result->referenceReading(r, s, i);
    case 2:
        return m_result->testReading(r, s, i);
    // The power getters take the point first and the port second, unlike the three reading getters
    // above.
    case 4:
        return {m_result->sourcePower(i, s).real(), 0.0};
    case 5:
        return {m_result->receiverPower(i, s).real(), 0.0};
    default:
        return {};
    }
}

void StandardTraceResult::formatPoint(int i)
{
    const std::complex<double> z = m_complexValues[static_cast<std::size_t>(i)];
    double& out = m_values[static_cast<std::size_t>(i)];
    switch (m_parameters.format) {
    case 0:
        // Quantities 1 to 3 give the squared magnitude, others the magnitude: 3+4i becomes 25 or
        // 5.
        out = m_parameters.quantity >= 1 && m_parameters.quantity <= 3 ? std::norm(z)
                                                                       : std::hypot(z.real(), z.imag());
        break;
    case 1:
        // The floor of -200 keeps log10 from returning minus infinity for a zero reading; a
        // magnitude of 0.1 gives -20.
        out = std::abs(z.real()) <= 1e-12 && std::abs(z.imag()) <= 1e-12
                  ? -200.0
                  : 20.0 * std::log10(std::hypot(z.real(), z.imag()));
        break;
    case 2:
        out = std::atan2(z.imag(), z.real()) / std::numbers::pi * 180.0;
        break;
    case 3:
        out = z.real();
        break;
    case 4:
        out = z.imag();
        break;
    default:
        break;
    }
}

void StandardTraceResult::refresh()
{
    const int count = std::min(lastPointCount(m_result->sweepLastPoints(), m_parameters.sourcePort),
                               m_result->pointCount());
    // A count that falls back means a new sweep has begun, so formatting restarts at point 0:
    // after 201 points, a count of 10 reformats points 0 to 9.
    if (count < m_calculatedCount)
        m_calculatedCount = 0;
    for (int i = m_calculatedCount; i < count; ++i) {
        m_complexValues[static_cast<std::size_t>(i)] = rawValue(i);
        formatPoint(i);
    }
    m_calculatedCount = count;
}

StandardTrace::StandardTrace(const TraceParameters& parameters, const IStandardVnaMeasureResult* result,
                             int portCount, std::function<void()> onChange, asio::any_io_executor executor)
    : m_parameters(parameters), m_measurementResult(result), m_portCount(portCount),
      m_onChange(std::move(onChange)), m_executor(std::move(executor))
{}

void StandardTrace::setObserver(Observer* observer)
{
    // Applying the parameters again hands a new observer the current parameters and result at
    // once, without waiting for the next change.
    callAndWait(m_executor, [this, observer] {
        m_observer = observer;
        applyParameters();
    });
}

void StandardTrace::setParameters(const TraceParameters& parameters)
{
    // Checked before posting so that the exception reaches the caller; the change itself takes
    // effect later on the executor.
    StandardTraces::checkPorts(parameters, m_portCount);
    asio::post(m_executor, [this, parameters] {
        if (parameters == m_parameters)
            return;
        m_parameters = parameters;
        applyParameters();
    });
}

void StandardTrace::applyParameters()
{
    if (m_onChange)
        m_onChange();
    if (m_observer)
        m_observer->parametersChanged(m_parameters);
    rebuildResult();
}

void StandardTrace::rebuildResult()
{
    if (parametersFitResult(m_measurementResult, m_parameters)) {
        // The trace owns the result it hands out and each rebuild replaces it, so an observer must
        // not keep the pointer from an earlier resultChanged.
        m_result = std::make_unique<StandardTraceResult>(m_parameters, m_measurementResult);
        if (m_observer)
            m_observer->resultChanged(m_result.get());
        return;
    }
    m_result.reset();
    if (m_observer)
        m_observer->resultChanged(nullptr);
}

void StandardTrace::onDataUpdated(const ProgressMap& sweepLastPoints)
{
    if (!m_result)
        return;
    m_result->refresh();
    const int count = lastPointCount(sweepLastPoints, m_parameters.sourcePort);
    if (count > 0 && m_observer)
        m_observer->pointsUpdated(count);
}

StandardTraces::StandardTraces(asio::any_io_executor executor, IStandardVnaMeasure* measurement,
                               int portCount)
    : m_measurement(measurement), m_currentResult(measurement->result()), m_portCount(portCount),
      m_executor(std::move(executor))
{
    m_measurement->addObserver(this);
}

StandardTraces::~StandardTraces()
{
    // Removal runs on the executor and is waited for, which needs a running context. It comes
    // before the traces are destroyed, so no notification can reach a half-destroyed set.
    if (!m_executorStopped && !contextStopped(m_executor)) {
        try {
            m_measurement->removeObserver(this);
        } catch (const std::exception&) {
            // The measurement is going away with its set; nothing is left to tell.
        }
    }
    m_traces.clear();
}

void StandardTraces::checkPorts(const TraceParameters& p, int portCount)
{
    const auto inRange = [portCount](int port) { return port >= 0 && port < portCount; };
    if (!inRange(p.receiverPort) || !inRange(p.sourcePort))
        throw std::out_of_range("Trace port out of range");
}

void StandardTraces::setObserver(ITraces::Observer* observer)
{
    callAndWait(m_executor, [this, observer] { m_observer = observer; });
}

ITrace* StandardTraces::createTrace(const TraceParameters& parameters)
{
    // A port the analyzer lacks is refused, never replaced by another port.
    checkPorts(parameters, m_portCount);
    return callAndWait(m_executor, [this, parameters]() -> ITrace* {
        m_traces.push_back(std::make_unique<StandardTrace>(
            parameters, m_currentResult, m_portCount, [this] { updateMeasures(); }, m_executor));
        updateMeasures();
        return m_traces.back().get();
    });
}

void StandardTraces::removeTrace(ITrace* trace)
{
    callAndWait(m_executor, [this, trace] {
        const auto found =
            std::ranges::find_if(m_traces, [trace](const auto& t) { return t.get() == trace; });
        if (found != m_traces.end())
            m_traces.erase(found);
        // The map is built from the remaining traces, so a port pair disappears once its last
        // trace is gone.
        updateMeasures();
    });
}

void StandardTraces::updateMeasures()
{
    PortsMeasMap map;
    for (const auto& trace : m_traces) {
        const TraceParameters p = trace->parameters();
        // Traces on the same port pair share one entry: quantities 0 and 2 combine to
        // MeasSourceFrequency | MeasTest. Quantities above 2 add an entry without flags.
        std::uint8_t& flags = map[ScanPorts(static_cast<std::uint8_t>(p.receiverPort & 0xFF),
                                            static_cast<std::uint8_t>(p.sourcePort & 0xFF))];
        if (p.quantity == 0)
            flags |= MeasSourceFrequency;
        else if (p.quantity == 1)
            flags |= MeasReference;
        else if (p.quantity == 2)
            flags |= MeasTest;
    }
    m_measurement->setMeasures(map);
}

void StandardTraces::resultChanged(const IStandardVnaMeasureResult* result)
{
    if (m_observer)
        m_observer->beginUpdate();
    // Kept for traces created later. The measurement has already freed the previous result by now,
    // so nothing here may read the old pointer.
    m_currentResult = result;
    for (const auto& trace : m_traces) {
        trace->setMeasurementResult(result);
        trace->rebuildResult();
    }
    if (m_observer)
        m_observer->endUpdate();
}

void StandardTraces::dataUpdated(const ProgressMap& sweepLastPoints)
{
    if (m_observer)
        m_observer->beginUpdate();
    for (const auto& trace : m_traces)
        trace->onDataUpdated(sweepLastPoints);
    if (m_observer)
        m_observer->endUpdate();
}

} // namespace sdk
