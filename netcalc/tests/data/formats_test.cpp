// Trace formats, delay and phase operations and the autoscale span, against direct formulas
// and reference vectors.
#include <netcalc/formats/autoscale.h>
#include <netcalc/formats/delayphase.h>
#include <netcalc/formats/measurementformats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace {

using namespace dud::vna;
using C = std::complex<double>;
// Compares the trace formats, phase and delay helpers and autoscale span with hand-computed
// values, formulas written out in the tests and, for the log magnitude, a long double reference.
// The tests share this constant and nothing else, so they can run in any order. Random inputs come
// from generators with fixed seeds, which makes a failure repeatable with the same standard
// library.
constexpr double pi = std::numbers::pi;

TEST(MeasurementFormats, EdgeValues)
{
    struct Case
    {
        const char* name;
        double (*format)(C);
        C z;
        double expected;
        // Zero demands the exact value, which suits floors and caps that are returned as
        // constants.
        double tolerance;
    };
    // The floor is a jump, not a clamp at its own level: magnitude 1e-11 still gives
    // 20·log10(1e-11) = -220, while 0.99e-11 gives -300. Cable loss is half the log magnitude,
    // hence -3.01 for 0.5 and -150 for 0. The standing wave ratio is held at 1e8 when the
    // magnitude is 1 or within about 1e-13 of it, and above 1 it uses |1 - rho|, so 2 gives 3/1 =
    // 3. Phase is 0 when both parts are tiny, where the plain angle would be 45 degrees.
    const Case cases[] = {
        {"logMag of 0", logMag, C(0, 0), -300, 0},
        {"logMag of 1e-11", logMag, C(1e-11, 0), -220, 1e-12},
        {"logMag just below the floor", logMag, C(0, 0.99e-11), -300, 0},
        {"logMag of 0.5", logMag, C(0.5, 0), -6.020599913279624, 1e-12},
        {"logMagPower of 1 mW", logMagPower, C(0.001, 0), 0, 1e-12},
        {"logMagPower of -1", logMagPower, C(-1, 0), -300, 0},
        {"logMagPower reads the real part", logMagPower, C(0.01, 5), 10, 1e-12},
        {"logMagPowerRatio of 100", logMagPowerRatio, C(100, 0), 20, 1e-12},
        {"logMagPowerRatio of 1e-12", logMagPowerRatio, C(1e-12, 0), -300, 0},
        {"linMagRelative", linMagRelative, C(3, 4), 5, 0},
        {"linMagAbsolute", linMagAbsolute, C(3, 4), 0.025, 1e-15},
        {"linMagPower", linMagPower, C(-2, 7), -2, 0},
        {"phase of j", phase, C(0, 1), 90, 0},
        {"phase of -1", phase, C(-1, 0), 180, 0},
        {"phase of -j", phase, C(0, -1), -90, 0},
        {"phase near zero", phase, C(1e-13, 1e-13), 0, 0},
        {"phase of a tiny real part", phase, C(1e-13, 0.5), 90 - 1e-13 * 180 / pi / 0.5, 1e-9},
        {"swr of 0", swr, C(0, 0), 1, 0},
        {"swr of 0.5", swr, C(0.5, 0), 3, 1e-12},
        {"swr of 1", swr, C(1, 0), 1e8, 0},
        {"swr of 1 + 1e-13", swr, C(1 + 1e-13, 0), 1e8, 0},
        {"swr of j", swr, C(0, 1), 1e8, 0},
        {"swr of 2", swr, C(2, 0), 3, 1e-12},
        {"cableLoss of 0.5", cableLoss, C(0.5, 0), -3.010299956639812, 1e-12},
        {"cableLoss of 0", cableLoss, C(0, 0), -150, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.format(c.z), c.expected, c.tolerance);
    }
}

TEST(MeasurementFormats, AgreeWithDirectFormulasOnRandomValues)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<double> part(-2.0, 2.0);
    for (int i = 0; i < 1000; ++i) {
        const C z(part(random), part(random));
        EXPECT_NEAR(logMag(z), 10 * std::log10(std::norm(z)), 1e-9);
        EXPECT_NEAR(phase(z), std::arg(z) * 180 / pi, 1e-9);
        EXPECT_NEAR(linMagAbsolute(z), std::norm(z) / 1000, 1e-15);
        const double rho = std::abs(z);
        // The tolerance scales with the result because the ratio grows steeply as rho nears 1,
        // where a fixed tolerance would be too strict.
        EXPECT_NEAR(swr(z), (1 + rho) / std::abs(1 - rho), 1e-6 * swr(z));
        EXPECT_GE(swr(z), 1.0);
    }
}

