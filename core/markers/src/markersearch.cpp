/*
 * Looks for the minimum or maximum of a cursor's input data and moves the cursor there.
 * searchSegment checks that the data can be searched, lends the abscissa to the helpers and leaves
 * the decision to the virtual search, which returns a new abscissa or nothing if the marker is to
 * stay. What is compared is the first entry of the marker format's read-out, so the result follows
 * the displayed quantity and not the raw data.
 */
#include <dud/core/markers/datacursor.h>
#include <dud/core/markers/markersearch.h>
#include <dud/core/markers/markersearchrangelines.h>
#include <dud/core/traces/tracedataoutput.h>
#include <dud/utils/interpolation.h>
#include <netcalc/network/iabscissa.h>

#include <map>

namespace dud::core {

namespace markersearch {

// Both comparisons are strict, so a candidate equal to the current best does not replace it. Types
// without a simple comparison give nullopt, which callers must check before dereferencing.
std::optional<Comparison> comparisonOf(SearchType type)
{
    // Built once, safely against a concurrent first use.
    static const std::map<SearchType, Comparison> table{
        {SearchType::Minimum, [](double candidate, double reference) { return candidate < reference; }},
        {SearchType::Maximum, [](double candidate, double reference) { return candidate > reference; }},
    };
    const auto it = table.find(type);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

} // namespace markersearch

MarkerSearchProcessorBase::MarkerSearchProcessorBase(DataCursor* cursor, bool rangeEnabled,
                                                     bool trackingEnabled, const RangeData* range)
    : m_cursor(cursor), m_range(range), m_rangeEnabled(rangeEnabled), m_trackingEnabled(trackingEnabled)
{}

void MarkerSearchProcessorBase::performSearch()
{
    searchSegment(utils::Segment(0, static_cast<int>(m_cursor->input()->data().size())));
}

void MarkerSearchProcessorBase::searchSegment(utils::Segment changed)
{
    // Placeholders are no measurement to find anything on: the marker stays.
    if (!m_dataShown)
        return;
    const IDataOutput* input = m_cursor->input();
    const auto& abscissa = input->abscissa();
    const int n = static_cast<int>(input->data().size());
    if (n == 0 || !abscissa || abscissa->size() == 0 || abscissa->size() != n)
        return;
    // Without a format nothing can be compared: the marker stays.
    if (!m_format)
        return;
    // A changed run outside the points names nothing that can be searched.
    const utils::Segment run = changed.resolved(n);
    if (!run.isValid())
        return;
    // Without an enabled range the limits are the first and last points. Range limits are free
    // values and may lie between two points.
    const double lo = m_rangeEnabled ? m_range->start : abscissa->at(0);
    const double hi = m_rangeEnabled ? m_range->stop : abscissa->at(n - 1);
    // Set only for the duration of search(); sampleValue, valueAt and the point lookups depend on
    // it. It is cleared before the cursor moves.
    m_abscissa = abscissa.get();
    m_count = n;
    const std::optional<double> found = search(lo, hi, *abscissa, run);
    m_abscissa = nullptr;
    m_count = 0;
    if (found)
        m_cursor->setAbscissaPosition(*found);
}

double MarkerSearchProcessorBase::sampleValue(int i) const
{
    const QList<units::Unit> readOut =
        m_format->format(IMarkerFormat::Position{utils::Position(i), m_abscissa->at(i)});
    // The first entry decides, for instance the magnitude in a magnitude and phase format. An
    // empty read-out counts as 0.0.
    return readOut.isEmpty() ? 0.0 : readOut.front().value();
}

double MarkerSearchProcessorBase::valueAt(double x) const
{
    if (m_count == 0 || m_count != m_abscissa->size())
        return 0.0;
    const utils::Position position = m_abscissa->positionOf(x);
    if (!utils::isPositionValid(position, 0, m_count))
        return 0.0;
    if (const int* i = std::get_if<int>(&position))
        return sampleValue(*i);
    // Interpolates between the formatted values of the two neighbours, not between their complex
    // data.
    const auto [i, j] = std::get<std::pair<int, int>>(position);
    const double s = utils::scaleFactor(x, m_abscissa->at(i), m_abscissa->at(j));
    return utils::linearInterpolate(s, sampleValue(i), sampleValue(j));
}

// Cuts the changed run s0..s1 down to the search range. For a range of 2..8, the run 0..10 gives
// 2..8, 3..5 stays as it is, 6..10 gives 6..8, 0..4 gives 2..4, and 9..10 gives nothing.
std::optional<MarkerSearchProcessorBase::Interval>
MarkerSearchProcessorBase::changedInterval(double lo, double hi, double s0, double s1)
{
    const auto inside = [&](double v) { return v >= lo && v <= hi; };
    if (lo >= s0 && s1 >= hi)
        return Interval{lo, hi};
    if (inside(s0) && inside(s1))
        return Interval{s0, s1};
    if (inside(s0))
        return Interval{s0, hi};
    if (inside(s1))
        return Interval{lo, s1};
    return std::nullopt;
}

int MarkerSearchProcessorBase::rightPointOf(double x) const
{
    return utils::rightBorder(m_abscissa->positionOf(x));
}

int MarkerSearchProcessorBase::leftPointOf(double x) const
{
    return utils::leftBorder(m_abscissa->positionOf(x));
}

// Minimum and maximum

MinMaxSearchProcessor::MinMaxSearchProcessor(DataCursor* cursor, bool rangeEnabled, bool trackingEnabled,
                                             const RangeData* range, markersearch::Comparison comparison)
    : MarkerSearchProcessorBase(cursor, rangeEnabled, trackingEnabled, range),
      m_comparison(std::move(comparison))
{}

// The candidates are the interpolated values at both limits and the measured points between them,
// because a limit between two points can beat every point inside.
double MinMaxSearchProcessor::findExtremum(double a, double b) const
{
    const double va = valueAt(a);
    const double vb = valueAt(b);
    const int first = rightPointOf(a);
    const int last = leftPointOf(b);
    const double atFirst = abscissa().at(first);
    const double atLast = abscissa().at(last);
    // No measured point lies between the limits, so only the two ends compete; b is taken if they
    // are equal.
    if (atFirst < a || atFirst > b || atLast < a || atLast > b || first > last)
        return m_comparison(va, vb) ? a : b;
    int best = first;
    double bestValue = sampleValue(first);
    for (int i = first + 1; i <= last; ++i) {
        const double v = sampleValue(i);
        if (m_comparison(v, bestValue)) {
            best = i;
            bestValue = v;
        }
    }
    double winner = va;
    if (m_comparison(vb, winner))
        winner = vb;
    if (m_comparison(bestValue, winner))
        winner = bestValue;
    // A limit is preferred to an inner point of practically equal value, and a to b.
    if (fuzzyEqual(winner, va))
        return a;
    if (fuzzyEqual(winner, vb))
        return b;
    return abscissa().at(best);
}

// Expects a changed run that has been resolved to valid points, as searchSegment ensures, since
// its first and last points are read directly.
std::optional<double> MinMaxSearchProcessor::search(double lo, double hi, vna::IAbscissa& axis,
                                                    utils::Segment changed)
{
    const double x = cursor()->abscissaPosition();
    const double s0 = axis.at(changed.begin());
    const double s1 = axis.at(changed.begin() + changed.length() - 1);
    // The marker's own value changed: everything is searched again.
    const std::optional<Interval> interval =
        s0 <= x && x <= s1 ? Interval{lo, hi} : changedInterval(lo, hi, s0, s1);
    if (!interval)
        return std::nullopt;
    const double p = findExtremum(interval->first, interval->second);
    const double vp = valueAt(p);
    const double vx = valueAt(x);
    // The marker stays only if its value is strictly better. In a minimum search a marker at -20
    // stays when -18 is found and moves for -25 or for another -20.
    if (!m_comparison(vx, vp))
        return p;
    // A better value does not hold the marker if it lies outside the enabled range.
    if (isRangeEnabled() && (x < range()->start || x > range()->stop))
        return p;
    return std::nullopt;
}

} // namespace dud::core

#include <dud/core/markers/moc_markersearch.cpp>
