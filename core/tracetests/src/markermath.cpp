/*
 * Computes the figures shown for markers and trace tests: statistics, bandwidth, flatness and
 * filter figures. The functions keep no state; they take the trace values and the abscissa and use
 * the real part of each value. Range ends may lie between two points, so the value at an end is
 * looked up separately and combined with the measured points inside. Index helpers decide which
 * points those are, and range ends in descending order are accepted.
 */
#include <dud/core/collections/boundedrange.h>
#include <dud/core/tracetests/markermath.h>

#include <dud/core/channels/abscissasearch.h>
#include <dud/core/traces/tracevaluelookup.h>
#include <dud/core/tracetests/tracetestenums.h>
#include <dud/utils/position.h>
#include <netcalc/network/iabscissa.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace dud::core {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

int nextIndex(const vna::IAbscissa& abscissa, double x)
{
    return rightAdjacentAbscissaIndex(abscissa, x);
}

int previousIndex(const vna::IAbscissa& abscissa, double x)
{
    return leftAdjacentAbscissaIndex(abscissa, x);
}

bool matches(const TraceValues& values, const vna::IAbscissa& abscissa)
{
    return !values.isEmpty() && values.size() == abscissa.size();
}

// Crossings at 990 and 1010 give a bandwidth of 20, a center of 1000 and a quality of 50. A
// bandwidth of practically zero gives quality 0 instead of a division by it.
BandwidthResult resultOf(double a, double b)
{
    BandwidthResult result;
    result.low = a;
    result.high = b;
    result.bandwidth = b - a;
    result.center = (a + b) / 2.0;
    result.quality = std::abs(result.bandwidth) <= 1e-12 ? 0.0 : result.center / result.bandwidth;
    return result;
}

// Previous/next index of a position, as a data cursor steps from it.
int previousOf(const AbscissaPosition& position)
{
    // A position is either one index, when a point is hit, or the pair of indexes around it. From
    // index 5 the step goes to 4, from the pair (5, 6) to 5; index 0 stays at 0.
    if (const int* index = std::get_if<int>(&position))
        return std::max(*index - 1, 0);
    return std::get<std::pair<int, int>>(position).first;
}

int nextOf(const AbscissaPosition& position, int size)
{
    if (const int* index = std::get_if<int>(&position))
        return std::min(*index + 1, size - 1);
    return std::get<std::pair<int, int>>(position).second;
}

} // namespace

StatisticsFigures statisticsOf(const std::vector<double>& sample)
{
    StatisticsFigures figures;
    const auto n = static_cast<double>(sample.size());
    if (sample.empty()) {
        figures.mean = NaN;
        return figures;
    }
    double sum = 0.0;
    for (double x : sample)
        sum += x;
    figures.mean = sum / n;
    double squares = 0.0;
    for (double x : sample)
        squares += (x - figures.mean) * (x - figures.mean);
    // Divides by n - 1, the sample form, which has no value for a single point. For 1, 2, 3, 4 the
    // mean is 2.5, the squares sum to 5 and the deviation is the root of 5 / 3, about 1.29.
    figures.standardDeviation = sample.size() == 1 ? NaN : std::sqrt(squares / (n - 1.0));
    const auto [low, high] = std::minmax_element(sample.begin(), sample.end());
    figures.peakToPeak = *high - *low;
    return figures;
}

StatisticsIndexes statisticsIndexes(const vna::IAbscissa& abscissa, int valueCount,
                                    std::optional<utils::Range<double>> range)
{
    StatisticsIndexes indexes{0, valueCount - 1, valueCount - 1};
    if (!range || abscissa.size() == 0)
        return indexes;
    const double a = range->min;
    const double b = range->max;
    if (boundedFuzzyEqual(a, b))
        return {0, -1, -1};
    // The ends may come in either order, but the index search needs the lower one for first and
    // the upper one for last.
    const double lower = b > a ? a : b;
    const double upper = b > a ? b : a;
    indexes.first = nextIndex(abscissa, lower);
    indexes.last = previousIndex(abscissa, upper);
    indexes.trigger = indexes.last + 1;
    return indexes;
}

