// Network data value type and the port-renumbering adapter.
#include <netcalc/network/networkdata.h>
#include <netcalc/network/networkdataadapter.h>
#include <netcalc/network/parametervalues.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace {

using dud::NetworkData;
using dud::NetworkDataAdapter;
using dud::ParameterValues;
using C = std::complex<double>;

// Exercises a network made of a frequency list and one value list per parameter, the value lists
// themselves, and an adapter that presents a network under other port numbers. Most network tests
// start from the small filled network built here and then change, copy, move or remap it. The
// recurring subject is shared storage: copies point at the same values until one of them is
// written, so several tests compare addresses as well as contents.
NetworkData twoPort()
{
    NetworkData data(2);
    // Values count upwards so that each tells its place: parameter (r, c) at point p holds 4p + 2r
    // + c + 1, for example 7 for (1, 0) at point 1. EXPECT is used because the fatal ASSERT form
    // cannot stand in a function that returns a value.
    EXPECT_TRUE(data.addLine(1e9, {C(1, 0), C(2, 0), C(3, 0), C(4, 0)}));
    EXPECT_TRUE(data.addLine(2e9, {C(5, 0), C(6, 0), C(7, 0), C(8, 0)}));
    return data;
}

TEST(NetworkData, EmptyAndPortCountConstruction)
{
    const NetworkData none;
    EXPECT_EQ(none.portCount(), 0);
    EXPECT_FALSE(none.isValid());

    const NetworkData data(2);
    EXPECT_EQ(data.portCount(), 2);
    // A port count alone does not make a network valid; it needs at least one point too.
    EXPECT_EQ(data.pointsCount(), 0);
    EXPECT_FALSE(data.isValid());
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_TRUE(data.data(r, c).empty());
}

TEST(NetworkData, AddLineStoresRowMajor)
{
    NetworkData data(2);
    const C a(1, 1), b(2, 2), c(3, 3), d(4, 4);
    ASSERT_TRUE(data.addLine(1e9, {a, b, c, d}));
    EXPECT_TRUE(data.isValid());
    EXPECT_EQ(data.pointsCount(), 1);
    EXPECT_EQ(data.frequency(0), 1e9);
    EXPECT_EQ(data.frequencies().at(0), 1e9);
    EXPECT_EQ(data(0, 0, 0), a);
    EXPECT_EQ(data(0, 1, 0), b);
    EXPECT_EQ(data(1, 0, 0), c);
    EXPECT_EQ(data(1, 1, 0), d);
    EXPECT_EQ(data.data(1, 0).size(), 1u);
}

TEST(NetworkData, AddLineWithWrongCountChangesNothing)
{
    NetworkData data = twoPort();
    EXPECT_FALSE(data.addLine(3e9, {C(1, 0), C(2, 0), C(3, 0)}));
    EXPECT_FALSE(data.addLine(3e9, {C(1, 0), C(2, 0), C(3, 0), C(4, 0), C(5, 0)}));
    EXPECT_EQ(data.pointsCount(), 2);
    // A rejected line must leave every list as long as the frequency list, or later points would
    // pair values with the wrong frequency.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(data.data(r, c).size(), 2u);
}

TEST(NetworkData, ResetKeepsSameCountAndClearsOtherwise)
{
    NetworkData data = twoPort();
    // Resetting to the present port count keeps the points, so it cannot serve to empty a network;
    // only a different count discards them.
    data.reset(2);
    EXPECT_EQ(data.pointsCount(), 2);
    EXPECT_EQ(data(1, 1, 1), C(8, 0));

    data.reset(3);
    EXPECT_EQ(data.portCount(), 3);
    EXPECT_EQ(data.pointsCount(), 0);
    EXPECT_TRUE(data.data(2, 2).empty());
    // Three ports need 3 · 3 = 9 values a line, which shows the reset rebuilt the layout and not
    // just the count.
    EXPECT_TRUE(data.addLine(1.0, QList<C>(9, C(1, 0))));
}

TEST(NetworkData, NoPortsIsNeverValid)
{
    NetworkData data;
    // Sets frequencies without any parameter lists, so points exist while ports do not.
    data.resetAbscissa({1.0, 2.0});
    EXPECT_EQ(data.pointsCount(), 2);
    EXPECT_FALSE(data.isValid());
}

