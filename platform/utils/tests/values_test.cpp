/*
 * Pins down the contracts of small value types and wrappers: integer segments, ranges, grids, ids,
 * associations, non-null pointers, views and lock guards. Each test builds its own objects, so no
 * state passes from one to another and they can run in any order. The segment tests carry most of
 * the weight, because a length of -1 stands for an open end and the arithmetic has to respect it.
 * The tests that start threads join them before they read the results.
 */
#include <dud/id.h>
#include <dud/mdspan.h>
#include <dud/not_null.h>
#include <dud/utils/association.h>
#include <dud/utils/grid.h>
#include <dud/utils/guarded.h>
#include <dud/utils/range.h>
#include <dud/utils/segment.h>
#include <dud/view.h>

#include <QDebug>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <unordered_set>

using dud::utils::Segment;

TEST(Segment, ConstructionAndValidity)
{
    // A length of -1 leaves the end open. Length 0, other negative lengths and a negative begin
    // are invalid, as is a default-constructed segment.
    EXPECT_FALSE(Segment().isValid());
    EXPECT_TRUE(Segment(0, 1).isValid());
    EXPECT_TRUE(Segment(3, -1).isValid());
    EXPECT_FALSE(Segment(3, 0).isValid());
    EXPECT_FALSE(Segment(-1, 4).isValid());
    EXPECT_FALSE(Segment(2, -2).isValid());

    // end() is inclusive: 2 to 5 gives length 5 - 2 + 1 = 4. By the same sum 7 to 7 holds one
    // element, and 5 to 4 would have length 0, which is invalid.
    const Segment s = Segment::fromFirstLast(2, 5);
    EXPECT_EQ(s.begin(), 2);
    EXPECT_EQ(s.length(), 4);
    EXPECT_EQ(s.end(), 5);
    EXPECT_EQ(s, Segment(2, 4));
    EXPECT_FALSE(Segment::fromFirstLast(5, 4).isValid());
    EXPECT_EQ(Segment::fromFirstLast(7, 7), Segment(7, 1));
}

TEST(Segment, ValidFor)
{
    // The argument is a size, so the last usable index is 9 and Segment(0, 11), which ends at 10,
    // fails. An open segment just needs its begin below the size.
    EXPECT_TRUE(Segment(0, 10).isValidFor(10));
    EXPECT_FALSE(Segment(0, 11).isValidFor(10));
    EXPECT_FALSE(Segment(10, 1).isValidFor(10));
    EXPECT_TRUE(Segment(9, -1).isValidFor(10));
    EXPECT_FALSE(Segment(10, -1).isValidFor(10));
    EXPECT_FALSE(Segment().isValidFor(10));
}

TEST(Segment, ContainsIntersectsCovers)
{
    const Segment s(2, 4); // 2..5
    EXPECT_FALSE(s.contains(1));
    EXPECT_TRUE(s.contains(2));
    EXPECT_TRUE(s.contains(5));
    EXPECT_FALSE(s.contains(6));
    EXPECT_TRUE(Segment(2, -1).contains(1'000'000));

    // Segment(5, 3) shares only index 5 with 2..5. Segment(6, 3) merely adjoins it, which does not
    // count as intersecting.
    EXPECT_TRUE(s.intersects(Segment(5, 3)));
    EXPECT_FALSE(s.intersects(Segment(6, 3)));
    EXPECT_TRUE(s.intersects(Segment(0, -1)));
    EXPECT_FALSE(s.intersects(Segment()));

    EXPECT_TRUE(s.covers(s));
    EXPECT_TRUE(s.covers(Segment(3, 2)));
    // 3..6 runs one past the end at 5. A bounded segment cannot cover an open one either, wherever
    // that begins.
    EXPECT_FALSE(s.covers(Segment(3, 4)));
    EXPECT_FALSE(s.covers(Segment(3, -1)));
    EXPECT_TRUE(Segment(0, -1).covers(Segment(3, -1)));
    EXPECT_FALSE(s.covers(Segment()));
}

