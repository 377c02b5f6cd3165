// The VCO-table synthesizers: VCO table blocks read from the emulated analyzer's memory areas, the table
// lookups, the configuration document, the point synthesis, and the words of the Synthesizer6382.
#include "modelrecords.h"
#include "simanalyzer_fixture.h"

#include <sdk/devicespecregistry.h>
#include <sdk/synthesizer6382.h>
#include <sdk/synthesizer9146.h>
#include <sdk/utils/crc.h>
#include <sdk/vcotableblock.h>
#include <sdk/vnabinarymemory.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <set>
#include <sstream>

using namespace sdk;
using namespace sdk::testing;

namespace {

// Appends the low byte first, so 0x1234 becomes 0x34, 0x12. Bits above the sixteenth are dropped
// without an error, and callers keep their values below 65536.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A VCO table block as the memory layout gives it: version, start MHz, stop MHz, count, CRC of the 8 header
// bytes; the codes (tenths) and the CRC of their bytes.
struct BlockImage
{
    std::uint16_t version = 1;
    std::uint16_t startMHz = 2400;
    std::uint16_t stopMHz = 4810;
    std::vector<std::uint16_t> codes{};
    // When set, this is the count the header claims, whatever the number of codes written. Left
    // empty, the header tells the real size.
    std::optional<std::uint16_t> count{};
    bool badHeaderCrc = false;
    bool badValueCrc = false;

    // The values start at offset + 12: 8 header bytes, then 4 bytes kept for the header's
    // checksum. Header and values are separate CRC blocks, so a test can damage either one and
    // leave the other intact.
    void writeTo(dud::devices::simusb::SimMemoryImage& area, std::uint32_t offset = 0) const
    {
        std::vector<std::uint8_t> head;
        put16(head, version);
        put16(head, startMHz);
        put16(head, stopMHz);
        put16(head, count.value_or(static_cast<std::uint16_t>(codes.size())));
        area.writeCrcBlock(offset, head, badHeaderCrc);
        std::vector<std::uint8_t> values;
        for (std::uint16_t c : codes)
            put16(values, c);
        area.writeCrcBlock(offset + 12, values, badValueCrc);
    }
};

// Gives n consecutive codes, 1000, 1001 and so on by default. Neighbours differ, so a reader that
// joins its chunks in the wrong order or drops one fails the comparison.
std::vector<std::uint16_t> codeRamp(std::size_t n, std::uint16_t first = 1000)
{
    std::vector<std::uint16_t> codes(n);
    for (std::size_t i = 0; i < n; ++i)
        codes[i] = static_cast<std::uint16_t>(first + i);
    return codes;
}

// Fixture for tests that read tables out of the simulated analyzer's memory areas. A test calls
// use() first, since memory is empty until then.
class VcoMemoryTest : public SimAnalyzerTest
{
protected:
    // The memory reader is built from the fixture's io pointer, so it has to be made after attach
    // and made anew for each model. A test that loops over models calls this once per pass.
    void use(const char* model)
    {
        attach(SimAnalyzer::create(model, 4242));
        memory = std::make_unique<VnaBinaryMemory>(io.get());
    }
    // Counts the area requests in the control log since it was last cleared. Tests clear the log
    // just before the read they measure, or earlier reads would be counted too.
    std::size_t areaReads(int area) const
    {
        std::size_t n = 0;
        for (const auto& e : analyzer->log(SimUsbLogEntry::Kind::Control))
            if (e.request == 0x0D && e.value == area)
                ++n;
        return n;
    }
    std::unique_ptr<VnaBinaryMemory> memory;
};

// Checks both what readVcoTableBlock answers and how many requests it makes. The request count
// shows where it stopped: one means the header alone was enough to refuse the block, two or more
// mean the values were fetched.
TEST_F(VcoMemoryTest, BlockHeadersAndCounts)
{
    use("hb6382");
    struct Case
    {
        const char* name;
        BlockImage image;
        std::error_code expected;
        std::size_t reads; // area requests made
    };
    // Counts from 2 to 1000 are accepted; a single code has no spacing between start and stop. A
    // thousand codes are 2000 bytes and take eight requests after the header's. A bad value CRC
    // shows only once the values are read, hence two requests. The last row's expected error and
    // request count are not used, because the loop handles that row apart.
    const std::vector<Case> cases{
        {"count 1000", {.codes = codeRamp(1000)}, {}, 1 + 8},
        {"count 2", {.codes = codeRamp(2)}, {}, 2},
        {"count 1001", {.codes = codeRamp(1001)}, makeGeneralErrorCode(2), 1},
        {"count 0", {.codes = {}}, makeGeneralErrorCode(2), 1},
        {"count 1: no spacing", {.codes = codeRamp(1)}, makeGeneralErrorCode(2), 1},
        {"version 2", {.version = 2, .codes = codeRamp(5)}, makeGeneralErrorCode(2), 1},
        {"header CRC before the version", {.version = 2, .codes = codeRamp(5), .badHeaderCrc = true},
         utils::crc::make_error_code(1), 1},
        {"value CRC", {.codes = codeRamp(5), .badValueCrc = true}, utils::crc::make_error_code(1), 2},
        {"a count past the area", {.codes = codeRamp(5), .count = 999}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Wipes the whole 64 KiB area, so a short block is not followed by the remains of a longer
        // one from an earlier case.
        analyzer->area(1).erase(0, 0x10000);
        // The first letter of the case name chooses the offset and the branch below, so a new case
        // whose name starts with "a" would be taken for the one past the area's end.
        c.image.writeTo(analyzer->area(1), c.name[0] == 'a' ? 0xFC00 : 0);
        analyzer->clearLog();
        // The values would start at 0xFC00 + 12 = 64524 and take 1998 bytes, ending at 66522, past
        // 65536. The count of 999 is within the limit of 1000, so it is the position that gets the
        // block refused.
        if (c.name[0] == 'a') {
            // Header at 0xFC00 whose 999 values would end past 64 KiB: refused before the second read.
            const auto result = analyzerThread.run(readVcoTableBlock(*memory, 1, 0xFC00));
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), makeGeneralErrorCode(2));
            EXPECT_EQ(areaReads(1), 1u);
            continue;
        }
        const auto result = analyzerThread.run(readVcoTableBlock(*memory, 1, 0));
        EXPECT_EQ(areaReads(1), c.reads);
        if (c.expected) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.expected);
        } else {
            ASSERT_TRUE(result);
            EXPECT_EQ(result->values, c.image.codes);
            // The header's two frequencies come back as the raw MHz numbers, start first; turning
            // them into Hz is left to the synthesizer.
            EXPECT_EQ(result->word1(), 2400);
            EXPECT_EQ(result->word2(), 4810);
        }
    }
    EXPECT_EQ(makeGeneralErrorCode(2).message(), "Eeeprom header error.");
}

