/*
 * Finds out which VNA port is cabled to which ACM port by switching the module and watching the
 * reflections change. The two request methods only choose the port lists and pass them to orient,
 * a coroutine that puts every candidate ACM port in Short, measures a baseline on the VNA ports,
 * then moves one candidate at a time to LoadFirst and measures again. The collected magnitudes go
 * to resolveOrientation, which touches no device and decides on the pairs or the error. When the
 * mapping is incomplete, the pairs that were found stay in m_lastIncomplete.
 */
#include <dud/core/acm/acmautoorienter.h>

#include <dud/core/calibrationworkflow/calibrationmeasurer.h>
#include <dud/core/channels/measureparameter.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/collections/errorcategory.h>
#include <dud/core/stimulus/basefrequencystimulus.h>

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <set>

namespace dud::core {

namespace {

using OrienterCode = AcmAutoOrienter::ErrorCode;
using OrienterError = AcmAutoOrienter::Error;
using PortState = devices::acm::PortState;

// Averages the absolute values, not the complex samples, so differing phases cannot cancel out:
// samples 1 and -1 give 1, not 0. With no samples the result is 0.0, which also avoids a division
// by zero.
double meanMagnitude(CalibrationMeasurer& measurer, const MeasureParameter& parameter,
                     const utils::Segment& segment)
{
    const QList<std::complex<double>> values = measurer.takeData(parameter, segment);
    if (values.isEmpty())
        return 0.0;
    double sum = 0.0;
    for (const auto& v : values)
        sum += std::abs(v);
    return sum / static_cast<double>(values.size());
}

// Keeps the order of the input, because orient pairs parameters[k] with vnaPorts[k]. Test port and
// active port are the same, which makes each parameter a reflection.
std::vector<MeasureParameter> reflectionParameters(const std::vector<int>& vnaPorts)
{
    std::vector<MeasureParameter> parameters;
    for (const int p : vnaPorts) {
        vna::ScanPorts ports;
        ports.testPort = p;
        ports.activePort = p;
        parameters.emplace_back(constants::scattering(), ports);
    }
    return parameters;
}

std::vector<unsigned> onePort(unsigned port)
{
    return std::vector<unsigned>(1, port);
}

// Puts the module ports it holds back into the Short state when the orientation ends early; the
// request is queued on the module's thread and not waited for.
class ShortRestorer
{
public:
    explicit ShortRestorer(AcmDeviceAssociation device) : m_device(device) {}
    ShortRestorer(const ShortRestorer&) = delete;
    ShortRestorer& operator=(const ShortRestorer&) = delete;
    ~ShortRestorer()
    {
        // Also runs when the coroutine frame is destroyed while suspended, since the restorer
        // lives in that frame. An empty list means there is nothing to undo.
        if (!m_ports.empty() && m_device)
            m_device->setPortState(PortState::Short, m_ports);
    }
    void hold(unsigned port)
    {
        if (std::find(m_ports.begin(), m_ports.end(), port) == m_ports.end())
            m_ports.push_back(port);
    }
    // To be called only once the held ports are known to be back in Short, as the destructor then
    // sends nothing.
    void release() { m_ports.clear(); }

private:
    AcmDeviceAssociation m_device;
    std::vector<unsigned> m_ports;
};

} // namespace

const std::error_category& AcmAutoOrienter::errorCategory()
{
    // One instance for the whole process, because error categories are compared by address. The
    // integer value of ErrorCode selects the message, so the order here has to follow the enum.
    static const MessageTableCategory category(
        "acm auto orienter", {
                                 "No ACM device associated with the orientation process.",
                                 "The channel's measurement is invalid for reflection measurements.",
                                 "The ACM exposes no port that supports both Short and Load.",
                                 "The ACM device reply contains an error.",
                                 "No VNA port produced a usable signal during orientation.",
                                 "Orientation could not map every requested port.",
                                 "Orientation produced an ambiguous VNA/ACM port mapping.",
                                 "The orientation process was canceled.",
                             });
    return category;
}

std::error_code make_error_code(AcmAutoOrienter::ErrorCode code)
{
    return {static_cast<int>(code), AcmAutoOrienter::errorCategory()};
}

AcmAutoOrienter::AcmAutoOrienter(utils::Association<TriggerControl> triggerControl, QObject* parent)
    : QObject(parent), m_triggerControl(triggerControl)
{}

AcmAutoOrienter::~AcmAutoOrienter() = default;

utils::future::Task<AcmAutoOrienter::Result>
AcmAutoOrienter::requestOrientationForVnaPorts(AcmDeviceAssociation acm, utils::Association<Channel> channel,
                                               std::vector<int> vnaPorts, Params params)
{
    // The empty ACM list makes resolveOrientation judge completeness by the VNA ports instead.
    return orient(acm, channel, std::move(vnaPorts), {}, params);
}

utils::future::Task<AcmAutoOrienter::Result>
AcmAutoOrienter::requestOrientationForAcmPorts(AcmDeviceAssociation acm, utils::Association<Channel> channel,
                                               std::vector<unsigned> acmPorts, Params params)
{
    // Every port of the measurement is tried, as the caller does not know which ones are cabled.
    // Without a measurement the list stays empty, and orient reports InvalidMeasurement before it
    // looks at the list.
    std::vector<int> vnaPorts;
    if (channel && channel->measurement()) {
        for (int p = 0; p < channel->measurement()->portsCount(); ++p)
            vnaPorts.push_back(p);
    }
    return orient(acm, channel, std::move(vnaPorts), std::move(acmPorts), params);
}

utils::future::Task<AcmAutoOrienter::Result>
AcmAutoOrienter::orient(AcmDeviceAssociation acm, utils::Association<Channel> channel,
                        std::vector<int> vnaPorts, std::vector<unsigned> acmPorts, Params params)
{
    // The orienter can be destroyed while the coroutine is suspended, so self is checked after
    // each co_await before any member is used.
    QPointer<AcmAutoOrienter> self(this);
    // Cleared first, so a run that ends early does not leave the pairs of a previous run behind.
    m_lastIncomplete.clear();
    auto* measurement = channel ? dynamic_cast<RatioMeasurement*>(channel->measurement()) : nullptr;
    if (!measurement)
        co_return std::unexpected(OrienterError(OrienterCode::InvalidMeasurement));
    if (vnaPorts.empty())
        co_return std::unexpected(OrienterError(OrienterCode::IncompleteMapping));
    // Comes before the measurer's frequencies are read, since the averaging segment takes its
    // length from them. A stimulus of another kind keeps its point count.
    if (auto* stimulus =
            dynamic_cast<BaseFrequencyStimulus*>(measurement->stimulusKeeper()->currentStimulus()))
        stimulus->requestSetPointCount(params.servicePointCount);

    auto offered = co_await acm->portStates();
    if (!self)
        co_return std::unexpected(OrienterError(OrienterCode::Canceled));
    if (!offered)
        co_return std::unexpected(OrienterError(OrienterCode::AcmDeviceError, offered.error()));
    std::vector<unsigned> candidates;
    // All ports the module offers are considered, not just the requested ones. A port needs both
    // states, because the test is the change from Short to LoadFirst.
    for (const auto& [port, states] : *offered) {
        const auto has = [&](PortState s) {
            return std::find(states.begin(), states.end(), s) != states.end();
        };
        if (has(PortState::Short) && has(PortState::LoadFirst))
            candidates.push_back(port);
    }
    if (candidates.empty())
        co_return std::unexpected(OrienterError(OrienterCode::NoShortLoadPort));

    const std::vector<MeasureParameter> parameters = reflectionParameters(vnaPorts);
    auto measurer = std::make_unique<CalibrationMeasurer>(m_triggerControl.get(), channel.get(),
                                                          CalibrationMeasurer::DataDomain::Raw);
    const auto points = measurer->frequencies();
    const utils::Segment segment(0, points ? points->size() : 0);
    ShortRestorer restorer(acm);

    // The baseline needs all candidates in Short at once, so that later only the switched port
    // differs from it.
    for (const unsigned a : candidates) {
        // Held before the request goes out, so a failure or cancellation during the wait still
        // sends the port back to Short.
        restorer.hold(a);
        auto set = co_await acm->setPortState(PortState::Short, onePort(a));
        if (!self)
            co_return std::unexpected(OrienterError(OrienterCode::Canceled));
        if (!set)
            co_return std::unexpected(OrienterError(OrienterCode::AcmDeviceError, set.error()));
    }
    restorer.release();

    std::map<int, PortBaseline> baselines;
    // Repeated before each measurement of the series; the single finalizeNow after the last one
    // closes it.
    measurer->suppressNextFinalize();
    co_await measurer->requestMeasure(parameters);
    if (!self)
        co_return std::unexpected(OrienterError(OrienterCode::Canceled));
    for (std::size_t k = 0; k < vnaPorts.size(); ++k) {
        const double magnitude = meanMagnitude(*measurer, parameters[k], segment);
        // Keyed by port number, so a port listed twice in vnaPorts ends up with one entry.
        PortBaseline& baseline = baselines[vnaPorts[k]];
        baseline.magnitude = magnitude;
        baseline.belowMinimum = magnitude < params.minReflectionMagnitude;
    }

    // First key is the ACM port that was in LoadFirst, second key the VNA port measured at that
    // moment.
    std::map<unsigned, std::map<int, double>> switched;
    for (const unsigned a : candidates) {
        restorer.hold(a);
        auto load = co_await acm->setPortState(PortState::LoadFirst, onePort(a));
        if (!self)
            co_return std::unexpected(OrienterError(OrienterCode::Canceled));
        if (!load)
            co_return std::unexpected(OrienterError(OrienterCode::AcmDeviceError, load.error()));
        measurer->suppressNextFinalize();
        co_await measurer->requestMeasure(parameters);
        if (!self)
            co_return std::unexpected(OrienterError(OrienterCode::Canceled));
        for (std::size_t k = 0; k < vnaPorts.size(); ++k)
            switched[a][vnaPorts[k]] = meanMagnitude(*measurer, parameters[k], segment);
        // The port must be back in Short before the next candidate is switched, or two ports would
        // differ from the baseline and the responses could not be told apart.
        auto back = co_await acm->setPortState(PortState::Short, onePort(a));
        if (!self)
            co_return std::unexpected(OrienterError(OrienterCode::Canceled));
        if (!back)
            co_return std::unexpected(OrienterError(OrienterCode::AcmDeviceError, back.error()));
        restorer.release();
    }
    measurer->finalizeNow();
    co_return resolveOrientation(baselines, switched, params.shortLoadDeltaThresholdDb, acmPorts,
                                 self ? &self->m_lastIncomplete : nullptr);
}

// Works on the magnitudes alone: baselines by VNA port, switched magnitudes by ACM port and then
// VNA port. An ACM port is paired with the one VNA port whose reflection changed by more than the
// threshold.
AcmAutoOrienter::Result
resolveOrientation(const std::map<int, AcmAutoOrienter::PortBaseline>& baselines,
                   const std::map<unsigned, std::map<int, double>>& switchedMagnitudes, double thresholdDb,
                   const std::vector<unsigned>& requestedAcmPorts,
                   std::vector<AcmAutoOrienter::Orientation>* incomplete)
{
    // Also true for an empty map, so having no baselines counts as having no signal.
    if (std::all_of(baselines.begin(), baselines.end(), [](const auto& b) { return b.second.belowMinimum; }))
        return std::unexpected(OrienterError(OrienterCode::NoUsableSignal));
    std::set<int> usedVnaPorts;
    std::set<unsigned> mappedAcmPorts;
    std::vector<AcmAutoOrienter::Orientation> pairs;
    for (const auto& [a, magnitudes] : switchedMagnitudes) {
        std::vector<int> responders;
        for (const auto& [p, baseline] : baselines) {
            // A weak port can never respond, yet it still counts in the completeness test below.
            // If VNA ports 0 and 1 are asked for and 1 is weak, the result is IncompleteMapping.
            if (baseline.belowMinimum)
                continue;
            const auto switched = magnitudes.find(p);
            if (switched == magnitudes.end())
                continue;
            const double d = std::abs(baseline.magnitude - switched->second);
            // The linear difference in decibels. A change from 0.95 to 0.05 gives 0.9, about -0.9
            // dB, while 0.95 to 0.94 gives 0.01, or -40 dB; a threshold of -20 dB accepts only the
            // first. The floor of -200 matches 1e-10 and keeps log10 away from zero.
            const double delta = d > 1e-10 ? 20.0 * std::log10(d) : -200.0;
            if (delta > thresholdDb)
                responders.push_back(p);
        }
        // Two VNA ports reacting to one ACM port cannot be resolved. No responder at all is not an
        // error here: that ACM port is simply left unmapped.
        if (responders.size() > 1)
            return std::unexpected(OrienterError(OrienterCode::AmbiguousMapping));
        if (responders.size() == 1) {
            const int p = responders.front();
            // The reverse conflict: this VNA port already reacted to an earlier ACM port.
            if (!usedVnaPorts.insert(p).second)
                return std::unexpected(OrienterError(OrienterCode::AmbiguousMapping));
            mappedAcmPorts.insert(a);
            pairs.push_back({p, a});
        }
    }
    bool complete = true;
    // With no ACM ports requested, every measured VNA port needs a partner. Otherwise only the
    // requested ACM ports do, and pairs found for other ports are still returned.
    if (requestedAcmPorts.empty()) {
        complete = std::all_of(baselines.begin(), baselines.end(),
                               [&](const auto& b) { return usedVnaPorts.contains(b.first); });
    } else {
        complete = std::all_of(requestedAcmPorts.begin(), requestedAcmPorts.end(),
                               [&](unsigned a) { return mappedAcmPorts.contains(a); });
    }
    if (!complete) {
        // Copied before the sort below, so the partial list is in ascending ACM port order, not
        // VNA port order.
        if (incomplete)
            *incomplete = pairs;
        return std::unexpected(OrienterError(OrienterCode::IncompleteMapping));
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& x, const auto& y) { return x.vnaPort < y.vnaPort; });
    return pairs;
}

} // namespace dud::core

#include <dud/core/acm/moc_acmautoorienter.cpp>
