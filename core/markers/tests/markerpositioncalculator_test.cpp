// The glyphs' position calculator against the placements the diagram's mapping scripts give for
// the same domains (rectangular, logarithmic x, round, no domain, a range of no width, an empty
// item), with clamping into the plot area and values of no number.
#include <dud/charts/tracedomain.h>
#include <dud/core/markers/markerpositioncalculator.h>
#include <dud/objkit/complex.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using dud::core::MarkerPositionCalculator;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double GHz = 1e9;

// The ranges of one domain. With isLogX set, x is given in decades: 6 to 9 stands for 1e6 to 1e9.
struct Ranges
{
    Charts::Span x;
    Charts::Span y;
    Charts::Span arg;
    bool isLogX = false;
};

const Ranges Rectangular{{1 * GHz, 2 * GHz}, {-60, 0}, {0, 1}};
// Logarithmic x: the range in decades, 1 MHz to 1 GHz.
const Ranges LogX{{6, 9}, {-60, 0}, {0, 1}, true};
// On a round diagram x and y span the complex plane, and the abscissa has its own range in arg.
const Ranges Round{{-1, 1}, {-1, 1}, {1 * GHz, 2 * GHz}};
const Ranges NoWidth{{5, 5}, {-60, 0}, {0, 1}};

struct Case
{
    const char* name;
    std::optional<Ranges> domain;
    double width, height;
    bool isRound;
    // The abscissa places the glyph along x on rectangular diagrams, with re as its height. On
    // round ones re and im place it.
    double abscissa, re, im;
    double pixel;
    // Expected: the offsets, the abscissa's pixel, the point, on the bottom edge, toAbscissa(pixel).
    double offsetX, offsetY, abscissaX, pointX, pointY;
    bool isOnBottomEdge;
    double abscissaOfPixel;
};

// Pixels count down from the top: 1.4 GHz is 0.4 * 800 = 320 and -20 is 20 / 60 * 400 = 133.3. The
// glyph and toAbscissa are held to the plot, but abscissaX isn't, so 0.5 GHz gives -400. A height
// of no number goes to the bottom edge, while an x of no number stays one. A round diagram uses a
// centred square: 600 by 400 leaves 100 on each side, and re = 0.5 lands on 100 + 0.75 * 400 =
// 400.
const Case cases[] = {
    {"inside", Rectangular, 800, 400, false, 1.4 * GHz, -20, NaN, 200, 0, 0, 320, 320, 400.0 / 3, false, 1.25 * GHz},
    {"above the range: top edge", Rectangular, 800, 400, false, 1.4 * GHz, 10, NaN, 800, 0, 0, 320, 320, 0, false,
     2 * GHz},
    {"below the range: bottom edge", Rectangular, 800, 400, false, 1.4 * GHz, -80, NaN, 0, 0, 0, 320, 320, 400, true,
     1 * GHz},
    {"left of the range", Rectangular, 800, 400, false, 0.5 * GHz, -30, NaN, -50, 0, 0, -400, 0, 200, false, 1 * GHz},
    {"right of the range", Rectangular, 800, 400, false, 2.5 * GHz, -30, NaN, 900, 0, 0, 1200, 800, 200, false,
     2 * GHz},
    {"no numbers: bottom edge", Rectangular, 800, 400, false, NaN, NaN, NaN, NaN, 0, 0, NaN, NaN, 400, true, NaN},
    {"log x", LogX, 900, 300, false, 1e8, -15, NaN, 300, 0, 0, 600, 600, 75, false, 1e7},
    {"log x of a negative abscissa", LogX, 900, 300, false, -1, -15, NaN, 0, 0, 0, NaN, NaN, 75, false, 1e6},
    {"log x of zero", LogX, 900, 300, false, 0, -15, NaN, 900, 0, 0, -Inf, 0, 75, false, 1e9},
    {"round, wide", Round, 600, 400, true, 1.5 * GHz, 0.5, 0.5, 150, 100, 0, 300, 400, 100, false, 1.25 * GHz},
    {"round, tall, no imaginary part", Round, 400, 600, true, 1.25 * GHz, 2, NaN, 400, 0, 100, 100, 400, 500, true,
     2 * GHz},
    {"round, outside the square", Round, 600, 400, true, 3 * GHz, -3, -2, 700, 100, 0, 1200, 100, 400, true, 2 * GHz},
    {"round, no numbers", Round, 600, 400, true, NaN, NaN, NaN, 10, 100, 0, NaN, NaN, 400, true, 1e9 + 1e9 / 60},
    {"no domain: unit ranges", std::nullopt, 100, 50, false, 0.25, 0.25, NaN, 75, 0, 0, 25, 25, 37.5, false, 0.75},
    {"no domain, round", std::nullopt, 100, 50, true, 0.25, 0.25, 0.75, 75, 25, 0, 25, 37.5, 12.5, false, 0.75},
    {"a range of no width", NoWidth, 800, 400, false, 5, -60, NaN, 400, 0, 0, 0, 0, 400, true, 5},
    {"an empty item", Rectangular, 0, 0, false, 1.4 * GHz, -20, NaN, 10, 0, 0, 0, 0, 0, true, 1 * GHz},
};