// Follows table blocks from the memory areas into the synthesizer's fields and on to the tables
// its paths use, for one two-port and one four-port model.
TEST_F(VcoMemoryTest, TwoPortModelsReadAreas0And1FourPortModelsAlso3)
{
    for (const char* model : {"hb6382", "hb3725"}) {
        SCOPED_TRACE(model);
        use(model);
        // Codes are spread evenly from start to stop and stored in tenths: three codes over 2400
        // to 4800 MHz land on 2.4, 3.6 and 4.8 GHz, and 1320 is read as 132.
        BlockImage{.startMHz = 2400, .stopMHz = 4800, .codes = {1320, 1830, 500}}.writeTo(analyzer->area(0));
        BlockImage{.startMHz = 3000, .stopMHz = 3002, .codes = {100, 200, 300}}.writeTo(analyzer->area(1));
        // Start lies above stop here, so the points must come out in descending frequency. The
        // block is written for both models, which shows that the two-port one leaves area 3 alone
        // even when it holds a table.
        BlockImage{.startMHz = 4800, .stopMHz = 2400, .codes = {10, 20}}.writeTo(analyzer->area(3));
        Synthesizer6382 synthesizer(&analyzer->spec());
        analyzer->clearLog();
        EXPECT_EQ(analyzerThread.run(synthesizer.readTables(memory.get())), std::error_code{});
        const bool four = analyzer->spec().portCount == 4;
        // Two requests, one for the header and one for the values.
        EXPECT_EQ(areaReads(3), four ? 2u : 0u);
        EXPECT_EQ(synthesizer.vcoTableLo, (std::vector<VcoPoint>{{2.4e9, 132}, {3.6e9, 183}, {4.8e9, 50}}));
        EXPECT_EQ(synthesizer.vcoTableRf1, (std::vector<VcoPoint>{{3.0e9, 10}, {3.001e9, 20}, {3.002e9, 30}}));
        // The paths take the tables: LO first table, source first table, four-port second source table.
        EXPECT_EQ(synthesizer.firstTable(1), synthesizer.vcoTableLo);
        EXPECT_EQ(synthesizer.firstTable(0), synthesizer.vcoTableRf1);
        if (four) {
            EXPECT_EQ(synthesizer.vcoTableRf2, (std::vector<VcoPoint>{{4.8e9, 1}, {2.4e9, 2}}));
            EXPECT_EQ(synthesizer.secondTable(0), synthesizer.vcoTableRf2);
        } else {
            EXPECT_TRUE(synthesizer.vcoTableRf2.empty());
            EXPECT_EQ(synthesizer.secondTable(0), Synthesizer6382::defaultVcoTable());
        }
        // A damaged block fails the read with its error and leaves the paths as they were.
        BlockImage{.codes = {1, 2, 3}, .badValueCrc = true}.writeTo(analyzer->area(1));
        // A new object, since the first one already holds good tables. The block in area 0 is
        // still intact, yet the LO path must stay on the default table too: the paths take the
        // tables only after the blocks have been read without error.
        Synthesizer6382 fresh(&analyzer->spec());
        EXPECT_EQ(analyzerThread.run(fresh.readTables(memory.get())), utils::crc::make_error_code(1));
        EXPECT_EQ(fresh.firstTable(0), Synthesizer6382::defaultVcoTable());
        EXPECT_EQ(fresh.firstTable(1), Synthesizer6382::defaultVcoTable());
    }
}

