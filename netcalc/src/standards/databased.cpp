/*
 * Serves measured standards from tables instead of formulas. Both classes copy a frequency list
 * and matching complex values at construction, and each query goes through one shared lookup,
 * which interpolates between neighbouring points. The second argument of each query goes unused,
 * so values come back as stored, whatever impedance the caller has in mind.
 */
#include <netcalc/standards/databased.h>

#include <algorithm>
#include <utility>

#include <dud/utils/interpolation.h>
#include <netcalc/math/fuzzy.h>

namespace dud::vna::cstd {

namespace {
template <typename Values>
std::complex<double> lookup(const std::vector<double>& frequencies, const Values& values, double f)
{
    // The binary search needs the frequencies in ascending order. With points at 1, 2 and 4, f = 3
    // finds index 2 and blends values 1 and 2.
    const auto hi = std::lower_bound(frequencies.begin(), frequencies.end(), f);
    // Beyond the last point the last value is held, not extrapolated.
    if (hi == frequencies.end())
        return values[values.size() - 1];
    const auto index = std::size_t(hi - frequencies.begin());
    // Testing for index 0 first holds the first value below the table and keeps index - 1 valid
    // further down.
    if (index == 0 || fuzzyCompare(*hi, f))
        return values[index];
    const double fraction = utils::scaleFactor(f, frequencies[index - 1], frequencies[index]);
    return utils::complexInterpolate(fraction, values[index - 1], values[index]);
}
} // namespace

OnePortDatabased::OnePortDatabased(const std::vector<double>& frequencies,
                                   const std::vector<std::complex<double>>& reflections)
    : frequencies_(frequencies), reflections_(reflections)
{}

std::complex<double> OnePortDatabased::reflection(double frequency, double) const
{
    return lookup(frequencies_, reflections_, frequency);
}

TwoPortDatabased::TwoPortDatabased(const std::vector<double>& frequencies,
                                   const std::vector<std::vector<std::complex<double>>>& data)
    : frequencies_(frequencies), data_(data)
{}

ScatteringPoint2d TwoPortDatabased::scattering(double frequency, double) const
{
    return {lookup(frequencies_, data_[0], frequency), lookup(frequencies_, data_[1], frequency),
            lookup(frequencies_, data_[2], frequency), lookup(frequencies_, data_[3], frequency)};
}

void TwoPortDatabased::reverse()
{
    // Turning the device round exchanges its ports: the outer entries are the two reflections and
    // the inner ones the two transmissions, in the order ThruModel returns them.
    std::swap(data_[0], data_[3]);
    std::swap(data_[1], data_[2]);
}

} // namespace dud::vna::cstd
