// Vertex layouts and counts of the scene-graph nodes.
#include <dud/charts/arcnode.h>
#include <dud/charts/gradientnode.h>
#include <dud/charts/linenode.h>
#include <dud/charts/pointsnode.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace Charts;

namespace {

TEST(LineNode, SixVerticesPerSegmentWithPremultipliedColour)
{
    LineNode node;
    EXPECT_EQ(node.geometry()->vertexCount(), 0);
    // Two floats for the position and four colour bytes.
    EXPECT_EQ(node.geometry()->sizeOfVertex(), 12);
    EXPECT_EQ(node.geometry()->attributeCount(), 2);
    EXPECT_EQ(node.geometry()->drawingMode(), QSGGeometry::DrawTriangles);

    node.setPolyline({{0, 0}}, 2.f, Qt::red);
    EXPECT_EQ(node.geometry()->vertexCount(), 0) << "one point draws nothing";

    const QColor halfRed(255, 0, 0, 128);
    node.setPolyline({{0, 0}, {10, 0}, {10, 10}}, 2.f, halfRed);
    // Three points make two segments of six vertices each; the shared corner is not reused.
    ASSERT_EQ(node.geometry()->vertexCount(), 12);
    const auto* v = static_cast<const LineVertex*>(node.geometry()->vertexData());
    // Repeats the float arithmetic and truncation expected of the node. A literal 128 could be off
    // by one if the product fell just below it.
    const auto alpha = static_cast<unsigned char>(float(halfRed.alphaF()) * 255.f);
    EXPECT_EQ(v[0].a, alpha);
    // Full red multiplied by alpha equals alpha itself, so red and alpha hold the same byte.
    EXPECT_EQ(v[0].r, static_cast<unsigned char>(float(halfRed.alphaF()) * 255.f)) << "premultiplied";
    EXPECT_EQ(v[0].g, 0);
    // First segment runs along x: offsets are ±1 in y around the shifted points.
    EXPECT_FLOAT_EQ(v[0].x, 0.5f);
    // Points are shifted by half a pixel and then moved by half the width across the segment: 0 +
    // 0.5 + 1 = 1.5 on one side and 0 + 0.5 - 1 = -0.5 on the other.
    EXPECT_FLOAT_EQ(v[0].y, 1.5f);
    EXPECT_FLOAT_EQ(v[1].y, -0.5f);
    EXPECT_FLOAT_EQ(v[2].x, 10.5f);

    // Equal points have no direction, and normalising a zero vector would give NaN. The loop below
    // would catch that, because NaN fails the float comparison.
    node.setPolyline({{5, 5}, {5, 5}}, 2.f, Qt::red);
    ASSERT_EQ(node.geometry()->vertexCount(), 6) << "a zero-length segment is a degenerate quad";
    const auto* d = static_cast<const LineVertex*>(node.geometry()->vertexData());
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(d[i].x, 5.5f);

    node.setSegment(QLine(0, 0, 0, 10), 1.f, Qt::blue);
    EXPECT_EQ(node.geometry()->vertexCount(), 6);
}

// Colour and position are handled differently from LineNode: the channels are not multiplied by
// alpha, and there is no half-pixel shift. A size of 4 around (10, 10) spans exactly 8 to 12.
TEST(PointsNode, SquarePerPointWithStraightColour)
{
    PointsNode node;
    const QColor halfGreen(0, 200, 0, 128);
    node.setPoints({{10, 10}, {20, 20}}, 4.f, halfGreen);
    ASSERT_EQ(node.geometry()->vertexCount(), 12);
    const auto* v = node.geometry()->vertexDataAsColoredPoint2D();
    EXPECT_EQ(v[0].g, 200) << "straight, not premultiplied";
    EXPECT_EQ(v[0].a, 128);
    EXPECT_FLOAT_EQ(v[0].x, 8.f);
    EXPECT_FLOAT_EQ(v[4].x, 12.f);
    EXPECT_FLOAT_EQ(v[4].y, 12.f);
}

struct ArcCase
{
    // Becomes the end of the generated test's name, so it must be unique in the table and use only
    // letters, digits or underscores.
    const char* name;
    GridArc arc;
    bool smooth;
    int segments;
};

class ArcNodeCounts : public ::testing::TestWithParam<ArcCase>
{
};

TEST_P(ArcNodeCounts, SegmentsVerticesIndices)
{
    const ArcCase& c = GetParam();
    ArcNode node;
    node.setArc(c.arc, 1.f, Qt::black, c.smooth);
    // A run of segments has one more boundary than it has segments, and every boundary gets its
    // own row of vertices. For 126 segments that is 127 rows: 254 vertices plain, or 508 vertices
    // and 762 indices when smooth.
    const int steps = c.segments + 1;
    EXPECT_EQ(node.geometry()->vertexCount(), steps * (c.smooth ? 4 : 2));
    EXPECT_EQ(node.geometry()->indexCount(), steps * (c.smooth ? 6 : 2));
    // 16-bit indices would not be enough: the capped case has 65537 rows and so 131074 vertices.
    EXPECT_EQ(node.geometry()->indexType(), QSGGeometry::UnsignedIntType);
    EXPECT_EQ(node.geometry()->sizeOfVertex(), 20);
    const quint32* index = node.geometry()->indexDataAsUInt();
    // ASSERT stops at the first bad index, which avoids a flood of messages in the largest case.
    for (int i = 0; i < node.geometry()->indexCount(); ++i)
        ASSERT_LT(index[i], quint32(node.geometry()->vertexCount()));
}

constexpr double twoPi = 2 * std::numbers::pi;

INSTANTIATE_TEST_SUITE_P(
    Cases, ArcNodeCounts,
    ::testing::Values(ArcCase{"FullCircleR100", {0, 0, 100, 0, twoPi}, false, 126},
                      ArcCase{"FullCircleR100Smooth", {0, 0, 100, 0, twoPi}, true, 126},
                      ArcCase{"RadiusZero", {0, 0, 0, 0, twoPi}, false, 1},
                      ArcCase{"ZeroSweep", {0, 0, 50, 1, 1}, true, 1},
                      ArcCase{"QuarterR20", {0, 0, 20, 0, twoPi / 4}, false, 7},
                      ArcCase{"WrapsAround", {0, 0, 20, 3 * twoPi / 4, twoPi / 4}, false, 13},
                      ArcCase{"HugeRadiusIsCapped", {0, 0, 1e12, 0, twoPi}, false, 1 << 16},
                      ArcCase{"NanRadius", {0, 0, std::nan(""), 0, twoPi}, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ArcNode, FullCircleClosesAndFringeIsTransparent)
{
    ArcNode node;
    node.setArc({50, 50, 10, 0, twoPi}, 2.f, Qt::white, true);
    const auto* v = static_cast<const ArcVertex*>(node.geometry()->vertexData());
    // Smooth arcs have four vertices per row, so this is the first vertex of the last row. It must
    // meet the first row, or the circle would show a gap.
    const int last = node.geometry()->vertexCount() - 4;
    EXPECT_NEAR(v[0].x, v[last].x, 1e-4);
    EXPECT_NEAR(v[0].y, v[last].y, 1e-4);
    EXPECT_FLOAT_EQ(v[0].x, 61.f) << "outer edge at radius + width / 2";
    EXPECT_FLOAT_EQ(v[1].x, 59.f);
    EXPECT_EQ(v[0].a, 255);
    // The third vertex of a row belongs to the fringe and fades to nothing, while the first is
    // fully opaque.
    EXPECT_EQ(v[2].a, 0);
    EXPECT_FLOAT_EQ(v[2].dx, 0.8f);
    EXPECT_FLOAT_EQ(v[0].dx, -0.8f);
}

TEST(GradientNode, BandVertices)
{
    GradientNode node;
    EXPECT_EQ(node.geometry()->vertexCount(), 4);
    EXPECT_EQ(node.geometry()->drawingMode(), QSGGeometry::DrawTriangleStrip);

    node.setBand({{0, 50}, {10, 60}, {20, 40}}, Qt::red, true, {5, 6, 7});
    // Each segment has four vertices of its own, so the middle point appears twice: 2 * 4 = 8.
    ASSERT_EQ(node.geometry()->vertexCount(), 8);
    const auto* v = node.geometry()->vertexDataAsColoredPoint2D();
    EXPECT_FLOAT_EQ(v[1].y, 45.f) << "up: towards smaller y";
    EXPECT_EQ(v[1].a, 0);
    // Odd vertices are the curve points moved by their own height: 60 - 6 = 54 here and 40 - 7 =
    // 33 for the last one.
    EXPECT_FLOAT_EQ(v[3].y, 54.f);
    EXPECT_FLOAT_EQ(v[7].y, 33.f);

    node.setBand({{0, 50}, {10, 60}}, Qt::red, false, {5, 6});
    // Fetched again because the new band has another vertex count, which can reallocate the
    // storage and leave the old pointer dangling.
    v = node.geometry()->vertexDataAsColoredPoint2D();
    EXPECT_FLOAT_EQ(v[1].y, 55.f) << "down: towards larger y";

    // A height list of the wrong length clears the band, so no height is read past the end of the
    // list.
    node.setBand({{0, 50}, {10, 60}}, Qt::red, false, {5});
    EXPECT_EQ(node.geometry()->vertexCount(), 0) << "heights must match the points";
}

} // namespace
