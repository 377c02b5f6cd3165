/*
 * Describes sweeps as functions from a point index to frequency, power, ifbw and delay, and checks
 * them against the limits of a device. The sweep classes answer through the IStimulus interface,
 * whose point() gathers the four values for one index. Linear, logarithmic and segmented sweeps
 * can pass their power through PortPowerSettings, which adds per-port levels and a slope over
 * frequency. LogStimulus and SegmentStimulus keep derived tables that must be refreshed whenever
 * their inputs change. Construction accepts any values; valid() is the separate step that judges
 * them.
 */
#include <sdk/stimulus.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <typeinfo>

namespace sdk {
namespace {

// Absolute threshold below which a value counts as zero before it is used in a logarithm or as a
// divisor.
constexpr double kNearZero = 1e-12;

// With no points the upper limit is -1 and wins because it is tested last, so the result is -1.
// LogStimulus::frequency relies on that to detect an empty sweep.
int clampIndex(int index, int points)
{
    if (index < 0) {
        index = 0;
    }
    if (index > points - 1) {
        index = points - 1;
    }
    return index;
}

bool frequencyOk(double f, const VnaProperties& p)
{
    return p.minFrequency <= f && f <= p.maxFrequency;
}

bool rangeOk(double start, double stop, const VnaProperties& p)
{
    // Equal start and stop pass here; a caller that needs a real span has to test for it, as
    // LogStimulus::valid does.
    return frequencyOk(start, p) && frequencyOk(stop, p) && start <= stop;
}

bool pointsOk(long long n, const VnaProperties& p, long long lowerBound = 2)
{
    return lowerBound <= n && n <= static_cast<long long>(p.maxPoints);
}

bool powerOk(double power, const VnaProperties& p)
{
    // A device with a list of levels accepts only exact members of it, and the minimum and maximum
    // are then not consulted.
    if (p.powerLevels.empty()) {
        return p.minPower <= power && power <= p.maxPower;
    }
    return std::ranges::find(p.powerLevels, power) != p.powerLevels.end();
}

bool ifbwOk(double ifbw, const VnaProperties& p)
{
    // The match is exact, and an empty list rejects every value.
    return std::ranges::find(p.ifbwValues, ifbw) != p.ifbwValues.end();
}

bool delayOk(Seconds delay, const VnaProperties& p)
{
    // The range is half open: the minimum delay is allowed, the maximum is not.
    return p.minDelay <= delay.count() && delay.count() < p.maxDelay;
}

// `other` as a T when it is of the very class of `self`; null otherwise.
template <class T> const T* sameClass(const T& self, const IStimulus& other)
{
    // Comparing the dynamic types keeps a LogStimulus from equalling a LinearStimulus, which a
    // dynamic_cast to the base would allow. The match is also what makes the static_cast correct.
    return typeid(other) == typeid(self) ? static_cast<const T*>(&other) : nullptr;
}

} // namespace

// Without a level list the power is clamped to the limits; otherwise the nearest level is
// returned, as an exact list member that powerOk accepts.
double fitPowerToDevice(double power, const VnaProperties& properties)
{
    if (properties.powerLevels.empty()) {
        if (power > properties.maxPower) {
            return properties.maxPower;
        }
        if (power < properties.minPower) {
            return properties.minPower;
        }
        return power;
    }
    double best = properties.powerLevels.front();
    double bestDistance = std::abs(best - power);
    for (const double level : properties.powerLevels) {
        const double distance = std::abs(level - power);
        // The strict comparison keeps the earlier level on a tie: with levels {-10, 0}, a power of
        // -5 gives -10.
        if (distance < bestDistance) {
            best = level;
            bestDistance = distance;
        }
    }
    return best;
}

// --- PortPowerSettings ------------------------------------------------------------------------

double PortPowerSettings::powerAt(double frequency, int port, double commonPower) const
{
    double base = commonPower;
    double portSlope = slope;
    // A negative port asks for the common power. Level and slope fall back separately, so a port
    // may have its own level and still use the common slope.
    if (port >= 0 && !portCoupled) {
        const auto p = static_cast<std::size_t>(port);
        if (p < portPowers.size()) {
            base = portPowers[p];
        }
        if (p < portSlopes.size()) {
            portSlope = portSlopes[p];
        }
    }
    // The slope counts per 1e9 of frequency: at 2e9, slope 0.5 and base -10 give -9.
    return slopeEnabled ? frequency / 1e9 * portSlope + base : base;
}

// --- IStimulus ---------------------------------------------------------------------------------

IStimulus::~IStimulus() = default;

// Default for sweeps whose power is the same on every port; classes with port settings override
// it.
double IStimulus::power(int index, int) const
{
    return power(index);
}

SweepPoint IStimulus::point(int index) const
{
    SweepPoint result;
    result.frequency = frequency(index);
    result.power = power(index);
    result.ifbw = ifbw(index);
    result.delay = delay(index).count();
    return result;
}

// --- LinearStimulus ----------------------------------------------------------------------------

LinearStimulus::LinearStimulus(Params params)
    : m_points(params.points), m_start(params.start), m_stop(params.stop), m_power(params.power),
      m_portPower(std::move(static_cast<PortPowerSettings&>(params))), m_ifbw(params.ifbw),
      m_delay(params.delay)
{}

double LinearStimulus::frequency(int index) const
{
    // Also avoids dividing by zero below for a single point. With 5 points from 1e9 to 2e9, index
    // 2 gives 1.5e9.
    if (m_points <= 1) {
        return m_start;
    }
    const int i = clampIndex(index, m_points);
    return m_start + ((m_stop - m_start) * i) / (m_points - 1);
}

double LinearStimulus::power(int index) const
{
    // Port -1 selects the common power, and the slope still applies.
    return power(index, -1);
}

double LinearStimulus::power(int index, int port) const
{
    // The frequency comes from the actual class, so a LogStimulus inherits this method and has its
    // slope applied at logarithmic frequencies.
    const double f = m_points < 1 ? m_start : frequency(index);
    return m_portPower.powerAt(f, port, m_power);
}

double LinearStimulus::ifbw(int) const
{
    return m_ifbw;
}

Seconds LinearStimulus::delay(int) const
{
    return m_delay;
}

bool LinearStimulus::valid(const VnaProperties& p) const
{
    if (!rangeOk(m_start, m_stop, p) || !pointsOk(m_points, p) || !powerOk(m_power, p) ||
        !ifbwOk(m_ifbw, p) || !delayOk(m_delay, p)) {
        return false;
    }
    // A slope yields powers between the discrete levels, which such a device cannot set.
    if (m_portPower.slopeEnabled && !p.powerLevels.empty()) {
        return false;
    }
    // Port powers are checked even when portCoupled makes powerAt ignore them.
    return std::ranges::all_of(m_portPower.portPowers, [&](double power) { return powerOk(power, p); });
}

std::unique_ptr<IStimulus> LinearStimulus::clone() const
{
    return std::make_unique<LinearStimulus>(*this);
}

bool LinearStimulus::fieldsEqual(const LinearStimulus& o) const
{
    return m_points == o.m_points && m_start == o.m_start && m_stop == o.m_stop && m_power == o.m_power &&
           m_portPower == o.m_portPower && m_ifbw == o.m_ifbw && m_delay == o.m_delay;
}

bool LinearStimulus::equals(const IStimulus& other) const
{
    const auto* o = sameClass(*this, other);
    return o && fieldsEqual(*o);
}

// --- LogStimulus -------------------------------------------------------------------------------

LogStimulus::LogStimulus(Params params) : LinearStimulus(std::move(params))
{
    updateLogSteps();
}

// The cached steps depend on both points and range, so they are recomputed after the base class
// has stored the new value. setRange follows the same order.
void LogStimulus::setPoints(int points)
{
    LinearStimulus::setPoints(points);
    updateLogSteps();
}

void LogStimulus::setRange(double start, double stop)
{
    LinearStimulus::setRange(start, stop);
    updateLogSteps();
}

void LogStimulus::updateLogSteps()
{
    if (std::abs(m_start) <= kNearZero || std::abs(m_stop) <= kNearZero) {
        return; // keep the previous steps
    }
    // From 1e6 to 1e9 with 4 points, the start is 6 and the step is 3 / 3 = 1, giving 1e6, 1e7,
    // 1e8 and 1e9. A single point gets step 0 instead of a division by zero.
    m_logStart = std::log10(m_start);
    m_logStep = m_points > 1 ? std::log10(m_stop / m_start) / (m_points - 1) : 0.0;
}

double LogStimulus::frequency(int index) const
{
    const int i = clampIndex(index, m_points);
    // Only a sweep without points gets here, since clampIndex then returns -1.
    if (i < 0) {
        return m_start;
    }
    return std::pow(10.0, i * m_logStep + m_logStart);
}

bool LogStimulus::valid(const VnaProperties& p) const
{
    return LinearStimulus::valid(p) && m_start != m_stop;
}

// The inherited clone would build a plain LinearStimulus and lose the logarithmic spacing.
std::unique_ptr<IStimulus> LogStimulus::clone() const
{
    return std::make_unique<LogStimulus>(*this);
}

bool LogStimulus::equals(const IStimulus& other) const
{
    const auto* o = sameClass(*this, other);
    return o && fieldsEqual(*o);
}

// --- PowerStimulus -----------------------------------------------------------------------------

PowerStimulus::PowerStimulus(const Initializer& init)
    : m_frequency(init.frequency), m_startPower(init.startPower), m_stopPower(init.stopPower),
      m_points(init.points), m_ifbw(init.ifbw), m_delay(init.delay)
{}

double PowerStimulus::frequency(int) const
{
    return m_frequency;
}

double PowerStimulus::power(int index) const
{
    if (m_points < 2) {
        return m_startPower;
    }
    const int i = clampIndex(index, m_points);
    // From -10 to 0 with 11 points, index 3 gives -10 + 10 * 3 / 10 = -7.
    return m_startPower + (m_stopPower - m_startPower) * i / (m_points - 1);
}

// The ramp is the same on every port, so the port is ignored.
double PowerStimulus::power(int index, int) const
{
    return power(index);
}

double PowerStimulus::ifbw(int) const
{
    return m_ifbw;
}

Seconds PowerStimulus::delay(int) const
{
    return m_delay;
}

bool PowerStimulus::valid(const VnaProperties& p) const
{
    // A ramp needs continuously adjustable power, so a device with a fixed level list is refused
    // outright.
    return p.powerLevels.empty() && m_startPower <= m_stopPower && frequencyOk(m_frequency, p) &&
           powerOk(m_startPower, p) && powerOk(m_stopPower, p) && pointsOk(m_points, p) &&
           ifbwOk(m_ifbw, p) && delayOk(m_delay, p);
}

std::unique_ptr<IStimulus> PowerStimulus::clone() const
{
    return std::make_unique<PowerStimulus>(*this);
}

bool PowerStimulus::equals(const IStimulus& other) const
{
    const auto* o = sameClass(*this, other);
    return o && m_frequency == o->m_frequency && m_startPower == o->m_startPower &&
           m_stopPower == o->m_stopPower && m_points == o->m_points && m_ifbw == o->m_ifbw &&
           m_delay == o->m_delay;
}

// --- ContinousWaveStimulus ---------------------------------------------------------------------

ContinousWaveStimulus::ContinousWaveStimulus(const Initializer& init)
    : m_frequency(init.frequency), m_power(init.power), m_ifbw(init.ifbw), m_delay(init.delay),
      m_points(init.points)
{}

// The time per point is a term inversely proportional to ifbw plus the delay. With ifbw 1000, no
// delay and 1000 points the result is 1.18 seconds.
Seconds ContinousWaveStimulus::approximateSweepTime() const
{
    if (std::abs(m_ifbw) <= kNearZero) {
        return Seconds(0.0);
    }
    return Seconds((1.18 / m_ifbw + m_delay.count()) * m_points);
}

void ContinousWaveStimulus::setApproximateSweepTime(Seconds time)
{
    // A sweep without points has no time per point; keep the delay finite.
    if (std::abs(m_ifbw) <= kNearZero || std::abs(time.count()) <= kNearZero || m_points <= 0) {
        m_delay = Seconds(0.0);
        return;
    }
    // Inverse of approximateSweepTime for the current points and ifbw: 2 seconds over 1000 points
    // at ifbw 1000 gives 0.002 - 0.00118 = 0.00082. A time too short for the points gives a
    // negative delay, stored as it is and left for valid() to judge.
    m_delay = Seconds(time.count() / m_points - 1.18 / m_ifbw);
}

double ContinousWaveStimulus::frequency(int) const
{
    return m_frequency;
}

double ContinousWaveStimulus::power(int) const
{
    return m_power;
}

double ContinousWaveStimulus::ifbw(int) const
{
    return m_ifbw;
}

Seconds ContinousWaveStimulus::delay(int) const
{
    return m_delay;
}

bool ContinousWaveStimulus::valid(const VnaProperties& p) const
{
    return frequencyOk(m_frequency, p) && powerOk(m_power, p) && ifbwOk(m_ifbw, p) && delayOk(m_delay, p) &&
           pointsOk(m_points, p);
}

std::unique_ptr<IStimulus> ContinousWaveStimulus::clone() const
{
    return std::make_unique<ContinousWaveStimulus>(*this);
}

bool ContinousWaveStimulus::equals(const IStimulus& other) const
{
    const auto* o = sameClass(*this, other);
    return o && m_frequency == o->m_frequency && m_power == o->m_power && m_ifbw == o->m_ifbw &&
           m_delay == o->m_delay && m_points == o->m_points;
}

// --- SegmentStimulus ---------------------------------------------------------------------------

SegmentStimulus::SegmentStimulus(Params params)
    : m_segments(std::move(params.segments)), m_powerSharing(params.powerSharing),
      m_sharedPower(params.sharedPower), m_portPower(std::move(static_cast<PortPowerSettings&>(params)))
{
    updatePointOffsets();
}

SegmentStimulus::SegmentStimulus(std::vector<Segment> segments) : m_segments(std::move(segments))
{
    updatePointOffsets();
}

// Every change to m_segments has to be followed by updatePointOffsets, because index lookups go
// through the offsets and not the segments.
void SegmentStimulus::setSegments(const std::vector<Segment>& segments)
{
    m_segments = segments;
    updatePointOffsets();
}

void SegmentStimulus::addSegment(const Segment& segment)
{
    m_segments.push_back(segment);
    updatePointOffsets();
}

void SegmentStimulus::removeSegment(std::size_t index)
{
    // A bad index throws here, whereas updateSegment ignores it and changes nothing.
    if (index >= m_segments.size()) {
        throw std::out_of_range("Segment index out of range");
    }
    m_segments.erase(m_segments.begin() + static_cast<std::ptrdiff_t>(index));
    updatePointOffsets();
}

void SegmentStimulus::updateSegment(std::size_t index, const Segment& segment)
{
    if (index >= m_segments.size()) {
        return;
    }
    m_segments[index] = segment;
    updatePointOffsets();
}

void SegmentStimulus::updatePointOffsets()
{
    // Entry i is the first point of segment i, and one extra entry at the end holds the total.
    // Point counts {3, 1, 5} give {0, 3, 4, 9}.
    m_pointOffsets.assign(1, 0);
    m_pointOffsets.reserve(m_segments.size() + 1);
    int total = 0;
    for (const auto& segment : m_segments) {
        // A negative count (never valid) must not make the offsets decrease.
        total += std::max(segment.points, 0);
        m_pointOffsets.push_back(total);
    }
}

int SegmentStimulus::pointCount() const
{
    return m_pointOffsets.empty() ? 0 : m_pointOffsets.back();
}

// Finds the last offset not above the point. With offsets {0, 3, 4, 9}, point 3 lies in segment 1
// and point 8 in segment 2. Segments without points are skipped, as their offset equals the next
// one. The point must lie in 0 to pointCount() - 1, so callers clamp first; the total itself would
// give an index past the last segment.
std::size_t SegmentStimulus::findSegmentForPoint(int point) const
{
    const auto it = std::upper_bound(m_pointOffsets.begin(), m_pointOffsets.end(), point);
    return static_cast<std::size_t>(std::distance(m_pointOffsets.begin(), it) - 1);
}

// Null when the sweep has no points. The pointer refers into m_segments, so changing the segments
// can invalidate it.
const Segment* SegmentStimulus::segmentAt(int index) const
{
    const int points = pointCount();
    if (points <= 0) {
        return nullptr;
    }
    return &m_segments[findSegmentForPoint(clampIndex(index, points))];
}

double SegmentStimulus::frequency(int index) const
{
    const int points = pointCount();
    if (points <= 0) {
        // Without points, the first segment still supplies the value if there is one; power, ifbw
        // and delay fall back in the same way.
        return m_segments.empty() ? 0.0 : m_segments.front().start;
    }
    const int i = clampIndex(index, points);
    const std::size_t s = findSegmentForPoint(i);
    const Segment& segment = m_segments[s];
    // A single point has no span, and the division below would be by zero.
    if (segment.points == 1) {
        return segment.start;
    }
    // Position within the segment, from 0 to 1. With offsets {0, 3, 4, 9}, point 6 is local point
    // 2 of 5, so t is 2 / 4 = 0.5.
    const double t = static_cast<double>(i - m_pointOffsets[s]) / (segment.points - 1);
    return std::lerp(segment.start, segment.stop, t);
}

double SegmentStimulus::power(int index) const
{
    // Shared power replaces the segments' own powers and brings in the slope, evaluated at the
    // frequency of this point.
    if (m_powerSharing) {
        return m_portPower.powerAt(frequency(index), -1, m_sharedPower);
    }
    if (const Segment* segment = segmentAt(index)) {
        return segment->power;
    }
    return m_segments.empty() ? 0.0 : m_segments.front().power;
}

double SegmentStimulus::power(int index, int port) const
{
    // Port levels and slopes count only while power is shared; otherwise each port gets the
    // segment's power.
    if (!m_powerSharing) {
        return power(index);
    }
    return m_portPower.powerAt(frequency(index), port, m_sharedPower);
}

double SegmentStimulus::ifbw(int index) const
{
    if (const Segment* segment = segmentAt(index)) {
        return segment->ifbw;
    }
    return m_segments.empty() ? 0.0 : m_segments.front().ifbw;
}

Seconds SegmentStimulus::delay(int index) const
{
    if (const Segment* segment = segmentAt(index)) {
        return segment->delay;
    }
    return m_segments.empty() ? Seconds(0.0) : m_segments.front().delay;
}

bool SegmentStimulus::valid(const VnaProperties& p) const
{
    if (m_segments.empty()) {
        return false;
    }
    // The slope matters only with shared power, so it is tolerated on a device with fixed levels
    // when sharing is off.
    if (m_powerSharing && m_portPower.slopeEnabled && !p.powerLevels.empty()) {
        return false;
    }
    // A lone segment must form a sweep of at least two points; among several, one may be a single
    // point.
    const long long lowerBound = m_segments.size() == 1 ? 2 : 1;
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        const Segment& s = m_segments[i];
        if (!rangeOk(s.start, s.stop, p) || !pointsOk(s.points, p, lowerBound) || !powerOk(s.power, p) ||
            !ifbwOk(s.ifbw, p) || !delayOk(s.delay, p)) {
            return false;
        }
        // Segments must ascend without overlapping, but one may start exactly where the previous
        // one stops.
        if (i > 0 && !(m_segments[i - 1].stop <= s.start)) {
            return false;
        }
    }
    if (m_powerSharing && !powerOk(m_sharedPower, p)) {
        return false;
    }
    return std::ranges::all_of(m_portPower.portPowers, [&](double power) { return powerOk(power, p); });
}

