// Trace domain: ranges, base ranges during zoom, geometry mapping; Span and the nice step.
#include <dud/charts/domainutils.h>
#include <dud/charts/tracedomain.h>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <string>

using namespace Charts;

namespace {

// Records the domain's signals in emission order.
struct SignalLog
{
    // Each lambda captures this and the connections have no context object, so they last as long
    // as the domain: the log must stay at its address, and the domain must not emit once the log
    // is gone.
    explicit SignalLog(TraceDomain& d)
    {
        QObject::connect(&d, &TraceDomain::xRangeChanged, [this] { names.push_back("x"); });
        QObject::connect(&d, &TraceDomain::yRangeChanged, [this] { names.push_back("y"); });
        QObject::connect(&d, &TraceDomain::baseXRangeChanged, [this] { names.push_back("baseX"); });
        QObject::connect(&d, &TraceDomain::baseYRangeChanged, [this] { names.push_back("baseY"); });
        // The flag goes into the recorded name, so a test can tell entering a zoom from leaving
        // it, as well as its place among the range signals.
        QObject::connect(&d, &TraceDomain::zoomedChanged,
                         [this](bool z) { names.push_back(z ? "zoomed" : "unzoomed"); });
        QObject::connect(&d, &TraceDomain::formatChanged, [this] { names.push_back("format"); });
    }
    std::vector<std::string> names;
};

TEST(Span, FuzzyEquality)
{
    EXPECT_EQ(Span(0, 1), Span(0, 1 + 1e-15));
    // Near zero a purely relative comparison would call 0 and 1e-13 different, so this pins an
    // absolute allowance there; the next line shows that 1e-11 is already too much.
    EXPECT_EQ(Span(0, 1), Span(1e-13, 1));
    EXPECT_NE(Span(0, 1), Span(1e-11, 1));
    // The tolerance grows with the values: 1e-4 on 1e9 is a relative 1e-13 and passes, while 1 on
    // 1e9 is 1e-9 and does not.
    EXPECT_EQ(Span(1e9, 2e9), Span(1e9 + 1e-4, 2e9));
    EXPECT_NE(Span(1e9, 2e9), Span(1e9 + 1, 2e9));
}

TEST(TraceDomain, BaseRangesFollowOutsideZoom)
{
    TraceDomain d;
    SignalLog log(d);
    d.setRangeX(0, 1);
    // The base follows from within the range signal, so listeners connected later hear it first.
    EXPECT_EQ(log.names, (std::vector<std::string>{"baseX", "x"}));
    EXPECT_EQ(d.baseXRange(), Span(0, 1));
    d.setRangeX(0, 1 + 1e-15);
    EXPECT_EQ(log.names.size(), 2u) << "a fuzzy-equal range emits nothing";
    d.setRangeXY(0, 2, -1, 1);
    EXPECT_EQ(d.baseXRange(), Span(0, 2));
    EXPECT_EQ(d.baseYRange(), Span(-1, 1));
    // Shifting -1..1 by 1 gives 0..2, and without a zoom the base range moves along with it.
    d.shiftYRange(1);
    EXPECT_EQ(d.yRange(), Span(0, 2));
    EXPECT_EQ(d.baseYRange(), Span(0, 2));
}

TEST(TraceDomain, SpansAndGeometry)
{
    TraceDomain d;
    // The X range is inverted (minimum 5, maximum 1). It is kept as given, but its span counts as
    // 0 rather than -4, so the geometry starts at x = 5 with no width.
    d.setRangeXY(5, 1, 2, 4);
    EXPECT_EQ(d.spanX(), 0.0);
    EXPECT_EQ(d.spanY(), 2.0);
    EXPECT_EQ(d.geometry(), QRectF(5, 2, 0, 2));
}

TEST(TraceDomain, ZoomAndBaseRangeRules)
{
    TraceDomain d;
    d.setSize(QSizeF(100, 50));
    d.setRangeXY(0, 10, 0, 5);
    // Attached only after the setup, so the log holds nothing but what the zoom emits.
    SignalLog log(d);
    QSignalSpy zoomed(&d, &TraceDomain::zoomedChanged);

    // Pixels (20..30) x (10..20) of a 100 x 50 item.
    d.zoomIn(QRectF(20, 10, 10, 10));
    EXPECT_TRUE(d.isZoomed());
    // The zoomed signal comes before the new ranges, and no base signal follows them: the base
    // must keep the ranges from before the zoom.
    EXPECT_EQ(log.names, (std::vector<std::string>{"zoomed", "x", "y"}));
    // X: pixels 20..30 of 100 over 0..10 give 2..3. Y runs upwards while pixels run down: pixel 10
    // of 50 is 5 - 1 = 4 and pixel 20 is 5 - 2 = 3.
    EXPECT_EQ(d.xRange(), Span(2, 3));
    EXPECT_EQ(d.yRange(), Span(3, 4));
    EXPECT_EQ(d.baseXRange(), Span(0, 10));

    // The new base overlaps the shown 2..3, so the zoom stays and the shown range is cut to the
    // common part, 2.5..3.
    d.setBaseRangeX(2.5, 20);
    EXPECT_EQ(d.xRange(), Span(2.5, 3));
    EXPECT_EQ(d.baseXRange(), Span(2.5, 20));
    EXPECT_TRUE(d.isZoomed());

    // The new Y base does not even touch the shown 3..4, yet unlike X it neither cuts the shown
    // range nor ends the zoom; it takes effect when the zoom ends.
    d.setBaseRangeY(-1, 1);
    EXPECT_EQ(d.yRange(), Span(3, 4)) << "the shown Y range stays during zoom";
    EXPECT_EQ(d.baseYRange(), Span(-1, 1));

    // 5..20 has nothing in common with the shown 2.5..3, which ends the zoom for both axes: Y also
    // falls back to its base, the -1..1 set above.
    d.setBaseRangeX(5, 20);
    EXPECT_FALSE(d.isZoomed()) << "nothing left of the zoom";
    EXPECT_EQ(d.xRange(), Span(5, 20));
    EXPECT_EQ(d.yRange(), Span(-1, 1));
    EXPECT_EQ(zoomed.count(), 2);
}

TEST(TraceDomain, RoundFormatsDoNotZoom)
{
    TraceDomain d;
    d.setSize(QSizeF(100, 100));
    d.setRangeXY(0, 10, 0, 10);
    d.zoomIn(Span(1, 2), Span(1, 2));
    ASSERT_TRUE(d.isZoomed());

    SignalLog log(d);
    d.setFormat(TraceDomain::PolarFormat);
    EXPECT_FALSE(d.isZoomed());
    ASSERT_FALSE(log.names.empty());
    // Leaving the zoom comes first and the format signal last, so a listener to formatChanged
    // already finds the base ranges restored.
    EXPECT_EQ(log.names.front(), "unzoomed");
    EXPECT_EQ(log.names.back(), "format");
    EXPECT_EQ(d.xRange(), Span(0, 10));
    EXPECT_TRUE(d.isRound());

    // Both ways to zoom, by pixel rectangle and by spans, are ignored while the format is round;
    // the size is set, so it is not the reason here.
    d.zoomIn(QRectF(0, 0, 10, 10));
    d.setFormat(TraceDomain::SmithFormat);
    d.zoomIn(Span(1, 2), Span(1, 2));
    EXPECT_FALSE(d.isZoomed());
}

TEST(TraceDomain, ZoomResetAndSameSpans)
{
    TraceDomain d;
    d.setRangeXY(0, 10, 0, 10);
    d.zoomIn(QRectF(1, 1, 5, 5));
    EXPECT_FALSE(d.isZoomed()) << "no pixel size yet: no zoom by rectangle";
    QSignalSpy zoomed(&d, &TraceDomain::zoomedChanged);
    d.zoomIn(Span(0, 10), Span(0, 10));
    EXPECT_EQ(zoomed.count(), 0) << "zooming to the current ranges does nothing";
    d.zoomReset();
    EXPECT_EQ(zoomed.count(), 0);
    d.zoomIn(Span(1, 2), Span(3, 4));
    d.zoomReset();
    // One signal for entering the zoom and one for leaving it; the earlier calls added none.
    EXPECT_EQ(zoomed.count(), 2);
    EXPECT_EQ(d.xRange(), Span(0, 10));
}

TEST(TraceDomain, ArgRangeAndFlags)
{
    TraceDomain d;
    QSignalSpy arg(&d, &TraceDomain::argRangeChanged);
    // No signal means that a new domain's arg range already equals 0..0.
    d.setRangeArg(0, 0);
    EXPECT_EQ(arg.count(), 0);
    d.setRangeArg(-180, 180);
    // The upper end differs by a relative 1e-14, which the fuzzy comparison treats as the same
    // range, so the count stays at one.
    d.setRangeArg(-180, 180 * (1 + 1e-14));
    EXPECT_EQ(arg.count(), 1);

    QSignalSpy logX(&d, &TraceDomain::isLogXChanged);
    QSignalSpy left(&d, &TraceDomain::leftSmithChanged);
    QSignalSpy size(&d, &TraceDomain::sizeChanged);
    d.setIsLogX(true);
    d.setIsLogX(true);
    d.setLeftSmith(true);
    d.setLeftSmith(true);
    d.setSize(QSizeF(10, 10));
    d.setSize(QSizeF(10, 10));
    EXPECT_EQ(logX.count(), 1);
    EXPECT_EQ(left.count(), 1);
    EXPECT_EQ(size.count(), 1);
}

TEST(TraceDomain, GeometryToDomain)
{
    TraceDomain d;
    d.setSize(QSizeF(200, 100));
    d.setRangeXY(0, 10, -5, 5);
    EXPECT_DOUBLE_EQ(d.geometryToDomainX(0), 0);
    EXPECT_DOUBLE_EQ(d.geometryToDomainX(100), 5);
    // Pixel 0 is the top edge and maps to the upper end of Y, so rectangular formats invert the
    // axis.
    EXPECT_DOUBLE_EQ(d.geometryToDomainY(0), 5);
    EXPECT_DOUBLE_EQ(d.geometryToDomainY(100), -5);
    EXPECT_EQ(d.domainPoint(QPointF(200, 50)), QPointF(10, 0));

    // Round: the largest centred square (100 x 100, starting at x = 50).
    d.setFormat(TraceDomain::SmithFormat);
    d.setRangeXY(-1, 1, -1, 1);
    // The square leaves (200 - 100) / 2 = 50 pixels on each side, so -1..1 covers the pixels
    // 50..150.
    EXPECT_DOUBLE_EQ(d.geometryToDomainX(50), -1);
    EXPECT_DOUBLE_EQ(d.geometryToDomainX(150), 1);
    EXPECT_DOUBLE_EQ(d.geometryToDomainY(0), -1);
    EXPECT_EQ(d.domainPoint(QPointF(150, 50)), QPointF(1, 0));
    EXPECT_EQ(d.domainPoint(QPointF(100, 100)), QPointF(0, 1)) << "y is not inverted";
}

TEST(DomainUtils, NiceStep)
{
    // In these cases the step is a tenth of the span, rounded up where needed: 12 gives 1.2 and
    // then 1.25, 80 gives 8 and then 10. An empty span gives 0, and the tiny 1e-13 gives its whole
    // width instead of a tenth.
    const std::vector<std::pair<Span, double>> cases = {
        {{0, 10}, 1},       {{0, 12}, 1.25}, {{0, 80}, 10},  {{5, 5}, 0},
        {{0, 2}, 0.2},      {{0, 25}, 2.5},  {{0, 30}, 3},   {{0, 0.4}, 0.04},
        {{0, 50}, 5},       {{0, 60}, 6},    {{0, 75}, 7.5}, {{-3e9, 3e9}, 1e9 * 0.6},
        {{0, 1e-13}, 1e-13}};
    for (const auto& [span, step] : cases) {
        SCOPED_TRACE(testing::Message() << span.min << ".." << span.max);
        // The tolerance scales with the step, since a fixed one of 1e-12 would accept almost
        // anything for the 1e-13 case. For step 0 it demands exactly 0.
        EXPECT_NEAR(DomainUtils::niceStep(span), step, std::abs(step) * 1e-12);
    }
}

TEST(DomainUtils, Mapping)
{
    const Span geometry(0, 200);
    const Span domain(10, 20);
    EXPECT_DOUBLE_EQ(DomainUtils::mapToGeometry(geometry, domain, 15), 100);
    // 50 of 200 is a quarter of the way, and a quarter of 10..20 is 12.5.
    EXPECT_DOUBLE_EQ(DomainUtils::mapFromGeometry(geometry, domain, 50), 12.5);
    EXPECT_DOUBLE_EQ(DomainUtils::mapRangeValue(Span(0, 1), Span(5, 3), 0.5), 5) << "inverted target spans 0";
    EXPECT_EQ(DomainUtils::span(1, 2), Span(1, 2));
    TraceDomain d;
    EXPECT_FALSE(DomainUtils::isDomainRound(&d));
    d.setFormat(TraceDomain::PolarFormat);
    EXPECT_TRUE(DomainUtils::isDomainRound(&d));
    // A null domain is a permitted argument and counts as not round.
    EXPECT_FALSE(DomainUtils::isDomainRound(nullptr));
}

} // namespace
