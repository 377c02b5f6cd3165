/*
 * Finds peaks, dips or both on a trace and proposes the abscissa position of one for the marker.
 * The search walks from turning point to turning point, away from the cursor, and isPeak tests
 * each candidate against the excursion and threshold attributes. Turning points are sought on the
 * whole trace, while the range limits kept in m_lo and m_hi bound which of them can be returned.
 * The attributes object holds the settings, and the processor reads them afresh in each search.
 */
#include <dud/core/markers/datacursor.h>
#include <dud/core/markers/peaksearch.h>
#include <dud/core/stimulus/settingsvalue.h>
#include <netcalc/network/iabscissa.h>

#include <QSettings>

#include <algorithm>
#include <cmath>
#include <limits>

namespace dud::core {

using markersearch::SearchTransition;

void PeakSearchAttributes::setExcursion(double excursion)
{
    // A negative excursion becomes 0 and an infinite one the largest finite double.
    excursion = std::clamp(excursion, 0.0, std::numeric_limits<double>::max());
    if (fuzzyEqual(excursion, m_excursion))
        return;
    m_excursion = excursion;
    emit excursionChanged();
}

void PeakSearchAttributes::setThreshold(double threshold)
{
    if (fuzzyEqual(threshold, m_threshold))
        return;
    m_threshold = threshold;
    emit thresholdChanged();
}

void PeakSearchAttributes::setPolarity(SearchTransition polarity)
{
    if (polarity == m_polarity)
        return;
    m_polarity = polarity;
    emit polarityChanged();
}

void PeakSearchAttributes::setType(PeakSearchType type)
{
    if (type == m_type)
        return;
    m_type = type;
    emit typeChanged();
}

void PeakSearchAttributes::save(QSettings& settings) const
{
    settings.setValue("excursion", m_excursion);
    settings.setValue("threshold", m_threshold);
    settings.setValue("polarity", static_cast<int>(m_polarity));
    settings.setValue("type", static_cast<int>(m_type));
}

void PeakSearchAttributes::recall(QSettings& settings)
{
    // The fields are set directly, so no changed signals go out; whoever displays them has to read
    // them again after a recall.
    m_excursion = readSetting(settings, "excursion", DefaultExcursion);
    m_threshold = readSetting(settings, "threshold", DefaultThreshold);
    // Values outside the enumerations fall back to their defaults.
    const int polarity = readSetting(settings, "polarity", 2);
    m_polarity =
        polarity >= 0 && polarity <= 2 ? static_cast<SearchTransition>(polarity) : SearchTransition::Both;
    const int type = readSetting(settings, "type", 1);
    m_type = type >= Left && type <= Right ? static_cast<PeakSearchType>(type) : Peak;
}

PeakMarkerSearchProcessor::PeakMarkerSearchProcessor(PeakSearchAttributes* attributes, DataCursor* cursor,
                                                     bool rangeEnabled, bool trackingEnabled,
                                                     const RangeData* range)
    : MarkerSearchProcessorBase(cursor, rangeEnabled, trackingEnabled, range), m_attributes(attributes)
{}

void PeakMarkerSearchProcessor::save(QSettings& settings) const
{
    m_attributes->save(settings);
}

void PeakMarkerSearchProcessor::recall(QSettings& settings)
{
    m_attributes->recall(settings);
}

int PeakMarkerSearchProcessor::mode() const
{
    // The turning point methods take 0 as maxima, 1 as minima and anything else as both, so the
    // enumerator values must stay in line with these numbers.
    return static_cast<int>(m_attributes->polarity());
}

// The kind of turning point that bounds a candidate: minima around a maximum, maxima around a
// minimum. For Both there is no single opposite, and 2 accepts either kind.
int PeakMarkerSearchProcessor::oppositeMode() const
{
    switch (m_attributes->polarity()) {
    case SearchTransition::Positive:
        return 1;
    case SearchTransition::Negative:
        return 0;
    case SearchTransition::Both:
        break;
    }
    return 2;
}

// Scans from f towards lower indices for a maximum or minimum and returns the first one met. A
// start on the last point moves in by one, because the test reads the point at k + 1.
std::optional<int> PeakMarkerSearchProcessor::previousLocalExtreme(int f, bool maximum) const
{
    const int n = pointsCount();
    if (f < 0 || f >= n)
        return std::nullopt;
    const int i = f == n - 1 ? n - 2 : f;
    // better(a, b): a stands above b for a maximum, below it for a minimum.
    const auto better = [maximum](double a, double b) { return maximum ? a > b : a < b; };
    for (int k = i; k >= 2; --k) {
        const double v = sampleValue(k);
        if (!better(v, sampleValue(k - 1)))
            continue;
        const double next = sampleValue(k + 1);
        // The starting point must beat both neighbours. Further on, a tie with the right neighbour
        // is enough, which finds the left edge of a flat top: in 0, 1, 3, 3, 2 a scan from index 3
        // returns index 2.
        if (k == i ? better(v, next) : (better(v, next) || v == next))
            return k;
    }
    return std::nullopt;
}

// Mirror of previousLocalExtreme towards higher indices, where a flat top is found at its right
// edge: in 2, 3, 3, 1 a scan from index 1 returns index 2. A start on point 0 moves to 1, since
// the test reads the point at k - 1.
std::optional<int> PeakMarkerSearchProcessor::nextLocalExtreme(int f, bool maximum) const
{
    const int n = pointsCount();
    if (f < 0 || f >= n)
        return std::nullopt;
    const int i = f == 0 ? 1 : f;
    const auto better = [maximum](double a, double b) { return maximum ? a > b : a < b; };
    for (int k = i; k <= n - 2; ++k) {
        const double v = sampleValue(k);
        if (!better(v, sampleValue(k + 1)))
            continue;
        const double previous = sampleValue(k - 1);
        if (k == i ? better(v, previous) : (better(v, previous) || v == previous))
            return k;
    }
    return std::nullopt;
}

std::optional<int> PeakMarkerSearchProcessor::previousTurningPoint(int f, int mode) const
{
    // The inner max keeps the upper bound at 0 or more for traces of fewer than two points;
    // std::clamp needs its bounds in order.
    f = std::clamp(f, 0, std::max(pointsCount() - 2, 0));
    if (f == 0)
        return std::nullopt;
    if (mode == 0)
        return previousLocalExtreme(f, true);
    if (mode == 1)
        return previousLocalExtreme(f, false);
    const std::optional<int> maximum = previousLocalExtreme(f, true);
    const std::optional<int> minimum = previousLocalExtreme(f, false);
    if (maximum && minimum)
        return std::max(*maximum, *minimum);
    return maximum ? maximum : minimum;
}

std::optional<int> PeakMarkerSearchProcessor::nextTurningPoint(int f, int mode) const
{
    if (f >= pointsCount() - 1)
        return std::nullopt;
    if (f == 0)
        f = 1;
    if (mode == 0)
        return nextLocalExtreme(f, true);
    if (mode == 1)
        return nextLocalExtreme(f, false);
    const std::optional<int> maximum = nextLocalExtreme(f, true);
    const std::optional<int> minimum = nextLocalExtreme(f, false);
    if (maximum && minimum)
        return std::min(*maximum, *minimum);
    return maximum ? maximum : minimum;
}

// Tells whether the turning point i stands out enough. Its value is compared with the nearest
// opposite turning point on each side, or with the adjacent point where there is none. With a
// maximum of -10 between minima of -20 and -14, the differences are 10 and 4: an excursion of 3
// accepts it, an excursion of 4 does not, as the difference must be greater.
bool PeakMarkerSearchProcessor::isPeak(int i) const
{
    const int n = pointsCount();
    const int opposite = oppositeMode();
    const int left = std::clamp(previousTurningPoint(i - 1, opposite).value_or(i - 1), 0, n - 1);
    const int right = std::clamp(nextTurningPoint(i + 1, opposite).value_or(i + 1), 0, n - 1);
    const double p = valueAt(abscissa().at(i));
    const double pL = valueAt(abscissa().at(left));
    const double pR = valueAt(abscissa().at(right));
    const double excursion = std::abs(m_attributes->excursion());
    // The absolute differences serve maxima and minima alike. The threshold is a lower bound for
    // both kinds.
    return std::abs(p - pL) > excursion && std::abs(p - pR) > excursion && p >= m_attributes->threshold();
}

std::optional<double> PeakMarkerSearchProcessor::peakToTheLeft(double x, bool excludeAtX) const
{
    const double xc = std::clamp(x, m_lo, m_hi);
    const int from = rightPointOf(m_lo);
    const int to = leftPointOf(xc);
    const auto inside = [&](int i) { return abscissa().at(i) >= m_lo && abscissa().at(i) <= xc; };
    // Fails if no point of the trace lies between m_lo and the cursor.
    if (!inside(from) || !inside(to))
        return std::nullopt;
    std::optional<int> c = previousTurningPoint(to, mode());
    if (!c)
        return std::nullopt;
    // A search to the left must leave the peak the marker already sits on, or repeating it would
    // not move on. The comparison uses x and not xc: for a cursor beyond the range, a peak at the
    // range's upper end is still a find.
    if (excludeAtX && isPeak(*c) && fuzzyEqual(abscissa().at(*c), x)) {
        c = previousTurningPoint(*c - 1, mode());
        if (!c)
            return std::nullopt;
    }
    // Each round restarts at least one point further left, so the loop ends. A candidate on the
    // first point of the range, or before it, is not returned.
    while (*c > from) {
        if (isPeak(*c))
            return abscissa().at(*c);
        c = previousTurningPoint(*c - 1, mode());
        if (!c)
            return std::nullopt;
    }
    return std::nullopt;
}

// Mirror of peakToTheLeft: candidates go up from the cursor, and one on the last point of the
// range or beyond is not returned.
std::optional<double> PeakMarkerSearchProcessor::peakToTheRight(double x, bool excludeAtX) const
{
    const double xc = std::clamp(x, m_lo, m_hi);
    const int from = rightPointOf(xc);
    const int to = leftPointOf(m_hi);
    const auto inside = [&](int i) { return abscissa().at(i) >= xc && abscissa().at(i) <= m_hi; };
    if (!inside(from) || !inside(to))
        return std::nullopt;
    std::optional<int> c = nextTurningPoint(from, mode());
    if (!c)
        return std::nullopt;
    if (excludeAtX && isPeak(*c) && fuzzyEqual(abscissa().at(*c), x)) {
        c = nextTurningPoint(*c + 1, mode());
        if (!c)
            return std::nullopt;
    }
    while (*c < to) {
        if (isPeak(*c))
            return abscissa().at(*c);
        c = nextTurningPoint(*c + 1, mode());
        if (!c)
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<double> PeakMarkerSearchProcessor::search(double lo, double hi, vna::IAbscissa&, utils::Segment)
{
    // This search does not track: while tracking is on, it proposes no position.
    if (isTrackingEnabled())
        return std::nullopt;
    // Must be set before the two directional searches, which take their limits from here.
    m_lo = lo;
    m_hi = hi;
    const double x = cursor()->abscissaPosition();
    switch (m_attributes->type()) {
    case PeakSearchAttributes::Left:
        return peakToTheLeft(x, true);
    case PeakSearchAttributes::Right:
        return peakToTheRight(x, true);
    case PeakSearchAttributes::Peak: {
        // The peak at the cursor is not excluded here, so a marker already on a peak can stay
        // there.
        const std::optional<double> left = peakToTheLeft(x, false);
        const std::optional<double> right = peakToTheRight(x, false);
        if (left && right)
            return std::abs(x - *right) <= std::abs(x - *left) ? right : left;
        return right ? right : left;
    }
    }
    return std::nullopt;
}

} // namespace dud::core

#include <dud/core/markers/moc_peaksearch.cpp>