double traceValueAt(const TraceValues& values, const vna::IAbscissa& abscissa, double x)
{
    return valueAtAbscissa(x, values, abscissa).real();
}

// Collects the range's start value, the points inside it and its stop value, or just all points
// when no range is given. The start value comes first even if the range runs downwards.
std::vector<double> statisticsSample(const TraceValues& values, const vna::IAbscissa& abscissa,
                                     std::optional<utils::Range<double>> range)
{
    std::vector<double> sample;
    const int n = static_cast<int>(values.size());
    const StatisticsIndexes indexes = statisticsIndexes(abscissa, n, range);
    const int first = std::max(indexes.first, 0);
    const int last = std::min(indexes.last, n - 1);
    // The count is raised to zero before the cast, since a negative number would turn into a huge
    // unsigned size.
    sample.reserve(static_cast<std::size_t>(std::max(last - first + 1, 0)) + (range ? 2 : 0));
    if (range)
        sample.push_back(traceValueAt(values, abscissa, range->min));
    for (int i = first; i <= last; ++i)
        sample.push_back(values[i].real());
    if (range)
        sample.push_back(traceValueAt(values, abscissa, range->max));
    return sample;
}

// Gives the figures of statisticsOf without building the sample: one pass finds sum and extremes,
// a second the squared deviations. Its index limits and order of values must stay in step with
// statisticsSample, which it falls back on for NaN.
StatisticsFigures statisticsOfTrace(const TraceValues& values, const vna::IAbscissa& abscissa,
                                    std::optional<utils::Range<double>> range)
{
    // The sample as statisticsSample gives it: the start value, the inner points, the stop value.
    const int n = static_cast<int>(values.size());
    const StatisticsIndexes indexes = statisticsIndexes(abscissa, n, range);
    const int first = std::max(indexes.first, 0);
    const int last = std::min(indexes.last, n - 1);
    const std::complex<double>* inner = values.constData() + first;
    const std::size_t innerCount = static_cast<std::size_t>(std::max(last - first + 1, 0));
    const std::size_t count = innerCount + (range ? 2 : 0);
    StatisticsFigures figures;
    if (count == 0) {
        figures.mean = NaN;
        return figures;
    }
    double start = 0.0;
    double stop = 0.0;
    if (range) {
        start = traceValueAt(values, abscissa, range->min);
        stop = traceValueAt(values, abscissa, range->max);
    }
    // The sum in the sample's order; the first lowest and the last highest value, as
    // std::minmax_element finds them in a sample without NaN.
    double sum = 0.0;
    // Reading inner[0] is allowed here because without a range a nonzero count means there is at
    // least one inner point.
    double low = range ? start : inner[0].real();
    double high = low;
    // Every value of the sample in its order: the range's ends around the values between them.
    const auto forEachValue = [&](const auto& visit) {
        if (range)
            visit(start);
        for (std::size_t i = 0; i < innerCount; ++i)
            visit(inner[i].real());
        if (range)
            visit(stop);
    };
    forEachValue([&sum, &low, &high](double x) {
        sum += x;
        if (x < low)
            low = x;
        if (!(x < high))
            high = x;
    });
    // A NaN in the sample: its extremes depend on the order of comparison, so the sample decides.
    if (std::isnan(sum))
        return statisticsOf(statisticsSample(values, abscissa, range));
    const auto size = static_cast<double>(count);
    figures.mean = sum / size;
    double squares = 0.0;
    forEachValue([&squares, mean = figures.mean](double x) { squares += (x - mean) * (x - mean); });
    figures.standardDeviation = count == 1 ? NaN : std::sqrt(squares / (size - 1.0));
    figures.peakToPeak = high - low;
    return figures;
}