// The log magnitude comes from the power (no square root): it keeps the floor, the infinities and
// NaN of 20·log10|z| and is at least as exact as it, measured against a long double reference.
TEST(MeasurementFormats, LogMagEdgesAndInfinities)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double largest = std::numeric_limits<double>::max();
    constexpr double denormal = std::numeric_limits<double>::denorm_min();
    struct Case
    {
        const char* name;
        C z;
        double expected;
        double tolerance;
    };
    // The overflow row has parts of 1e154, whose squares sum to 2e308, beyond the largest double,
    // although the answer, 3080 + 3.01 dB, is an ordinary number. A plain sum of squares would
    // return infinity there. With both parts at the largest double the magnitude itself overflows,
    // so infinity is the expected result. An infinite part wins over NaN in the other part.
    const Case cases[] = {
        {"negative zero", C(-0.0, -0.0), -300, 0},
        {"a denormal", C(denormal, -denormal), -300, 0},
        {"squares that underflow", C(1e-160, 1e-160), -300, 0},
        {"just above the floor", C(0, 1.0000001e-11), 20 * std::log10(1.0000001e-11), 1e-12},
        {"twice the floor", C(-2e-11, 0), 20 * std::log10(2e-11), 1e-12},
        {"one", C(0, -1), 0, 1e-15},
        {"a tiny imaginary part beside one", C(1, 1e-200), 0, 1e-15},
        {"large", C(1e200, 0), 4000, 1e-9},
        {"squares that overflow", C(1e154, -1e154), 3080 + 10 * std::log10(2.0), 1e-9},
        {"near the largest value", C(largest, 0), 20 * std::log10(largest), 1e-9},
        {"beyond the largest magnitude", C(largest, largest), inf, 0},
        {"infinite", C(-inf, 0.5), inf, 0},
        {"infinite beside NaN", C(nan, inf), inf, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Infinite results need the exact comparison, since the difference of two equal infinities
        // is NaN and cannot be held against a tolerance.
        if (c.tolerance == 0)
            EXPECT_EQ(logMag(c.z), c.expected);
        else
            EXPECT_NEAR(logMag(c.z), c.expected, c.tolerance);
    }
    // NaN compares unequal even to itself, so these cases cannot sit in the table.
    EXPECT_TRUE(std::isnan(logMag(C(nan, 0))));
    EXPECT_TRUE(std::isnan(logMag(C(1, nan))));
    EXPECT_EQ(cableLoss(C(1e200, 0)), 2000);
}

TEST(MeasurementFormats, LogMagIsAtLeastAsExactAsTheMagnitudeFormula)
{
    // Where long double has no more digits than double, the reference would carry errors as large
    // as those being measured, so the test is skipped.
    if constexpr (std::numeric_limits<long double>::digits <= std::numeric_limits<double>::digits) {
        GTEST_SKIP() << "long double is no wider than double here";
    } else {
        // The parts are widened before squaring, so the squares, their sum and the logarithm are
        // all rounded in long double.
        const auto reference = [](C z) {
            const long double x = z.real();
            const long double y = z.imag();
            return 10.0L * std::log10(x * x + y * y);
        };
        const auto magnitudeFormula = [](C z) { return 20.0 * std::log10(std::abs(z)); };
        // Errors in units of the last place of the result beyond ±1 dB, in decibels within it
        // (where the result's own last place means nothing).
        struct Errors
        {
            double maxUlps = 0;
            double sumUlps = 0;
            double maxNearZero = 0;
        };
        // Adds one sample to the running errors. Beyond 1 dB the error is divided by the gap
        // between the exact magnitude and the next double: at 20 dB that gap is 2^-48, about
        // 3.55e-15, so an error of that size counts as 1. Within 1 dB only the largest absolute
        // error is kept, and the sample leaves both ulp figures alone.
        const auto account = [](Errors& errors, double value, long double exact) {
            const long double error = std::abs(static_cast<long double>(value) - exact);
            const double magnitude = std::abs(static_cast<double>(exact));
            if (magnitude < 1.0) {
                errors.maxNearZero = std::max(errors.maxNearZero, static_cast<double>(error));
                return;
            }
            const double ulp = std::nextafter(magnitude, std::numeric_limits<double>::infinity()) - magnitude;
            const double ulps = static_cast<double>(error / ulp);
            errors.maxUlps = std::max(errors.maxUlps, ulps);
            errors.sumUlps += ulps;
        };
        std::mt19937_64 random(11);
        std::uniform_real_distribution<double> angle(-pi, pi);
        // 10^-10.9 is about 1.26e-11, so samples stay above the 1e-11 floor, which neither the
        // reference nor the magnitude formula applies.
        std::uniform_real_distribution<double> exponent(-10.9, 30.0);
        std::uniform_real_distribution<double> nearOne(-1e-6, 1e-6);
        Errors ours;
        Errors magnitude;
        constexpr int count = 200'000;
        for (int i = 0; i < count; ++i) {
            // Every fourth magnitude lies within 1e-6 of 1, that is within about 9e-6 dB of zero.
            // The wide exponent range alone would seldom land inside ±1 dB.
            const double m = i % 4 == 0 ? 1.0 + nearOne(random) : std::pow(10.0, exponent(random));
            const double a = angle(random);
            const C z(m * std::cos(a), m * std::sin(a));
            const long double exact = reference(z);
            account(ours, logMag(z), exact);
            account(magnitude, magnitudeFormula(z), exact);
        }
        // Both formulas saw the same samples, so their figures compare directly; the two fixed
        // limits below also bound the error when the magnitude formula does badly.
        EXPECT_LE(ours.maxUlps, magnitude.maxUlps);
        EXPECT_LE(ours.sumUlps, magnitude.sumUlps);
        EXPECT_LE(ours.maxNearZero, magnitude.maxNearZero);
        EXPECT_LE(ours.maxUlps, 8.0);
        EXPECT_LE(ours.maxNearZero, 4e-15);
    }
}

