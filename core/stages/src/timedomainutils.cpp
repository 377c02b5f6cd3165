/*
 * Turns the beta of a Kaiser window into a time width and back, and holds the numeric helpers
 * around it: window values, a DC estimate, the largest time of a sweep, regressions and a second
 * difference. betaToTime and timeToBeta mirror each other over the same tables, so scaling and
 * halving must stay alike in both. The free functions keep no state, while KaiserWindow remembers
 * its last result and reuses it for equal arguments.
 */
#include <dud/core/stages/timedomainutils.h>

#include <dud/core/stages/tracestage.h>
#include <netcalc/formats/delayphase.h>
#include <netcalc/network/iabscissa.h>

#include <boost/math/special_functions/factorials.hpp>

#include <algorithm>
#include <cmath>

namespace dud::core {

namespace {

// The row index is itself the beta, 0 to 13, so both columns need this many values in ascending
// order for upperRow to find a segment.
constexpr int tableRows = 14;
// The widths belong to a span of 999.7 MHz.
constexpr double referenceSpan = 9.997e8;
constexpr std::array<double, tableRows> impulseWidths{
    1.203813144e-09, 1.247120136e-09, 1.358985696e-09, 1.5046674e-09,   1.658551565e-09,
    1.808806642e-09, 1.951707512e-09, 2.086808042e-09, 2.214696409e-09, 2.336168851e-09,
    2.451991597e-09, 2.562810843e-09, 2.66919876e-09,  2.771617485e-09};
constexpr std::array<double, tableRows> stepRiseTimes{
    4.4813444e-10,   4.89146744e-10,  5.88176453e-10,  7.00210063e-10,  8.05241572e-10,
    8.99269781e-10,  9.86295889e-10,  1.074322297e-09, 1.141342403e-09, 1.213364009e-09,
    1.283385016e-09, 1.344403321e-09, 1.404421326e-09, 1.466439932e-09};

const std::array<double, tableRows>& widthColumn(trace::TimeDomainWindowType type)
{
    return type == trace::TimeDomainWindowType::LowpassStep ? stepRiseTimes : impulseWidths;
}

// The row after the segment that holds `value` in an ascending column: 1 … 13.
int upperRow(const std::array<double, tableRows>& column, double value)
{
    // Beta 2.5 counts rows 0, 1 and 2 and gives 3; beta 13 counts 14 and is clamped back to 13.
    // The clamp makes sure that rows j - 1 and j both exist, and values beyond the table extend
    // the first or last segment in a straight line.
    int count = 0;
    while (count < tableRows && column[static_cast<std::size_t>(count)] <= value)
        ++count;
    return std::clamp(count, 1, tableRows - 1);
}

std::array<double, tableRows> betaColumn()
{
    std::array<double, tableRows> betas{};
    for (int i = 0; i < tableRows; ++i)
        betas[static_cast<std::size_t>(i)] = i;
    return betas;
}

} // namespace

namespace timedomainutils {

double betaToTime(double beta, double span, trace::TimeDomainWindowType type)
{
    if (std::abs(span) <= 1e-12)
        return 0.0;
    const auto& column = widthColumn(type);
    const auto j = static_cast<std::size_t>(upperRow(betaColumn(), beta));
    // Rows are one beta apart, so beta minus the lower row is the weight. With the impulse widths,
    // beta 0.5 at the reference span gives about 1.2255e-09 s, halved for LowpassImpulse.
    const double width = column[j - 1] + (column[j] - column[j - 1]) * (beta - double(j - 1));
    const double time = width * referenceSpan / span;
    return type == trace::TimeDomainWindowType::LowpassImpulse ? time / 2 : time;
}

double timeToBeta(double time, double span, trace::TimeDomainWindowType type)
{
    double x = time * span / referenceSpan;
    if (type == trace::TimeDomainWindowType::LowpassImpulse)
        x *= 2;
    const auto& column = widthColumn(type);
    const auto j = static_cast<std::size_t>(upperRow(column, x));
    const double beta = double(j - 1) + (x - column[j - 1]) / (column[j] - column[j - 1]);
    return roundToDecimals(beta, 4);
}

double extrapolatedDC(std::span<const std::complex<double>> data, const vna::IAbscissa& abscissa)
{
    if (data.empty())
        return 0.0;
    const double sign = data[0].real() >= 0 ? 1.0 : -1.0;
    const double m0 = std::abs(data[0]);
    const std::size_t points = std::min<std::size_t>(data.size(), static_cast<std::size_t>(abscissa.size()));
    // Fits a quarter of the square root of the value count, at most 15 points: 100 values give
    // 2.5, rounded to 3, and 401 values give 5. Below three, the first magnitude stands for the
    // estimate.
    const auto fitted = std::min<std::size_t>(
        {static_cast<std::size_t>(std::lround(0.25 * std::sqrt(double(data.size())))), 15, points});
    if (fitted < 3)
        return sign * m0;
    std::vector<double> frequencies(fitted);
    std::vector<double> magnitudes(fitted);
    for (std::size_t k = 0; k < fitted; ++k) {
        frequencies[k] = abscissa.at(static_cast<int>(k));
        magnitudes[k] = std::abs(data[k]);
    }
    // Both picks are the constant term, the fitted magnitude at frequency zero: the quadratic
    // result starts with it, the linear one ends with it.
    const double e = fitted >= 5 ? quadraticRegression(frequencies, magnitudes)[0]
                                 : linearRegression(frequencies, magnitudes)[1];
    // The fit counts only when it is larger in size than the first magnitude. With m0 = 0.9, a fit
    // of 0.95 is taken and 0.85 gives 0.9; the clamp turns a large negative fit into 0.
    const double m = std::clamp(std::abs(e) > m0 ? e : m0, 0.0, 1.0);
    return sign * m;
}

double transformMax(const vna::IAbscissa& abscissa, vna::ValueDimension unit, vna::ReflectionType reflection,
                    bool useVelocityFactor, double velocityFactor)
{
    const double width = abscissa.width();
    if (width == 0.0 || abscissa.size() < 2)
        return 0.0;
    double t = abscissa.size() / width;
    if (reflection == vna::ReflectionType::OneWay)
        t /= 2;
    return vna::timeToUnit(t, unit, useVelocityFactor ? velocityFactor : 1.0);
}

} // namespace timedomainutils

void KaiserWindow::update(std::size_t length, double newBeta)
{
    if (values.size() == length && beta == newBeta && length > 0)
        return;
    values.assign(length, 1.0);
    beta = newBeta;
    sum = 0.0;
    // A single point has r = 0, which would divide zero by zero below.
    if (length == 1) {
        sum = 1.0;
        return;
    }
    const double r = (double(length) - 1) / 2;
    const double norm = besselI0(newBeta);
    for (std::size_t n = 0; n < length; ++n) {
        const double d = double(n) - r;
        // The max keeps rounding from putting a negative number under the root. For length 5, r is
        // 2: the ends get 1 / norm and the middle gets 1.
        values[n] = besselI0(newBeta * std::sqrt(std::max(0.0, 1 - d * d / (r * r)))) / norm;
        sum += values[n];
    }
}

double besselI0(double x)
{
    double sum = 1.0;
    for (unsigned k = 1;; ++k) {
        // The terms are squares of (x/2)^k / k!, so the sum never shrinks; for x = 2 it runs 1 + 1
        // + 0.25 and so on. It ends when a term no longer matters or the sum is not finite.
        const double root = std::pow(x / 2, k) / boost::math::factorial<double>(k);
        const double term = root * root;
        sum += term;
        if (term <= 1e-20 * sum || !std::isfinite(sum))
            return sum;
    }
}

std::array<double, 2> linearRegression(std::span<const double> x, std::span<const double> y)
{
    const std::size_t n = x.size();
    if (n != y.size() || n < 2)
        return {0, 0};
    double sx = 0, sy = 0, sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sx += x[i];
        sy += y[i];
        sxy += x[i] * y[i];
        sxx += x[i] * x[i];
    }
    const double slope = (sxy - sx * sy / double(n)) / (sxx - sx * sx / double(n));
    return {slope, sy / double(n) - slope * sx / double(n)};
}

