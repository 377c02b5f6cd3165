// Thru-reflect-line: the error terms of synthetic error boxes from a thru, lines over their own
// bands and a reflect, for two and three ports; what missing, useless or mismatched standards give.

#include <gtest/gtest.h>

#include <netcalc/calibration/trlcalibration.h>

#include "synthetic.h"

namespace {

using namespace dud;
using namespace dud::test;
using namespace dud::calibration;

// Delay is in seconds, as the half-wave case below shows (0.5 / f). The 50.0 equals the reference
// that lineMatrix passes to scattering, so keep the two alike if either changes.
vna::cstd::ThruModel matchedLine(double delay)
{
    return vna::cstd::ThruModel(
        std::make_unique<vna::cstd::CoaxialTract>(vna::cstd::CoaxialTractOffset{0.0, delay, 50.0}));
}

Matrix lineMatrix(const vna::cstd::ITwoPortDefinition& line, double f)
{
    return fromScattering(line.scattering(f, 50.0));
}

// Each test gets a fresh fixture, but within one test the pool gathers standards until clear().
// Standards are handed to it by address, so one made inside a test must outlive the last solve
// that uses it.
class Trl : public ::testing::Test
{
protected:
    // 31 points, 0.1 to 8 GHz: the long line serves points 0..10, the short one 11..30.
    Trl() : analyzer(linearFrequencies(100e6, 8e9, 31))
    {
        // The pool takes the analyzer's own points, so index i means the same frequency in both.
        pool.setFrequencies(std::make_shared<Frequencies>(analyzer.frequencies()));
        pool.setImpedanceProvider(std::make_unique<FixedImpedance>());
    }

    int n() const { return analyzer.pointCount(); }

    // Cuts the readings of a whole sweep down to a line's span: element 0 of each list in the
    // result belongs to point span.begin(), not to point 0.
    static calibration::ReadingGrid slice(const calibration::ReadingGrid& grid, utils::Segment span)
    {
        calibration::ReadingGrid part(2, 2);
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c)
                part(r, c) = grid(r, c).mid(span.begin(), span.length());
        return part;
    }

    void measureThru(int p, int q, const vna::cstd::ITwoPortDefinition& thru)
    {
        // The test:: is needed: inside the class the plain name finds this member and hides the
        // free function.
        ThruGrids g =
            test::measureThru(analyzer, p, q, [&](int i) { return lineMatrix(thru, analyzer.frequency(i)); });
        pool.setTwoPortStandard(p, q, &thru, utils::Segment(0, n()), std::move(g.t), std::move(g.r),
                                std::move(g.s));
    }

    // The line is read at every point and only its span is stored, so several lines can share one
    // port pair.
    void measureLine(int p, int q, const vna::cstd::ITwoPortDefinition& line, utils::Segment span)
    {
        const ThruGrids g =
            test::measureThru(analyzer, p, q, [&](int i) { return lineMatrix(line, analyzer.frequency(i)); });
        pool.setLineStandard(p, q, &line, span, slice(g.t, span), slice(g.r, span), slice(g.s, span));
    }

    // Files any one-port standard under Reflect, be it a short or an open. Reflects are kept per
    // port, while thrus and lines are kept per port pair.
    void measureReflect(int port, const vna::cstd::IOnePortDefinition& standard)
    {
        ComplexList values;
        for (int i = 0; i < n(); ++i)
            values.append(
                analyzer.measureReflection(port, i, standard.reflection(analyzer.frequency(i), 50)));
        pool.setOnePortStandard(port, ClassType::Reflect, &standard, utils::Segment(0, n()),
                                std::move(values));
    }

    // Thru, both lines and the reflect between the common port and each other port.
    void measureAround(std::span<const int> ports, const vna::cstd::ITwoPortDefinition& thru,
                       const vna::cstd::IOnePortDefinition& reflect)
    {
        for (const int port : ports)
            measureReflect(port, reflect);
        // The first port is the common one. Ports {0, 1, 2} give the pairs 0-1 and 0-2, and
        // nothing is measured between 1 and 2. The span must not be empty, since front() and
        // subspan(1) need an element.
        for (const int other : ports.subspan(1)) {
            measureThru(ports.front(), other, thru);
            // Both ends are included: 0..10 is 11 points and 11..30 is 20, which together cover
            // the 31 without gap or overlap.
            measureLine(ports.front(), other, longLine, utils::Segment::fromFirstLast(0, 10));
            measureLine(ports.front(), other, shortLine, utils::Segment::fromFirstLast(11, n() - 1));
        }
    }

    // Gathers the largest relative error over all points, each port's own terms and each ordered
    // port pair, so a failure reports a single number.
    void expectTruth(const vna::ErrorTerms& terms, std::span<const int> ports)
    {
        const vna::ErrorTerms truth = analyzer.truth(ports);
        double worst = 0.0;
        for (const int p : ports) {
            for (int i = 0; i < n(); ++i) {
                worst = std::max({worst, relativeError(terms.ed(p)[i], truth.ed(p)[i]),
                                  relativeError(terms.es(p)[i], truth.es(p)[i]),
                                  relativeError(terms.er(p)[i], truth.er(p)[i])});
                for (const int q : ports) {
                    if (q != p)
                        worst = std::max({worst, relativeError(terms.et(q, p)[i], truth.et(q, p)[i]),
                                          relativeError(terms.el(q, p)[i], truth.el(q, p)[i])});
                }
            }
        }
        // No noise is added to these readings, so only rounding has to fit in this limit.
        EXPECT_LT(worst, 1e-9);
    }