TEST(DelayAndPhase, ExpandedPhaseUnwrapsATrace)
{
    // The arguments are the previous wrapped phase, the new wrapped phase and the previous
    // unwrapped phase. From 170 to -170 the raw step is -340, taken as +20, which gives 190. The
    // third case shows that the step is added to the unwrapped value: 370 + 10 = 380.
    EXPECT_DOUBLE_EQ(expandedPhase(170, -170, 170), 190);
    EXPECT_DOUBLE_EQ(expandedPhase(-170, 170, -170), -190);
    EXPECT_DOUBLE_EQ(expandedPhase(10, 20, 370), 380);

    // A line of 1 ns over 0..5 GHz falls by 1800 degrees; the wrapped trace unwraps to it.
    const double delay = 1e-9;
    double previousPhase = 0;
    double expanded = 0;
    // Steps of 50 MHz at 1 ns turn the phase by 18 degrees, well under the 180 beyond which a
    // wrapped step becomes ambiguous.
    for (int i = 0; i <= 100; ++i) {
        const double f = 5e9 * i / 100;
        const C z = std::polar(1.0, -2 * pi * f * delay);
        const double wrapped = phase(z);
        // The first point has no predecessor, so its wrapped phase starts the sum.
        expanded = i == 0 ? wrapped : expandedPhase(previousPhase, wrapped, expanded);
        previousPhase = wrapped;
        EXPECT_NEAR(expanded, -360 * f * delay, 1e-9) << f;
    }
}

TEST(DelayAndPhase, GroupDelayOfALine)
{
    // A fall of 0.01 rad over 1 MHz gives 0.01 / (2π·1e6) = 1.59e-9 s. Equal frequencies or a zero
    // value at either end give 0 instead of a division by zero or a meaningless angle.
    EXPECT_NEAR(groupDelay(1e9, 1.001e9, C(1, 0), std::polar(1.0, -0.01)), 1.5915494309189535e-9, 1e-20);
    EXPECT_EQ(groupDelay(1e9, 1e9, C(1, 0), C(0, 1)), 0);
    EXPECT_EQ(groupDelay(1e9, 2e9, C(0, 0), C(0, 1)), 0);
    EXPECT_EQ(groupDelay(1e9, 2e9, C(1, 0), C(0, 0)), 0);
    // Steps across the ±180° wrap.
    const double delay = 2.5e-9;
    // At 1 GHz the line has turned by 900 degrees, which is the wrap itself; each pair then
    // differs by only 0.9 degrees.
    for (double f = 1e9; f < 3e9; f += 0.0173e9) {
        const double f2 = f + 1e6;
        const C z1 = std::polar(0.3, -2 * pi * f * delay);
        const C z2 = std::polar(0.3, -2 * pi * f2 * delay);
        EXPECT_NEAR(groupDelay(f, f2, z1, z2), delay, 1e-15) << f;
    }
}

