#include "standardsapart.h"

#include <algorithm>
#include <array>
#include <numbers>

#include "solverguard.h"

// Which readings tell standards apart: short, open and load, whose terms at a point are the Moebius
// map through their three readings, which needs three distinct points; or the two standards of a
// normalization (open and short, or one of them and a load), whose tracking is their difference.
// Each pair of readings is judged by its difference d, point by point.
//
// The noise. Nothing but the readings tells how noisy they are: the pool holds one reading per
// standard and point, and no noise of the analyzer comes with it. So the noise of d is estimated from
// the sweep itself: each point is foretold from its two neighbours, turning by the rotation per point
// that a delay gives (the rotation from the products of neighbouring points, over four points each
// side). A smooth curve leaves next to nothing; a noise of variance s^2 leaves 6 s^2 at each point.
// From fewer than eight such curvatures (up to nine points) the estimate is their mean; from more,
// their median, so that a few rough points do not count. Four points (two curvatures) are the fewest
// this estimate is taken from.
//
// The rule, from four points on. A pair is told apart at a point where |d|^2 passes T(n) times the
// estimated variance, T from the point count n: 320 at four points, 60 at five, 22 at six, 12 at
// seven, 9 (three deviations) from eight points on. A tenth of the points or more not told apart (at
// least one) refuse the solve.
//
// The budget. Readings that differ by their noise only (nothing connected, every standard on one
// load, whatever the directivity and the size of the noise) pass at every point, as a calibration
// needs, with a chance of at most 1e-5 per pair of readings: T(n) is the level that a difference of
// Gaussian noise, judged against its own estimate from the same n points, passes at all of them (at
// nine tenths of them from eleven points on) with that chance (drawn from 2e7 sweeps of four to eight
// points and 4e6 of more; the estimate from two or three curvatures is itself noisy, so four and
// five points need large levels). A genuine set is told apart, with a chance of refusal below 1e-3,
// where its differences stand out of their noise by about 50 deviations at four points, 20 at five,
// 15 at six and 10 from seven points on (the deviation of the difference of the two readings); a
// set behind a loss of 26 dB or more (tracking 0.05 or less) is told as well as any other at that
// signal to noise. A sweep too coarse to follow its curve (a large source match whose ripple turns
// from point to point differently from the cable) makes that curve look like noise: such a genuine
// set at four to eight points is still told apart where its difference is both of a size no noise
// of a usable reading comes near (the floor, 0.05) and a quarter of the largest reading, and passes
// three deviations of the estimate. Through that door alone can readings that differ by noise pass
// with more than 1e-5, and only readings noisy enough to differ by the floor at every point (a
// deviation of 0.03 or more): at most 7e-3 at four points, 1e-3 at five, 2e-4 at six, 3e-5 at seven
// and 3e-6 at eight.
//
// One to three points. There is no noise to judge by: one curvature is too few to estimate it (at
// three points a pair of noise readings would pass a level of 5e4 with a chance of 1e-5). Two
// readings there are told apart only where they differ by the floor, a difference that genuine
// standards with a tracking above about 0.05 reach and that noise of a usable reading does not.
// Genuine standards behind more loss than that are refused at one to three points, and readings
// noisier than about 0.02, which differ by the floor by chance, may pass there: the rule cannot tell
// either from the readings alone.
//
// Readings that are exactly equal, or not finite, are never told apart.

namespace dud::calibration::detail {

namespace {
using Complex = std::complex<double>;

// From this many curvatures on the estimate is their median.
constexpr std::size_t medianCurvatures = 8;

// The level of three deviations that every difference told apart passes.
constexpr double threeDeviations = 9.0;
} // namespace

double differenceNoiseVariance(std::span<const Complex> difference)
{
    const std::size_t n = difference.size();
    if (n < noiseEstimatePoints)
        return 0.0;
    constexpr std::size_t window = 4;
    std::vector<Complex> products(n - 1);
    for (std::size_t j = 0; j + 1 < n; ++j)
        products[j] = difference[j + 1] * std::conj(difference[j]);
    // The running sum of the products over [i - window, i + window) around point i.
    Complex turn{};
    std::size_t first = 0, last = 0;
    std::vector<double> left;
    left.reserve(n - 2);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const std::size_t wantFirst = i > window ? i - window : 0;
        const std::size_t wantLast = std::min(n - 1, i + window);
        for (; last < wantLast; ++last)
            turn += products[last];
        for (; first < wantFirst; ++first)
            turn -= products[first];
        const double size = std::norm(turn);
        const Complex rotation = size > 0.0 ? turn / std::sqrt(size) : Complex(1.0);
        left.push_back(std::norm(difference[i + 1] - 2.0 * rotation * difference[i] +
                                 rotation * rotation * difference[i - 1]));
    }
    if (left.size() < medianCurvatures) {
        double sum = 0.0;
        for (const double value : left)
            sum += value;
        return sum / double(left.size()) / 6.0;
    }
    const auto middle = left.begin() + std::ptrdiff_t(left.size() / 2);
    std::nth_element(left.begin(), middle, left.end());
    // The median of an exponential spread of mean 6 s^2 is 6 s^2 ln 2.
    return *middle / (6.0 * std::numbers::ln2);
}

double apartThreshold(std::size_t points)
{
    constexpr std::array<double, 4> fewPoints{320.0, 60.0, 22.0, 12.0}; // four to seven points
    if (points < noiseEstimatePoints)
        return 0.0;
    const std::size_t index = points - noiseEstimatePoints;
    return index < fewPoints.size() ? fewPoints[index] : threeDeviations;
}

void requireStandardsApart(std::span<const std::vector<Complex>> readings)
{
    const std::size_t n = readings.front().size();
    if (n == 0)
        return;
    const bool noiseJudged = n >= noiseEstimatePoints;
    const double threshold = apartThreshold(n);
    constexpr double floor = shortSweepFloor * shortSweepFloor;
    // Squared magnitudes throughout: the largest reading at each point and over the sweep.
    std::vector<double> scale(n, 0.0);
    double largest = 0.0;
    for (const auto& list : readings)
        for (std::size_t i = 0; i < n; ++i) {
            scale[i] = std::max(scale[i], std::norm(list[i]));
            largest = std::max(largest, scale[i]);
        }
    std::vector<bool> undetermined(n, false);
    std::vector<Complex> difference(n);
    for (std::size_t k = 0; k < readings.size(); ++k)
        for (std::size_t l = k + 1; l < readings.size(); ++l) {
            for (std::size_t i = 0; i < n; ++i)
                difference[i] = readings[k][i] - readings[l][i];
            // Exact readings of a smooth curve leave no noise: a floor far below any reading's.
            const double noise =
                noiseJudged ? std::max(differenceNoiseVariance(difference), 1e-26 * largest) : 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                const double apart = std::norm(difference[i]);
                bool told = false;
                if (!noiseJudged)
                    told = apart >= floor;
                else if (apart > threshold * noise)
                    told = true;
                else
                    told = apart > threeDeviations * noise && apart >= floor && apart >= scale[i] / 16.0;
                if (!(apart > 0.0) || !told)
                    undetermined[i] = true;
            }
        }
    const auto alike = std::count(undetermined.begin(), undetermined.end(), true);
    if (alike > 0 && std::size_t(alike) * 10 >= n)
        raise(StandardsAlike);
}

} // namespace dud::calibration::detail
