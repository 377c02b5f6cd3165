#include <sdk/powercodeforlevel.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>

namespace sdk {

namespace {

double linearPower(double db)
{
    return std::pow(10.0, db / 10.0);
}

// A second difference this small against the first leaves the points on a straight line as far as
// double precision can tell (the rounding of 10^(L/10) alone leaves about 1e-16 of it).
constexpr double kStraightLine = 1e-12;

} // namespace

std::int32_t powerCodeForLevel(double level, const LevelPoint& first, const LevelPoint& second,
                               const LevelPoint& third)
{
    std::array<double, 3> levels{first.level, second.level, third.level};
    std::ranges::sort(levels, std::greater<>());
    const double k0 = first.code;
    const double k1 = second.code;
    const double k2 = third.code;
    if (first.code == second.code || first.code == third.code || second.code == third.code)
        return first.code;

    const double ga = linearPower(levels[0]);
    const double gb = linearPower(levels[1]);
    const double gc = linearPower(levels[2]);
    const double gt = linearPower(level);

    const double s = (gc - ga) / (k2 - k0);
    const double t = (s - (gb - ga) / (k1 - k0)) / (k2 - k1);
    const double v = s - t * (k2 - k0);
    const double w = 4.0 * t * (gt - ga) + v * v;

    double z = 0.0;
    if (t == 0.0 || std::abs(t * (k2 - k0)) <= kStraightLine * std::abs(s))
        z = (gt - ga) / s; // the straight line through the points
    else if (w >= 0.0)
        z = (-v - std::sqrt(w)) / (2.0 * t);
    else
        z = (gt - ga) / s; // the secant through the highest and the lowest point

    const double code = std::round(k0 + z);
    if (!std::isfinite(code))
        return first.code;
    return static_cast<std::int32_t>(std::clamp(code, double(std::numeric_limits<std::int32_t>::min()),
                                                double(std::numeric_limits<std::int32_t>::max())));
}

} // namespace sdk