TEST(DelayAndPhase, CompensationFactors)
{
    const double delay = 1.3e-9;
    for (double f : {0.0, 1e9, 3.7e9, 20e9}) {
        const C line = std::polar(0.8, -2 * pi * f * delay);
        // The factor turns the value forward by the angle the line turned it back, leaving 0.8 on
        // the real axis.
        const C compensated = line * electricalDelayForPoint(f, delay, 1.0);
        EXPECT_NEAR(compensated.real(), 0.8, 1e-12) << f;
        EXPECT_NEAR(compensated.imag(), 0.0, 1e-12) << f;
    }
    const C nonFinite = electricalDelayForPoint(std::numeric_limits<double>::infinity(), 1e-9, 1.0);
    EXPECT_FALSE(std::isfinite(nonFinite.real()) && std::isfinite(nonFinite.imag()));

    // The first argument is the cutoff: at twice that frequency the result is sqrt(1 - (6/12)²) =
    // 0.866. It falls to 0 at cutoff and is NaN below it, where the root's argument is negative.
    EXPECT_NEAR(electricalDelayWaveguidePhaseCoef(6e9, 12e9), std::sqrt(3.0) / 2, 1e-15);
    EXPECT_EQ(electricalDelayWaveguidePhaseCoef(6e9, 6e9), 0.0);
    EXPECT_TRUE(std::isnan(electricalDelayWaveguidePhaseCoef(6e9, 3e9)));
    EXPECT_FALSE(std::isfinite(electricalDelayWaveguidePhaseCoef(6e9, 0.0)));

    const C offset = phaseOffsetForPoint(90);
    EXPECT_NEAR(offset.real(), 0, 1e-15);
    EXPECT_NEAR(offset.imag(), -1, 1e-15);
    // The offset is subtracted: 0.5 rad is 28.65 degrees, less 30 gives -1.35.
    EXPECT_NEAR(phase(std::polar(1.0, 0.5) * phaseOffsetForPoint(30)), 0.5 * 180 / pi - 30, 1e-12);
}

TEST(DelayAndPhase, TimeAndDistance)
{
    // Distance is time times the speed of light times the factor: 1e-9 · 299792458 · 0.66 = 0.1979
    // m. For Time the factor has no effect, and a factor of 0 leaves no finite time for a
    // distance.
    EXPECT_NEAR(timeToUnit(1e-9, ValueDimension::Distance, 0.66), 0.19786302228, 1e-10);
    EXPECT_DOUBLE_EQ(unitToTime(timeToUnit(1e-9, ValueDimension::Distance, 0.66), ValueDimension::Distance, 0.66),
                     1e-9);
    EXPECT_EQ(timeToUnit(1e-9, ValueDimension::Time, 0.66), 1e-9);
    EXPECT_EQ(unitToTime(3.0, ValueDimension::Time, 0.5), 3.0);
    EXPECT_FALSE(std::isfinite(unitToTime(1.0, ValueDimension::Distance, 0.0)));
}

TEST(Autoscale, SpanTable)
{
    using dud::vna::autoscale::details::calculateNiceSpan;
    // Pairs of width and expected span. Widths up to 1e-19, zero and negatives get 1. Otherwise
    // the leading digits choose the step: from 1 the span is 2, from 1.5 it is 5, from 4.5 it is
    // 10 and from 9.5 it is 15, scaled by the decade, so 0.037 gives 0.05 and 99 gives 150.
    const std::pair<double, double> table[] = {
        {0, 1},       {-5, 1},     {1e-19, 1},   {1.1e-19, 2e-19}, {1, 2},    {1.49, 2},   {1.5, 5},
        {2, 5},       {4.49, 5},   {4.5, 10},    {9.49, 10},       {9.5, 15}, {250, 500},  {0.037, 0.05},
        {1000, 2000}, {0.1, 0.2},  {1e-3, 2e-3}, {99, 150},        {7e12, 1e13}, {3.3e-7, 5e-7},
    };
    for (const auto& [width, span] : table) {
        SCOPED_TRACE(width);
        EXPECT_DOUBLE_EQ(calculateNiceSpan(width), span);
    }
    EXPECT_EQ(calculateNiceSpan(std::nan("")), 1);
}

TEST(Autoscale, SpanIsAlwaysLargerThanTheWidth)
{
    using dud::vna::autoscale::details::calculateNiceSpan;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> exponent(-18.0, 18.0);
    for (int i = 0; i < 20000; ++i) {
        // Drawing the exponent spreads the widths evenly over 36 decades; drawing the width itself
        // would leave the small ones almost untested.
        const double width = std::pow(10.0, exponent(random));
        const double span = calculateNiceSpan(width);
        ASSERT_GT(span, width);
        ASSERT_LE(span, 15 * width);
        // The span's mantissa is one of the nice steps.
        const double mantissa = span / std::pow(10.0, std::floor(std::log10(span) + 1e-9));
        const bool nice = std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 1.5) < 1e-9 ||
                          std::abs(mantissa - 2) < 1e-9 || std::abs(mantissa - 5) < 1e-9;
        ASSERT_TRUE(nice) << width << " -> " << span;
    }
}

} // namespace
