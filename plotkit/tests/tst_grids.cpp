// Grid layouts: rectangular lines and labels, polar and Smith geometry.
#include <dud/charts/gridgeometry.h>
#include <dud/charts/polargrid.h>
#include <dud/charts/smithgrid.h>
#include <dud/charts/xygrid.h>

#include <QSGGeometryNode>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

using namespace Charts;
using Mode = XYGrid::GridLayoutMode;

namespace {

// Reads the x labels only. A variant that is not numeric converts to 0 and would be compared as
// such.
std::vector<double> labels(const XYGrid& grid)
{
    std::vector<double> out;
    for (const QVariant& v : grid.xLabels())
        out.push_back(v.toDouble());
    return out;
}

// Picks the lines that start on the top edge and keeps the grid's own order, which the log layout
// test relies on.
std::vector<int> verticalXs(const XYGrid& grid)
{
    std::vector<int> xs;
    for (const QLine& line : grid.innerLines())
        if (line.x1() == line.x2() && line.y1() == 0)
            xs.push_back(line.x1());
    return xs;
}

std::vector<int> horizontalYs(const XYGrid& grid)
{
    std::vector<int> ys;
    for (const QLine& line : grid.innerLines())
        if (line.y1() == line.y2() && line.x1() == 0)
            ys.push_back(line.y1());
    return ys;
}

// ASSERT_EQ leaves only this helper, not the calling test, and requires the void return type. It
// also keeps the loop from indexing past the end of expected.
void expectLabels(const XYGrid& grid, const std::vector<double>& expected)
{
    const auto actual = labels(grid);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << i;
}

TEST(XYGrid, EquidistantLinesAndFrame)
{
    XYGrid grid;
    grid.setSize(QSizeF(101, 101));
    grid.setXRange(Span(0, 100));
    // Ten divisions by default leave nine inner lines; both edges are left to the frame.
    EXPECT_EQ(verticalXs(grid), (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90}));
    EXPECT_EQ(horizontalYs(grid), (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90}));
    expectLabels(grid, {10, 20, 30, 40, 50, 60, 70, 80, 90});
    // The comparison is strict on order and direction: left, bottom, right, top, with the top edge
    // running from right to left. QLine treats swapped end points as unequal.
    EXPECT_EQ(grid.outerLines(), (std::vector<QLine>{QLine(0, 0, 0, 101), QLine(0, 101, 101, 101),
                                                     QLine(101, 0, 101, 101), QLine(101, 0, 0, 0)}));
    grid.setYCount(1);
    // One division has no inner boundary, so no horizontal line remains.
    EXPECT_TRUE(horizontalYs(grid).empty());
}

TEST(XYGrid, CenteredLayout)
{
    XYGrid grid;
    grid.setSize(QSizeF(200, 100));
    grid.setXLayout(Mode::CenteredLinGrid);
    // A zero-width range still yields nine labels here, unlike the nice-label layout, which yields
    // none.
    grid.setXRange(Span(0, 0));
    expectLabels(grid, std::vector<double>(9, 0.0));
    for (const int x : verticalXs(grid))
        EXPECT_TRUE(x < 0 || x > 200) << "lines of a zero-width range are outside the item";

    grid.setXRange(Span(1000, 1123.4567));
    // Step: 12.34567 to four significant digits, 12.35; labels sorted ascending.
    std::vector<double> expected;
    // A tenth of the 123.4567 span is the step before rounding. With the centre at 1061.72835, the
    // labels run from 1012.32835 (four steps of 12.35 below) to 1111.12835.
    const double centre = 1000 + 123.4567 / 2;
    for (int i = -4; i <= 4; ++i)
        expected.push_back(centre + i * 12.35);
    expectLabels(grid, expected);
}

