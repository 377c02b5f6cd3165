// Point formulas of the error-term arithmetic and the multiport fill passes.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <netcalc/calibration/errortermarithmetic.h>

#include "synthetic.h"

namespace {

using namespace dud::calibration;
using dud::vna::ErrorTerms;
using dud::vna::ScatteringPoint2d;
using Complex = std::complex<double>;
using List = ErrorTerms::TermList;

// Compares real and imaginary parts separately with an absolute tolerance, which suits the zero
// values expected in several tests.
void expectNear(Complex got, Complex want, double tol = 1e-12)
{
    EXPECT_NEAR(got.real(), want.real(), tol);
    EXPECT_NEAR(got.imag(), want.imag(), tol);
}

// The one-port error model in the forward direction: it turns an actual reflection into the
// reading an analyzer with these terms would give. The solvers have to undo it. The product es * a
// must stay away from 1, where the denominator vanishes.
Complex model(const ReflectionTerm& t, Complex a)
{
    return t.ed + t.er * a / (1.0 - t.es * a);
}

// All three terms are nonzero and complex, so a dropped term or a lost conjugate changes the
// readings.
const ReflectionTerm box{Complex(0.05, -0.02), Complex(0.1, 0.07), Complex(0.8, -0.3)};

TEST(OnePortTerms, IdealStandardsGiveIdealTerms)
{
    // The three readings come first, then the three actual values in the same order. Equal
    // readings and actual values mean an error-free port: Ed = Es = 0 and Er = 1.
    const auto t = calculateOnePortTerms(-1.0, 1.0, 0.0, -1.0, 1.0, 0.0);
    expectNear(t.ed, 0.0);
    expectNear(t.es, 0.0);
    expectNear(t.er, 1.0);
}

TEST(OnePortTerms, ThreeStandardsAndLeastSquaresAgree)
{
    // The first three lie near short, open and load but off the ideal points; the fourth lies well
    // away from them and gives the fit an independent equation.
    const Complex a[] = {Complex(-0.99, 0.05), Complex(0.98, 0.1), Complex(0.01, 0.002), Complex(0.3, -0.4)};
    const auto three =
        calculateOnePortTerms(model(box, a[0]), model(box, a[1]), model(box, a[2]), a[0], a[1], a[2]);
    expectNear(three.ed, box.ed);
    expectNear(three.es, box.es);
    expectNear(three.er, box.er);

    std::vector<CalibrationPair> pairs;
    for (int k = 0; k < 3; ++k)
        pairs.push_back({model(box, a[k]), a[k]});
    // The list overload rejects three pairs even though they would determine the terms exactly;
    // that case belongs to the six-argument overload above.
    EXPECT_EQ(calculateOnePortTerms(pairs).error(), NotEnoughReflectStandards);
    pairs.push_back({model(box, a[3]), a[3]});
    const auto four = calculateOnePortTerms(pairs);
    ASSERT_TRUE(four);
    expectNear(four->ed, box.ed, 1e-10);
    expectNear(four->es, box.es, 1e-10);
    expectNear(four->er, box.er, 1e-10);
}

TEST(OnePortTerms, IdenticalStandardsAreSingular)
{
    // Four copies of one pair carry a single equation for three unknowns, which the list overload
    // reports as an error.
    std::vector<CalibrationPair> pairs(4, CalibrationPair{0.5, 1.0});
    EXPECT_EQ(calculateOnePortTerms(pairs).error(), InternalMathFault);
    // This overload returns plain terms without an error value, so a degenerate set shows up only
    // as a non-finite Er or Es. A caller has to check for that itself.
    const auto t = calculateOnePortTerms(0.5, 0.5, 0.5, -1.0, 1.0, 0.0);
    EXPECT_FALSE(std::isfinite(t.er.real()) && std::isfinite(t.es.real()));
}

TEST(Normalizations, Formulas)
{
    expectNear(calculateResponseNormalization(Complex(0.5, 0.5), Complex(0, 1)), Complex(0.5, -0.5));
    // The readings are -0.7 at -1 and 0.5 at 0.5. The slope 1.2 / 1.5 gives Er = 0.8, and the
    // intercept gives Ed = 0.1.
    const auto [ed, er] = calculateResponseNormalization(0.1 + 0.8 * -1.0, -1.0, 0.1 + 0.8 * 0.5, 0.5);
    expectNear(ed, 0.1);
    expectNear(er, 0.8);
    // Isolation is subtracted before dividing by the actual transmission: (0.6 - 0.1) / 0.5 = 1.
    const auto [ex, et] = calculateTransmissionNormalization(Complex(0.6), Complex(0.5), Complex(0.1));
    expectNear(ex, 0.1);
    expectNear(et, 1.0);
    // Enhanced response with a matched source (Es = 0) is the plain ratio.
    const auto [ex2, et2] =
        calculateTransmissionNormalization(0.3, 0.6, 0.5, 0.0, ReflectionTerm{0.0, 0.0, 1.0});
    expectNear(et2, 1.2);
    EXPECT_EQ(ex2, Complex{});
}

TEST(TwoPortTerms, FlushThruGivesOnePortCorrectedLoadMatch)
{
    const Complex m11(0.2, -0.1);
    const auto t =
        calculateTwoPortTerms(m11, Complex(0.7, 0.2), ScatteringPoint2d{0.0, 1.0, 1.0, 0.0}, 0.0, box);
    // Through a flush thru the driving port sees the load match directly, so El is model() solved
    // for its reflection argument.
    expectNear(t.el, (m11 - box.ed) / (box.er + box.es * (m11 - box.ed)));
    // The raw transmission contains the factor 1 / (1 - Es El) from repeated reflections between
    // source and load; multiplying by its inverse leaves the tracking alone.
    expectNear(t.et, Complex(0.7, 0.2) * (1.0 - box.es * t.el));
}

TEST(SwitchCorrection, WithoutSwitchTermsDividesByTheIncidentWaves)
{
    // The fields run s11, s21, s12, s22. Zero off-diagonal entries mean no correction for the idle
    // port, so each column of t is divided by its own diagonal entry of r: s21 = 3 / 2.
    const ScatteringPoint2d r{2.0, 0.0, 0.0, Complex(0, 4)};
    const ScatteringPoint2d t{1.0, 3.0, 5.0, 7.0};
    const auto s = switchCorrection(r, t);
    expectNear(s.s11, 0.5);
    expectNear(s.s21, 1.5);
    expectNear(s.s12, 5.0 / Complex(0, 4));
    expectNear(s.s22, 7.0 / Complex(0, 4));
}

TEST(MissingOnePortTerm, RestoresThePortBehindAThru)
{
    // Cascade port 1's box, a thru A and port 2's box (device side first) and read them back.
    using dud::test::Matrix;
    const ReflectionTerm box2{Complex(-0.03, 0.04), Complex(0.05, -0.09), Complex(0.7, 0.4)};
    const ScatteringPoint2d actual{Complex(0.01, 0.02), Complex(0.9, -0.2), Complex(0.9, -0.2),
                                   Complex(0.02, -0.01)};
    // Measured thru = E1 * A * E2' as S: port 1 sees Ed1 + Er1 G/(1 - Es1 G) etc.; build from T.
    const auto s2t = [](Complex s11, Complex s12, Complex s21, Complex s22) {
        Matrix t(2);
        t(0, 0) = -(s11 * s22 - s12 * s21) / s21;
        t(0, 1) = s11 / s21;
        t(1, 0) = -s22 / s21;
        t(1, 1) = 1.0 / s21;
        return t;
    };
    // Each box has s21 = 1 and s12 = Er, since one-port terms fix only the product of the two. The
    // second box is turned round, with Es facing the thru and Ed facing the analyzer.
    const Matrix total = s2t(box.ed, box.er, 1.0, box.es) *
                         s2t(actual.s11, actual.s12, actual.s21, actual.s22) *
                         s2t(box2.es, box2.er, 1.0, box2.ed);
    const Complex t22 = total(1, 1);
    // Inverse of s2t: s11 = T12 / T22, s21 = 1 / T22, s12 = det T / T22 and s22 = -T21 / T22.
    const ScatteringPoint2d measured{total(0, 1) / t22, 1.0 / t22,
                                     (total(0, 0) * t22 - total(0, 1) * total(1, 0)) / t22,
                                     -total(1, 0) / t22};
    const auto restored = calculateMissingOnePortTerm(measured, actual, box);
    ASSERT_TRUE(restored);
    expectNear(restored->ed, box2.ed);
    expectNear(restored->es, box2.es);
    expectNear(restored->er, box2.er);
    // A known box with zero reflection tracking cannot be removed from the cascade, so an error is
    // expected.
    EXPECT_EQ(calculateMissingOnePortTerm(measured, actual, ReflectionTerm{0.0, 0.0, 0.0}).error(),
              InternalMathFault);
}

TEST(VectorAverage, IgnoresOutliersBeyondFortyFiveDegrees)
{
    EXPECT_EQ(vectorAverage({}), Complex{});
    EXPECT_EQ(vectorAverage({Complex(0.3, 0.4)}), Complex(0.3, 0.4));
    const Complex a = std::polar(1.0, 0.1), b = std::polar(1.0, 0.2), c = std::polar(1.0, 0.3);
    const Complex base = vectorAverage({a, b, c});
    // The magnitude must stay 1. A plain complex mean of these three would have magnitude (1 + 2
    // cos 0.1) / 3 = 0.9967 and fail the tolerance.
    expectNear(base, std::polar(1.0, 0.2));
    // The fourth vector stands 90 degrees from the centre of the others and must leave the average
    // as it was.
    const Complex withOutlier = vectorAverage({a, b, c, std::polar(1.0, 0.2 + std::numbers::pi / 2)});
    expectNear(withOutlier, base);
}

// Three ports with three points each. Values differ by port so that reading the wrong port changes
// the result. Et is left unset, and El is set only for pairs of different ports on request.
ErrorTerms threePortTerms(bool withEl)
{
    const int n = 3;
    ErrorTerms terms(3, n);
    for (int p = 0; p < 3; ++p) {
        terms.setEdTerm(p, List(n, Complex(0.01 * p, 0.02)));
        terms.setEsTerm(p, List(n, Complex(0.05, -0.01 * p)));
        terms.setErTerm(p, List(n, Complex(0.9, 0.1 * p)));
        for (int q = 0; q < 3; ++q)
            if (withEl && p != q)
                terms.setElTerm(p, q, List(n, Complex(0.06, -0.01 * p)));
    }
    return terms;
}

TEST(FillPasses, LoadMatchAverageAndFailure)
{
    const int one[] = {0};
    ErrorTerms single = threePortTerms(false);
    EXPECT_EQ(calculateAveragedLoadMatchAndFill(one, single).error(), CannotRestoreEl);

    const int ports[] = {0, 1, 2};
    ErrorTerms terms = threePortTerms(false);
    terms.setElTerm(0, 1, List(3, 0.2));
    terms.setElTerm(1, 0, List(3, 0.3));
    // Port 2 has no load match of its own yet, so there is nothing to average for El(2,1).
    EXPECT_EQ(calculateAveragedLoadMatchAndFill(ports, terms).error(), CannotRestoreEl);
    terms.setElTerm(2, 0, List(3, 0.4));
    ASSERT_TRUE(calculateAveragedLoadMatchAndFill(ports, terms));
    // Each gap takes the average of the values the same port already has; with one value present
    // that is a copy.
    EXPECT_EQ(terms.el(0, 2)[1], Complex(0.2));
    EXPECT_EQ(terms.el(1, 2)[1], Complex(0.3));
    EXPECT_EQ(terms.el(2, 1)[1], Complex(0.4));
}

TEST(FillPasses, TransmissionThroughAnIntermediatePort)
{
    const int ports[] = {0, 1, 2};
    ErrorTerms terms = threePortTerms(true);
    const List et01(3, Complex(0.8, 0.1)), et10(3, Complex(0.7, -0.1)), et12(3, Complex(0.6, 0.2)),
        et21(3, Complex(0.9, 0.0));
    terms.setEtTerm(0, 1, et01);
    terms.setEtTerm(1, 0, et10);
    terms.setEtTerm(1, 2, et12);
    terms.setEtTerm(2, 1, et21);
    ASSERT_TRUE(calculateEtSimplifiedAndFill(ports, terms));
    // Chains the tracking into and out of port 1 and divides out the terms of port 1 counted
    // twice. With these values the denominator is (0.01 + 0.02j) * 0.01 + 0.9 + 0.1j = 0.9001 +
    // 0.1002j.
    const auto expected = [&](const List& a, const List& b, int j) {
        return a[0] * b[0] / (terms.ed(1)[0] * (terms.el(1, j)[0] - terms.es(1)[0]) + terms.er(1)[0]);
    };
    expectNear(terms.et(0, 2)[0], expected(et01, et12, 2));
    expectNear(terms.et(2, 0)[0], expected(et21, et10, 0));

    // One-directional terms: the pass leaves what it cannot restore missing and reports it.
    ErrorTerms oneWay = threePortTerms(true);
    oneWay.setEtTerm(0, 1, et01);
    oneWay.setEtTerm(1, 2, et12);
    // Et(2,0) would need Et(2,1) and Et(1,0), which are unset. Et(0,2) is still filled, so after
    // an error the terms may already have changed.
    EXPECT_EQ(calculateEtSimplifiedAndFill(ports, oneWay).error(), CannotRestoreEt);
    EXPECT_TRUE(oneWay.hasEtTerm(0, 2));
    EXPECT_FALSE(oneWay.hasEtTerm(2, 0));
}

TEST(PresenceTests, HasAllOnePortTermsAndHasTerms)
{
    ErrorTerms terms = threePortTerms(true);
    EXPECT_TRUE(dud::vna::hasAllOnePortTerms(terms, 1));
    terms.takeEsTerm(1);
    EXPECT_FALSE(dud::vna::hasAllOnePortTerms(terms, 1));
    EXPECT_TRUE(dud::vna::hasTerms(terms, 0, 2, {ErrorTerms::Ed, ErrorTerms::El}));
    // Port 0 still has its Es, yet the pair fails because port 1 lost its own above.
    EXPECT_FALSE(dud::vna::hasTerms(terms, 0, 1, {ErrorTerms::Es}));
    EXPECT_FALSE(dud::vna::hasTerms(terms, 0, 2, {ErrorTerms::Et}));
}

} // namespace