TEST(NetworkData, CopyIsIndependentOfLaterWrites)
{
    NetworkData original = twoPort();
    const NetworkData copy = original;
    original(0, 1)[0] = C(-1, -1);
    EXPECT_EQ(original(0, 1, 0), C(-1, -1));
    EXPECT_EQ(copy(0, 1, 0), C(2, 0));
    EXPECT_EQ(copy.data(0, 1)[0], C(2, 0));
}

std::vector<C> valuesOf(const ParameterValues& list)
{
    // Copies the values out, so that later comparisons go by content and not by storage.
    return {list.values().begin(), list.values().end()};
}

// Each change of a list, made on a list of its own and on a copy: the copy shares the storage
// until it changes, and then the list it was copied from stays as it was.
TEST(ParameterValues, ChangesKeepCopiesApart)
{
    struct Change
    {
        const char* name;
        std::function<void(ParameterValues&)> apply;
        std::vector<C> expected;
    };
    // Each entry starts from the values 1, 2, 3 and lists what must remain after its change.
    const Change changes[] = {
        {"WriteOneValue", [](ParameterValues& v) { v.data()[1] = C(9, 9); }, {C(1, 0), C(9, 9), C(3, 0)}},
        {"WriteThroughSpan", [](ParameterValues& v) { v.values()[2] = C(8, 8); }, {C(1, 0), C(2, 0), C(8, 8)}},
        {"Append", [](ParameterValues& v) { v.append(C(4, 0)); }, {C(1, 0), C(2, 0), C(3, 0), C(4, 0)}},
        {"ManyAppends",
         [](ParameterValues& v) {
             // Adds 37 values one by one, enough to outgrow the room of a three-value list, so
             // values must survive the list's growth.
             for (int i = 4; i <= 40; ++i)
                 v.append(C(i, 0));
         },
         [] {
             std::vector<C> all;
             for (int i = 1; i <= 40; ++i)
                 all.push_back(C(i, 0));
             return all;
         }()},
        {"ReserveThenAppend",
         [](ParameterValues& v) {
             v.reserve(100);
             EXPECT_GE(v.capacity(), 100u);
             v.append(C(4, 0));
         },
         {C(1, 0), C(2, 0), C(3, 0), C(4, 0)}},
        {"ResizeLonger", [](ParameterValues& v) { v.resize(5); }, {C(1, 0), C(2, 0), C(3, 0), C(), C()}},
        {"ResizeShorter", [](ParameterValues& v) { v.resize(1); }, {C(1, 0)}},
        {"OverwriteLonger",
         [](ParameterValues& v) {
             // The values already held stay, but the added fourth is written before anything reads
             // it, because this call does not promise its content.
             v.resizeForOverwrite(4);
             v.data()[3] = C(7, 7);
         },
         {C(1, 0), C(2, 0), C(3, 0), C(7, 7)}},
        {"OverwriteShorter", [](ParameterValues& v) { v.resizeForOverwrite(2); }, {C(1, 0), C(2, 0)}},
        {"ResizeShorterThenSqueeze",
         [](ParameterValues& v) {
             v.resize(2);
             v.squeeze();
             // Shortening alone may keep the old room; squeezing brings the capacity down to the
             // two values left.
             EXPECT_EQ(v.capacity(), 2u);
         },
         {C(1, 0), C(2, 0)}},
        {"SqueezeEmpty",
         [](ParameterValues& v) {
             v.resize(0);
             v.squeeze();
             EXPECT_EQ(v.capacity(), 0u);
         },
         {}},
        {"Clear", [](ParameterValues& v) { v.clear(); }, {}},
    };
    const std::vector<C> original = {C(1, 0), C(2, 0), C(3, 0)};
    for (const Change& change : changes) {
        for (const bool shared : {false, true}) {
            SCOPED_TRACE(testing::Message() << change.name << (shared ? ", on a copy" : ", alone"));
            ParameterValues list{C(1, 0), C(2, 0), C(3, 0)};
            ParameterValues copy = list;
            // Makes sure the two really share storage at the start, without which the shared run
            // would prove nothing.
            EXPECT_EQ(copy.constData(), list.constData());
            ParameterValues& changed = shared ? copy : list;
            // Makes the copy let go of the shared values, so the list under change is their only
            // holder.
            if (!shared)
                copy.clear();
            change.apply(changed);
            EXPECT_EQ(valuesOf(changed), change.expected);
            if (shared) {
                // The list that was not touched must still hold 1, 2, 3, whichever change its copy
                // went through.
                EXPECT_EQ(valuesOf(list), original);
            }
        }
    }
}