// Covers the two ways of reading a table of key and value rows: linear interpolation between rows,
// and the value of the last row at or below the key.
TEST(VcoTableLookups, SegmentsAndSteps)
{
    // Key 3.0 is halfway from 2.0 to 4.0, so the segment gives 10, midway between 20 and 0, while
    // the step stays at 20. Keys outside the table take the nearest end row, as 0.0 and 9.0 show.
    const std::vector<KeyValue> table{{1.0, 10.0}, {2.0, 20.0}, {4.0, 0.0}};
    struct Case
    {
        double key;
        double segment;
        std::int32_t step;
    };
    for (const Case& c : std::vector<Case>{{0.0, 10.0, 10},
                                           {1.0, 10.0, 10},
                                           {1.5, 15.0, 10},
                                           {2.0, 20.0, 20},
                                           {3.0, 10.0, 20},
                                           {4.0, 0.0, 0},
                                           {9.0, 0.0, 0}}) {
        SCOPED_TRACE(c.key);
        EXPECT_DOUBLE_EQ(findVcoSegment(c.key, table), c.segment);
        EXPECT_EQ(lookupStep(c.key, table), c.step);
    }
    // An empty table answers 0 instead of failing.
    EXPECT_EQ(findVcoSegment(1.0, {}), 0.0);
    // The step is a 32-bit integer, so 3e10 is held at the largest value that fits instead of
    // overflowing.
    EXPECT_EQ(lookupStep(1.0, std::vector<KeyValue>{{0.0, 3e10}}), 2147483647);
    // Two rows with the same key make a jump. At exactly 6 GHz the first row counts; just above,
    // interpolation starts from the second: 24000 + 5000 / 1e9, practically 24000.
    EXPECT_EQ(interpolate({{6e9, 55000}, {6e9, 24000}, {7e9, 29000}}, 6e9), 55000);
    EXPECT_NEAR(interpolate({{6e9, 55000}, {6e9, 24000}, {7e9, 29000}}, 6e9 + 1), 24000, 0.01);
}

// Writes the tables as a BSON document and reads them back, then feeds in documents that must be
// refused without changing the synthesizer.
TEST(VcoTablesDocument, RoundTripAndRefusals)
{
    Synthesizer6382 source(&modelRecord("hb3725", 2));
    source.vcoTableLo = {{2.4e9, 132.5}, {4.8e9, 50.25}};
    source.vcoTableRf1 = {{2.4e9, 1.0}};
    std::stringstream stream;
    ASSERT_EQ(source.writeConfig(stream), std::error_code{});
    const std::string bytes = stream.str();
    const nlohmann::json document = nlohmann::json::from_bson(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    // The second source table was left empty, and an empty table is not written at all. Reading
    // relies on this difference between a missing key and an empty table.
    EXPECT_FALSE(document.contains("vcoTableRF2"));
    // The document keeps codes as plain numbers, not in the tenths of the memory blocks, so
    // fractions such as 50.25 survive.
    EXPECT_EQ(document["vcoTableLO"][1]["code"].get<double>(), 50.25);

    Synthesizer6382 target(&modelRecord("hb3725", 2));
    // Filled beforehand so that the read can show it leaves this table alone.
    target.vcoTableRf2 = {{1.0, 2.0}};
    std::stringstream in(bytes);
    ASSERT_EQ(target.readConfig(in), std::error_code{});
    EXPECT_EQ(target.vcoTableLo, source.vcoTableLo);
    EXPECT_EQ(target.vcoTableRf1, source.vcoTableRf1);
    EXPECT_EQ(target.vcoTableRf2, (std::vector<VcoPoint>{{1.0, 2.0}})); // absent key: unchanged
    // Reading a document also hands the tables to the paths, including the table that was kept
    // because its key was absent.
    EXPECT_EQ(target.firstTable(1), source.vcoTableLo);
    EXPECT_EQ(target.secondTable(0), target.vcoTableRf2);

    // Integer codes, a null table and an object of points are read.
    const auto read = [](const nlohmann::json& doc, Synthesizer6382& s) {
        const auto b = nlohmann::json::to_bson(doc);
        std::stringstream st(std::string(b.begin(), b.end()));
        return s.readConfig(st);
    };
    Synthesizer6382 s(&modelRecord("hb6382", 2));
    // A null table is accepted and leaves the table empty, unlike an absent key, which leaves it
    // unchanged.
    EXPECT_EQ(read({{"vcoTableLO", {{{"f", 2400000000}, {"code", 132}}}}, {"vcoTableRF1", nullptr}}, s),
              std::error_code{});
    EXPECT_EQ(s.vcoTableLo, (std::vector<VcoPoint>{{2.4e9, 132}}));
    EXPECT_TRUE(s.vcoTableRf1.empty());

    // Bad documents change nothing and answer an error instead of throwing.
    const auto before = s.vcoTableLo;
    // The first document pairs a good RF1 table with a bad LO table. RF1 must still be empty
    // afterwards, so the whole document has to be checked before either table is stored. The
    // others have a list of bare numbers, a point without its code and a text in place of a table.
    for (const nlohmann::json& bad :
         {nlohmann::json{{"vcoTableRF1", {{{"f", 1.0}, {"code", 2.0}}}}, {"vcoTableLO", {{{"f", "x"}, {"code", 1}}}}},
          nlohmann::json{{"vcoTableLO", {1, 2}}}, nlohmann::json{{"vcoTableLO", {{{"f", 1.0}}}}},
          nlohmann::json{{"vcoTableLO", "text"}}}) {
        SCOPED_TRACE(bad.dump());
        EXPECT_EQ(read(bad, s), std::make_error_code(std::errc::invalid_argument));
        EXPECT_EQ(s.vcoTableLo, before);
        EXPECT_TRUE(s.vcoTableRf1.empty());
    }

    ::testing::internal::CaptureStderr();
    std::stringstream empty;
    EXPECT_EQ(s.readConfig(empty), std::make_error_code(std::errc::invalid_argument));
    // The length is given because the bytes include zeros; without it the string would end at the
    // first of them.
    std::stringstream garbage(std::string("\x05\x00\x00\x00\x07", 5));
    EXPECT_EQ(s.readConfig(garbage), std::make_error_code(std::errc::invalid_argument));
    const std::string lines = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines.rfind("Error parsing BSON: ", 0), 0u);
    EXPECT_EQ(s.vcoTableLo, before);

    std::stringstream failed;
    // A stream that is already broken is told apart from bad content: both directions answer
    // io_error, not invalid_argument.
    failed.setstate(std::ios::badbit);
    EXPECT_EQ(s.writeConfig(failed), std::make_error_code(std::errc::io_error));
    EXPECT_EQ(s.readConfig(failed), std::make_error_code(std::errc::io_error));
}