// NaN equals nothing, itself included, and the difference of two equal infinities is NaN, so
// neither can go through EXPECT_NEAR. Finite numbers get a tolerance that grows with them, because
// the table mixes pixels with frequencies.
void expectSame(double actual, double expected, const char* what)
{
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << what << " is " << actual;
    else if (std::isinf(expected))
        EXPECT_EQ(actual, expected) << what;
    else
        EXPECT_NEAR(actual, expected, 1e-9 * std::max(1.0, std::abs(expected))) << what;
}

void setUp(Charts::TraceDomain& domain, const Ranges& ranges)
{
    domain.setRangeX(ranges.x);
    domain.setRangeY(ranges.y);
    domain.setRangeArg(ranges.arg.min, ranges.arg.max);
    domain.setIsLogX(ranges.isLogX);
}

} // namespace

TEST(MarkerPositionCalculator, PlacesAsTheMappingScriptsDo)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The domain is declared before the calculator that points to it, so it is destroyed after
        // it. Both are new for each case, so no setting carries over.
        Charts::TraceDomain domain;
        MarkerPositionCalculator position;
        // A case without ranges leaves the domain unset, and the calculator then works with 0 to 1
        // on its axes.
        if (c.domain) {
            setUp(domain, *c.domain);
            position.setDomain(&domain);
        }
        position.setWidth(c.width);
        position.setHeight(c.height);
        position.setIsRound(c.isRound);
        position.setAbscissa(c.abscissa);
        position.setRe(c.re);
        position.setIm(c.im);
        expectSame(position.offsetX(), c.offsetX, "offsetX");
        expectSame(position.offsetY(), c.offsetY, "offsetY");
        expectSame(position.abscissaX(), c.abscissaX, "abscissaX");
        expectSame(position.pointX(), c.pointX, "pointX");
        expectSame(position.pointY(), c.pointY, "pointY");
        EXPECT_EQ(position.isOnBottomEdge(), c.isOnBottomEdge);
        expectSame(position.toAbscissa(c.pixel), c.abscissaOfPixel, "toAbscissa");
    }
}

// The same places whichever input comes first: a domain set last, or ranges that change later.
TEST(MarkerPositionCalculator, FollowsTheDomainAndItsRanges)
{
    Charts::TraceDomain domain;
    MarkerPositionCalculator position;
    position.setWidth(800);
    position.setHeight(400);
    position.setAbscissa(1.4 * GHz);
    position.setRe(-20);
    // The ranges are set after the calculator's own inputs and the domain is handed over last, the
    // reverse of what the test above does.
    setUp(domain, Rectangular);
    position.setDomain(&domain);
    EXPECT_DOUBLE_EQ(position.pointX(), 320);
    EXPECT_DOUBLE_EQ(position.pointY(), 400.0 / 3);

    QSignalSpy movedX(&position, &MarkerPositionCalculator::pointXChanged);
    QSignalSpy movedY(&position, &MarkerPositionCalculator::pointYChanged);
    // -20 is now halfway down -40 to 0, so y goes from 133.3 to 200.
    domain.setRangeY(Charts::Span(-40, 0));
    EXPECT_DOUBLE_EQ(position.pointY(), 200);
    EXPECT_EQ(movedY.size(), 1);
    EXPECT_EQ(movedX.size(), 0) << "a new y range leaves x alone";
    // (1.4 - 1) / (1.8 - 1) * 800 = 400.
    domain.setRangeX(Charts::Span(1 * GHz, 1.8 * GHz));
    EXPECT_DOUBLE_EQ(position.pointX(), 400);
    // Range, logarithm and abscissa change one after another and only the end result is checked:
    // 1e8 is 8 decades, and (8 - 6) / 3 * 800 = 533.3.
    domain.setRangeX(Charts::Span(6, 9));
    domain.setIsLogX(true);
    position.setAbscissa(1e8);
    EXPECT_DOUBLE_EQ(position.pointX(), 533.0 + 1.0 / 3);

    position.setDomain(nullptr);
    EXPECT_DOUBLE_EQ(position.pointY(), 400) << "unit ranges put -20 below the plot";
    // Still attached, this range would put -20 at a quarter of the height, y = 100. Staying at 400
    // shows that the calculator no longer listens to the domain.
    domain.setRangeY(Charts::Span(-80, 0));
    EXPECT_DOUBLE_EQ(position.pointY(), 400) << "a domain let go of moves nothing";
}

