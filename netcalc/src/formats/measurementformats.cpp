#include <netcalc/formats/measurementformats.h>

#include <netcalc/math/fuzzy.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace dud::vna {

namespace {
constexpr double floorDecibel = -300.0;
constexpr double floorLevel = 1e-11;
// Below this power the magnitude is near the floor (or its square underflowed): the floor test
// reads the magnitude itself.
constexpr double nearFloorPower = 4.0 * floorLevel * floorLevel;
constexpr double totalReflectionSwr = 1e8;
} // namespace

double logMag(std::complex<double> z)
{
    // 10·log10 of the power needs no square root and is as exact as 20·log10 of the magnitude.
    const double power = z.real() * z.real() + z.imag() * z.imag();
    if (power >= nearFloorPower && power <= std::numeric_limits<double>::max())
        return 10.0 * std::log10(power);
    // Near the floor, an overflowed square, infinities and NaN.
    const double magnitude = std::abs(z);
    return magnitude < floorLevel ? floorDecibel : 20.0 * std::log10(magnitude);
}

double linMagRelative(std::complex<double> z) { return std::abs(z); }

double linMagAbsolute(std::complex<double> z) { return (z.real() * z.real() + z.imag() * z.imag()) / 1000.0; }

double linMagPower(std::complex<double> z) { return z.real(); }

double logMagPower(std::complex<double> z)
{
    return z.real() < floorLevel ? floorDecibel : 10.0 * std::log10(z.real() * 1000.0);
}

double logMagPowerRatio(std::complex<double> z)
{
    return z.real() < floorLevel ? floorDecibel : 10.0 * std::log10(z.real());
}

double phase(std::complex<double> z)
{
    if (isNearZero(z))
        return 0.0;
    return std::atan2(z.imag(), z.real()) * 180.0 / std::numbers::pi;
}

double swr(std::complex<double> z)
{
    const double rho = std::abs(z);
    if (fuzzyCompare(rho, 1.0))
        return totalReflectionSwr;
    return rho < 1.0 ? (1.0 + rho) / (1.0 - rho) : (1.0 + rho) / (rho - 1.0);
}

double cableLoss(std::complex<double> z) { return logMag(z) * 0.5; }

} // namespace dud::vna
