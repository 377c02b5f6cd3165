// Trace base, curves, curve transforms and band providers.
#include "sampletrace.h"

#include <dud/charts/curve.h>
#include <dud/charts/curvetransform.h>
#include <dud/charts/gradientcurve.h>
#include <dud/charts/gradientprovider.h>

#include <QSGGeometryNode>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace Charts;

namespace {

// Every setter is first given the value the trace already holds, which must stay silent, and then
// a new one, which must signal once. The second half matters because a setter that never emitted
// would pass the first half.
TEST(AbstractTrace, SettersEmitOnlyOnChange)
{
    test::SampleTrace trace;
    EXPECT_TRUE(trace.isVisible());
    EXPECT_EQ(trace.z(), 0.0);
    EXPECT_EQ(trace.lineWidth(), 1.5);
    ASSERT_NE(trace.domain(), nullptr);
    EXPECT_EQ(trace.domain()->parent(), &trace);

    QSignalSpy z(&trace, &AbstractTrace::zChanged);
    QSignalSpy width(&trace, &AbstractTrace::lineWidthChaned);
    QSignalSpy colour(&trace, &AbstractTrace::colorChanged);
    QSignalSpy name(&trace, &AbstractTrace::nameChanged);
    QSignalSpy visible(&trace, &AbstractTrace::visibleChanged);
    trace.setZ(0.0);
    // At 1.5 neighbouring doubles are about 2.2e-16 apart, so this really is a different number.
    // No signal means the width is compared with a tolerance.
    trace.setLineWidth(1.5 + 1e-14);
    trace.setColor(QColor());
    trace.setName(QString());
    trace.setVisible(true);
    // Counts cannot be negative, so a sum of 0 proves that all five spies stayed at 0.
    EXPECT_EQ(z.count() + width.count() + colour.count() + name.count() + visible.count(), 0);

    trace.setZ(2.0);
    // NaN is unequal to itself, so writing it twice still counts as two changes: 2.0, NaN and NaN
    // make three signals.
    trace.setZ(std::nan(""));
    trace.setZ(std::nan(""));
    EXPECT_EQ(z.count(), 3) << "NaN always differs";
    trace.setLineWidth(2.0);
    trace.setColor(Qt::red);
    trace.setName("S11");
    trace.setVisible(false);
    EXPECT_EQ(width.count(), 1);
    EXPECT_EQ(colour.count(), 1);
    EXPECT_EQ(name.count(), 1);
    EXPECT_EQ(visible.count(), 1);
}

TEST(CurveTransforms, LinearAndLogarithmic)
{
    LinearCurveTransform linear;
    EXPECT_EQ(linear.points({1, 2}, {3, 4}), (QList<QPointF>{{1, 2}, {3, 4}}));

    LogarithmicCurveTransform log;
    QSignalSpy count(&log, &LogarithmicCurveTransform::pointCountChanged);
    // Counts of 1 and 0 are refused without a signal, since a curve needs both end points. 100 is
    // silent as well because it is the default; 2 is accepted further down.
    log.setPointCount(1);
    log.setPointCount(0);
    log.setPointCount(100);
    EXPECT_EQ(count.count(), 0);
    EXPECT_EQ(log.pointCount(), 100);

    // Decibel 0: 0 / 0, nothing visible.
    const auto nan = log.points({0, 0}, {10, 10});
    // The list keeps its full length even when its values are unusable, so the caller sees NaN
    // points, not a shorter list.
    ASSERT_EQ(nan.size(), 100);
    EXPECT_TRUE(std::isnan(nan[50].y()));

    log.setDecibel(0.01);
    log.setPointCount(2);
    EXPECT_EQ(log.points({0, 5}, {100, 25}), (QList<QPointF>{{0, 5}, {100, 25}}));

    log.setPointCount(5);
    const auto points = log.points({0, 0}, {100, 100});
    ASSERT_EQ(points.size(), 5);
    // The x values are evenly spaced, 100 / 4 = 25 apart; only y is bent. At x = 25 the result is
    // 100 * (1.7783 - 1) / 9, about 8.65, where a straight line would give 25.
    EXPECT_DOUBLE_EQ(points[1].x(), 25);
    // t = (10^(25 * 0.01) - 1) / (10^(100 * 0.01) - 1)
    EXPECT_NEAR(points[1].y(), 100 * (std::pow(10, 0.25) - 1) / 9, 1e-9);
    EXPECT_DOUBLE_EQ(points[4].y(), 100);

    // With no extent in x the logarithmic formula would divide 0 by 0, so y is stepped evenly
    // instead: 8 / 4 = 2 per point.
    const auto vertical = log.points({5, 0}, {5, 8});
    EXPECT_EQ(vertical, (QList<QPointF>{{5, 0}, {5, 2}, {5, 4}, {5, 6}, {5, 8}}));
}

TEST(FillRectProvider, Heights)
{
    FillRectProvider provider;
    const QRect rect(0, 0, 50, 100);
    // With true, heights are measured from the top, so they equal y; with false, from the bottom,
    // so they are 100 - y. Each expected value is the larger of a point's own height and the next
    // point's, and the last entry repeats the one before. For y = 10, 20, 150 the lower heights
    // are 90, 80, -50, which gives 90, 80, 80.
    EXPECT_EQ(provider.gradientHeights({{0, 10}, {10, 30}}, rect, true), (QList<double>{30, 30}));
    EXPECT_EQ(provider.gradientHeights({{0, 10}, {10, 30}}, rect, false), (QList<double>{90, 90}));
    EXPECT_EQ(provider.gradientHeights({{0, 10}, {5, 20}, {10, 150}}, rect, false),
              (QList<double>{90, 80, 80}));
    EXPECT_EQ(provider.gradientHeights({{0, -10}, {5, -20}}, rect, true), (QList<double>{0, 0}))
        << "negative heights become 0";
    // A single point has no segment to fill, so the list is empty.
    EXPECT_TRUE(provider.gradientHeights({{0, 10}}, rect, true).isEmpty());
}

TEST(GradientCurve, ContainsUsesTransformAndMargin)
{
    GradientCurve curve;
    curve.setP1({0, 50});
    curve.setP2({100, 50});
    EXPECT_FALSE(curve.contains({50, 50})) << "nothing without a transform";

    // Declared after the curve, so it is destroyed first; the curve must tolerate its transform
    // going away before it does.
    LinearCurveTransform transform;
    curve.setGeometryTransform(&transform);
    curve.setLineWidth(2);
    // With this width the reach is 11 and its limit is exclusive: a distance of 10.9 hits, 11
    // misses. The same reach applies beyond the end points, so x = -5 hits and x = -11 misses.
    EXPECT_TRUE(curve.contains({50, 60.9}));
    EXPECT_FALSE(curve.contains({50, 61}));
    EXPECT_TRUE(curve.contains({-5, 50}));
    EXPECT_FALSE(curve.contains({-11, 50}));

    QSignalSpy margin(&curve, &GradientCurve::containsMouseMarginChanged);
    curve.setContainsMouseMargin(20);
    EXPECT_EQ(margin.count(), 1);
    // This point is 20 away from the line, outside the earlier reach of 11, so a hit shows that
    // the new margin is used.
    EXPECT_TRUE(curve.contains({50, 70}));
}

TEST(Curve, SettersAndDestroyedTransform)
{
    Curve curve;
    EXPECT_EQ(curve.color(), QColor(Qt::gray));
    EXPECT_EQ(curve.lineWidth(), 1.0);
    EXPECT_TRUE(curve.antialiasing());
    QSignalSpy p1(&curve, &Curve::p1Changed);
    QSignalSpy width(&curve, &Curve::lineWidthChanged);
    curve.setP1({0, 0});
    curve.setLineWidth(1.0 + 1e-14);
    EXPECT_EQ(p1.count() + width.count(), 0);
    curve.setP1({1, 0});
    EXPECT_EQ(p1.count(), 1);

    // Held by pointer so that it can be destroyed while the curve still refers to it. The curve
    // does not own its transform, and its getter must then return null, not a dangling pointer.
    auto transform = std::make_unique<LinearCurveTransform>();
    curve.setGeometryTransform(transform.get());
    transform.reset();
    EXPECT_EQ(curve.geometryTransform(), nullptr) << "a destroyed transform is not used";
}

} // namespace