std::unique_ptr<IStimulus> SegmentStimulus::clone() const
{
    return std::make_unique<SegmentStimulus>(*this);
}

bool SegmentStimulus::equals(const IStimulus& other) const
{
    // The point offsets are not compared because they follow from the segments.
    const auto* o = sameClass(*this, other);
    return o && m_segments == o->m_segments && m_powerSharing == o->m_powerSharing &&
           m_sharedPower == o->m_sharedPower && m_portPower == o->m_portPower;
}

// --- ArbitraryStimulus -------------------------------------------------------------------------

ArbitraryStimulus::ArbitraryStimulus(std::vector<double> frequencies, double power, double ifbw,
                                     Seconds delay)
    : m_frequencies(std::move(frequencies)), m_power(power), m_ifbw(ifbw), m_delay(delay)
{}

double ArbitraryStimulus::frequency(int index) const
{
    // Unlike the computed sweeps, an index outside the list is not clamped but gives 0.
    if (index < 0 || static_cast<std::size_t>(index) >= m_frequencies.size()) {
        return 0.0;
    }
    return m_frequencies[static_cast<std::size_t>(index)];
}

double ArbitraryStimulus::power(int) const
{
    return m_power;
}

double ArbitraryStimulus::ifbw(int) const
{
    return m_ifbw;
}

Seconds ArbitraryStimulus::delay(int) const
{
    return m_delay;
}

bool ArbitraryStimulus::valid(const VnaProperties& p) const
{
    // The point check must come before front() and back() below, since it guarantees at least two
    // frequencies.
    if (!powerOk(m_power, p) || !ifbwOk(m_ifbw, p) ||
        !pointsOk(static_cast<long long>(m_frequencies.size()), p)) {
        return false;
    }
    if (!rangeOk(m_frequencies.front(), m_frequencies.back(), p)) {
        return false;
    }
    // Once the list is sorted, the check of its two ends covers everything between them. Repeated
    // frequencies are allowed.
    return std::ranges::is_sorted(m_frequencies);
}

std::unique_ptr<IStimulus> ArbitraryStimulus::clone() const
{
    return std::make_unique<ArbitraryStimulus>(*this);
}

bool ArbitraryStimulus::equals(const IStimulus& other) const
{
    const auto* o = sameClass(*this, other);
    return o && m_frequencies == o->m_frequencies && m_power == o->m_power && m_ifbw == o->m_ifbw &&
           m_delay == o->m_delay;
}

} // namespace sdk