std::array<double, 3> quadraticRegression(std::span<const double> x, std::span<const double> y)
{
    const std::size_t n = x.size();
    if (n != y.size() || n < 3)
        return {0, 0, 0};
    // Normal equations over u = (x - mean) / scale, which keeps x⁴ of frequencies in range; for
    // three points they give the exact parabola.
    const auto [low, high] = std::minmax_element(x.begin(), x.end());
    const double mean = (*low + *high) / 2;
    // Maps x onto -1 to 1: 1e9 to 3e9 gives mean 2e9 and scale 1e9. With all x equal, the scale of
    // 1 avoids a division by zero and the determinant comes out as zero.
    const double scale = *high > *low ? (*high - *low) / 2 : 1.0;
    double s[5] = {};
    double t[3] = {};
    for (std::size_t i = 0; i < n; ++i) {
        const double u = (x[i] - mean) / scale;
        double power = 1;
        for (int k = 0; k < 5; ++k) {
            s[k] += power;
            if (k < 3)
                t[k] += power * y[i];
            power *= u;
        }
    }
    const auto det3 = [](double a, double b, double c, double d, double e, double f, double g, double h,
                         double i) {
        return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    };
    const double d = det3(s[0], s[1], s[2], s[1], s[2], s[3], s[2], s[3], s[4]);
    if (d == 0.0)
        return {0, 0, 0};
    const double b0 = det3(t[0], s[1], s[2], t[1], s[2], s[3], t[2], s[3], s[4]) / d;
    const double b1 = det3(s[0], t[0], s[2], s[1], t[1], s[3], s[2], t[2], s[4]) / d;
    const double b2 = det3(s[0], s[1], t[0], s[1], s[2], t[1], s[2], s[3], t[2]) / d;
    // Back to y = a0 + a1·x + a2·x².
    const double u0 = -mean / scale;
    return {b0 + b1 * u0 + b2 * u0 * u0, (b1 + 2 * b2 * u0) / scale, b2 / (scale * scale)};
}

double secondDifference(std::span<const std::complex<double>> series, int index)
{
    const int n = static_cast<int>(series.size());
    if (n < 4 || index < 0 || index >= n)
        return 0.0;
    // The last sample is taken as a repeat of the first, so neighbours wrap past it: with five
    // samples, index 0 and index 4 both use 3 and 1.
    const double before = series[static_cast<std::size_t>(index == 0 ? n - 2 : index - 1)].imag();
    const double after = series[static_cast<std::size_t>(index == n - 1 ? 1 : index + 1)].imag();
    return before - 2 * series[static_cast<std::size_t>(index)].imag() + after;
}

} // namespace dud::core