// A sweep's value in one: the real part places the glyph on rectangular diagrams, both parts on
// round ones; an unchanged place tells of no change.
TEST(MarkerPositionCalculator, TakesAValueInOne)
{
    Charts::TraceDomain domain;
    setUp(domain, Round);
    MarkerPositionCalculator position;
    position.setDomain(&domain);
    position.setWidth(600);
    position.setHeight(400);
    QSignalSpy movedY(&position, &MarkerPositionCalculator::pointYChanged);
    QSignalSpy edge(&position, &MarkerPositionCalculator::isOnBottomEdgeChanged);

    // The first value comes twice to show that a repeat sends no signal. A plain number sets only
    // the real part and leaves the imaginary one without a number. An empty or non-numeric variant
    // clears both. In the rectangular row the height comes from 0.5, giving 100; 0.9 would have
    // given 20.
    struct
    {
        QVariant value;
        bool isRound;
        double re, im, pointX, pointY;
        bool isOnBottomEdge;
    } const values[] = {
        {QVariant::fromValue(dud::objkit::complex({0.5, 0.5})), true, 0.5, 0.5, 400, 100, false},
        {QVariant::fromValue(dud::objkit::complex({0.5, 0.5})), true, 0.5, 0.5, 400, 100, false},
        {QVariant::fromValue(dud::objkit::complex({0, -1})), true, 0, -1, 300, 400, true},
        {QVariant(-0.5), true, -0.5, NaN, 200, 400, true},
        {QVariant(), true, NaN, NaN, NaN, 400, true},
        {QVariant::fromValue(dud::objkit::complex({0.5, 0.9})), false, 0.5, 0.9, NaN, 100, false},
        {QVariant(QStringLiteral("no number")), false, NaN, NaN, NaN, 400, true},
    };
    int moves = 0;
    int edgeChanges = 0;
    double lastY = position.pointY();
    bool lastEdge = position.isOnBottomEdge();
    for (const auto& v : values) {
        SCOPED_TRACE(v.value.toString().toStdString());
        position.setIsRound(v.isRound);
        // Cleared after the switch between round and rectangular, so a move caused by the switch
        // isn't counted as one caused by the value.
        movedY.clear();
        edge.clear();
        position.setValue(v.value);
        expectSame(position.re(), v.re, "re");
        expectSame(position.im(), v.im, "im");
        // No abscissa is set in this test, and on a rectangular diagram x depends on it, so x is
        // compared for round rows only.
        if (v.isRound)
            expectSame(position.pointX(), v.pointX, "pointX");
        expectSame(position.pointY(), v.pointY, "pointY");
        EXPECT_EQ(position.isOnBottomEdge(), v.isOnBottomEdge);
        // One signal when the place differs from that of the row before, none when it is the same.
        // y can be compared with == because a value of no number puts it on the bottom edge
        // instead of making it NaN.
        EXPECT_EQ(movedY.size(), position.pointY() == lastY ? 0 : 1);
        EXPECT_EQ(edge.size(), position.isOnBottomEdge() == lastEdge ? 0 : 1);
        moves += int(movedY.size());
        edgeChanges += int(edge.size());
        lastY = position.pointY();
        lastEdge = position.isOnBottomEdge();
    }
    // Makes sure the table really moved the glyph and changed the edge. With no change in any row,
    // the checks for zero signals would pass without having tested anything.
    EXPECT_GT(moves, 0);
    EXPECT_GT(edgeChanges, 0);
}