TEST(XYGrid, NiceLabels)
{
    XYGrid grid;
    grid.setSize(QSizeF(100, 100));
    grid.setXLayout(Mode::NiceLabelsLinGrid);
    grid.setXRange(Span(0, 10));
    // The lower end gets a label and the upper end does not, so 0 is listed and 10 is missing.
    expectLabels(grid, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(verticalXs(grid), (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));

    grid.setXRange(Span(-0.35, 0.9));
    // Labels are multiples of the step, not offsets from the start of the range. The step is
    // 0.125, so the first multiple inside the range is -0.25 (-0.375 lies below -0.35) and the
    // last one below 0.9 is 0.875.
    expectLabels(grid, {-0.25, -0.125, 0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875});

    grid.setXRange(Span(5, -5));
    EXPECT_TRUE(labels(grid).empty()) << "a reversed range draws nothing";
    // Near 1e30 neighbouring doubles are about 1.4e14 apart, so adding a small step would leave
    // the value unchanged. A loop that counts on reaching the end would not finish, hence the need
    // for an empty result.
    grid.setXRange(Span(1e30, 1e30));
    EXPECT_TRUE(labels(grid).empty());
}

TEST(XYGrid, LogLayout)
{
    XYGrid grid;
    grid.setSize(QSizeF(200, 100));
    // Attached after setSize, so the two signals counted below come from the layout and the range.
    QSignalSpy labelsChanged(&grid, &XYGrid::xLabelsChanged);
    grid.setXLayout(Mode::LogGrid);
    // The range is given in exponents, so 0 to 2 stands for the values 1 to 100. The expected
    // labels are the logarithms of 2 to 9, then of 10 to 90 in tens, then 2 itself: 18 in all. The
    // lower edge gets none.
    grid.setXRange(Span(0, 2));
    EXPECT_EQ(labelsChanged.count(), 2);
    std::vector<double> expected;
    for (int d = 2; d <= 9; ++d)
        expected.push_back(std::log10(d));
    for (int d = 1; d <= 9; ++d)
        expected.push_back(std::log10(10.0 * d));
    expected.push_back(2);
    expectLabels(grid, expected);
    const auto xs = verticalXs(grid);
    ASSERT_EQ(xs.size(), expected.size());
    EXPECT_EQ(xs.front(), 200) << "lines run from the top down";
    // Two decades across 200 pixels make 100 pixels per decade, so the line for 2 sits at 30.1,
    // rounded to 30. The lines descend in x while the labels ascend, so the two lists must not be
    // paired by index.
    EXPECT_EQ(xs.back(), int(std::round(std::log10(2) * 100)));

    grid.setXRange(Span(0, 1e7)); // ten million decades: bounded, not a hang
    // Nine lines for each of ten million decades would be 90 million labels.
    EXPECT_LE(grid.xLabels().size(), 4096);
}

// Only signals are checked here, and gray and 1.0 are silent because they are the defaults. What a
// new outer colour does to the painted nodes is checked in XYGridContainersAndOuterColour.
TEST(XYGrid, OuterColourDoesNotRepaint)
{
    XYGrid grid;
    QSignalSpy outer(&grid, &AbstractGrid::outerGridLinesColorChanged);
    QSignalSpy width(&grid, &AbstractGrid::lineWidthChanged);
    grid.setOuterGridLinesColor(Qt::gray);
    grid.setLineWidth(1.0 + 1e-14);
    EXPECT_EQ(outer.count() + width.count(), 0);
    grid.setOuterGridLinesColor(Qt::red);
    grid.setLineWidth(2);
    EXPECT_EQ(outer.count(), 1);
    EXPECT_EQ(width.count(), 1);
}

TEST(GridGeometry, CirclesArcsAndChords)
{
    // The centres are 6 apart, so the crossings lie at x = 3 and y = 4 or -4, from sqrt(25 - 9).
    // The point with positive y comes first.
    const auto points = circleIntersections({0, 0}, 5, {6, 0}, 5);
    ASSERT_EQ(points.size(), 2);
    EXPECT_EQ(points[0], QPointF(3, 4));
    EXPECT_EQ(points[1], QPointF(3, -4));
    // Two ways to miss: the circles are too far apart (5 > 1 + 1), or one lies wholly inside the
    // other (1 < 10 - 1).
    EXPECT_TRUE(circleIntersections({0, 0}, 1, {5, 0}, 1).isEmpty());
    EXPECT_TRUE(circleIntersections({0, 0}, 10, {1, 0}, 1).isEmpty());

    // Returns the part of the first circle that lies inside the second. The crossings are the (3,
    // 4) and (3, -4) found above, so the arc runs through angle 0 from about -0.927 to 0.927.
    const GridArc inside = arcInsideCircle({0, 0, 5}, {6, 0, 5});
    EXPECT_DOUBLE_EQ(inside.radius, 5);
    EXPECT_DOUBLE_EQ(inside.startAngle, std::atan2(-4.0, 3.0));
    EXPECT_DOUBLE_EQ(inside.endAngle, std::atan2(4.0, 3.0));
    const GridArc full = arcInsideCircle({0, 0, 2}, {1, 0, 10});
    EXPECT_DOUBLE_EQ(full.endAngle, 2 * std::numbers::pi);
    // A radius of 0 means nothing to draw. It is returned when the circle is outside the other (10
    // > 2 + 3), when it encloses the other (20 > 1 + 3) and when both coincide.
    EXPECT_EQ(arcInsideCircle({0, 0, 2}, {10, 0, 3}).radius, 0.0);
    EXPECT_EQ(arcInsideCircle({0, 0, 20}, {1, 0, 3}).radius, 0.0);
    EXPECT_EQ(arcInsideCircle({0, 0, 5}, {0, 0, 5}).radius, 0.0);

    // The chord comes back in the opposite direction to the input line, and QLineF equality
    // depends on direction. A line that misses the circle gives a null line.
    EXPECT_EQ(chordInsideCircle(QLine(-10, 0, 10, 0), {0, 0, 5}), QLineF(5, 0, -5, 0));
    EXPECT_TRUE(chordInsideCircle(QLine(10, -10, 10, 10), {0, 0, 5}).isNull());
    // Ties move away from zero on both sides, so coordinates mirrored about 0 stay mirrored after
    // rounding.
    EXPECT_EQ(roundHalfAway(-2.5), -3);
    EXPECT_EQ(roundHalfAway(2.5), 3);
}

TEST(PolarGrid, Layout)
{
    const auto grid = PolarGrid::layout(QSizeF(300, 200), 1.0);
    EXPECT_EQ(grid.outerCircles.size(), 1u);
    // The radius is half the shorter side, 200 / 2, and the centre is (150, 100). This is why the
    // horizontal axis runs from 50 to 250 and not across the whole width.
    EXPECT_DOUBLE_EQ(grid.outerCircles[0].radius, 100);
    EXPECT_EQ(grid.axes, (std::vector<QLine>{QLine(150, 0, 150, 200), QLine(50, 100, 250, 100)}));
    EXPECT_EQ(grid.radialLines.size(), 28u);
    EXPECT_EQ(grid.innerCircles.size(), 3u);
    EXPECT_DOUBLE_EQ(grid.innerCircles[2].radius, 75);
    for (const QLine& line : grid.radialLines) {
        EXPECT_NE(line.x2(), 150) << "no radial line on an axis";
        EXPECT_NE(line.y2(), 100);
    }
    // Scale divides the radius: at 2 the first outer circle shrinks from 100 to 50, and a second
    // one is added.
    const auto zoomed = PolarGrid::layout(QSizeF(300, 200), 2.0);
    ASSERT_EQ(zoomed.outerCircles.size(), 2u);
    EXPECT_DOUBLE_EQ(zoomed.outerCircles[0].radius, 50);
}

TEST(SmithGrid, LayoutAtUnitScale)
{
    const auto grid = SmithGrid::layout(QSizeF(400, 300), 1.0, false);
    // Five resistance circles, five pairs of reactance arcs and the zero-radius arc of step 3.
    EXPECT_EQ(grid.arcs.size(), 16u);
    ASSERT_EQ(grid.outerCircles.size(), 2u);
    EXPECT_DOUBLE_EQ(grid.outerCircles[1].radius, 150);
    // The centre is (200, 150) and the radius 150, so the axis spans 50 to 350; it is stored from
    // right to left.
    EXPECT_EQ(grid.realAxis, QLineF(350, 150, 50, 150));
    // The r = 1 circle: centre half-way to the right edge, radius R / 2, all of it inside.
    bool found = false;
    // Here the circle's centre is 200 + 75 and its radius 150 / 2. Both are exact in binary, so ==
    // is fine. A sweep above 6.28 means a full turn, since 2 pi is about 6.2832.
    for (const GridArc& arc : grid.arcs)
        found |= arc.x == 275 && arc.radius == 75 && arc.endAngle - arc.startAngle > 6.28;
    EXPECT_TRUE(found);
}

TEST(SmithGrid, FlipMirrorsAboutTheCentre)
{
    const auto plain = SmithGrid::layout(QSizeF(401, 301), 1.7, false);
    const auto flipped = SmithGrid::layout(QSizeF(401, 301), 1.7, true);
    ASSERT_EQ(plain.arcs.size(), flipped.arcs.size());
    // The centre is the whole number 200 for a width of 401, not 200.5. Mirroring about 200.5
    // would put each arc one pixel off.
    const double cx = 200;
    // Arcs are compared by index, so flipping must keep their number and order.
    for (std::size_t i = 0; i < plain.arcs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(flipped.arcs[i].x, 2 * cx - plain.arcs[i].x);
        EXPECT_DOUBLE_EQ(flipped.arcs[i].y, plain.arcs[i].y);
        EXPECT_DOUBLE_EQ(flipped.arcs[i].radius, plain.arcs[i].radius);
    }
    EXPECT_NEAR(flipped.poleLine.x1(), 2 * cx - plain.poleLine.x1(), 1e-9);
}

TEST(Grids, ScaleThatIsNotANumberDrawsTheUnzoomedGrid)
{
    const auto smith = SmithGrid::layout(QSizeF(400, 300), std::nan(""), false);
    // NaN must fall back to the same arc count as scale 1. For the polar grid one outer circle is
    // the sign of that, as a scale of 2 gives two.
    EXPECT_EQ(smith.arcs.size(), SmithGrid::layout(QSizeF(400, 300), 1.0, false).arcs.size());
    const auto polar = PolarGrid::layout(QSizeF(400, 300), std::numeric_limits<double>::infinity());
    EXPECT_EQ(polar.outerCircles.size(), 1u);
}

TEST(SmithGrid, ZoomedInAtHalfScale)
{
    const auto grid = SmithGrid::layout(QSizeF(400, 400), 0.5, false);
    EXPECT_EQ(grid.outerCircles.size(), 1u) << "the unit circle is larger than O";
    EXPECT_TRUE(grid.poleLine.isNull());
    // i = 5 arcs are skipped below scale 0.6, i = 4 arcs drawn from 0.3 on.
    const auto at06 = SmithGrid::layout(QSizeF(400, 400), 0.6, false);
    // 0.5 lies between the two limits, so its arc count must fall between these two. The 0.6 limit
    // itself belongs to the side with more arcs.
    const auto at029 = SmithGrid::layout(QSizeF(400, 400), 0.29, false);
    EXPECT_GT(at06.arcs.size(), grid.arcs.size());
    EXPECT_LT(at029.arcs.size(), grid.arcs.size());
}

} // namespace