    SyntheticAnalyzer analyzer;
    CalibrationDataPool pool;
    Kit kit;
    vna::cstd::FlushThruDefinition flushThru;
    // 360 · f · delay gives 5.4 degrees at 0.1 GHz and about 148 at point 10 (2.73 GHz). It would
    // reach 180 degrees, where it no longer differs usefully from a flush thru, at 3.33 GHz.
    vna::cstd::ThruModel longLine = matchedLine(150e-12);
    // About 54 degrees at point 11 (3.0 GHz) and 144 at 8 GHz.
    vna::cstd::ThruModel shortLine = matchedLine(50e-12);
};

TEST_F(Trl, TwoPortsWithAFlushOrADelayThruAndEitherReflect)
{
    vna::cstd::ThruModel delayThru = matchedLine(20e-12);
    const struct
    {
        const char* name;
        const vna::cstd::ITwoPortDefinition* thru;
        const vna::cstd::IOnePortDefinition* reflect;
    } cases[] = {{"flush thru, short", &flushThru, &kit.shortStandard},
                 {"delay thru, open", &delayThru, &kit.openStandard}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous case's standards. Frequencies and impedance are set only in the
        // constructor, so the second case relies on clear() leaving them in place.
        pool.clear();
        // The common port is 1 here, in the same order as calculateTRL(1, 0) below.
        const int ports[] = {1, 0};
        measureAround(ports, *c.thru, *c.reflect);
        EXPECT_TRUE(pool.filledLine(1, 0));
        EXPECT_TRUE(pool.containsLine(1, 0, &shortLine));
        const auto terms = calculateTRL(1, 0, pool);
        // Must be an ASSERT: the next line dereferences terms, which is undefined when it holds an
        // error.
        ASSERT_TRUE(terms) << terms.error();
        expectTruth(*terms, ports);
    }
}

TEST_F(Trl, ThreePortsAroundTheCommonPort)
{
    const int ports[] = {0, 1, 2};
    measureAround(ports, flushThru, kit.shortStandard);
    const auto terms = calculateMultiportTRL(ports, pool);
    ASSERT_TRUE(terms) << terms.error();
    // Also checks the terms between ports 1 and 2, which had no thru or line of their own and can
    // come only through port 0.
    expectTruth(*terms, ports);
}

// The steps build on one pool, so their order matters: each adds just enough to move the solve on
// to the next error.
TEST_F(Trl, MissingUnusableOrMismatchedStandardsFail)
{
    measureReflect(0, kit.shortStandard);
    measureReflect(1, kit.shortStandard);
    measureThru(0, 1, flushThru);
    EXPECT_EQ(calculateTRL(0, 1, pool).error(), LineNotMeasured);
    // Only the long line: the upper band has none.
    measureLine(0, 1, longLine, utils::Segment::fromFirstLast(0, 10));
    EXPECT_FALSE(pool.filledLine(0, 1));
    EXPECT_EQ(calculateTRL(0, 1, pool).error(), LineNotMeasured);
    // A line as long as the thru separates nothing; neither does a half-wave line.
    vna::cstd::ThruModel noLine = matchedLine(0.0);
    // Fills the gap in the upper band, so the error changes from a line not measured to a line not
    // usable.
    measureLine(0, 1, noLine, utils::Segment::fromFirstLast(11, n() - 1));
    EXPECT_EQ(calculateTRL(0, 1, pool).error(), LineNotUsable);
    // Point 20 is about 5.37 GHz, which makes this delay about 93 ps.
    const double halfWave = 0.5 / analyzer.frequency(20);
    // The line's phase is -2 pi f · 0.5 / f = -pi, so its transmission is -1 against the thru's 1.
    // The line's effect then has two equal eigenvalues, T and 1 / T, and their directions, which
    // the box ratios come from, cannot be told apart.
    EXPECT_EQ(
        trlBoxRatios({0.0, 1.0, 1.0, 0.0},
                     {0.0, std::polar(1.0, -2.0 * std::numbers::pi * analyzer.frequency(20) * halfWave),
                      std::polar(1.0, -2.0 * std::numbers::pi * analyzer.frequency(20) * halfWave), 0.0})
            .error(),
        LineNotUsable);
    // The failed solves left the lines stored, which gives the checks after clear() something to
    // prove.
    EXPECT_TRUE(pool.linesByPorts(0, 1));
    pool.clear();
    EXPECT_TRUE(pool.isEmpty());
    EXPECT_EQ(pool.linesByPorts(0, 1).error(), LineNotMeasured);
    // An open on one port and a short on the other are not one reflect.
    measureReflect(1, kit.shortStandard);
    // With the thru and both lines complete, the unlike reflects are the only reason left to fail.
    measureReflect(0, kit.openStandard);
    measureThru(0, 1, flushThru);
    measureLine(0, 1, longLine, utils::Segment::fromFirstLast(0, 10));
    measureLine(0, 1, shortLine, utils::Segment::fromFirstLast(11, n() - 1));
    EXPECT_EQ(calculateTRL(0, 1, pool).error(), ReflectsDiffer);
    // Without this the unlike reflects would remain and the next solve would not report a missing
    // one-port.
    pool.clear();
    // No reflect at all.
    measureThru(0, 1, flushThru);
    measureLine(0, 1, longLine, utils::Segment::fromFirstLast(0, 10));
    measureLine(0, 1, shortLine, utils::Segment::fromFirstLast(11, n() - 1));
    EXPECT_EQ(calculateTRL(0, 1, pool).error(), OnePortNotMeasured);
    EXPECT_EQ(calibrationErrorText(LineNotUsable),
              "The line's phase is too close to the thru's at some frequency points");
}

} // namespace
