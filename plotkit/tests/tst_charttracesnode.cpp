// The incremental trace node: chunking, what is rebuilt and when, caches.
#include "sampletrace.h"

#include <dud/charts/charttracesnode.h>
#include <dud/charts/linenode.h>
#include <dud/charts/pointsnode.h>
#include <dud/charts/tracegeometry.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace Charts;
using Charts::test::SampleTrace;

namespace {

// Every point lies at least one pixel from its neighbour, so decimation keeps them all.
auto spreadOut(int n)
{
    // y alternates between 0.25 and 0.75, which is 150 pixels at a height of 300, so neighbours
    // stay apart however dense x is. The max() keeps a single point from dividing 0 by 0; its x is
    // 0.
    return [n](int i) {
        return std::pair<double, double>(double(i) / std::max(n - 1, 1), 0.25 + 0.5 * (i % 2));
    };
}

QSGNode* clipOf(QSGNode* root, int i)
{
    return root->childAtIndex(i);
}

// The index counts the traces that have a clip node below linesRoot, not the list given to
// update(): hidden traces and those drawn as points alone have none there. It must be below
// linesRoot's child count.
std::vector<LineNode*> chunksOf(ChartTracesNode& node, int trace = 0)
{
    std::vector<LineNode*> chunks;
    for (QSGNode* c = clipOf(node.linesRoot(), trace)->firstChild(); c; c = c->nextSibling())
        chunks.push_back(static_cast<LineNode*>(c));
    return chunks;
}

// Colour is stored in each vertex, so a chunk that was not rebuilt still shows the colour it was
// built with. The first vertex stands for the whole chunk.
QColor chunkColour(LineNode* chunk)
{
    const auto* v = static_cast<const LineVertex*>(chunk->geometry()->vertexData());
    return QColor(v->r, v->g, v->b, v->a);
}

std::vector<LineVertex> allVertices(ChartTracesNode& node, int trace = 0)
{
    std::vector<LineVertex> out;
    for (LineNode* chunk : chunksOf(node, trace)) {
        const auto* v = static_cast<const LineVertex*>(chunk->geometry()->vertexData());
        out.insert(out.end(), v, v + chunk->geometry()->vertexCount());
    }
    return out;
}

// Compares exactly, without a tolerance: an incremental build has to give the same floats as a
// full one. The size check comes first because std::equal reads as many elements from b as a has.
bool sameVertices(const std::vector<LineVertex>& a, const std::vector<LineVertex>& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const LineVertex& p, const LineVertex& q) {
               return p.x == q.x && p.y == q.y && p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a;
           });
}

struct ChunkCase
{
    int points;
    std::vector<int> segmentsPerChunk;
};

TEST(ChartTracesNode, ChunksOf512Segments)
{
    // n points make n - 1 segments. 1026 points give 1025 segments, split into 512, 512 and 1,
    // while a single point gives no chunk at all.
    for (const ChunkCase& c :
         std::vector<ChunkCase>{{1, {}}, {2, {1}}, {513, {512}}, {1025, {512, 512}}, {1026, {512, 512, 1}}}) {
        SCOPED_TRACE(c.points);
        SampleTrace trace;
        trace.fill(c.points, spreadOut(c.points));
        ChartTracesNode node;
        node.update({&trace}, QRectF(0, 0, 4000, 300), true);
        ASSERT_EQ(node.linesRoot()->childCount(), 1);
        // Confirms that decimation dropped nothing; otherwise the chunk sizes below would follow
        // from a smaller number of points.
        ASSERT_EQ(node.cache(&trace)->points.size(), std::size_t(c.points));
        const auto chunks = chunksOf(node);
        ASSERT_EQ(chunks.size(), c.segmentsPerChunk.size());
        // Each segment is drawn as two triangles, hence six vertices.
        for (std::size_t j = 0; j < chunks.size(); ++j)
            EXPECT_EQ(chunks[j]->geometry()->vertexCount(), 6 * c.segmentsPerChunk[j]);
    }
}

class TraceNodeFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // 1999 segments: three full chunks of 512 and a last one of 463.
        trace.fill(2000, spreadOut(2000));
        trace.data()->setColor(Qt::red);
        // This first update builds everything and clears the dirty state, so each test starts from
        // a clean trace and sees only the effect of its own change.
        node.update({&trace}, rect, true);
        ASSERT_EQ(chunksOf(node).size(), 4u);
        ASSERT_FALSE(trace.data()->isDirty());
    }

    // Writes a marker into every chunk; a chunk that is rebuilt loses it.
    void stamp()
    {
        // Writes straight into the geometry without marking the trace dirty, so the marker itself
        // causes no rebuild. With rect starting at x = 0, no built vertex comes near -999.
        for (LineNode* chunk : chunksOf(node))
            static_cast<LineVertex*>(chunk->geometry()->vertexData())->x = -999.f;
    }
    std::vector<bool> rebuilt()
    {
        std::vector<bool> result;
        for (LineNode* chunk : chunksOf(node))
            result.push_back(static_cast<const LineVertex*>(chunk->geometry()->vertexData())->x != -999.f);
        return result;
    }

    SampleTrace trace;
    ChartTracesNode node;
    QRectF rect{0, 0, 4000, 300};
};

TEST_F(TraceNodeFixture, DirtyRangeRebuildsOnlyItsChunks)
{
    // A colour change in the same frame reaches only the rebuilt chunks.
    trace.data()->setColor(Qt::blue);
    auto& points = trace.data()->array();
    for (int i = 600; i <= 700; ++i)
        points[std::size_t(i)].y += 0.1f;
    // Points 600 to 700 touch segments 599 to 700, all in the second chunk (512 to 1023). The
    // colour also set the dirty flag, but with a range present only that range is rebuilt.
    trace.data()->dirtyRange()->push(600, 101);
    node.update({&trace}, rect, true);

    const auto chunks = chunksOf(node);
    EXPECT_EQ(chunkColour(chunks[0]), QColor(Qt::red));
    EXPECT_EQ(chunkColour(chunks[1]), QColor(Qt::blue));
    EXPECT_EQ(chunkColour(chunks[2]), QColor(Qt::red));
    EXPECT_EQ(chunkColour(chunks[3]), QColor(Qt::red));
    EXPECT_FALSE(trace.data()->isDirty());
    EXPECT_TRUE(trace.data()->dirtyRange()->isEmpty());
}

TEST_F(TraceNodeFixture, ChangeAtChunkBoundaryRebuildsBothNeighbours)
{
    stamp();
    trace.data()->array()[512].y += 0.1f;
    // Point 512 ends segment 511, the last of the first chunk, and starts segment 512, the first
    // of the second.
    trace.data()->dirtyRange()->push(512, 1);
    node.update({&trace}, rect, true);
    EXPECT_EQ(rebuilt(), (std::vector<bool>{true, true, false, false}));
}

TEST_F(TraceNodeFixture, UnchangedTraceIsNotTouched)
{
    stamp();
    node.update({&trace}, rect, true);
    EXPECT_EQ(rebuilt(), (std::vector<bool>{false, false, false, false}));
}

TEST_F(TraceNodeFixture, ForcedFullRebuilds)
{
    const std::vector<std::pair<const char*, std::function<void()>>> forces = {
        {"resize", [&] { rect = QRectF(0, 0, 4001, 300); }},
        {"antialiasing", [&] {}},
        {"dirty flag without ranges", [&] { trace.data()->setWidth(3.f); }},
        {"viewport",
         [&] {
             trace.data()->setViewPort({0.f, 0.f, 1.f, 2.f});
         }},
    };
    bool antialiasing = true;
    for (const auto& [name, change] : forces) {
        SCOPED_TRACE(name);
        // Stamped anew for each case, because the rebuild of the previous one wiped the markers.
        stamp();
        change();
        // Antialiasing is an argument of update() and not a property of the trace, so this case
        // has an empty change and is switched here. The new value holds for the later cases, which
        // therefore differ from the frame before by their own change only.
        if (std::string(name) == "antialiasing")
            antialiasing = !antialiasing;
        node.update({&trace}, rect, antialiasing);
        for (const bool chunk : rebuilt())
            EXPECT_TRUE(chunk);
    }
}