// A list held alone is written where it is: no copy for a write.
TEST(ParameterValues, ListAloneIsWrittenInPlace)
{
    ParameterValues list{C(1, 0), C(2, 0)};
    // The address is taken through the const accessor, which does not ask for writable storage,
    // and is compared again after each write.
    const C* storage = list.constData();
    list.data()[0] = C(5, 5);
    EXPECT_EQ(list.constData(), storage);
    // A move hands the storage over without adding a holder, so the next write also stays in
    // place.
    ParameterValues moved = std::move(list);
    moved.values()[1] = C(6, 6);
    EXPECT_EQ(moved.constData(), storage);
    EXPECT_EQ(valuesOf(moved), (std::vector<C>{C(5, 5), C(6, 6)}));
}

// Writing one parameter of a copied network copies that parameter's list only: the others still
// share their storage with the network copied.
TEST(NetworkData, WriteIntoCopyCopiesOnlyThatList)
{
    const NetworkData original = twoPort();
    NetworkData copy = original;
    copy(1, 0)[1] = C(-7, 0);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE(testing::Message() << "parameter " << r << c);
            const bool written = r == 1 && c == 0;
            // The addresses must match for the three lists left alone and differ for the written
            // one, so both a needless copy and a missing one fail here.
            EXPECT_EQ(copy.data(r, c).data() == original.data(r, c).data(), !written);
        }
    EXPECT_EQ(copy(1, 0, 1), C(-7, 0));
    EXPECT_EQ(original(1, 0, 1), C(7, 0));
}

TEST(NetworkData, MoveLeavesSourceEmpty)
{
    NetworkData source = twoPort();
    NetworkData moved(std::move(source));
    EXPECT_EQ(moved.pointsCount(), 2);
    EXPECT_EQ(moved(1, 0, 1), C(7, 0));
    // The standard promises little about a moved-from object, but this class is held to more: no
    // points and not valid.
    EXPECT_EQ(source.pointsCount(), 0); // NOLINT(bugprone-use-after-move)
    EXPECT_FALSE(source.isValid());

    // Starts with another port count to show that assignment replaces the layout along with the
    // values.
    NetworkData target(1);
    target = std::move(moved);
    EXPECT_EQ(target.portCount(), 2);
    EXPECT_EQ(target(0, 0, 0), C(1, 0));
    EXPECT_EQ(moved.pointsCount(), 0); // NOLINT(bugprone-use-after-move)
}

TEST(NetworkDataAdapter, SwapsPortsAndReportsMappedCount)
{
    NetworkData data = twoPort();
    // Each map entry pairs an adapter port with the source port behind it, and both row and column
    // go through the map.
    const NetworkDataAdapter swapped(&data, {{0, 1}, {1, 0}});
    EXPECT_EQ(swapped.portCount(), 2);
    EXPECT_EQ(swapped.pointsCount(), 2);
    EXPECT_EQ(swapped.frequency(1), 2e9);
    // Source S21 (row 1, col 0) is seen as the adapter's S12.
    EXPECT_EQ(swapped(0, 1, 0), data(1, 0, 0));
    EXPECT_EQ(swapped(0, 0, 1), data(1, 1, 1));
    EXPECT_EQ(swapped.data(0, 1)[1], data(1, 0, 1));

    // The port count follows the number of map entries, not the source. Adapter port 0 stands for
    // source port 1, so (0, 0) reads source (1, 1), which is 4 at the first point.
    const NetworkDataAdapter onePort(&data, {{0, 1}});
    EXPECT_EQ(onePort.portCount(), 1);
    EXPECT_EQ(onePort(0, 0, 0), C(4, 0));
}

TEST(NetworkDataAdapter, UnmappedPortRaises)
{
    NetworkData data = twoPort();
    const NetworkDataAdapter adapter(&data, {{0, 1}, {1, 0}});
    try {
        (void)adapter(2, 0, 0);
        FAIL() << "expected out_of_range";
    } catch (const std::out_of_range& e) {
        // The exact text is part of the check, so rewording the message breaks this test.
        EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    }
    // Covers the other index and the list accessor, which must refuse an unmapped port in the same
    // way.
    EXPECT_THROW((void)adapter.data(0, 2), std::out_of_range);
}

} // namespace
