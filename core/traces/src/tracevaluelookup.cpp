/*
 * Reads trace values at given abscissa positions and finds where a trace crosses a level. Point
 * lookups work on complex values, whereas extremes and crossings use the real part. The four
 * crossing searches differ only in direction and test; they share one walk over neighbouring
 * samples, which interpolates the abscissa of the first match.
 */
#include <dud/core/traces/tracevaluelookup.h>

#include <dud/core/channels/abscissasearch.h>
#include <dud/utils/interpolation.h>
#include <dud/utils/position.h>
#include <netcalc/network/iabscissa.h>

namespace dud::core {

namespace {

double re(const Values& values, int k)
{
    return values[k].real();
}

// Walks the pairs (k, k + 1) from `first` by `step` and stops at the first that `passes`. A pair
// past the abscissa has no abscissa value: no passage there.
template <class Test>
std::optional<double> walk(double level, int first, int step, const Values& values,
                           const vna::IAbscissa& abscissa, Test passes)
{
    const int n = static_cast<int>(values.size());
    for (int k = first; k >= 0 && k + 1 < n; k += step) {
        if (!passes(re(values, k), re(values, k + 1)))
            continue;
        // Ends the search instead of trying further pairs, since a match here has no abscissa to
        // report.
        if (k + 1 >= abscissa.size())
            return std::nullopt;
        return abscissaAtLevel(values, abscissa, level, k, k + 1);
    }
    return std::nullopt;
}

} // namespace

std::complex<double> valueAtPosition(const std::variant<int, std::pair<int, int>>& position, double x,
                                     const Values& values, const vna::IAbscissa& abscissa)
{
    const int size = abscissa.size();
    // Values and abscissa must have the same length; a mismatch, empty data or an invalid position
    // gives zero.
    if (size == 0 || values.isEmpty() || values.size() != size || !utils::isPositionValid(position, 0, size))
        return {};
    // A single index is an exact hit and needs no interpolation; a pair holds the two samples
    // around x.
    if (const int* index = std::get_if<int>(&position))
        return values[*index];
    const auto [i, j] = std::get<std::pair<int, int>>(position);
    return utils::linearInterpolate(utils::scaleFactor(x, abscissa.at(i), abscissa.at(j)), values[i],
                                    values[j]);
}

std::complex<double> valueAtAbscissa(double x, const Values& values, const vna::IAbscissa& abscissa)
{
    return valueAtPosition(lowerBoundAbscissa(abscissa, x), x, values, abscissa);
}

// The strict comparison keeps the first of equal maxima: 1, 3, 3 gives value 3 at index 1. Empty
// input gives index -1, which a caller must check before using it.
std::pair<double, int> maxRealValue(const Values& values)
{
    if (values.isEmpty())
        return {0.0, -1};
    int best = 0;
    for (int k = 1; k < values.size(); ++k)
        if (re(values, k) > re(values, best))
            best = k;
    return {re(values, best), best};
}

std::pair<double, int> minRealValue(const Values& values)
{
    if (values.isEmpty())
        return {0.0, -1};
    int best = 0;
    for (int k = 1; k < values.size(); ++k)
        if (re(values, k) < re(values, best))
            best = k;
    return {re(values, best), best};
}

// Walks left from start until the trace drops below the level. For values 1, 3, 5 with level 2 and
// start 2, the pair 3, 5 fails and 1, 3 matches. Both comparisons are strict, so a sample exactly
// on the level makes no crossing: 1, 2, 3 finds nothing.
std::optional<double> findLeftCrossingBelow(double level, int start, const Values& values,
                                            const vna::IAbscissa& abscissa)
{
    // Index 0 has no pair to its left.
    if (start <= 0 || start >= values.size())
        return std::nullopt;
    // Begins one lower so that the first pair ends at the start sample.
    return walk(level, start - 1, -1, values, abscissa,
                [level](double a, double b) { return a < level && level < b; });
}

// The mirror case: going left, the trace rises above the level.
std::optional<double> findLeftCrossingAbove(double level, int start, const Values& values,
                                            const vna::IAbscissa& abscissa)
{
    if (start <= 0 || start >= values.size())
        return std::nullopt;
    return walk(level, start - 1, -1, values, abscissa,
                [level](double a, double b) { return a > level && level > b; });
}

std::optional<double> findRightCrossingBelow(double level, int start, const Values& values,
                                             const vna::IAbscissa& abscissa)
{
    if (start < 0 || start >= values.size())
        return std::nullopt;
    // The first pair begins at the start sample; the last sample has no partner, so the walk ends
    // at once without a result.
    return walk(level, start, 1, values, abscissa,
                [level](double a, double b) { return a > level && level > b; });
}

std::optional<double> findRightCrossingAbove(double level, int start, const Values& values,
                                             const vna::IAbscissa& abscissa)
{
    if (start < 0 || start >= values.size())
        return std::nullopt;
    return walk(level, start, 1, values, abscissa,
                [level](double a, double b) { return a < level && level < b; });
}

double abscissaAtLevel(const Values& values, const vna::IAbscissa& abscissa, double level, int i, int j)
{
    const int n = static_cast<int>(values.size());
    // The 0.0 returned here looks like a real abscissa, so callers should check the indices first,
    // as walk() does.
    if (i < 0 || j < 0 || i >= n || j >= n || i >= abscissa.size() || j >= abscissa.size())
        return 0.0;
    // With abscissas 10 and 20, values 1 and 3 and level 2, the result is 15.
    return utils::inverseInterpolate(level, {abscissa.at(i), re(values, i)}, {abscissa.at(j), re(values, j)});
}

// On an exact hit this is the next index, held at the last point: of 5 points, a hit on 2 gives 3
// and a hit on 4 stays 4. Between two points it is the upper one, and an empty abscissa gives -1.
int rightAdjacentAbscissaIndex(const vna::IAbscissa& abscissa, double x)
{
    if (abscissa.size() == 0)
        return -1;
    const auto position = lowerBoundAbscissa(abscissa, x);
    if (const int* index = std::get_if<int>(&position))
        return std::min(*index + 1, abscissa.size() - 1);
    return std::get<std::pair<int, int>>(position).second;
}

// The counterpart to the left: a hit on 2 gives 1 and a hit on 0 stays 0. An empty abscissa also
// gives 0, so the result alone does not prove that a point exists.
int leftAdjacentAbscissaIndex(const vna::IAbscissa& abscissa, double x)
{
    if (abscissa.size() == 0)
        return 0;
    const auto position = lowerBoundAbscissa(abscissa, x);
    if (const int* index = std::get_if<int>(&position))
        return std::max(*index - 1, 0);
    return std::get<std::pair<int, int>>(position).first;
}

} // namespace dud::core
