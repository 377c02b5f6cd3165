/*
 * Finds where a value lies on an abscissa and uses that place to resample complex data.
 * lowerBoundAbscissa answers with one index or with two neighbouring ones; interpolateAtAbscissa
 * turns the answer into a stored or an interpolated value, and ValueAbscissa::nearestIndex picks
 * the closer neighbour. The search needs points in ascending order, and its callers handle an
 * empty abscissa.
 */
#include <dud/core/channels/abscissasearch.h>

#include <dud/utils/interpolation.h>
#include <dud/utils/sizedlist.h>

#include <algorithm>
#include <cmath>

namespace dud::core {

AbscissaPosition lowerBoundAbscissa(const vna::IAbscissa& abscissa, double x)
{
    const int n = abscissa.size();
    int first = 0;
    int count = n;
    // Points before first are below x, and points from first + count on are not; the loop ends
    // when nothing lies between.
    while (count > 0) {
        const int half = count / 2;
        const int middle = first + half;
        if (abscissa.at(middle) < x) {
            first = middle + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    // Past the end the last point is used, so values are held and not extrapolated; an empty
    // abscissa gives -1.
    if (first == n)
        return n - 1;
    if (first == 0 || qFuzzyCompare(abscissa.at(first), x))
        return first;
    // With points 1, 2, 4 and x = 3 the search ends at first = 2, which gives the pair {1, 2}.
    return std::pair{first - 1, first};
}

std::complex<double> interpolateAtAbscissa(double x, const vna::IAbscissa& abscissa,
                                           std::span<const std::complex<double>> data)
{
    const auto position = lowerBoundAbscissa(abscissa, x);
    if (const int* index = std::get_if<int>(&position))
        return data[static_cast<std::size_t>(*index)];
    const auto [lo, hi] = std::get<std::pair<int, int>>(position);
    const double f = utils::scaleFactor(x, abscissa.at(lo), abscissa.at(hi));
    return utils::complexInterpolate(f, data[static_cast<std::size_t>(lo)],
                                     data[static_cast<std::size_t>(hi)]);
}

QList<std::complex<double>> resampleToAbscissa(const vna::IAbscissa& target, const vna::IAbscissa& source,
                                               std::span<const std::complex<double>> data)
{
    QList<std::complex<double>> result;
    // Without enough data to cover the source, the result still has the target's size and no data
    // is read.
    if (source.size() == 0 || data.size() < static_cast<std::size_t>(source.size()))
        return utils::sizedList<std::complex<double>>(target.size());
    result.reserve(target.size());
    for (int i = 0; i < target.size(); ++i)
        result.append(interpolateAtAbscissa(target.at(i), source, data));
    return result;
}

} // namespace dud::core

namespace dud::core {

vna::DistributionType ValueAbscissa::distributionType()
{
    return vna::DistributionType::Undefined;
}

int ValueAbscissa::nearestIndex(double value) const
{
    if (m_values.empty())
        return -1;
    const auto position = lowerBoundAbscissa(*this, value);
    if (const int* index = std::get_if<int>(&position))
        return *index;
    const auto [lo, hi] = std::get<std::pair<int, int>>(position);
    // A tie goes to the lower index: 3 between the points 2 and 4 gives the index of 2.
    return value - at(lo) <= at(hi) - value ? lo : hi;
}

} // namespace dud::core