// Returns the points inside a range as first and one past the last. With points at 0, 10, 20 and
// 30, a range from 4 to 26 holds indexes 1 and 2 and gives {1, 3}.
RangeIndexPair rangeIndexPair(const vna::IAbscissa& abscissa, int valueCount, double start, double stop)
{
    if (valueCount <= 0 || abscissa.size() == 0)
        return {};
    const auto startPosition = lowerBoundAbscissa(abscissa, start);
    const auto stopPosition = lowerBoundAbscissa(abscissa, stop);
    // Two ends at the same position, for example between the same two neighbours, have no point
    // between them.
    if (startPosition == stopPosition || boundedFuzzyEqual(start, stop))
        return {};
    const double lower = std::min(start, stop);
    const double upper = std::max(start, stop);
    const int first = std::clamp(nextIndex(abscissa, lower), 0, valueCount);
    const int end = std::clamp(previousIndex(abscissa, upper) + 1, 0, valueCount);
    return {first, end};
}

// Finds the two places where the trace crosses a level set relative to a reference, which is a
// marker, the maximum or the minimum. With a maximum of -1 and a level of -3 the crossings are
// sought at -4. Bandpass looks outwards on both sides of the reference; the other type looks for a
// dip, first on the left and then on the right.
BandwidthResult bandwidthSearch(const TraceValues& values, const vna::IAbscissa& abscissa, SelectionType type,
                                double level, BandwidthSearchReference reference,
                                std::optional<double> markerAbscissa)
{
    if (reference == BandwidthSearchReference::Marker && !markerAbscissa)
        return {};
    double referenceValue = 0.0;
    // A placeholder; each case of the switch replaces it.
    AbscissaPosition position = -1;
    switch (reference) {
    case BandwidthSearchReference::Marker:
        position = lowerBoundAbscissa(abscissa, *markerAbscissa);
        referenceValue = traceValueAt(values, abscissa, *markerAbscissa);
        break;
    case BandwidthSearchReference::Maximum: {
        const auto [value, index] = maxRealValue(values);
        referenceValue = value;
        position = index;
        break;
    }
    case BandwidthSearchReference::Minimum: {
        const auto [value, index] = minRealValue(values);
        referenceValue = value;
        position = index;
        break;
    }
    }
    const double L = referenceValue + level;
    // A marker between two points has a border on each side. The left search starts at the right
    // border and the right search at the left one, so the interval around the marker belongs to
    // both.
    const int right = utils::rightBorder(position);
    const int left = utils::leftBorder(position);
    BandwidthResult result;
    if (type == SelectionType::Bandpass) {
        std::optional<double> low;
        std::optional<double> high;
        // A positive level lies above the reference, so the trace has to rise through it on both
        // sides; otherwise it has to fall through it.
        if (level > 0.0) {
            low = findLeftCrossingAbove(L, right, values, abscissa);
            high = findRightCrossingAbove(L, left, values, abscissa);
        } else {
            low = findLeftCrossingBelow(L, right, values, abscissa);
            high = findRightCrossingBelow(L, left, values, abscissa);
        }
        if (low && high && !boundedFuzzyEqual(*low, *high))
            result = resultOf(*low, *high);
    } else {
        bool found = false;
        // A dip on the left of the reference: its right edge, then its left edge.
        if (const auto x1 = findLeftCrossingBelow(L, right, values, abscissa)) {
            // The second search goes on from the point before the first crossing, so that it looks
            // for the far edge of the dip and not the same crossing again.
            const int from = previousOf(lowerBoundAbscissa(abscissa, *x1));
            const auto x2 = findLeftCrossingAbove(L, from, values, abscissa);
            if (x2 && !boundedFuzzyEqual(*x1, *x2)) {
                // Found from right to left, so the second crossing is the lower one and the
                // arguments swap places compared with the dip on the right.
                result = resultOf(*x2, *x1);
                found = true;
            }
        }
        if (!found) {
            // A dip on the right: its left edge, then its right edge.
            if (const auto x1 = findRightCrossingBelow(L, left, values, abscissa)) {
                const int from = nextOf(lowerBoundAbscissa(abscissa, *x1), abscissa.size());
                const auto x2 = findRightCrossingAbove(L, from, values, abscissa);
                if (x2 && !boundedFuzzyEqual(*x1, *x2))
                    result = resultOf(*x1, *x2);
            }
        }
    }
    // Set last because resultOf builds a new result without it. The reference value is reported
    // even when no crossings were found.
    result.loss = referenceValue;
    return result;
}

