// Complex matrix helpers, S/T conversions and the chirp-Z transform.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

#include <libalglib/fasttransforms.h>
#include <netcalc/math/alglibcommon.h>
#include <netcalc/math/chirpz.h>
#include <netcalc/math/fftplan.h>
#include <netcalc/math/matrixconversion.h>

namespace {

using namespace dud::alglibcommon;
using Complex = std::complex<double>;

// The tolerance is absolute and applies to the real and imaginary parts separately, so large
// expected values need a tolerance of their own.
void expectNear(const alglib::complex& got, Complex want, double tol = 1e-12)
{
    EXPECT_NEAR(got.x, want.real(), tol);
    EXPECT_NEAR(got.y, want.imag(), tol);
}

TEST(AlglibCommon, ShapesAndElementWiseOperations)
{
    // Rows of unequal length give an empty matrix and not an exception.
    EXPECT_EQ(matrix({{1.0, 2.0}, {3.0}}).rows(), 0);
    EXPECT_EQ(matrix({}).rows(), 0);
    const auto a = matrix({{1.0, Complex(0, 2)}, {3.0, 4.0}});
    // Operands of different size, here 2x2 and 3x3, also give an empty result.
    EXPECT_EQ(sum(a, createIdentity2dArray(3)).rows(), 0);
    EXPECT_EQ(subtract(a, createIdentity2dArray(3)).cols(), 0);
    const auto zero = multiply(a, complexZero);
    ASSERT_EQ(zero.rows(), 2);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            expectNear(zero(r, c), 0.0);
    const auto identity = createIdentity2dArray(3);
    int ones = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            ones += identity(r, c) == complexOne ? 1 : 0;
    EXPECT_EQ(ones, 3);
    const auto ct = conjugateTranspose(a);
    expectNear(ct(1, 0), Complex(0, -2));
    expectNear(ct(0, 1), 3.0);
    const auto filled = create2dArray(2, toAlglib(Complex(1, 1)));
    expectNear(sum(a, filled)(1, 1), Complex(5, 1));
    expectNear(subtract(a, filled)(0, 1), Complex(-1, 1));
    expectNear(dud::alglibcommon::sqrt(toAlglib(Complex(-4, 0))), Complex(0, 2));
    EXPECT_EQ(toStd(toAlglib(Complex(1.5, -2.5))), Complex(1.5, -2.5));
}

TEST(AlglibCommon, ProductInverseDeterminant)
{
    const auto a = matrix({{Complex(1, 1), 2.0}, {3.0, Complex(0, -4)}});
    // (1+i)(-4i) - 6 = -2 - 4i, which is not zero, so the inverse below exists.
    expectNear(determinant(a), Complex(1, 1) * Complex(0, -4) - 6.0);
    // The inverse is taken in place, and a itself is still needed for the product.
    auto inv = a;
    inverse(inv);
    const auto product = multiply(a, inv);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            expectNear(product(r, c), r == c ? 1.0 : 0.0);
    // 1x3 times 3x1 has to give 1x1, here 1 + 2 + 3 = 6: the result takes its rows from the left
    // factor and its columns from the right.
    const auto rect = multiply(matrix({{1.0, 2.0, 3.0}}), matrix({{1.0}, {1.0}, {1.0}}));
    ASSERT_EQ(rect.rows(), 1);
    ASSERT_EQ(rect.cols(), 1);
    expectNear(rect(0, 0), 6.0);
}

TEST(MatrixConversion, ThruIdentityAndRoundTrip)
{
    // A perfect thru has no reflection and unit transmission both ways; its T matrix is the
    // identity, and the identity converts back to it.
    const auto thru = matrix({{0.0, 1.0}, {1.0, 0.0}});
    const auto t = dud::vna::matrixS2T(thru);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            expectNear(t(r, c), r == c ? 1.0 : 0.0);
    const auto back = dud::vna::matrixT2S(createIdentity2dArray(2));
    expectNear(back(0, 1), 1.0);
    expectNear(back(1, 0), 1.0);
    expectNear(back(0, 0), 0.0);

    // The two transmissions differ, so exchanging them in one of the two conversions would show.
    const auto s =
        matrix({{Complex(0.1, 0.2), Complex(0.7, -0.1)}, {Complex(0.6, 0.3), Complex(-0.2, 0.05)}});
    const auto round = dud::vna::matrixT2S(dud::vna::matrixS2T(s));
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            expectNear(round(r, c), toStd(s(r, c)));
    // A zero transmission is replaced by 1e-9.
    const auto blocked = dud::vna::matrixS2T(matrix({{0.5, 0.0}, {0.0, 0.5}}));
    // The element is the reciprocal of the replaced transmission, 1 / 1e-9 = 1e9. Doubles near 1e9
    // are about 1e-7 apart, so the default 1e-12 would demand exact equality.
    expectNear(blocked(1, 1), 1e9, 1e-3);
}

// Sums x[n] a^(n+offset) w^(-k(n+offset)) over n for each k from 0 to m-1, term by term, as the
// reference for the transform tests below. The exponent of a is positive and that of w negative,
// the reverse of the usual textbook signs. An empty x leaves every result zero.
std::vector<Complex> directCzt(const std::vector<Complex>& x, int m, double offset, Complex a, Complex w)
{
    std::vector<Complex> result(static_cast<std::size_t>(m));
    for (int k = 0; k < m; ++k)
        for (std::size_t n = 0; n < x.size(); ++n)
            result[std::size_t(k)] +=
                x[n] * std::pow(a, double(n) + offset) * std::pow(w, -k * (double(n) + offset));
    return result;
}

TEST(ChirpZ, MatchesTheDefiningSum)
{
    struct Row
    {
        const char* name;
        int n;
        int m;
        double offset;
        Complex a;
        Complex w;
    };
    const double pi = std::numbers::pi;
    // In the dft row w^(-kn) is exp(+2 pi i k n / 8), an unscaled sum with a positive exponent.
    // The offset row leaves the unit circle with both factors, and the last row has a fractional
    // offset besides m > n.
    const Row rows[] = {
        {"dft", 8, 8, 0.0, 1.0, std::polar(1.0, -2 * pi / 8)},
        {"zoom", 13, 5, 0.0, std::polar(1.0, 0.3), std::polar(1.0, -0.05)},
        {"offset", 10, 7, 1.0, std::polar(0.98, 0.1), std::polar(1.01, -0.2)},
        {"single output", 6, 1, 0.0, Complex(0.9, 0.1), std::polar(1.0, 0.4)},
        {"more outputs than inputs", 4, 11, 2.5, 1.0, std::polar(1.0, 0.12)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Complex> x(std::size_t(row.n));
        alglib::complex_1d_array input;
        input.setlength(row.n);
        for (int i = 0; i < row.n; ++i) {
            x[std::size_t(i)] = Complex(std::cos(0.7 * i) + 0.1 * i, std::sin(1.3 * i));
            input[i] = toAlglib(x[std::size_t(i)]);
        }
        // The number of outputs is passed only as the list's size, so the list must have its
        // length before the call.
        QList<Complex> output(row.m);
        QList<Complex> shared = output; // the transform detaches a shared list
        dud::vna::chirpZTransform(input, output, row.offset, row.a, row.w);
        const auto want = directCzt(x, row.m, row.offset, row.a, row.w);
        ASSERT_EQ(output.size(), row.m);
        for (int k = 0; k < row.m; ++k) {
            EXPECT_NEAR(output[k].real(), want[std::size_t(k)].real(), 1e-9) << k;
            EXPECT_NEAR(output[k].imag(), want[std::size_t(k)].imag(), 1e-9) << k;
        }
        // The sharing list must keep its zeros; writing through the shared storage would change it
        // too.
        EXPECT_EQ(shared[0], Complex{});
    }
}

// A kept FFT plan gives ALGLIB's own forward and inverse transforms exactly, for powers of two
// and for the odd lengths of the low-pass gate, and builds a plan only for a new length; it holds
// no plan's storage until it transforms two points or more.
TEST(FftPlan, MatchesAlglibAndKeepsItsPlan)
{
    dud::vna::FftPlan plan;
    EXPECT_FALSE(plan.prepared());
    const int lengths[] = {1, 2, 16, 16, 21, 2049, 2049, 16};
    // Expected running totals. Length 1 needs no plan, a repeated 16 or 2049 adds none, and the
    // final 16 adds one again because only the latest length's plan is kept.
    const int builds[] = {0, 1, 2, 2, 3, 4, 4, 5};
    for (std::size_t c = 0; c < std::size(lengths); ++c) {
        SCOPED_TRACE(lengths[c]);
        alglib::complex_1d_array values;
        values.setlength(lengths[c]);
        // The index c shifts the phase, so a repeated length meets new data and a stale result
        // cannot pass.
        for (int i = 0; i < lengths[c]; ++i)
            values[i] = alglib::complex(std::cos(0.3 * i + double(c)), std::sin(0.7 * i));
        alglib::complex_1d_array expected = values;
        // Both transforms work in place, so values stays as the input for the round-trip check.
        alglib::complex_1d_array planned = values;
        alglib::fftc1d(expected);
        plan.forward(planned);
        for (int i = 0; i < lengths[c]; ++i) {
            // Exact equality is intended: the plan must reproduce ALGLIB's rounding too, not
            // merely come close.
            EXPECT_EQ(planned[i].x, expected[i].x) << i;
            EXPECT_EQ(planned[i].y, expected[i].y) << i;
        }
        alglib::fftc1dinv(expected);
        plan.inverse(planned);
        for (int i = 0; i < lengths[c]; ++i) {
            EXPECT_EQ(planned[i].x, expected[i].x) << i;
            EXPECT_EQ(planned[i].y, expected[i].y) << i;
            EXPECT_NEAR(planned[i].x, values[i].x, 1e-12) << i;
        }
        // Counted after both directions, so the inverse must share the forward plan.
        EXPECT_EQ(plan.planBuilds(), builds[c]);
        EXPECT_EQ(plan.prepared(), builds[c] > 0);
    }
}

// A plan kept across transforms gives the result of a fresh transform every time, and builds its
// filter again only when the sizes or the rotation factor change.
TEST(ChirpZ, PlanReusedAcrossShapes)
{
    struct Shape
    {
        int n;
        int m;
        Complex w;
    };
    const Shape shapes[] = {{9, 9, std::polar(1.0, -0.3)}, {9, 9, std::polar(1.0, -0.3)},
                            {9, 4, std::polar(1.0, -0.3)}, {9, 4, std::polar(1.0, -0.2)},
                            {9, 4, std::polar(1.0, -0.2)}, {5, 4, std::polar(1.0, -0.2)}};
    // The total rises with the change of m from 9 to 4, of the angle of w from -0.3 to -0.2 and of
    // n from 9 to 5, and stays put for the repeated shapes.
    const int builds[] = {1, 1, 2, 3, 3, 4};
    dud::vna::ChirpZPlan plan;
    for (std::size_t i = 0; i < std::size(shapes); ++i) {
        SCOPED_TRACE(i);
        const Shape& shape = shapes[i];
        alglib::complex_1d_array input;
        input.setlength(shape.n);
        for (int j = 0; j < shape.n; ++j)
            input[j] = toAlglib(Complex(std::cos(0.4 * j + double(i)), std::sin(0.9 * j)));
        QList<Complex> planned(shape.m);
        QList<Complex> fresh(shape.m);
        plan.transform(input, planned, 0.5, std::polar(1.0, 0.1), shape.w);
        dud::vna::chirpZTransform(input, fresh, 0.5, std::polar(1.0, 0.1), shape.w);
        EXPECT_EQ(plan.filterBuilds(), builds[i]);
        for (int k = 0; k < shape.m; ++k)
            EXPECT_EQ(planned[k], fresh[k]) << k;
    }
}

// Every small size, including no input at all (all zeros) and many outputs from few inputs,
// stays inside the work arrays (the sanitizer build checks it) and gives the defining sum.
TEST(ChirpZ, EverySmallSize)
{
    const Complex a = std::polar(0.99, 0.2);
    const Complex w = std::polar(1.005, -0.15);
    for (int n = 0; n <= 5; ++n)
        for (int m = 1; m <= 17; ++m) {
            SCOPED_TRACE(testing::Message() << "N " << n << ", M " << m);
            std::vector<Complex> x(static_cast<std::size_t>(n));
            alglib::complex_1d_array input;
            input.setlength(n);
            for (int i = 0; i < n; ++i) {
                x[std::size_t(i)] = Complex(0.5 + 0.1 * i, -0.3 * i);
                input[i] = toAlglib(x[std::size_t(i)]);
            }
            // The list starts with 7+7i so that an element left unwritten, or added to, would
            // show; with n = 0 all of them must become zero.
            QList<Complex> output(m, Complex(7.0, 7.0));
            dud::vna::chirpZTransform(input, output, 0.5, a, w);
            const auto want = directCzt(x, m, 0.5, a, w);
            ASSERT_EQ(output.size(), m);
            for (int k = 0; k < m; ++k)
                EXPECT_LT(std::abs(output[k] - want[std::size_t(k)]), 1e-9) << k;
        }
}

TEST(ChirpZ, ZeroRotationFactorThrows)
{
    alglib::complex_1d_array input;
    input.setlength(2);
    input[0] = complexOne;
    input[1] = complexOne;
    QList<Complex> output(2);
    // Caught by hand so that the message can be compared as well as the type. FAIL leaves the test
    // if nothing is thrown, and another exception type is reported by the framework.
    try {
        dud::vna::chirpZTransform(input, output, 0.0, 1.0, 0.0);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Rotation factor cannot be zero.");
    }
}

} // namespace
