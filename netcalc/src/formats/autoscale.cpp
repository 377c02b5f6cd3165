#include <netcalc/formats/autoscale.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace dud::vna::autoscale::details {

namespace {

// 10^|e| is exact up to 10^22, so step·10^e is the nearest double to the true product.
double scaled(double step, int exponent)
{
    if (exponent > 22 || exponent < -22)
        return step * std::pow(10.0, exponent);
    const double power = std::pow(10.0, std::abs(exponent));
    return exponent >= 0 ? step * power : step / power;
}

} // namespace

double calculateNiceSpan(double width)
{
    if (!(width > 1e-19))
        return 1.0;
    if (std::isinf(width))
        return width;
    int exponent = static_cast<int>(std::floor(std::log10(width)));
    // log10 may land just beside an exact power of ten: keep the mantissa in [1, 10).
    double mantissa = width / scaled(1.0, exponent);
    if (mantissa >= 10.0) {
        ++exponent;
        mantissa = width / scaled(1.0, exponent);
    } else if (mantissa < 1.0) {
        --exponent;
        mantissa = width / scaled(1.0, exponent);
    }
    const double rounded = std::round(mantissa);
    static constexpr std::array<double, 5> steps = {1, 2, 5, 10, 15};
    const auto step = std::upper_bound(steps.begin(), steps.end(), rounded);
    return scaled(step == steps.end() ? steps.back() : *step, exponent);
}

} // namespace dud::vna::autoscale::details