// A model whose source word carries the centre frequency it was asked for (as a double in bytes 0-7) and
// which fails at the frequencies it is told; it records the window of every attempt.
class RecordingSynthesizer : public VcoSynthesizerBase<RavuviDivider>
{
public:
    // Nothing fails until a test fills the failing list. The spec supplies the resolution that the
    // base class searches with.
    explicit RecordingSynthesizer(const DeviceSpec* spec) : VcoSynthesizerBase(spec) {}
    // The base class calls this before its attempts, so the number of windows tells how many
    // searches were started.
    void setSearchWindow(double below, double above) const override { windows.push_back({below, above}); }
    // The centre is recorded before the failure check, so refused attempts appear in the list too.
    // The comparison is strict: a centre exactly one radius away succeeds.
    std::optional<RavuviDivider> synthesizeSource(double x) const override
    {
        centres.push_back(x);
        for (double f : failing)
            if (std::abs(x - f) < radius)
                return std::nullopt;
        RavuviDivider w;
        std::memcpy(w.bytes.data(), &x, 8);
        return w;
    }
    // Stores a frequency 1 Hz above the source, so an LO word cannot be mistaken for the source
    // word beside it.
    std::optional<RavuviDivider> synthesizeLo(double s, double) const override
    {
        RavuviDivider w;
        const double lo = s + 1;
        std::memcpy(w.bytes.data(), &lo, 8);
        return w;
    }
    double wordFrequency(const RavuviDivider& w) const override
    {
        double x = 0;
        std::memcpy(&x, w.bytes.data(), 8);
        return x;
    }
    double limitIfBandwidth(double w, double) const override { return w; }

    std::vector<double> failing;
    double radius = 2.0; // every centre this near a failing frequency fails
    // The overrides are const in the base class, so the two logs must be mutable to be filled from
    // them.
    mutable std::vector<std::pair<double, double>> windows;
    mutable std::vector<double> centres;
};

// The source word stands first in a point's record, so its first 8 bytes are the frequency that
// RecordingSynthesizer stored there.
double sourceOf(const IDividers& set, int i)
{
    double x = 0;
    std::memcpy(&x, set.at(i).data(), 8);
    return x;
}

