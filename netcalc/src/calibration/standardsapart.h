#pragma once
// Whether the standards of a calibration were told apart by their readings, or measured alike.

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace dud::calibration::detail {

// The least difference in reading that tells two standards apart where the sweep holds too few
// points to estimate its noise (one to three): genuine short, open and load differ by a good part
// of a unit in reflection, standards that measured alike by their noise only.
inline constexpr double shortSweepFloor = 0.05;

// The fewest points from which the noise of a difference of two readings is estimated: two
// curvatures of the difference, each from three neighbouring points.
inline constexpr std::size_t noiseEstimatePoints = 4;

// The noise variance of a difference of two standards' readings over the sweep, estimated from
// what is left when each point is foretold from its two neighbours; zero with fewer than
// `noiseEstimatePoints` points.
double differenceNoiseVariance(std::span<const std::complex<double>> difference);

// How many times the estimated noise variance a difference's squared size must pass at a point of
// a sweep of `points` points for the two readings to be told apart there.
double apartThreshold(std::size_t points);

// Raises StandardsAlike where the readings (one list per standard, one value per point) do not
// tell the standards apart; see the source for the rule and its error budget.
void requireStandardsApart(std::span<const std::vector<std::complex<double>>> readings);

} // namespace dud::calibration::detail