TEST_F(TraceNodeFixture, TraceListChangesForceLinesAndMovePointTraces)
{
    SampleTrace other;
    other.fill(100, spreadOut(100));
    // The new trace goes in front, so the known one moves from index 0 to 1 and must keep its four
    // chunks there.
    node.update({&other, &trace}, rect, true);
    EXPECT_EQ(node.linesRoot()->childCount(), 2);
    EXPECT_EQ(chunksOf(node, 0).size(), 1u);
    EXPECT_EQ(chunksOf(node, 1).size(), 4u);

    // Switching to points alone does not mark dirty, but the lists differ.
    other.data()->clearDirty();
    other.data()->setDrawType(Points);
    node.update({&other, &trace}, rect, true);
    EXPECT_EQ(node.linesRoot()->childCount(), 1);
    ASSERT_EQ(node.pointsRoot()->childCount(), 1);
    auto* points = static_cast<PointsNode*>(clipOf(node.pointsRoot(), 0)->firstChild());
    // A point is drawn as a quad of two triangles, six vertices, and all 100 points are kept.
    EXPECT_EQ(points->geometry()->vertexCount(), 6 * 100);
    EXPECT_EQ(node.cacheSize(), 1) << "the cache followed the line traces";
}

TEST_F(TraceNodeFixture, HideAndShow)
{
    // Hiding drops the clip node and the cache entry, so showing the trace again has to build all
    // four chunks from nothing.
    trace.data()->setVisible(false);
    node.update({&trace}, rect, true);
    EXPECT_EQ(node.linesRoot()->childCount(), 0);
    EXPECT_EQ(node.cacheSize(), 0);
    trace.data()->setVisible(true);
    node.update({&trace}, rect, true);
    EXPECT_EQ(chunksOf(node).size(), 4u);
    EXPECT_TRUE(node.cache(&trace)->valid);
}

TEST_F(TraceNodeFixture, SquaredTraceClipsToCentredSquare)
{
    trace.data()->setSquaredViewPort(true);
    node.update({&trace}, rect, true);
    auto* clip = static_cast<QSGClipNode*>(clipOf(node.linesRoot(), 0));
    // The side is the smaller extent, 300, and the left edge is (4000 - 300) / 2 = 1850.
    EXPECT_EQ(clip->clipRect(), QRectF(1850, 0, 300, 300));
}

// After many frames of random sweeps, the chunks hold exactly what a fresh node would draw.
TEST(ChartTracesNode, IncrementalFramesEqualAFreshBuild)
{
    std::mt19937 rng(7);
    SampleTrace trace;
    // About 25 points per pixel at a width of 1200, so decimation is at work here, unlike with
    // spreadOut.
    const int n = 30000;
    trace.fill(n, [](int i) {
        const double x = double(i) / (n - 1);
        return std::pair<double, double>(x, 0.5 + 0.3 * std::sin(40 * x));
    });
    trace.data()->setColor(Qt::darkCyan);
    trace.data()->setBoundingY(Bounded);
    const QRectF rect(0, 0, 1200, 500);
    ChartTracesNode node;
    node.update({&trace}, rect, true);

    std::uniform_int_distribution<int> start(0, n - 1);
    std::uniform_int_distribution<int> length(1, 600);
    std::normal_distribution<float> noise(0.f, 0.05f);
    for (int frame = 0; frame < 60; ++frame) {
        SCOPED_TRACE(frame);
        const int s = start(rng);
        // Cuts the stretch at the end of the trace: from s = 29999 just one point is left. It is
        // never empty, as length starts at 1.
        const int count = std::min(length(rng), n - s);
        for (int i = s; i < s + count; ++i)
            trace.data()->array()[std::size_t(i)].y += noise(rng);
        trace.data()->dirtyRange()->push(s, count);
        node.update({&trace}, rect, true);

        SampleTrace copy;
        *copy.data() = *trace.data();
        copy.data()->setColor(QColor(1, 2, 3)); // dirty: a full build
        // Back to the node's own colour, since the comparison covers the colour in the vertices.
        copy.data()->setColor(Qt::darkCyan);
        ChartTracesNode fresh;
        fresh.update({&copy}, rect, true);
        // Stops at the first frame that differs, because a stale chunk would carry over into the
        // frames after it.
        ASSERT_TRUE(sameVertices(allVertices(node), allVertices(fresh)));
    }
}