// Drives the base class's search through RecordingSynthesizer: how far around each point it may
// look, what it does with equal and descending frequencies, how it fills gaps and which lists it
// refuses.
TEST(PointSynthesis, SearchMarginsAndFilling)
{
    const DeviceSpec& hb6382 = modelRecord("hb6382", 2); // resolution 0.001 Hz
    {
        SCOPED_TRACE("a CW list: one search, identical records");
        RecordingSynthesizer s(&hb6382);
        const auto set = s.synthesize(std::vector<double>(5, 1e9), false);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->size(), 5);
        // Five equal frequencies must share one search; five windows would mean that each point
        // was solved again.
        EXPECT_EQ(s.windows.size(), 1u);
        for (int i = 1; i < 5; ++i)
            EXPECT_TRUE(std::ranges::equal(set->at(i), set->at(0)));
    }
    {
        SCOPED_TRACE("two points 1 Hz apart");
        RecordingSynthesizer s(&hb6382);
        ASSERT_TRUE(s.synthesize({1e9, 1e9 + 1}, false));
        ASSERT_EQ(s.windows.size(), 2u);
        // The centre try covers one resolution step around the point, inside the margins.
        EXPECT_NEAR(s.windows[0].first, 0.001, 1e-6);
        EXPECT_NEAR(s.windows[0].second, 0.001, 1e-6);
    }
    {
        SCOPED_TRACE("margins of 0.5 Hz inwards and 1 Hz outwards when the model fails at the centre");
        RecordingSynthesizer s(&hb6382);
        // With a radius of 2 Hz, each centre from 1e9 - 1 to 1e9 + 2 is near a failing frequency.
        // The search therefore finds nothing early and has to walk the margins to their ends.
        s.failing = {1e9, 1e9 + 1};
        s.synthesize({1e9, 1e9 + 1}, false);
        // The second point's search starts at its own frequency; every try lay within the point's margins.
        const auto second = std::ranges::find(s.centres, 1e9 + 1);
        // The first occurrence of the second frequency splits the log into the two points'
        // attempts. This works because the first point's tries end at 1e9 + 0.5 and do not reach
        // it.
        ASSERT_NE(second, s.centres.end());
        const auto [firstLow, firstHigh] = std::minmax_element(s.centres.begin(), second);
        const auto [secondLow, secondHigh] = std::minmax_element(second, s.centres.end());
        // Towards a neighbour the margin is half the spacing; on the outer side of an end point it
        // is the full spacing. The tolerance is one and a half steps of the 0.001 Hz resolution,
        // as the last try may fall short of the edge.
        EXPECT_NEAR(*firstLow, 1e9 - 1, 0.0015);
        EXPECT_NEAR(*firstHigh, 1e9 + 0.5, 0.0015);
        EXPECT_NEAR(*secondLow, 1e9 + 0.5, 0.0015);
        EXPECT_NEAR(*secondHigh, 1e9 + 2, 0.0015);
        // Stricter than the checks above: a try may stop short of the margin but not go past it,
        // apart from rounding of doubles near 1e9.
        EXPECT_GE(*firstLow, 1e9 - 1 - 1e-6);
        EXPECT_LE(*firstHigh, 1e9 + 0.5 + 1e-6);
    }
    {
        SCOPED_TRACE("a repeated frequency in the middle takes its distinct neighbours' margins");
        RecordingSynthesizer s(&hb6382);
        s.failing = {2e9};
        // Wider than the larger margin of 0.4 Hz, so the middle point fails throughout, but
        // narrower than the 0.6 Hz to the nearest neighbour, so both neighbours succeed at their
        // centres.
        s.radius = 0.45;
        s.synthesize({2e9 - 0.6, 2e9, 2e9, 2e9 + 0.8}, false);
        double lowest = 1e12;
        double highest = 0;
        for (double c : s.centres)
            if (std::abs(c - 2e9) < 0.45) {
                lowest = std::min(lowest, c);
                highest = std::max(highest, c);
            }
        // Half of the 0.6 Hz to the distinct neighbour below, and half of the 0.8 Hz to the one
        // above. Taking the equal neighbour instead would give a margin of zero.
        EXPECT_NEAR(lowest, 2e9 - 0.3, 0.0015);
        EXPECT_NEAR(highest, 2e9 + 0.4, 0.0015);
    }
    {
        SCOPED_TRACE("a descending list gives the ascending records reversed");
        RecordingSynthesizer up(&hb6382);
        RecordingSynthesizer down(&hb6382);
        std::vector<double> f{1e9, 1.5e9, 2e9, 3e9};
        const auto a = up.synthesize(f, false);
        std::ranges::reverse(f);
        const auto d = down.synthesize(f, false);
        // Record i of the ascending list must match record 3 - i of the descending one, byte for
        // byte.
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(std::ranges::equal(a->at(i), d->at(3 - i)));
    }
    {
        SCOPED_TRACE("an unsynthesizable point repeats the record below it");
        RecordingSynthesizer s(&hb6382);
        std::vector<double> f;
        for (int i = 0; i < 10; ++i)
            f.push_back(1e9 + 1e6 * i);
        // The points are 1 MHz apart, yet the gap appears only while the search stays within 2 Hz
        // of the point: in this model a centre farther off would succeed and give the point a
        // record of its own.
        s.failing = {f[5]};
        const auto set = s.synthesize(f, false);
        EXPECT_TRUE(std::ranges::equal(set->at(5), set->at(4)));
        EXPECT_EQ(sourceOf(*set, 6), f[6]);
        // The first point has no record below it, so it takes the one above.
        s.failing = {f[0]};
        const auto first = s.synthesize(f, false);
        EXPECT_TRUE(std::ranges::equal(first->at(0), first->at(1)));
    }
    {
        SCOPED_TRACE("frequencies are rounded to the resolution");
        RecordingSynthesizer s(&hb6382);
        // In steps of 0.001 Hz, an excess of 0.0004 rounds down to nothing and one of 0.0006
        // rounds up to a full step. The model stores the centre it was given, so the results can
        // be compared exactly.
        const auto set = s.synthesize({1e9 + 0.0004, 2e9 + 0.0006}, false);
        EXPECT_EQ(sourceOf(*set, 0), 1e9);
        EXPECT_EQ(sourceOf(*set, 1), 2e9 + 0.001);
    }
    RecordingSynthesizer s(&hb6382);
    // An empty list answers a null pointer, while a list with no usable point throws: there is no
    // neighbouring record to repeat.
    EXPECT_EQ(s.synthesize({}, false), nullptr);
    s.failing = {1e9};
    EXPECT_THROW(s.synthesize({1e9, 1e9}, false), std::runtime_error);
    EXPECT_THROW(s.synthesize({1e9, std::nan("")}, false), std::invalid_argument);
    EXPECT_THROW(s.synthesize({1e9, INFINITY}, false), std::invalid_argument);
    DeviceSpec coarse = hb6382;
    // A resolution of zero gives no step to round or search with. It is refused before the first
    // search, which the empty window log confirms.
    coarse.frequencyTolerance = 0.0;
    RecordingSynthesizer zero(&coarse);
    EXPECT_THROW(zero.synthesize({1e9, 2e9}, false), std::invalid_argument);
    EXPECT_TRUE(zero.windows.empty());
}

