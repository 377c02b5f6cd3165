// Algebraic circle fits through a set of points.
#pragma once

#include <optional>
#include <span>

namespace dud::utils {

struct CircleFitResult
{
    double cx = 0.0;
    double cy = 0.0;
    double r = 0.0;
};

// Kasa least-squares fit; fewer than three points or a degenerate set gives NaN fields.
CircleFitResult circleFitByKasa(std::span<const double> x, std::span<const double> y);
// Taubin fit; empty when the points do not determine a circle.
std::optional<CircleFitResult> circleFitByTaubin(std::span<const double> x, std::span<const double> y);

} // namespace dud::utils