// The traces of one frame are prepared side by side: each trace's chunks hold what a node drawing
// that trace alone would hold, on the first frame and after partial changes of some of them.
TEST(ChartTracesNode, TracesOfOneFrameEqualTheirOwnBuilds)
{
    constexpr int traceCount = 6;
    constexpr int n = 10001;
    // Held by pointer because a QObject cannot be moved, and because the addresses in list must
    // stay valid while this vector grows.
    std::vector<std::unique_ptr<SampleTrace>> traces;
    std::vector<AbstractTrace*> list;
    for (int t = 0; t < traceCount; ++t) {
        auto trace = std::make_unique<SampleTrace>();
        trace->fill(n, Charts::test::sineWave(n, 0.7 * t));
        trace->data()->setColor(QColor::fromHsv(40 * t, 200, 200));
        // Neighbouring traces differ in clipping and bounding, so settings that leaked from one
        // trace to another during preparation would show in the vertices.
        trace->data()->setSquaredViewPort(t == 2);
        trace->data()->setBoundingY(t % 2 ? Bounded : Unbounded);
        list.push_back(trace.get());
        traces.push_back(std::move(trace));
    }
    const QRectF rect(0, 0, 1600, 700);
    ChartTracesNode node;

    // Index t serves both the vector and the clip nodes, which works because every trace here is
    // visible and drawn as a line. The emptied dirty range shows that update() consumed each
    // trace's changes.
    const auto expectEachAsAlone = [&] {
        for (int t = 0; t < traceCount; ++t) {
            SCOPED_TRACE(t);
            SampleTrace copy;
            *copy.data() = *traces[std::size_t(t)]->data();
            ChartTracesNode alone;
            alone.update({&copy}, rect, true);
            EXPECT_TRUE(sameVertices(allVertices(node, t), allVertices(alone)));
            EXPECT_TRUE(traces[std::size_t(t)]->data()->dirtyRange()->isEmpty());
        }
    };
    node.update(list, rect, true);
    {
        SCOPED_TRACE("first frame");
        expectEachAsAlone();
    }

    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.f, 0.05f);
    for (int frame = 0; frame < 8; ++frame) {
        SCOPED_TRACE(frame);
        // Every other trace changes in a stretch of its own; the rest stay as they are.
        for (int t = frame % 2; t < traceCount; t += 2) {
            // The largest count is 400, for t = 5, so keeping start below n - 700 = 9301 leaves
            // the stretch inside the trace. Frame 7 with t = 5 gives 12714 % 9301 = 3413.
            const int start = (frame * 1237 + t * 811) % (n - 700);
            const int count = 100 + 60 * t;
            auto& points = traces[std::size_t(t)]->data()->array();
            for (int i = start; i < start + count; ++i)
                points[std::size_t(i)].y += noise(rng);
            traces[std::size_t(t)]->data()->dirtyRange()->push(start, count);
        }
        node.update(list, rect, true);
        // Checks the unchanged traces as well, whose chunks must have survived their neighbours'
        // rebuilds.
        expectEachAsAlone();
    }
}

} // namespace