namespace {

template <class Item> class Painted : public Item
{
public:
    QSGNode* paint(QSGNode* old) { return Item::updatePaintNode(old, nullptr); }
};

// Reads raw bytes, so it depends on the 12-byte line vertex whose size the LineNode test checks.
// The container must have a child, and the colour should be opaque, since line nodes store
// premultiplied values.
QColor firstVertexColour(QSGNode* container)
{
    auto* node = static_cast<QSGGeometryNode*>(container->firstChild());
    const auto* v = static_cast<const unsigned char*>(node->geometry()->vertexData());
    return QColor(v[8], v[9], v[10], v[11]); // after the two position floats
}

TEST(GridPaint, XYGridContainersAndOuterColour)
{
    Painted<XYGrid> grid;
    grid.setSize(QSizeF(101, 101));
    grid.setXRange(Span(0, 10));
    std::unique_ptr<QSGNode> node(grid.paint(nullptr));
    ASSERT_EQ(node->childCount(), 2);
    EXPECT_EQ(node->firstChild()->childCount(), int(grid.innerLines().size()));
    EXPECT_EQ(node->lastChild()->childCount(), 4) << "the frame over the grid";
    EXPECT_EQ(firstVertexColour(node->lastChild()), QColor(Qt::gray));

    grid.setOuterGridLinesColor(Qt::red);
    grid.paint(node.get());
    EXPECT_EQ(firstVertexColour(node->lastChild()), QColor(Qt::gray)) << "no repaint of its own";
    // A new size forces the lines to be rebuilt, and only then is the stored colour read.
    grid.setSize(QSizeF(120, 101));
    grid.paint(node.get());
    EXPECT_EQ(firstVertexColour(node->lastChild()), QColor(Qt::red)) << "shown by the next rebuild";

    // Fewer divisions mean fewer lines, so the surplus child nodes have to be removed, not merely
    // left unused.
    grid.setYCount(2);
    grid.paint(node.get());
    EXPECT_EQ(node->firstChild()->childCount(), int(grid.innerLines().size()));
}

TEST(GridPaint, PolarAndSmithContainers)
{
    Painted<PolarGrid> polar;
    polar.setSize(QSizeF(300, 200));
    std::unique_ptr<QSGNode> p(polar.paint(nullptr));
    ASSERT_EQ(p->childCount(), 4);
    // The polar containers hold, in order, radial lines, inner circles, axes and outer circles. In
    // the Smith grid below the order is arcs, pole line, outer circles and real axis, so an index
    // does not carry over from one grid to the other.
    EXPECT_EQ(p->childAtIndex(0)->childCount(), 28);
    EXPECT_EQ(p->childAtIndex(1)->childCount(), 3);
    EXPECT_EQ(p->childAtIndex(2)->childCount(), 2);
    EXPECT_EQ(p->childAtIndex(3)->childCount(), 1);
    polar.setScale(2);
    polar.paint(p.get());
    EXPECT_EQ(p->childAtIndex(3)->childCount(), 2);

    Painted<SmithGrid> smith;
    smith.setSize(QSizeF(400, 300));
    std::unique_ptr<QSGNode> s(smith.paint(nullptr));
    ASSERT_EQ(s->childCount(), 4);
    EXPECT_EQ(s->childAtIndex(0)->childCount(), 16);
    EXPECT_EQ(s->childAtIndex(2)->childCount(), 2);
    EXPECT_EQ(s->childAtIndex(3)->childCount(), 1);
    smith.setScale(0.5);
    // Repainting must also drop nodes: the outer circles go from two to one.
    smith.paint(s.get());
    EXPECT_EQ(s->childAtIndex(2)->childCount(), 1);
    EXPECT_EQ(s->childAtIndex(1)->childCount(), 0) << "the pole line misses O";

    smith.setSize(QSizeF(0, 0));
    // The node is deleted inside paint, so ownership has to leave the unique_ptr first; with get()
    // it would be deleted twice.
    EXPECT_EQ(smith.paint(s.release()), nullptr) << "an empty item deletes its node";
}

} // namespace