// Measures how far the trace strays from the straight line between its values at x1 and x2. For a
// line from (0, 0) to (10, 10) and a point of value 7 at 5, the deviation is 5 - 7 = -2, and with
// no other deviation the flatness is 0 - (-2) = 2.
FlatnessEvaluation evaluateFlatness(const TraceValues& values, const vna::IAbscissa& abscissa, double x1,
                                    double x2)
{
    FlatnessEvaluation evaluation;
    if (!matches(values, abscissa))
        return evaluation;
    evaluation.span = std::abs(x2 - x1);
    const double y1 = traceValueAt(values, abscissa, x1);
    const double y2 = traceValueAt(values, abscissa, x2);
    evaluation.gain = y1;
    evaluation.slope = y2 - y1;
    // Equal ends have no line between them, and the slope below would divide by practically zero;
    // gain and slope are already set by then.
    if (boundedFuzzyEqual(x1, x2))
        return evaluation;
    const int i1 = previousOf(lowerBoundAbscissa(abscissa, x1));
    const int i2 = nextOf(lowerBoundAbscissa(abscissa, x2), abscissa.size());
    const double k = (y2 - y1) / (x2 - x1);
    // Both extremes start at zero because the line passes through the two end values, where the
    // deviation is zero.
    double largest = 0.0;
    double smallest = 0.0;
    for (int p = std::min(i1, i2); p < std::max(i1, i2); ++p) {
        const double d = (abscissa.at(p) - x1) * k + y1 - values[p].real();
        largest = std::max(largest, d);
        smallest = std::min(smallest, d);
    }
    evaluation.flat = largest - smallest;
    return evaluation;
}

namespace {

// Smallest and largest value of a range: the points between its ends and the two end values.
std::pair<double, double> rangeExtremes(const TraceValues& values, const vna::IAbscissa& abscissa,
                                        utils::Range<double> range)
{
    const RangeIndexPair pair =
        rangeIndexPair(abscissa, static_cast<int>(values.size()), range.min, range.max);
    const double startValue = traceValueAt(values, abscissa, range.min);
    const double stopValue = traceValueAt(values, abscissa, range.max);
    // Starting from the end values gives a result even for a range that has no point inside it.
    double smallest = std::min(startValue, stopValue);
    double largest = std::max(startValue, stopValue);
    for (int i = std::min(pair.first, pair.end); i < std::max(pair.first, pair.end); ++i) {
        smallest = std::min(smallest, values[i].real());
        largest = std::max(largest, values[i].real());
    }
    return {smallest, largest};
}

} // namespace

// A pass band between -3 and -1 and a stop band between -70 and -50 give a deltaPeak of 2, a loss
// of -3 and a reject of -50 - (-3) = -47. Without a stop band, reject keeps its default, as do all
// figures when the values do not match the abscissa in number.
RfFigures rfFilterFigures(const TraceValues& values, const vna::IAbscissa& abscissa,
                          utils::Range<double> passBand, std::optional<utils::Range<double>> stopBand)
{
    RfFigures figures;
    if (!matches(values, abscissa))
        return figures;
    const auto [passMin, passMax] = rangeExtremes(values, abscissa, passBand);
    figures.deltaPeak = passMax - passMin;
    figures.loss = passMin;
    if (stopBand) {
        const auto [stopMin, stopMax] = rangeExtremes(values, abscissa, *stopBand);
        figures.reject = stopMax - passMin;
    }
    return figures;
}

} // namespace dud::core