TEST(Segment, FullCoverage)
{
    const Segment full(0, 10);
    struct Case
    {
        const char* name;
        std::vector<Segment> parts;
        bool covered;
    };
    // Parts may be unordered, overlap or reach beyond the target, as long as no index from 0 to 9
    // is left out. In "gap", 0..3 and 5..9 miss index 4; in "open tail", the second part takes
    // over at 2 and has no end.
    const std::vector<Case> cases = {
        {"empty", {}, false},
        {"exact", {Segment(0, 10)}, true},
        {"adjacent, unordered", {Segment(5, 5), Segment(0, 5)}, true},
        {"overlapping", {Segment(0, 6), Segment(3, 7)}, true},
        {"gap", {Segment(0, 4), Segment(5, 5)}, false},
        {"missing tail", {Segment(0, 9)}, false},
        {"missing head", {Segment(1, 9)}, false},
        {"open tail", {Segment(0, 2), Segment(2, -1)}, true},
        {"invalid parts ignored", {Segment(), Segment(0, 10)}, true},
        {"larger", {Segment(0, 100)}, true},
    };
    for (const Case& c : cases) {
        // Puts the case name into failure messages, since all cases share the same two
        // expectations.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(full.isFullyCoveredBy(c.parts), c.covered);
        EXPECT_EQ(Segment::isFullyCoveredBy(full, c.parts), c.covered);
    }
    // An invalid target counts as not covered, whatever the parts are.
    EXPECT_FALSE(Segment().isFullyCoveredBy({Segment(0, 10)}));
}

TEST(Segment, UnionAndResolve)
{
    // += grows the segment to the smallest one that holds both operands. An invalid operand
    // changes nothing, so a default-constructed segment can start an accumulation.
    Segment s;
    s += Segment();
    EXPECT_FALSE(s.isValid());
    s += Segment(4, 2);
    EXPECT_EQ(s, Segment(4, 2));
    // 0..0 and 4..5 do not touch, yet the result is 0..5: indices 1 to 3 are filled in although
    // neither operand has them.
    s += Segment(0, 1);
    EXPECT_EQ(s, Segment(0, 6));
    s += Segment();
    EXPECT_EQ(s, Segment(0, 6));
    s += Segment(3, -1);
    EXPECT_EQ(s, Segment(0, -1));

    // Resolving against a size clips the segment and replaces an open end: from 2 that leaves 10 -
    // 2 = 8 elements, from 8 just 2 of the 5. A begin at or past the size leaves nothing, hence an
    // invalid result.
    EXPECT_EQ(Segment(2, -1).resolved(10), Segment(2, 8));
    EXPECT_EQ(Segment(8, 5).resolved(10), Segment(8, 2));
    EXPECT_FALSE(Segment(10, 5).resolved(10).isValid());
    EXPECT_FALSE(Segment(0, 5).resolved(0).isValid());
}

TEST(Segment, ExtremeValuesDoNotOverflow)
{
    constexpr int big = std::numeric_limits<int>::max();
    EXPECT_FALSE(Segment::fromFirstLast(std::numeric_limits<int>::min(), big).isValid());
    // begin + length - 1 does not fit an int here, so end() has to stop at the maximum; signed
    // overflow would be undefined behaviour.
    EXPECT_EQ(Segment(big, big).end(), big);
    EXPECT_FALSE(Segment(big, big).isValidFor(100));
    EXPECT_FALSE(Segment(big - 1, 5).contains(0));
    EXPECT_TRUE(Segment(big - 1, 5).contains(big));
    Segment s(0, 1);
    // 0 to the int maximum is one element more than an int length can state, so begin and reach
    // are checked instead of an exact length.
    s += Segment(big, big);
    EXPECT_TRUE(s.isValid());
    EXPECT_EQ(s.begin(), 0);
    EXPECT_TRUE(s.contains(big));
    EXPECT_EQ(Segment(5, big).resolved(10), Segment(5, 5));
}

