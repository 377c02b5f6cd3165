// Standard models, data-based standards and the sliding load's circle centre.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <netcalc/standards/databased.h>
#include <netcalc/standards/loadmodels.h>
#include <netcalc/standards/openmodel.h>
#include <netcalc/standards/shortmodel.h>
#include <netcalc/standards/slidingloadcalculator.h>
#include <netcalc/standards/thrumodels.h>

namespace {

using namespace dud::vna::cstd;
using Complex = std::complex<double>;
constexpr double pi = std::numbers::pi;

// Real and imaginary parts are checked separately, so tol bounds each part, not the distance. A
// plain double passed as want becomes a Complex with zero imaginary part.
void expectNearStandard(Complex got, Complex want, double tol = 1e-12)
{
    EXPECT_NEAR(got.real(), want.real(), tol);
    EXPECT_NEAR(got.imag(), want.imag(), tol);
}

// Each call builds a fresh tract, because the model that receives the pointer takes ownership of
// it.
std::unique_ptr<CoaxialTract> coax(double loss, double delay, double z0)
{
    return std::make_unique<CoaxialTract>(CoaxialTractOffset{loss, delay, z0});
}

TEST(Tracts, CoaxialFormulas)
{
    const CoaxialTract ideal({0.0, 0.0, 50.0});
    const auto p = ideal.calculate(2e9);
    EXPECT_EQ(p.attenuation, 0.0);
    EXPECT_EQ(p.phaseShift, 0.0);
    expectNearStandard(p.impedance, 50.0);

    const CoaxialTract lossy({2e9, 30e-12, 50.0});
    const double f = 4e9;
    const auto q = lossy.calculate(f);
    // The loss grows with the square root of the frequency in GHz: at 4 GHz g is 2, so the
    // attenuation is 0.06 / 100 * 2 = 0.0012. The divisor 100 is twice the 50-ohm impedance.
    const double g = std::sqrt(f * 1e-9);
    EXPECT_DOUBLE_EQ(q.attenuation, 2e9 * 30e-12 / 100.0 * g);
    // The loss also adds its own attenuation to the phase, here 0.0012 on top of about 0.754 rad.
    EXPECT_DOUBLE_EQ(q.phaseShift, 2 * pi * f * 30e-12 + q.attenuation);
    // About 0.08 ohm here, added to the real part of the impedance and subtracted from the
    // imaginary part.
    const double lossTerm = 2e9 / (2 * 2 * pi * f) * g;
    expectNearStandard(q.impedance, Complex(50.0 + lossTerm, -lossTerm));
    // At zero frequency the loss term divides by f while its square root factor is zero, so the
    // impedance is undefined even though the line has a delay.
    EXPECT_TRUE(std::isnan(lossy.calculate(0.0).impedance.real()));
}

TEST(Tracts, WaveguideBelowCutoffIsNotANumber)
{
    const WaveguideTract guide({1.0, 50e-12}, 0.5, 6.5e9);
    const auto above = guide.calculate(10e9);
    const double k = std::sqrt(1.0 - std::pow(6.5 / 10.0, 2));
    // The guide shortens the phase by k, about 0.76 at 10 GHz: pi * 0.76 = 2.39 rad. Unlike the
    // coaxial tract, no attenuation is added to the phase, although the loss here is not zero.
    EXPECT_DOUBLE_EQ(above.phaseShift, 2 * pi * 10e9 * 50e-12 * k);
    expectNearStandard(above.impedance, 1.0);
    // Below cutoff 1 - (6.5 / 5)^2 is -0.69, which has no real root.
    const auto below = guide.calculate(5e9);
    EXPECT_TRUE(std::isnan(below.attenuation));
    EXPECT_TRUE(std::isnan(below.phaseShift));
}

// The waveguide's attenuation over frequency against the textbook conductor loss of the TE10
// mode, alpha = Rs (2 b pi^2 + a^3 k^2) / (a^3 b beta k eta) with Rs growing with the square
// root of frequency: the two agree up to the constant the offset loss sets.
TEST(Tracts, WaveguideAttenuationFollowsTheTE10ConductorLoss)
{
    const double cutoff = 6.557e9;
    for (const double ratio : {0.5, 0.444, 0.25}) {
        SCOPED_TRACE(ratio);
        const WaveguideTract guide({2.0, 100e-12}, ratio, cutoff);
        const double a = 1.0, b = ratio * a; // widths in units of a
        const auto textbook = [&](double f) {
            const double kc = pi / a;
            const double k = kc * f / cutoff;
            const double beta = std::sqrt(k * k - kc * kc);
            return std::sqrt(f) * (2.0 * b * pi * pi + a * a * a * k * k) / (a * a * a * b * beta * k);
        };
        const double reference = 9e9;
        // One reference point fixes the constant factor, so the loop below tests the shape over
        // frequency and not the absolute level.
        const double scale = guide.calculate(reference).attenuation / textbook(reference);
        EXPECT_GT(scale, 0.0);
        // Every frequency lies above the 6.557 GHz cutoff, since beta would otherwise be the root
        // of a negative number.
        for (const double f : {6.7e9, 8.2e9, 10e9, 12.4e9, 18e9, 30e9})
            EXPECT_NEAR(guide.calculate(f).attenuation / (scale * textbook(f)), 1.0, 1e-12) << f;
    }
    // No loss, no attenuation.
    EXPECT_EQ(WaveguideTract({0.0, 100e-12}, 0.5, cutoff).calculate(10e9).attenuation, 0.0);
}

TEST(Models, IdealStandardsAndEdgeCases)
{
    struct Row
    {
        const char* name;
        std::function<Complex()> value;
        Complex want;
    };
    const OpenModel open(coax(0, 0, 50), ElectricalCapacity{});
    const ShortModel shortModel(coax(0, 0, 50), Inductance{});
    const LoadArbitraryModel load(coax(0, 0, 50), 50.0, 0.0);
    const LoadMatchedModel matched;
    const LoadSlidingModel sliding;
    // The lambdas capture the models by reference and run inside the loop, so a failure there
    // carries the row's name.
    const Row rows[] = {
        {"open", [&] { return open.reflection(3e9, 50.0); }, 1.0},
        {"short", [&] { return shortModel.reflection(3e9, 50.0); }, -1.0},
        {"load at z", [&] { return load.reflection(3e9, 50.0); }, 0.0},
        {"matched", [&] { return matched.reflection(3e9, 50.0); }, 0.0},
        {"sliding", [&] { return sliding.reflection(3e9, 50.0); }, 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectNearStandard(row.value(), row.want);
    }
}

TEST(Models, OffsetTermination)
{
    // A lossless offset of Z0 = z: the termination turns by twice the delay.
    const double f = 2.5e9, delay = 40e-12;
    const OpenModel open(coax(0, delay, 50), ElectricalCapacity{50e-15, 0, 0, 0});
    // A capacitance turns the open by -2 atan(w C Z). Here w C Z is about 0.039, a turn of about
    // -0.079 rad.
    const Complex gammaOpen = std::exp(Complex(0, -2) * std::atan(2 * pi * f * 50e-15 * 50.0));
    // The wave crosses the offset twice: f * delay is 0.1 of a period, so the reflection turns by
    // -72 degrees.
    expectNearStandard(open.reflection(f, 50.0), gammaOpen * std::exp(Complex(0, -2 * 2 * pi * f * delay)));
    const ShortModel shortModel(coax(0, delay, 50), Inductance{10e-12, 0, 0, 0});
    const Complex gammaShort = -std::exp(Complex(0, -2) * std::atan2(2 * pi * f * 10e-12, 50.0));
    expectNearStandard(shortModel.reflection(f, 50.0), gammaShort * std::exp(Complex(0, -2 * 2 * pi * f * delay)));
    const LoadArbitraryModel load(coax(0, 0, 50), 75.0, 1e-9);
    const Complex zl(75.0, 2 * pi * f * 1e-9);
    expectNearStandard(load.reflection(f, 50.0), (zl - 50.0) / (zl + 50.0));
    // Offset line of another impedance: a quarter-wave 75-ohm line transforms a 50-ohm match.
    const double quarter = 1.0 / (4 * f);
    const LoadArbitraryModel transformed(coax(0, quarter, 75.0), 50.0, 0.0);
    // 75^2 / 50 = 112.5 ohm, which against 50 ohm reflects 62.5 / 162.5, about 0.385.
    const double zin = 75.0 * 75.0 / 50.0;
    expectNearStandard(transformed.reflection(f, 50.0), (zin - 50.0) / (zin + 50.0), 1e-9);
}

TEST(Models, Thrus)
{
    const FlushThruDefinition flush;
    for (const double f : {0.0, 1e9, 40e9}) {
        const auto s = flush.scattering(f, 75.0);
        EXPECT_EQ(s.s11, Complex{});
        EXPECT_EQ(s.s21, Complex(1.0));
        EXPECT_EQ(s.s12, Complex(1.0));
        EXPECT_EQ(s.s22, Complex{});
    }
    const ThruModel line(coax(0, 100e-12, 50.0));
    const auto s = line.scattering(3e9, 50.0);
    expectNearStandard(s.s11, 0.0);
    // Transmission crosses the line once, so the phase has a single factor of the delay: 0.3 of a
    // period, or -108 degrees.
    expectNearStandard(s.s21, std::exp(Complex(0, -2 * pi * 3e9 * 100e-12)));
    expectNearStandard(s.s12, s.s21);
}

TEST(Databased, LookupClampsAndInterpolates)
{
    const OnePortDatabased data({1e9, 2e9}, {Complex(0.1, 0.2), Complex(0.3, -0.2)});
    // Outside the table the nearest end value is returned, with no extrapolation.
    expectNearStandard(data.reflection(0.5e9, 50), Complex(0.1, 0.2));
    expectNearStandard(data.reflection(3e9, 50), Complex(0.3, -0.2));
    expectNearStandard(data.reflection(2e9, 50), Complex(0.3, -0.2));
    expectNearStandard(data.reflection(1.5e9, 50), Complex(0.2, 0.0));
    EXPECT_EQ(data.frequency().size(), 2u);

    // The lists come in the order s11, s21, s12, s22. All values differ, so a swapped pair would
    // show in the checks.
    TwoPortDatabased thru({1e9, 2e9}, {{0.1, 0.2}, {0.9, 0.8}, {0.7, 0.6}, {0.3, 0.4}});
    const auto s = thru.scattering(1.5e9, 50);
    expectNearStandard(s.s11, 0.15);
    expectNearStandard(s.s21, 0.85);
    expectNearStandard(s.s12, 0.65);
    expectNearStandard(s.s22, 0.35);
    // Reversing works in place and swaps s11 with s22 and s21 with s12; a second call restores the
    // original.
    thru.reverse();
    expectNearStandard(thru.scattering(1e9, 50).s11, 0.3);
    expectNearStandard(thru.scattering(1e9, 50).s21, 0.7);
    thru.reverse();
    expectNearStandard(thru.scattering(1e9, 50).s11, 0.1);
}

TEST(SlidingLoad, CircleCentrePerPoint)
{
    dud::vna::SlidingLoadCalculator calculator(3);
    calculator.setPositionCount(6);
    EXPECT_EQ(dud::vna::SlidingLoadCalculator::minRequiredPositions(), 5);
    const Complex centres[] = {Complex(0.01, -0.02), Complex(-0.03, 0.015), Complex(0.0, 0.0)};
    // Each frequency point has its own centre and radius, and each position moves the reading 0.9
    // rad along that circle. The fit has to recover the centre from these points.
    const auto readings = [&](int position) {
        QList<Complex> values;
        for (int i = 0; i < 3; ++i)
            values.append(centres[i] + std::polar(0.05 + 0.01 * i, 0.9 * position + i));
        return values;
    };
    // Four positions are one short of the minimum of five, so the result stays empty.
    for (int k = 0; k < 4; ++k)
        calculator.setDataAtPosition(k, readings(k));
    EXPECT_FALSE(calculator.ready());
    EXPECT_TRUE(calculator.calculateSlidingLoad().isEmpty());
    // Valid positions run from 0 to 5, so this one is ignored and the measured count stays at 4.
    calculator.setDataAtPosition(6, readings(6));
    EXPECT_EQ(calculator.measuredPositionCount(), 4);
    calculator.setDataAtPosition(4, readings(4));
    EXPECT_TRUE(calculator.ready());
    const auto result = calculator.calculateSlidingLoad();
    // This must stop the test on failure, because the loop below indexes the result.
    ASSERT_EQ(result.size(), 3);
    for (int i = 0; i < 3; ++i)
        expectNearStandard(result[i], centres[i], 1e-9);

    // A position with too few readings makes the fit fail instead of reading past the list.
    calculator.setDataAtPosition(5, QList<Complex>{Complex(0.1)});
    // Positions 0 to 4 still hold enough good readings, yet the one short list empties the whole
    // result.
    EXPECT_TRUE(calculator.calculateSlidingLoad().isEmpty());

    // Clearing drops the readings but keeps the position count.
    calculator.clearData();
    EXPECT_EQ(calculator.positionCount(), 6);
    EXPECT_FALSE(calculator.hasDataAtPosition(0));
    calculator.setDataAtPosition(0, readings(0));
    // Changing the count discards the stored readings, even at position 0, which is still in
    // range. Set the count before storing data.
    calculator.setPositionCount(2);
    EXPECT_EQ(calculator.measuredPositionCount(), 0);
    // A negative count is clamped to zero.
    calculator.setPositionCount(-1);
    EXPECT_EQ(calculator.positionCount(), 0);
}

} // namespace
