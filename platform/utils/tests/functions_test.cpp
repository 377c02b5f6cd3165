/*
 * Checks the file-name, spacing, interpolation, rounding, phase, circle-fit, index and smoothing
 * helpers, mostly on inputs small enough to work out by hand. Each test builds its own data and
 * shares no state with the others. Exact comparison is used where the result must match to the
 * last bit, and a tolerance where rounding or noise is expected.
 */
#include <dud/utils/circlefit.h>
#include <dud/utils/files.h>
#include <dud/utils/interpolation.h>
#include <dud/utils/movingaverage.h>
#include <dud/utils/phase.h>
#include <dud/utils/position.h>
#include <dud/utils/spacing.h>

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace u = dud::utils;

TEST(AddExtension, Cases)
{
    struct Case
    {
        QString path, ext, expected;
    };
    // The rules these rows fix: the leading dot is optional, a present extension matches in either
    // case, a different one is kept and the new one appended, a trailing dot is not doubled, and a
    // bare name equal to the extension still gets it.
    const std::vector<Case> cases = {
        {"state", "sta", "state.sta"},
        {"state.sta", "sta", "state.sta"},
        {"state.STA", "sta", "state.STA"},
        {"data", ".csv", "data.csv"},
        {"data.csv", ".csv", "data.csv"},
        {"net.s2p", "s4p", "net.s2p.s4p"},
        {"dir.v1/file", "ckit", "dir.v1/file.ckit"},
        {"file.", "lim", "file.lim"},
        {"file", "", "file"},
        {"csv", "csv", "csv.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.path + " + " + c.ext).toStdString());
        EXPECT_EQ(u::addExtension(c.path, c.ext), c.expected);
    }
}

TEST(FileNamesByExtension, ListsBaseNames)
{
    QTemporaryDir dir;
    // Created with b before a, so the expected list also shows sorting. The last two names must
    // not count: one ends in another extension, the other has no base name.
    for (const char* name : {"b.sta", "a.sta", "c.txt", "d.sta.bak", ".sta"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A folder whose name matches must be left out of the list.
    QDir(dir.path()).mkdir("folder.sta");
    EXPECT_EQ(u::fileNamesByExtension(QDir(dir.path()), "sta"), (QStringList{"a", "b"}));
    EXPECT_EQ(u::fileNamesByExtension(QDir(dir.path()), ".txt"), (QStringList{"c"}));
    EXPECT_TRUE(u::fileNamesByExtension(QDir(dir.filePath("absent")), "sta").isEmpty());
}

TEST(Spacing, LinAndLog)
{
    EXPECT_EQ(u::linspace(1, 5, 5), (std::vector<double>{1, 2, 3, 4, 5}));
    // A single point is the start itself; the step formula would divide by n - 1 = 0.
    EXPECT_EQ(u::linspace(2, 9, 1), (std::vector<double>{2}));
    EXPECT_TRUE(u::linspace(2, 9, 0).empty());
    const auto descending = u::linspace(5, 1, 3);
    EXPECT_EQ(descending, (std::vector<double>{5, 3, 1}));
    // Every point is start + i * step exactly, the last one the stop, for counts on both sides
    // of the loop's steps of four.
    for (const int n : {2, 3, 4, 5, 6, 7, 8, 9, 10001}) {
        SCOPED_TRACE(n);
        const double start = 10e6, stop = 20e9 + 0.3;
        const auto points = u::linspace(start, stop, n);
        ASSERT_EQ(points.size(), static_cast<std::size_t>(n));
        const double step = (stop - start) / (n - 1);
        // Compared bit for bit, so a version that adds the step repeatedly would fail through
        // accumulated rounding. The last point is left to the check below, since start + (n - 1) *
        // step may miss the stop by a rounding error.
        for (int i = 0; i + 1 < n; ++i)
            ASSERT_EQ(points[static_cast<std::size_t>(i)], start + static_cast<double>(i) * step) << i;
        EXPECT_EQ(points.back(), stop);
    }

    const auto log = u::logspace(1e6, 1e9, 4);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_DOUBLE_EQ(log[0], 1e6);
    // Four points over three decades give a ratio of 10. The tolerances here and on the next line
    // are both 1e-10 of the expected value.
    EXPECT_NEAR(log[1], 1e7, 1e-3);
    EXPECT_NEAR(log[2], 1e8, 1e-2);
    EXPECT_DOUBLE_EQ(log[3], 1e9);
    EXPECT_EQ(u::logspace(3, 4, 1), (std::vector<double>{3}));
    // Zero has no logarithm, so the result is empty rather than infinite or NaN.
    EXPECT_TRUE(u::logspace(0, 10, 5).empty());
}

TEST(Interpolation, Formulas)
{
    EXPECT_DOUBLE_EQ(u::linearInterpolate(0.25, 1.0, 5.0), 2.0);
    EXPECT_EQ(u::linearInterpolate(0.5, std::complex<double>(0, 0), std::complex<double>(2, 4)), std::complex<double>(1, 2));
    const std::complex<double> lo(1, -1), hi(3, 5);
    EXPECT_EQ(u::complexInterpolate(0, lo, hi), lo);
    EXPECT_EQ(u::complexInterpolate(1, lo, hi), hi);
    // A factor beyond 1 extrapolates instead of clamping: (1, -1) + 2 * (2, 6) = (5, 11).
    EXPECT_EQ(u::complexInterpolate(2, lo, hi), std::complex<double>(5, 11));
    // Each pair is a point with the searched value second: 0 lies halfway from -1 to 1, so the
    // result lies halfway from 1 to 3.
    EXPECT_DOUBLE_EQ(u::inverseInterpolate(0.0, {1.0, -1.0}, {3.0, 1.0}), 2.0);
    EXPECT_DOUBLE_EQ(u::scaleFactor(15, 10, 20), 0.5);
    // Equal ends divide 5 by 0; callers get infinity and must check for it themselves.
    EXPECT_TRUE(std::isinf(u::scaleFactor(15, 10, 10)));
}

TEST(RoundBy, HalvesAwayFromZero)
{
    // 7 / 2 = 3.5 rounds to 4 steps, hence 8; the negative case mirrors it. A step of zero, in the
    // last check, returns the value unchanged.
    EXPECT_DOUBLE_EQ(u::roundBy(7.0, 2.0), 8.0);
    EXPECT_DOUBLE_EQ(u::roundBy(-7.0, 2.0), -8.0);
    EXPECT_DOUBLE_EQ(u::roundBy(6.9, 2.0), 6.0);
    EXPECT_DOUBLE_EQ(u::roundBy(1.26, 0.5), 1.5);
    EXPECT_DOUBLE_EQ(u::roundBy(3.3, 0.0), 3.3);
}

TEST(Phase, WrapsIntoOneTurn)
{
    struct Case
    {
        double in, out;
    };
    // The range includes -180 but not 180, so 180 becomes -180, and -540 + 360 lands on -180 too.
    for (const Case c : std::vector<Case>{{0, 0}, {179, 179}, {180, -180}, {-180, -180}, {190, -170}, {-190, 170}, {720, 0}, {-540, -180}, {359.5, -0.5}}) {
        SCOPED_TRACE(c.in);
        EXPECT_NEAR(u::normalizeDegreePhase(c.in), c.out, 1e-9);
    }
    EXPECT_NEAR(u::normalizeRadianPhase(3 * std::numbers::pi / 2), -std::numbers::pi / 2, 1e-12);
    // With a period of 4 the range runs from -2 up to 2, so 7 - 2 * 4 = -1.
    EXPECT_NEAR(u::normalizePhase(7.0, 4.0), -1.0, 1e-12);
    EXPECT_TRUE(std::isnan(u::normalizeDegreePhase(NAN)));
}

TEST(CircleFit, RecoversCircle)
{
    std::vector<double> x, y;
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1e-4);
    for (int i = 0; i < 40; ++i) {
        // Angles run from 0.1 to 2.05 radians, roughly a third of a turn. The tolerance of 1e-3 is
        // ten times the noise's standard deviation.
        const double a = 0.1 + i * 0.05; // an arc, not the whole circle
        x.push_back(0.3 + 0.5 * std::cos(a) + noise(rng));
        y.push_back(-0.2 + 0.5 * std::sin(a) + noise(rng));
    }
    const auto k = u::circleFitByKasa(x, y);
    EXPECT_NEAR(k.cx, 0.3, 1e-3);
    EXPECT_NEAR(k.cy, -0.2, 1e-3);
    EXPECT_NEAR(k.r, 0.5, 1e-3);
    const auto t = u::circleFitByTaubin(x, y);
    ASSERT_TRUE(t.has_value());
    EXPECT_NEAR(t->cx, 0.3, 1e-3);
    EXPECT_NEAR(t->cy, -0.2, 1e-3);
    EXPECT_NEAR(t->r, 0.5, 1e-3);
}

TEST(CircleFit, DegenerateInput)
{
    const std::vector<double> two{0, 1};
    // Two points do not determine a circle. Taubin reports this with an empty optional, Kasa with
    // a NaN radius, so callers must test each in its own way.
    EXPECT_FALSE(u::circleFitByTaubin(two, two).has_value());
    EXPECT_TRUE(std::isnan(u::circleFitByKasa(two, two).r));
    // Enough points by count, but all in one place, so there is no spread to fit.
    const std::vector<double> same{1, 1, 1, 1};
    EXPECT_FALSE(u::circleFitByTaubin(same, same).has_value());
    const std::vector<double> x{0, 1, 2}, y{0, 1};
    EXPECT_FALSE(u::circleFitByTaubin(x, y).has_value());
}

TEST(Position, BordersAndChecks)
{
    const u::Position exact = 4;
    const u::Position between = std::pair{2, 3};
    EXPECT_EQ(u::leftBorder(exact), 4);
    EXPECT_EQ(u::rightBorder(exact), 4);
    EXPECT_EQ(u::leftBorder(between), 2);
    EXPECT_EQ(u::rightBorder(between), 3);

    EXPECT_TRUE(u::isPositionValid(exact, 0, 5));
    // The upper limit is exclusive here: index 4 fits under 5 but not under 4, and a pair needs
    // both of its indices inside.
    EXPECT_FALSE(u::isPositionValid(exact, 0, 4));
    EXPECT_FALSE(u::isPositionValid(u::Position{-1}, 0, 4));
    EXPECT_TRUE(u::isPositionValid(between, 0, 4));
    EXPECT_FALSE(u::isPositionValid(u::Position{std::pair{3, 4}}, 0, 4));

    EXPECT_TRUE(u::isPositionIntersectingDomain(between, 3, 8));
    // Unlike the validity check, both ends of the domain are inclusive, and one shared index is
    // enough: the pair 2, 3 touches 0 to 2 at 2.
    EXPECT_TRUE(u::isPositionIntersectingDomain(between, 0, 2));
    EXPECT_FALSE(u::isPositionIntersectingDomain(between, 4, 8));
    EXPECT_TRUE(u::isPositionIntersectingDomain(exact, 4, 4));
    EXPECT_FALSE(u::isPositionIntersectingDomain(exact, 5, 9));
}

TEST(MovingAverage, TruncatedWindowAndConcurrentEquality)
{
    const QList<std::complex<double>> input{{1, 0}, {2, 2}, {3, 0}, {4, 4}, {5, 0}};
    const std::vector<double> weights{1, 1, 1}; // h = 1
    const auto all = u::weightedMovingAverage(input, weights, 0, 4);
    ASSERT_EQ(all.size(), 5);
    // Only the weights that fall on input count in the divisor: (1 + 2) / 2 = 1.5, not 3 / 3.
    EXPECT_EQ(all[0], std::complex<double>(1.5, 1.0)); // truncated at the start
    EXPECT_EQ(all[1], std::complex<double>(2.0, 2.0 / 3.0));
    EXPECT_EQ(all[4], std::complex<double>(4.5, 2.0)); // truncated at the end
    const auto part = u::weightedMovingAverage(input, weights, 1, 2);
    ASSERT_EQ(part.size(), 2);
    // The range limits which points are returned, not which are read: the value for index 1 still
    // uses input 0, outside the range 1 to 2.
    EXPECT_EQ(part[0], all[1]);

    // Zero weights keep the input value.
    const std::vector<double> zero{0, 0, 0};
    EXPECT_EQ(u::weightedMovingAverage(input, zero, 0, 4), input);
    // Bad ranges and an even window give nothing.
    EXPECT_TRUE(u::weightedMovingAverage(input, weights, 3, 5).isEmpty());
    EXPECT_TRUE(u::weightedMovingAverage(input, weights, -1, 2).isEmpty());
    EXPECT_TRUE(u::weightedMovingAverage(input, std::vector<double>{1, 1}, 0, 2).isEmpty());

    QList<std::complex<double>> big;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> d(-1, 1);
    for (int i = 0; i < 5000; ++i)
        big.append(std::complex<double>(d(rng), d(rng)));
    // A triangular window of 603 weights, 1 at the centre and 1/302 at both ends.
    std::vector<double> wide(2 * 301 + 1);
    for (int k = -301; k <= 301; ++k)
        wide[k + 301] = 1.0 - std::abs(k) / 302.0;
    const auto seq = u::weightedMovingAverage(big, wide, 100, 4999);
    const auto con = u::weightedMovingAverageConcurrent(big, wide, 100, 4999);
    // Exact equality holds only if the concurrent version adds each point's terms in the same
    // order, as floating-point sums depend on it. The range begins at 100, inside the half-width
    // of 301, so truncated windows are compared too.
    EXPECT_EQ(seq, con);
}