TEST(Segment, DebugAndMetatype)
{
    QString text;
    QDebug(&text) << Segment(3, 4);
    // QDebug adds a blank after each item in its default mode; trimmed() drops it.
    EXPECT_EQ(text.trimmed(), QStringLiteral("Segment(3, 4)"));
    const QVariant v = QVariant::fromValue(Segment(1, 2));
    EXPECT_EQ(v.value<Segment>(), Segment(1, 2));
}

TEST(Range, FieldsAndEquality)
{
    const dud::utils::Range<double> r{5.0, 1.0}; // unordered on purpose
    EXPECT_EQ(r.min, 5.0);
    EXPECT_EQ(r.max, 1.0);
    EXPECT_EQ(r, (dud::utils::Range<double>{5.0, 1.0}));
    // Nothing sorts the two fields, so swapped ends make a different range.
    EXPECT_NE(r, (dud::utils::Range<double>{1.0, 5.0}));
}

TEST(Grid, RowMajorAccessCopyMove)
{
    dud::utils::Grid<int> g(2, 3);
    EXPECT_EQ(g.rows(), 2);
    EXPECT_EQ(g.columns(), 3);
    int k = 0;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            g(r, c) = k++;
    // Row r starts at r * columns, so cell (1, 2) lies at 1 * 3 + 2 = 5, which is also the value k
    // had there.
    EXPECT_EQ(g.data()[1 * 3 + 2], 5);
    EXPECT_EQ(std::vector<int>(g.begin(), g.end()), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // at() checks both indices, negative ones included; row 2 is one past the last.
    EXPECT_THROW(g.at(2, 0), std::out_of_range);
    EXPECT_THROW(g.at(0, -1), std::out_of_range);

    auto copy = g;
    copy(0, 0) = 42;
    EXPECT_EQ(g(0, 0), 0);
    auto moved = std::move(copy);
    EXPECT_EQ(moved(0, 0), 42);
    // A negative dimension gives an empty grid, where a plain product of -3 would turn into a huge
    // unsigned size.
    EXPECT_EQ(dud::utils::Grid<int>(-1, 3).size(), 0u);
}

TEST(Id, EqualTextsEqualIds)
{
    const dud::id a("Core.MeasureType.S");
    const dud::id b(QStringLiteral("Core.MeasureType.S"));
    const dud::id c("Core.MeasureType.R");
    EXPECT_TRUE(a.isValid());
    EXPECT_FALSE(dud::id().isValid());
    EXPECT_FALSE(dud::id("").isValid());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // Equal ids need equal hashes in both the Qt and the standard scheme, or lookups in hashed
    // containers would miss them.
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(std::hash<dud::id>()(a), std::hash<dud::id>()(b));
    EXPECT_EQ(a.toString(), QStringLiteral("Core.MeasureType.S"));
    std::unordered_set<dud::id> set{a, b, c};
    EXPECT_EQ(set.size(), 2u);
}

TEST(Id, FromManyThreads)
{
    std::vector<std::thread> threads;
    // Sized before the threads start: each writes its own element, so no lock is needed as long as
    // the vector does not reallocate.
    std::vector<dud::id> ids(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&ids, i] { ids[i] = dud::id("thread.shared.text"); });
    for (auto& t : threads)
        t.join();
    for (const auto& id : ids)
        EXPECT_EQ(id, dud::id("thread.shared.text"));
}

TEST(Id, SaveRecall)
{
    // Declared before the settings and so destroyed after them, which keeps the directory in place
    // while QSettings may still write its file.
    QTemporaryDir dir;
    QSettings settings(dir.filePath("ids.ini"), QSettings::IniFormat);
    settings.beginGroup("trace");
    dud::id("T").save(settings);
    settings.endGroup();
    settings.sync();

    // save and recall work in whichever group is open, so the caller has to open the same one for
    // both.
    dud::id restored;
    settings.beginGroup("trace");
    restored.recall(settings);
    settings.endGroup();
    EXPECT_EQ(restored, dud::id("T"));

    // restored still holds "T" here, so this shows that recalling from a group without an entry
    // resets the id instead of keeping the old one.
    settings.beginGroup("missing");
    restored.recall(settings);
    settings.endGroup();
    EXPECT_FALSE(restored.isValid());
}