namespace {

// Paint nodes built directly, as the scene graph would during synchronisation.
template <class Item> class Painted : public Item
{
public:
    // updatePaintNode is protected in QQuickItem, so a derived class is needed to reach it. The
    // second argument is null, so this works just for items that do not read it.
    QSGNode* paint(QSGNode* old) { return Item::updatePaintNode(old, nullptr); }
};

// The cast is unchecked: the child at this index must exist and be a geometry node.
int lineVertices(QSGNode* container, int child = 0)
{
    return static_cast<QSGGeometryNode*>(container->childAtIndex(child))->geometry()->vertexCount();
}

TEST(CurvePaint, NothingWithoutTransformThenTheLine)
{
    Painted<Curve> curve;
    EXPECT_EQ(curve.paint(nullptr), nullptr) << "an empty item has no node";
    curve.setSize(QSizeF(100, 50));
    curve.setP1({0, 10});
    curve.setP2({100, 40});
    // The test owns the node here. Later calls pass it with get(), so paint must hand back the
    // same node and not replace it, or this pointer would dangle.
    std::unique_ptr<QSGNode> node(curve.paint(nullptr));
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->childCount(), 1);
    // The line node is already in the tree but stays empty until a transform supplies its points.
    EXPECT_EQ(lineVertices(node.get()), 0);

    LinearCurveTransform transform;
    curve.setGeometryTransform(&transform);
    EXPECT_EQ(curve.paint(node.get()), node.get());
    // Two points make one segment, drawn as two triangles of three vertices.
    EXPECT_EQ(lineVertices(node.get()), 6);
}

TEST(CurvePaint, GradientNeedsTransformAndShape)
{
    Painted<GradientCurve> curve;
    curve.setSize(QSizeF(100, 50));
    curve.setP2({100, 20});
    LinearCurveTransform transform;
    curve.setGeometryTransform(&transform);
    std::unique_ptr<QSGNode> node(curve.paint(nullptr));
    ASSERT_EQ(node->childCount(), 2);
    EXPECT_EQ(lineVertices(node.get(), 0), 0) << "no shape: no line either";
    EXPECT_EQ(lineVertices(node.get(), 1), 4) << "the band node's initial four vertices";

    FillRectProvider shape;
    curve.setShape(&shape);
    curve.paint(node.get());
    EXPECT_EQ(lineVertices(node.get(), 0), 6);
    // The count was 4 before the shape was set too, so it cannot show that the band was rebuilt;
    // the position checked below does.
    EXPECT_EQ(lineVertices(node.get(), 1), 4);
    const auto* band =
        static_cast<QSGGeometryNode*>(node->childAtIndex(1))->geometry()->vertexDataAsColoredPoint2D();
    EXPECT_FLOAT_EQ(band[1].y, 50.f) << "down: the band reaches the bottom edge";
}

} // namespace
