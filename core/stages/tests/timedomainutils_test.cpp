// The time-domain utilities: window widths, DC extrapolation, alias-free range, Kaiser window
// and the fits.
#include <dud/core/stages/timedomainutils.h>

#include <gtest/gtest.h>

#include "stage_support.h"

#include <cmath>

namespace {

using namespace dud;
using namespace dud::core;
using namespace dud::core::testing;
using W = trace::TimeDomainWindowType;

TEST(TimeDomainUtils, BetaAndWidth)
{
    EXPECT_NEAR(timedomainutils::betaToTime(6, 999.7e6, W::Bandpass), 1.951707512e-09, 1e-20);
    EXPECT_NEAR(timedomainutils::betaToTime(6, 999.7e6, W::LowpassImpulse), 1.951707512e-09 / 2, 1e-20);
    EXPECT_NEAR(timedomainutils::betaToTime(6, 999.7e6, W::LowpassStep), 9.86295889e-10, 1e-20);
    EXPECT_EQ(timedomainutils::betaToTime(6, 1e-13, W::Bandpass), 0.0);
    // Between rows, and beyond the last row along the last segment.
    EXPECT_NEAR(timedomainutils::betaToTime(6.5, 999.7e6, W::Bandpass),
                (1.951707512e-09 + 2.086808042e-09) / 2, 1e-20);
    EXPECT_NEAR(timedomainutils::betaToTime(14, 999.7e6, W::Bandpass), 2 * 2.771617485e-09 - 2.66919876e-09,
                1e-20);
    EXPECT_NEAR(timedomainutils::betaToTime(6, 2 * 999.7e6, W::Bandpass), 1.951707512e-09 / 2, 1e-20);

    for (const W type : {W::Bandpass, W::LowpassImpulse, W::LowpassStep}) {
        SCOPED_TRACE(static_cast<int>(type));
        for (const double beta : {0.0, 2.5, 6.0, 12.75}) {
            const double width = timedomainutils::betaToTime(beta, 3e9, type);
            EXPECT_NEAR(timedomainutils::timeToBeta(width, 3e9, type), beta, 1e-4);
        }
    }
    EXPECT_LT(timedomainutils::timeToBeta(1e-9, 999.7e6, W::Bandpass), 0) << "below the first row";
}

TEST(TimeDomainUtils, TransformMax)
{
    const auto axis = abscissaOf(201, 1e9, 2e9);
    using vna::ReflectionType;
    using vna::ValueDimension;
    EXPECT_NEAR(
        timedomainutils::transformMax(*axis, ValueDimension::Time, ReflectionType::RoundTrip, false, 1),
        201e-9, 1e-20);
    EXPECT_NEAR(timedomainutils::transformMax(*axis, ValueDimension::Time, ReflectionType::OneWay, false, 1),
                100.5e-9, 1e-20);
    EXPECT_NEAR(
        timedomainutils::transformMax(*axis, ValueDimension::Distance, ReflectionType::RoundTrip, true, 0.66),
        201e-9 * 299792458 * 0.66, 1e-9);
    EXPECT_NEAR(timedomainutils::transformMax(*axis, ValueDimension::Distance, ReflectionType::RoundTrip,
                                              false, 0.66),
                201e-9 * 299792458, 1e-9);
}

TEST(TimeDomainUtils, ExtrapolatedDC)
{
    // Fewer than 100 points: the signed magnitude of the first point, even above 1.
    const auto few = abscissaOf(50, 1e6, 1e9);
    std::vector<std::complex<double>> data(50, {-1.5, 0});
    EXPECT_EQ(timedomainutils::extrapolatedDC(data, *few), -1.5);

    // A magnitude falling linearly with frequency extrapolates to its value at 0 Hz.
    const int n = 400; // K = 5: the quadratic fit
    const auto axis = abscissaOf(n, 1e7, 4e9);
    data.assign(n, {});
    for (int i = 0; i < n; ++i)
        data[static_cast<std::size_t>(i)] = {0.9 - 0.01 * axis->at(i) / 1e7, 0};
    EXPECT_NEAR(timedomainutils::extrapolatedDC(data, *axis), 0.9, 1e-9);
    for (auto& value : data)
        value *= 2.0;
    EXPECT_EQ(timedomainutils::extrapolatedDC(data, *axis), 1.0) << "clamped to 1";
    const int linear = 144; // K = 3: the straight line
    const auto lineAxis = abscissaOf(linear, 1e7, 1e9);
    data.assign(linear, {});
    for (int i = 0; i < linear; ++i)
        data[static_cast<std::size_t>(i)] = {0.5 - 0.001 * lineAxis->at(i) / 1e7, 0};
    EXPECT_NEAR(timedomainutils::extrapolatedDC(data, *lineAxis), 0.5, 1e-9);
}

TEST(TimeDomainUtils, KaiserWindowAndFits)
{
    KaiserWindow window;
    window.update(5, 0);
    EXPECT_EQ(window.values, std::vector<double>(5, 1.0)) << "beta 0 is rectangular";
    window.update(11, 6);
    EXPECT_DOUBLE_EQ(window.values[5], 1.0);
    EXPECT_DOUBLE_EQ(window.values[0], 1.0 / besselI0(6));
    const double* before = window.values.data();
    window.update(11, 6);
    EXPECT_EQ(window.values.data(), before) << "same length and beta: untouched";
    window.update(1, 6);
    EXPECT_EQ(window.values, std::vector<double>{1.0});

    const std::vector<double> x{1, 2, 3, 4};
    const std::vector<double> line{3, 5, 7, 9};
    EXPECT_EQ(linearRegression(x, line), (std::array<double, 2>{2, 1}));
    EXPECT_EQ(linearRegression(std::vector<double>{1}, std::vector<double>{1}),
              (std::array<double, 2>{0, 0}));
    const std::vector<double> parabola{1 + 2 + 3, 1 + 4 + 12, 1 + 6 + 27, 1 + 8 + 48};
    const auto fit = quadraticRegression(x, parabola);
    EXPECT_NEAR(fit[0], 1, 1e-9);
    EXPECT_NEAR(fit[1], 2, 1e-9);
    EXPECT_NEAR(fit[2], 3, 1e-9);
    const auto exact = quadraticRegression(std::vector<double>{1e9, 2e9, 3e9}, std::vector<double>{1, 4, 9});
    EXPECT_NEAR(exact[0], 0, 1e-9);
    EXPECT_NEAR(exact[2] * 1e18, 1, 1e-9);

    const std::vector<std::complex<double>> series{{0, 1}, {0, 4}, {0, 9}, {0, 16}, {0, 1}};
    EXPECT_EQ(secondDifference(series, 2), 4 - 18 + 16);
    EXPECT_EQ(secondDifference(series, 0), 16 - 2 + 4) << "the period wraps";
    EXPECT_EQ(secondDifference(series, 4), 16 - 2 + 4);
}

} // namespace