TEST(Association, TracksQObjectDestruction)
{
    auto* object = new QObject;
    dud::utils::Association<QObject> a(object);
    dud::utils::Association<const QObject> c = a;
    std::optional<dud::utils::Association<QObject>> opt = a;
    EXPECT_TRUE(a.isAlive());
    EXPECT_TRUE(static_cast<bool>(c));
    EXPECT_EQ(a, c);
    // The const conversion and the copy in the optional must notice the deletion as well as the
    // original; plain pointers would dangle.
    delete object;
    EXPECT_FALSE(a.isAlive());
    EXPECT_FALSE(c.isAlive());
    EXPECT_FALSE(opt->isAlive());
    EXPECT_EQ(a.get(), nullptr);
}

TEST(Association, PlainPointerForOtherTypes)
{
    // Pool is no QObject, so there is no destruction to track: an association with an address is
    // alive, a default-constructed one is not.
    struct Pool
    {
        int value = 3;
    } pool;
    dud::utils::Association<Pool> a(&pool);
    EXPECT_TRUE(a.isAlive());
    EXPECT_EQ(a->value, 3);
    EXPECT_FALSE(dud::utils::Association<Pool>().isAlive());
    std::vector<dud::utils::Association<Pool>> list{a, a};
    EXPECT_EQ(list[0], list[1]);
}

TEST(NotNull, Access)
{
    int value = 5;
    dud::not_null<int*> p(&value);
    EXPECT_EQ(*p, 5);
    int* raw = p;
    EXPECT_EQ(raw, &value);
    // Const can be added on conversion, as with raw pointers.
    dud::not_null<const int*> c = p;
    EXPECT_EQ(c.get(), &value);
    // Checked by the compiler, so a literal nullptr is refused before anything runs.
    static_assert(!std::is_constructible_v<dud::not_null<int*>, std::nullptr_t>);
}

TEST(ViewAndMdspan, Access)
{
    const QList<std::complex<double>> values{{1, 2}, {3, 4}};
    const dud::view<std::complex<double>> v(values);
    EXPECT_EQ(v.size(), 2u);
    EXPECT_EQ(v[1], std::complex<double>(3, 4));
    const QVariant variant = QVariant::fromValue(v);
    // The same address proves that neither the view nor its trip through QVariant copied the
    // numbers, so the list has to outlive the view.
    EXPECT_EQ(variant.value<dud::view<std::complex<double>>>().data(), values.data());

    std::vector<QList<std::complex<double>>> lists(6);
    // The flat index of row 1, column 2 with three columns, read back below as m(1, 2).
    lists[1 * 3 + 2] = {{7, 0}};
    dud::mdspan<QList<std::complex<double>>> m(lists.data(), 2, 3);
    EXPECT_EQ(m.extent(0), 2u);
    EXPECT_EQ(m.extent(1), 3u);
    EXPECT_EQ(m(1, 2).front(), std::complex<double>(7, 0));
    EXPECT_EQ(m.data_handle(), lists.data());
}

TEST(Guarded, LockGivesExclusiveAccess)
{
    dud::utils::Guarded<std::vector<int>> guarded;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&guarded] {
            // The guard from lock() is a temporary that lives until the end of the statement, so
            // the mutex is released between appends and the threads can interleave.
            for (int i = 0; i < 1000; ++i)
                guarded.lock()->push_back(i);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(guarded.lock()->size(), 4000u);

    // Recursive by default, movable, returnable in an optional.
    auto outer = guarded.lock();
    // outer is still held, so a mutex that is not recursive would block this thread on itself.
    auto inner = guarded.lock();
    std::optional<dud::utils::RGuard<std::vector<int>>> held;
    held.emplace(std::move(inner));
    EXPECT_TRUE(held->ownsLock());
    // Reading inner after the move is intended: it must have given up the lock, or both guards
    // would release it.
    EXPECT_FALSE(inner.ownsLock());
    EXPECT_EQ((*held)->size(), 4000u);
}
