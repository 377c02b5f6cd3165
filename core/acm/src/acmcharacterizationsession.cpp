/*
 * Plans a characterization measurement, collects its results and assembles them into one
 * characterization. A setup first passes the admissibility checks in create, then the constructor
 * turns its path set into an ordered list of steps. Callers hand in tables by step index through
 * submitMeasurement, in whatever order they like. Once the steps are filled, makeCharacterization
 * regroups the tables into reflections, thrus and check data. The step list is the shared state:
 * the order of directions written into a step is the order in which its tables are expected and
 * later read back.
 */
#include <dud/core/acm/acmcharacterizationsession.h>

#include <dud/core/collections/errorcategory.h>

#include <algorithm>
#include <cmath>

namespace dud::core {

namespace {

using SessionCode = AcmCharacterizationSession::ErrorCode;
using SessionError = AcmCharacterizationSession::Error;
using devices::acm::PortDirection;
using devices::acm::PortPair;
using devices::acm::PortState;

bool pairLess(const PortPair& a, const PortPair& b)
{
    return a.first != b.first ? a.first < b.first : a.second < b.second;
}

// Brings pairs into one canonical form: smaller port first, no pair of a port with itself, sorted,
// no repeats. For example {3,1}, {1,3}, {2,2}, {0,1} becomes {0,1}, {1,3}. The swap has to come
// before the sort, or {3,1} and {1,3} would survive as two different pairs.
void normalizePairs(std::vector<PortPair>& pairs)
{
    for (PortPair& pair : pairs) {
        if (pair.first > pair.second)
            std::swap(pair.first, pair.second);
    }
    std::erase_if(pairs, [](const PortPair& p) { return p.first == p.second; });
    std::sort(pairs.begin(), pairs.end(), pairLess);
    // std::unique drops only adjacent equals, so it depends on the sort above.
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
}

// Relative comparison: the difference may be at most 1e-12 of the smaller magnitude. At 1e9 that
// allows 0.001. Zero equals nothing but zero, because the right side is then 0.
bool fuzzyEqual(double x, double y)
{
    return std::abs(x - y) * 1e12 <= std::min(std::abs(x), std::abs(y));
}

// Compares segment by segment in order, so the same frequencies divided into different segments
// count as a different grid. Point counts must be identical, while the limits may differ by
// rounding.
bool gridsMatch(const AcmCharacterizationSession::FrequencyPlan& plan,
                const devices::acm::CharacterizationData& written)
{
    if (plan.segments.size() != written.segments.size())
        return false;
    for (std::size_t i = 0; i < plan.segments.size(); ++i) {
        const auto& a = plan.segments[i];
        const auto& b = written.segments[i];
        if (a.points != b.points || !fuzzyEqual(a.start, b.start) || !fuzzyEqual(a.stop, b.stop))
            return false;
    }
    return true;
}

} // namespace

const std::error_category& AcmCharacterizationSession::errorCategory()
{
    // The messages carry no codes of their own; their position is the link to ErrorCode, so a new
    // code and its text must be added at matching places. The object is static because an
    // std::error_code keeps a pointer to its category.
    static const MessageTableCategory category(
        "acm characterization session",
        {
            "The session path set contains no ports and no thru pairs.",
            "The sweep cannot be represented as a characterization grid.",
            "The sweep has more segments than the characterization limits allow.",
            "The sweep frequency span is zero.",
            "The sweep has more points than the characterization limits allow.",
            "A thru-only session requires an already written characterization header.",
            "The sweep grid differs from the existing characterization header.",
            "The session has no measurement steps to run.",
            "Not every measurement step of the session has been submitted.",
            "The measurement step index is out of range.",
            "The submitted values count does not match the step parameters.",
            "A submitted values table does not match the session point count.",
        });
    return category;
}

std::error_code make_error_code(AcmCharacterizationSession::ErrorCode code)
{
    return {static_cast<int>(code), AcmCharacterizationSession::errorCategory()};
}

void AcmCharacterizationSession::PathSet::normalize()
{
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    normalizePairs(thruPairs);
}

// Tells whether the set covers ports 0 to portCount - 1 and every pair among them. It normalizes a
// copy, so the caller's lists may be unsorted or hold repeats. A port count of 0 is never full.
bool AcmCharacterizationSession::PathSet::isFull(unsigned portCount) const
{
    if (portCount == 0)
        return false;
    PathSet normalized = *this;
    normalized.normalize();
    if (normalized.ports.size() != portCount)
        return false;
    // Sorted and free of repeats, a complete list has port i at position i; {0, 1, 3} for three
    // ports fails at i = 2.
    for (unsigned i = 0; i < portCount; ++i) {
        if (normalized.ports[i] != i)
            return false;
    }
    // The number of distinct pairs: 4 ports give 4 * 3 / 2 = 6.
    const std::uint32_t pairs = portCount * (portCount - 1u) / 2u;
    if (normalized.thruPairs.size() != pairs)
        return false;
    // The pairs are distinct and have first < second, so bounding the second port bounds both.
    // With the count already right, no pair can then be missing.
    return std::all_of(normalized.thruPairs.begin(), normalized.thruPairs.end(),
                       [&](const PortPair& p) { return p.second < portCount; });
}

// Plain sum over the segments: a frequency that ends one segment and starts the next counts twice.
// submitMeasurement holds table sizes against this same sum.
std::uint32_t AcmCharacterizationSession::FrequencyPlan::pointCount() const
{
    std::uint32_t count = 0;
    for (const auto& segment : segments)
        count += segment.points;
    return count;
}

// Returns the first problem found, so the order of the checks decides which error the caller sees
// when several apply. A limit of 0 means that no limit is set.
std::expected<void, SessionError> AcmCharacterizationSession::checkAdmissibility(const Setup& setup)
{
    const auto& paths = setup.pathSet;
    const auto& segments = setup.frequencyPlan.segments;
    if (paths.ports.empty() && paths.thruPairs.empty())
        return std::unexpected(SessionError(SessionCode::EmptyPathSet));
    if (segments.empty() ||
        std::any_of(segments.begin(), segments.end(), [](const auto& s) { return s.points == 0; }))
        return std::unexpected(SessionError(SessionCode::UnrepresentableSweep));
    if (setup.limits.maxSegments != 0 && segments.size() > setup.limits.maxSegments)
        return std::unexpected(SessionError(SessionCode::TooManySegments));
    // Exact comparison, applied to single-point segments as well: a segment whose start equals its
    // stop is refused whatever its point count.
    if (std::any_of(segments.begin(), segments.end(), [](const auto& s) { return s.start == s.stop; }))
        return std::unexpected(SessionError(SessionCode::ZeroSpan));
    if (setup.limits.maxPoints != 0 && setup.frequencyPlan.pointCount() > setup.limits.maxPoints)
        return std::unexpected(SessionError(SessionCode::TooManyPoints));
    const auto& existing = setup.existingCharacterization;
    if (!paths.ports.empty()) {
        // A full path set may bring a new grid, since no port or pair is left over on the old one.
        // A partial set must fit the existing grid, if there is one.
        if (paths.isFull(setup.acmPortCount) || !existing || gridsMatch(setup.frequencyPlan, *existing))
            return {};
        return std::unexpected(SessionError(SessionCode::GridMismatch));
    }
    // Without ports the session adds only thru data, so it needs a written characterization to
    // join and must use its grid.
    if (!existing)
        return std::unexpected(SessionError(SessionCode::ThruOnlyWithoutHeader));
    if (gridsMatch(setup.frequencyPlan, *existing))
        return {};
    return std::unexpected(SessionError(SessionCode::GridMismatch));
}

// Checks the setup before moving anything out of it. Path set and plan are moved into the session;
// the port states and check pairs serve only to build the steps.
std::expected<AcmCharacterizationSession, SessionError> AcmCharacterizationSession::create(Setup setup)
{
    if (auto admitted = checkAdmissibility(setup); !admitted)
        return std::unexpected(admitted.error());
    return AcmCharacterizationSession(std::move(setup.pathSet), std::move(setup.frequencyPlan),
                                      setup.portStates, setup.checkSupported, setup.checkReflectionPairs);
}

AcmCharacterizationSession::AcmCharacterizationSession(
    PathSet pathSet, FrequencyPlan plan, const std::map<unsigned, std::vector<PortState>>& portStates,
    bool checkSupported, const std::vector<PortPair>& checkReflectionPairs)
    : m_pathSet(std::move(pathSet)), m_frequencyPlan(std::move(plan))
{
    m_pathSet.normalize();
    // State is the outer loop, so all ports go through one state before the next state begins:
    // ports 0 and 1 with states A and B give A0, A1, B0, B1. Thrus and the check step follow, and
    // these positions are the indices submitMeasurement takes. A port with no entry in portStates
    // gets no reflection step.
    for (const PortState state : reflectionStateOrder) {
        for (const unsigned port : m_pathSet.ports) {
            const auto offered = portStates.find(port);
            if (offered == portStates.end())
                continue;
            if (std::find(offered->second.begin(), offered->second.end(), state) != offered->second.end())
                m_steps.push_back({state, {port}, {{port, port}}, {}});
        }
    }
    for (const PortPair& pair : m_pathSet.thruPairs) {
        const unsigned a = pair.first;
        const unsigned b = pair.second;
        // makeThrus reads the four tables by position, so this order must stay in step with it.
        // The pair (0, 2) yields {0,0}, {2,0}, {0,2}, {2,2}.
        m_steps.push_back({PortState::Thru, {a, b}, {{a, a}, {b, a}, {a, b}, {b, b}}, {}});
    }
    if (checkSupported && !m_pathSet.thruPairs.empty()) {
        // Normalized like the thru pairs, so that the search below also finds a pair that was
        // given as (2, 0).
        std::vector<PortPair> reflecting = checkReflectionPairs;
        normalizePairs(reflecting);
        MeasureStep check{PortState::Check, {}, {}, {}};
        // One check step covers all thru pairs. A reflecting pair adds four directions, another
        // pair two. With (0,1) and (0,2) both reflecting, eight tables are expected and {0,0}
        // occurs twice; makeCheck sorts out the repeat.
        for (const PortPair& pair : m_pathSet.thruPairs) {
            const unsigned a = pair.first;
            const unsigned b = pair.second;
            if (std::find(reflecting.begin(), reflecting.end(), pair) != reflecting.end()) {
                check.directions.push_back({a, a});
                check.directions.push_back({b, b});
            }
            check.directions.push_back({b, a});
            check.directions.push_back({a, b});
        }
        m_steps.push_back(std::move(check));
    }
}

// Everything is validated before the step is touched, so a refused submission leaves earlier
// values in place. Submitting the same index again replaces its tables.
std::expected<void, SessionError> AcmCharacterizationSession::submitMeasurement(std::size_t index,
                                                                                std::vector<Values> tables)
{
    if (index >= m_steps.size())
        return std::unexpected(SessionError(SessionCode::StepIndexOutOfRange));
    MeasureStep& step = m_steps[index];
    if (tables.size() != step.directions.size())
        return std::unexpected(SessionError(SessionCode::ValuesCountMismatch));
    const std::uint32_t points = m_frequencyPlan.pointCount();
    if (std::any_of(tables.begin(), tables.end(), [&](const Values& t) { return t.size() != points; }))
        return std::unexpected(SessionError(SessionCode::PointCountMismatch));
    step.values = std::move(tables);
    return {};
}

// A step counts as done when it holds one table per direction. With no steps at all this returns
// true, which is why makeCharacterization tests for an empty list first.
bool AcmCharacterizationSession::isMeasurementComplete() const
{
    return std::all_of(m_steps.begin(), m_steps.end(), [](const MeasureStep& s) {
        return !s.values.empty() && s.values.size() == s.directions.size();
    });
}

std::expected<devices::acm::Characterization, SessionError>
AcmCharacterizationSession::makeCharacterization(devices::acm::CharacterizationHeader header) const
{
    // An admissible setup can still end up without steps, for example when there are no thru pairs
    // and portStates offers nothing for the ports.
    if (m_steps.empty())
        return std::unexpected(SessionError(SessionCode::NoSteps));
    if (!isMeasurementComplete())
        return std::unexpected(SessionError(SessionCode::IncompleteMeasurement));
    // The session's own grid replaces any segments the caller put in the header, so header and
    // tables agree.
    header.segments = m_frequencyPlan.segments;
    return devices::acm::Characterization{std::move(header), makeReflections(), makeThrus(), makeCheck()};
}

// Turns the measuring order, by state, into the output order, by port: steps A0, A1, B0, B1 come
// out as A0, B0, A1, B1. The map holds pointers into m_steps, which stay valid because nothing
// changes the steps during this const call.
std::vector<devices::acm::ReflectionStandard> AcmCharacterizationSession::makeReflections() const
{
    std::map<std::pair<PortState, unsigned>, const Values*> tables;
    for (const MeasureStep& step : m_steps) {
        if (devices::acm::isReflection(step.portState) && !step.ports.empty() && !step.values.empty())
            tables[{step.portState, step.ports.front()}] = &step.values.front();
    }
    std::vector<devices::acm::ReflectionStandard> reflections;
    for (const unsigned port : m_pathSet.ports) {
        for (const PortState state : reflectionStateOrder) {
            const auto found = tables.find({state, port});
            if (found != tables.end())
                reflections.push_back({port, state, *found->second});
        }
    }
    return reflections;
}

// The keys 0 and 1 are places within the pair, not port numbers. For the pair (0, 2) the second
// table, measured as {2,0}, is stored under {1,0}.
std::vector<devices::acm::ThruStandard> AcmCharacterizationSession::makeThrus() const
{
    std::vector<devices::acm::ThruStandard> thrus;
    for (const MeasureStep& step : m_steps) {
        if (step.portState != PortState::Thru || step.values.size() != 4)
            continue;
        devices::acm::ThruStandard thru{step.ports.front(), step.ports.back(), {}};
        thru.data[{0, 0}] = step.values[0];
        thru.data[{1, 0}] = step.values[1];
        thru.data[{0, 1}] = step.values[2];
        thru.data[{1, 1}] = step.values[3];
        thrus.push_back(std::move(thru));
    }
    return thrus;
}

std::map<PortDirection, AcmCharacterizationSession::Values> AcmCharacterizationSession::makeCheck() const
{
    std::map<PortDirection, Values> check;
    for (const MeasureStep& step : m_steps) {
        if (step.portState != PortState::Check)
            continue;
        // try_emplace keeps the first table of a direction and ignores later ones, so a port
        // reflecting in several pairs is represented by its first pair.
        for (std::size_t i = 0; i < step.directions.size() && i < step.values.size(); ++i)
            check.try_emplace(step.directions[i], step.values[i]);
    }
    return check;
}

} // namespace dud::core