TEST(Synthesizer6382Words, LayoutCases)
{
    const Synthesizer6382 two(&modelRecord("hb6382", 2));
    const RavuviDivider at3 = two.word(0, 3e9, 3e9);
    EXPECT_EQ((at3.bytes[7] >> 5) & 3, 0);  // divider 1
    EXPECT_EQ(at3.bytes[9] & 0x03, 2);      // filter band 2
    EXPECT_EQ(at3.bytes[9] & 0x04, 0);      // no mixing
    EXPECT_EQ(at3.bytes[10] | at3.bytes[11], 0);
    // The large constant is 2 to the power 48. Byte 6 scales the smallest tuning step, so the
    // accepted error is taken from the word under test instead of being a fixed number.
    const double step = Synthesizer6382::kClock / 281474976710656.0 * at3.bytes[6];
    EXPECT_NEAR(Synthesizer6382::outputFrequency(at3), 3e9, step);

    const RavuviDivider at100 = two.word(0, 100e6, 100e6);
    EXPECT_EQ(at100.bytes[9] & 0x04, 0x04); // mixing band
    EXPECT_EQ((at100.bytes[7] >> 5) & 3, 1);
    // Bit 7 of byte 9 tells which mixing frequency was used. The divider field of 1 stands for
    // division by 2, so the VCO runs at twice the sum of output and mixing frequency, and the
    // tolerance doubles with it.
    const double k = (at100.bytes[9] & 0x80) ? Synthesizer6382::kMixing1 : Synthesizer6382::kMixing2;
    EXPECT_NEAR(Synthesizer6382::vcoFrequency(at100), 2 * (100e6 + k), 2 * step);
    EXPECT_NEAR(Synthesizer6382::outputFrequency(at100), 100e6, 2 * step);

    const RavuviDivider at5 = two.word(0, 5e6, 5e6);
    EXPECT_EQ(at5.bytes[9] & 0x30, 0x30);

    // LO at 441 kHz: always the second mixing oscillator.
    EXPECT_EQ(two.word(1, 441e3, 441e3).bytes[9] & 0x80, 0);

    // Code B: equal to code A on two ports; from the second source table on four ports.
    Synthesizer6382 four(&modelRecord("hb3725", 2));
    std::vector<VcoPoint> other = Synthesizer6382::defaultVcoTable();
    for (auto& p : other)
        p.code *= 2;
    four.vcoTableLo = Synthesizer6382::defaultVcoTable();
    four.vcoTableRf1 = Synthesizer6382::defaultVcoTable();
    four.vcoTableRf2 = other;
    std::stringstream doc;
    // The round trip is here for its second half: readConfig hands the tables assigned above to
    // the paths. An error code is false when there is no error, hence the FALSE checks.
    ASSERT_FALSE(four.writeConfig(doc));
    ASSERT_FALSE(four.readConfig(doc));
    for (double f : {2.5e9, 3e9, 4.5e9}) {
        SCOPED_TRACE(f);
        // Code A is in the low five bits of byte 7 and code B in those of byte 8; the mask removes
        // the divider bits that share byte 7.
        EXPECT_EQ(two.word(0, f, f).bytes[7] & 0x1F, two.word(0, f, f).bytes[8] & 0x1F);
        const RavuviDivider w = four.word(0, f, f);
        EXPECT_NE(w.bytes[7] & 0x1F, w.bytes[8] & 0x1F);
        // The second source table belongs to the source path alone, so LO words carry equal codes
        // on four ports too.
        const RavuviDivider lo = four.word(1, f, f);
        EXPECT_EQ(lo.bytes[7] & 0x1F, lo.bytes[8] & 0x1F);
    }

    // The multiplier table: 23 from 2.4 GHz, 24 from 2 478 127 700 Hz, with the dither rows near 2.58 GHz.
    EXPECT_EQ(Synthesizer6382::multiplier(2.3e9), 23);
    EXPECT_EQ(Synthesizer6382::multiplier(2'478'127'699.0), 23);
    // The row applies from its own frequency on: 1 Hz lower still gives 23. Further up, the
    // multiplier goes 25, 24 and 25 again within about 2.3 MHz, so it does not simply rise with
    // frequency and the rows cannot be replaced by a rising rule.
    EXPECT_EQ(Synthesizer6382::multiplier(2'478'127'700.0), 24);
    EXPECT_EQ(Synthesizer6382::multiplier(2'581'383'000.0), 25);
    EXPECT_EQ(Synthesizer6382::multiplier(2'582'400'000.0), 24);
    EXPECT_EQ(Synthesizer6382::multiplier(2'583'650'200.0), 25);
    EXPECT_EQ(Synthesizer6382::multiplier(4'798'021'000.0), 45);

    // The IF bandwidth limit of revision 2 (IF 15.45 MHz).
    EXPECT_EQ(two.limitIfBandwidth(1e6, 16e6), 700000.0);
    // At a frequency of 1 MHz the limit is a third of that frequency, far below the 700 kHz
    // allowed at 16 MHz.
    EXPECT_NEAR(two.limitIfBandwidth(1e6, 1e6), 333333.33, 0.01);
}

// Round trip over the full range: each record's words are turned back into frequencies and
// compared with what was asked for, and the LO with the source.
TEST(Synthesizer6382Words, TheWordGivesBackTheFrequencyOverTheWholeRange)
{
    for (const char* model : {"hb6382", "hb3725"}) {
        const DeviceSpec& s = modelRecord(model, 2);
        const Synthesizer6382 synthesizer(&s);
        // A grid of 3001 frequencies, spaced logarithmically over the model's range.
        const int n = 3001;
        std::vector<double> f(n);
        for (int i = 0; i < n; ++i)
            f[static_cast<std::size_t>(i)] =
                s.minFrequency * std::pow(s.maxFrequency / s.minFrequency, double(i) / (n - 1));
        const auto set = synthesizer.synthesize(f, false);
        ASSERT_TRUE(set);
        for (int i = 0; i < n; ++i) {
            RavuviDivider source;
            RavuviDivider lo;
            // A point's record is the 12-byte source word followed by the 12-byte LO word.
            std::memcpy(source.bytes.data(), set->at(i).data(), 12);
            std::memcpy(lo.bytes.data(), set->at(i).data() + 12, 12);
            const double x = f[static_cast<std::size_t>(i)];
            // Two tuning steps, as low frequencies use the divider and mixing; the 0.001 added
            // below covers rounding to the resolution.
            const double tuning = Synthesizer6382::kClock / 281474976710656.0 * source.bytes[6] * 2;
            ASSERT_NEAR(Synthesizer6382::outputFrequency(source), x, tuning + 0.001) << model << " " << x;
            // The LO runs one IF above the produced source frequency (an IF shift moves it by 0.5 or 0.85 MHz).
            const double produced = Synthesizer6382::outputFrequency(source);
            // The LO is measured against the frequency the source word really gives, not the
            // requested one, so the source's tuning error does not count against the 1 Hz allowed
            // here.
            const double offset = Synthesizer6382::outputFrequency(lo) - produced - s.intermediateFrequency;
            ASSERT_TRUE(std::abs(offset) < 1.0 || std::abs(std::abs(offset) - 850000.0) < 1.0 ||
                        std::abs(std::abs(offset) - 500000.0) < 1.0)
                << model << " " << x << " offset " << offset;
        }
    }
}

} // namespace

namespace {

// Joins bytes 10 and 11, low byte first: 0x1E and 0x85 give 0x851E. The shift is done before the
// OR, so no brackets are needed.
std::uint16_t level(const RavuviDivider& w)
{
    return static_cast<std::uint16_t>(w.bytes[10] | w.bytes[11] << 8);
}

TEST(Synthesizer9146Words, LayoutCases)
{
    const Synthesizer9146 s(&modelRecord("hb9146", 3));
    const RavuviDivider at15 = s.word(0, 15e9, 15e9);
    const double step = Synthesizer9146::vcoFrequency(at15) / at15.bytes[6] / 281474976710656.0 * 340e6;
    // The output is twice the VCO frequency here: 7.5 GHz doubled gives the 15 GHz asked for. The
    // tolerance is one step of 340e6 / 2^48 times byte 6.
    EXPECT_NEAR(Synthesizer9146::vcoFrequency(at15), 7.5e9, at15.bytes[6] * 340e6 / 281474976710656.0);
    EXPECT_EQ(at15.bytes[8] & 0x60, 0x40); // high band 2: doubler
    EXPECT_EQ(level(at15), 0x851E);
    EXPECT_EQ(at15.bytes[9] & 0x03, 0);
    EXPECT_NEAR(s.wordFrequency(at15), 15e9, 1.0);
    (void)step;

    const RavuviDivider at500 = s.word(0, 500e6, 500e6);
    EXPECT_EQ(at500.bytes[9] & 0x04, 0x04);
    const double k = (at500.bytes[9] & 0x80) ? s.mixingB(0) : s.mixingA(0);
    // Division by 4 in this band, so the VCO runs at four times the sum of output and mixing
    // frequency. The bit that chose k above picks mixingB when set and mixingA when clear.
    EXPECT_NEAR(Synthesizer9146::vcoFrequency(at500), 4 * (500e6 + k), 1.0);
    EXPECT_NEAR(s.wordFrequency(at500), 500e6, 1.0);

    // The LO power code of the default table: the first of the two rows at exactly 6 GHz, the second just
    // above; LO words carry it, source words below 12 GHz carry no level.
    EXPECT_EQ(s.loPowerCode(6e9), 55000);
    EXPECT_EQ(s.loPowerCode(6e9 + 1), 24000);
    EXPECT_EQ(level(s.word(1, 7e9, 7e9)), 29000);
    EXPECT_EQ(level(s.word(0, 7e9, 7e9)), 0);
    EXPECT_EQ(s.word(1, 7e9, 7e9).bytes[8] & 0x80, 0x80); // LO at or above 1 GHz
    EXPECT_EQ(s.word(0, 7e9, 7e9).bytes[7] & 0x1F, 0);     // no code B on two ports

    // The IF bandwidth limits by revision.
    const Synthesizer9146 rev2(&modelRecord("hb9146", 2));
    // The same arguments give about 183 333 on revision 2 and 333 333 on revision 3, so the limit
    // depends on the model record and not on the class alone.
    EXPECT_NEAR(rev2.limitIfBandwidth(1e6, 1e6), (1e6 + 1e5) / 6, 1e-6);
    EXPECT_NEAR(s.limitIfBandwidth(1e6, 1e6), 1e6 / 3, 1e-6);

    // The settle figures.
    EXPECT_EQ(s.pointSettle(1000, at15, at500, at15, at500), 0.0);
    Synthesizer9146 own(&modelRecord("hb9146", 3));
    // Turns off the shared law, so the model's own constants apply. With the natural logarithm,
    // 1000 gives about 2.101e-4 here and about 4.089e-5 under the shared law of the object above.
    own.sharedTimingLaw = false;
    EXPECT_NEAR(own.firstPointSettle(1000), 2.0e-4 + 3e-6 + std::log(1000 / 1.735e8) * -5.89e-7, 1e-12);
    EXPECT_NEAR(s.firstPointSettle(1000), 3.5e-5 + 3e-6 + std::log(1000 / 1.322e9) * -2.05e-7, 1e-12);

    // "loPowerCorTable" is always written.
    std::stringstream doc;
    ASSERT_FALSE(s.writeConfig(doc));
    const std::string bytes = doc.str();
    const auto document = nlohmann::json::from_bson(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(document.contains("loPowerCorTable"));
    EXPECT_EQ(document["loPowerCorTable"].size(), 24u);
    Synthesizer9146 back(&modelRecord("hb9146", 3));
    // The new object starts with the default rows. Without clearing them, the comparison would
    // pass even if the document's table were ignored.
    back.loPowerCorTable.clear();
    std::stringstream in(bytes);
    ASSERT_FALSE(back.readConfig(in));
    EXPECT_EQ(back.loPowerCorTable, Synthesizer9146::defaultLoPowerTable());
}

// The LO power table is read after the VCO tables and from the same area as the LO's. The test
// checks its largest size, its checksum and what remains when it is refused.
TEST_F(VcoMemoryTest, LoPowerTableOfTheHb9146Group)
{
    use("hb9146");
    // Valid VCO blocks are needed first, since a fault there would end the read before the power
    // table is reached.
    for (int area : {0, 1})
        BlockImage{.codes = codeRamp(3)}.writeTo(analyzer->area(area));
    // The power table has a 4-byte header at 2048 and its items at 2056, each a frequency in MHz
    // and a code. Even a full VCO block of 1000 codes, whose values end at byte 2012, stays clear
    // of it.
    const auto writeTable = [this](std::uint16_t count, bool badCrc) {
        std::vector<std::uint8_t> head;
        put16(head, 1);
        put16(head, count);
        analyzer->area(0).writeCrcBlock(2048, head);
        std::vector<std::uint8_t> items;
        for (std::uint16_t i = 0; i < count; ++i) {
            put16(items, 100 * (i + 1));
            put16(items, 20000 + i);
        }
        analyzer->area(0).writeCrcBlock(2056, items, badCrc);
    };
    Synthesizer9146 s(&analyzer->spec());
    // One item more than the 201 accepted further down, so the pair of calls fixes the limit
    // exactly.
    writeTable(202, false);
    EXPECT_EQ(analyzerThread.run(s.readTables(memory.get())), makeGeneralErrorCode(2));
    EXPECT_EQ(s.loPowerCorTable, Synthesizer9146::defaultLoPowerTable());
    // Unlike a damaged VCO block, a bad power table does not hold back the VCO tables. The read
    // returns an error, yet the paths already use the new ones.
    EXPECT_EQ(s.firstTable(0), s.vcoTableRf1); // the VCO tables were copied before
    writeTable(2, true);
    EXPECT_EQ(analyzerThread.run(s.readTables(memory.get())), utils::crc::make_error_code(1));
    writeTable(201, false);
    EXPECT_EQ(analyzerThread.run(s.readTables(memory.get())), std::error_code{});
    ASSERT_EQ(s.loPowerCorTable.size(), 201u);
    // Item 1 was written as 200 MHz and 20001. The frequency is scaled to Hz, while the code is
    // taken as it is and not divided by ten like the VCO codes.
    EXPECT_EQ(s.loPowerCorTable[1], (VcoPoint{200e6, 20001}));
}

// Repeats the round trip for each listed model and revision, as the revision selects a different
// record and may change range and limits.
TEST(Synthesizer9146Words, TheWordGivesBackTheFrequencyOverTheWholeRange)
{
    for (const auto& [model, revision] : std::vector<std::pair<const char*, int>>{
             {"hb9146", 1}, {"hb9146", 2}, {"hb9146", 3}, {"hb7513", 3}, {"hb7513", 4}}) {
        SCOPED_TRACE(::testing::Message() << model << " " << revision);
        const DeviceSpec& s = modelRecord(model, revision);
        const Synthesizer9146 synthesizer(&s);
        const int n = 3001;
        std::vector<double> f(n);
        for (int i = 0; i < n; ++i)
            f[static_cast<std::size_t>(i)] =
                s.minFrequency * std::pow(s.maxFrequency / s.minFrequency, double(i) / (n - 1));
        const auto set = synthesizer.synthesize(f, false);
        ASSERT_TRUE(set);
        for (int i = 0; i < n; ++i) {
            RavuviDivider source;
            RavuviDivider lo;
            std::memcpy(source.bytes.data(), set->at(i).data(), 12);
            std::memcpy(lo.bytes.data(), set->at(i).data() + 12, 12);
            const double x = f[static_cast<std::size_t>(i)];
            // Two tuning steps at this synthesizer's 340 MHz reference figure, scaled by byte 6 of
            // the word itself.
            const double tuning = 340e6 / 281474976710656.0 * source.bytes[6] * 2;
            ASSERT_NEAR(synthesizer.wordFrequency(source), x, tuning + 0.001) << x;
            const double produced = synthesizer.wordFrequency(source);
            // The LO word is decoded with path 1 named explicitly, as the mixing frequencies are
            // looked up by path; wordFrequency takes no path and serves for the source word.
            const double offset = synthesizer.outputFrequency(lo, 1) - produced - s.intermediateFrequency;
            ASSERT_TRUE(std::abs(offset) < 1.0 || std::abs(std::abs(offset) - 850000.0) < 1.0 ||
                        std::abs(std::abs(offset) - 500000.0) < 1.0)
                << x << " offset " << offset;
        }
    }
}

} // namespace
