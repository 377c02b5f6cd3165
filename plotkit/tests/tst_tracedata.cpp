// Point buffer and bound ranges: the contract between producers and the renderer.
#include <dud/charts/tracedata.h>

#include <gtest/gtest.h>

#include <climits>
#include <functional>

using namespace Charts;

namespace {

using Ranges = std::vector<Range<int>>;

// The size has to be set first, because push drops whatever passes it and a new object has size 0.
// Push also merges, so the ranges given here are stored unchanged only if they neither overlap nor
// touch.
BoundRange make(int size, const Ranges& ranges)
{
    BoundRange r;
    r.setSize(size);
    for (const auto& range : ranges)
        r.push(range);
    return r;
}

// A range is written as start and count, not as start and end.
struct PushCase
{
    const char* name;
    int size;
    Ranges stored;
    Range<int> pushed;
    Ranges expected;
};

class BoundRangePush : public ::testing::TestWithParam<PushCase>
{
};

TEST_P(BoundRangePush, MergesOrDrops)
{
    const PushCase& c = GetParam();
    BoundRange r = make(c.size, c.stored);
    r.push(c.pushed);
    // The order of the stored ranges is compared too, so a merge must widen a range in place.
    EXPECT_EQ(r.ranges(), c.expected);
}

// A range past the size is dropped, not trimmed: 8 + 3 exceeds 10, while 8 + 2 just fits. Pushing
// {1, 6} covers 1 to 6 and widens {0, 2} to {0, 7}, but {6, 2} stays, so stored ranges can
// overlap. 5 + INT_MAX does not fit in an int, so the end has to be checked without wrapping.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoundRangePush,
    ::testing::Values(PushCase{"EmptyRangeIgnored", 10, {}, {5, 0}, {}},
                      PushCase{"PastSizeDroppedWhole", 10, {}, {8, 3}, {}},
                      PushCase{"EndingAtSizeKept", 10, {}, {8, 2}, {{8, 2}}},
                      PushCase{"TouchingMerges", 10, {{0, 4}}, {4, 2}, {{0, 6}}},
                      PushCase{"OnlyFirstOverlapWidened", 10, {{0, 2}, {6, 2}}, {1, 6}, {{0, 7}, {6, 2}}},
                      PushCase{"DisjointAppended", 20, {{0, 2}}, {5, 2}, {{0, 2}, {5, 2}}},
                      PushCase{"NegativeCountStored", 10, {}, {5, -2}, {{5, -2}}},
                      PushCase{"HugeCountDoesNotWrap", 10, {}, {5, INT_MAX}, {}},
                      PushCase{"ContainedKeepsOuter", 10, {{2, 6}}, {3, 2}, {{2, 6}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BoundRange, PopAndSize)
{
    BoundRange r;
    EXPECT_EQ(r.size(), 0);
    EXPECT_TRUE(r.isEmpty());
    // Popping with nothing stored is allowed and gives an empty range.
    EXPECT_EQ(r.pop(false), (Range<int>{0, 0}));

    r.setSize(100);
    r.push(10, 5);
    r.push(50, 5);
    // Without merging, pop takes the range pushed last and leaves the others.
    EXPECT_EQ(r.pop(false), (Range<int>{50, 5}));
    EXPECT_EQ(r.ranges().size(), 1u);

    r.push(50, 5);
    r.setSize(100); // same size keeps the ranges
    EXPECT_EQ(r.ranges().size(), 2u);
    // With true, pop returns the whole buffer, not the union of the stored ranges (which would end
    // at 55), and discards them all.
    EXPECT_EQ(r.pop(true), (Range<int>{0, 100}));
    EXPECT_TRUE(r.isEmpty());

    r.push(1, 1);
    // Ranges are checked against the size only when pushed, so keeping them across a resize could
    // leave some that pass the new end.
    r.setSize(99); // another size drops them
    EXPECT_TRUE(r.isEmpty());
    EXPECT_EQ(r.size(), 99);
}

TEST(BoundRange, ContainIsHalfOpen)
{
    // {10, 5} covers 10 to 14, since 10 + 5 = 15 is the first index outside; {40, 1} covers index
    // 40 alone. The second range also shows that the search goes beyond the first.
    const BoundRange r = make(100, {{10, 5}, {40, 1}});
    for (const auto& [index, inside] : std::vector<std::pair<int, bool>>{
             {9, false}, {10, true}, {14, true}, {15, false}, {40, true}, {41, false}}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(r.contain(index), inside);
    }
}

TEST(TraceData, DefaultsAndDirtyRules)
{
    TraceData d;
    EXPECT_TRUE(d.isDirty());
    EXPECT_EQ(d.drawType(), Polyline);
    EXPECT_FALSE(d.color().isValid());
    EXPECT_FLOAT_EQ(d.width(), 1.5f);
    EXPECT_TRUE(d.visible());
    EXPECT_FALSE(d.squaredViewPort());
    EXPECT_EQ(d.viewPort(), ViewPort{});
    EXPECT_EQ(d.boundingX(), Unbounded);
    EXPECT_EQ(d.boundingY(), Unbounded);

    // A new object starts dirty, so the flag must be cleared before any setter can be tested.
    d.clearDirty();
    d.setDrawType(Points);
    EXPECT_FALSE(d.isDirty()) << "draw type alone does not mark dirty";
    // The literal rounds to the next float above 1.5, so the values do differ, but only within the
    // tolerance.
    d.setWidth(1.5000001f);
    EXPECT_FALSE(d.isDirty()) << "fuzzy-equal width";
    d.setViewPort({});
    EXPECT_FALSE(d.isDirty()) << "same viewport";
    // Each of these values is the current one, so a single check after all five is enough.
    d.setColor(QColor());
    d.setVisible(true);
    d.setSquaredViewPort(false);
    d.setBoundingX(Unbounded);
    d.setBoundingY(Unbounded);
    EXPECT_FALSE(d.isDirty());

    const std::vector<std::function<void(TraceData&)>> changes = {
        [](TraceData& t) { t.setColor(Qt::red); },          [](TraceData& t) { t.setWidth(2.f); },
        [](TraceData& t) { t.setVisible(false); },          [](TraceData& t) { t.setSquaredViewPort(true); },
        [](TraceData& t) { t.setViewPort({0, 0, 1, 1}); },  [](TraceData& t) { t.setBoundingX(Bounded); },
        [](TraceData& t) { t.setBoundingY(BoundedRound); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        // A fresh object for each change, so that the flag raised by one setter cannot hide
        // another that fails to raise it.
        TraceData t;
        t.clearDirty();
        changes[i](t);
        EXPECT_TRUE(t.isDirty());
    }

    TraceData zero;
    zero.setWidth(0.f);
    zero.clearDirty();
    // The tolerance is relative and shrinks to nothing at 0, so even 1e-30 counts as a change.
    zero.setWidth(1e-30f);
    EXPECT_TRUE(zero.isDirty()) << "a change from 0 always counts";
}

TEST(TraceData, CopyKeepsFlagsAndRanges)
{
    TraceData d;
    d.array().resize(10);
    // The size goes in before the push, which would otherwise drop the range.
    d.dirtyRange()->setSize(10);
    d.dirtyRange()->push(2, 3);
    d.filledRange()->setSize(10);
    d.filledRange()->push(0, 10);
    d.setColor(Qt::blue);

    const TraceData copy = d;
    EXPECT_TRUE(copy.isDirty());
    EXPECT_EQ(copy.dirtyRange()->ranges(), (Ranges{{2, 3}}));
    EXPECT_EQ(copy.filledRange()->size(), 10);
    EXPECT_EQ(copy.array().size(), 10u);
    EXPECT_EQ(copy.color(), QColor(Qt::blue));

    // Clears just the flag. The pushed ranges survive, as the last check shows, so they have to be
    // popped separately.
    d.clearDirty();
    TraceData assigned;
    assigned = d;
    EXPECT_FALSE(assigned.isDirty());
    TraceData moved = std::move(assigned);
    EXPECT_EQ(moved.dirtyRange()->ranges(), (Ranges{{2, 3}}));
}

} // namespace
