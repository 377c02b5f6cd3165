// The ZE3146 synthesizer: the source and LO words of a point field by field, its choice of reference, IF and
// sample rate, the LO divider kept between neighbouring points, the calibration face, the lowest frequencies
// it refuses, and its configuration document (round trip, versions, keys, refusals that change nothing).
#include <sdk/devicespec.h>
#include <sdk/devicespecregistry.h>
#include <sdk/devicetraits.h>
#include <sdk/legacysynthesizer.h>
#include <sdk/synthesizer3146.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace sdk;
using json = nlohmann::json;

namespace {

// The record is looked up at run time. If it is missing, the throw ends the test with a readable
// message instead of dereferencing null. Each test keeps the result in a local declared before its
// synthesizer, because the synthesizer is given its address.
DeviceCapabilities lof3146Capabilities()
{
    const DeviceSpec* spec = deviceSpecRegistry().findLatestByModel(Model("lof3146_4"));
    if (!spec)
        throw std::runtime_error("no record of lof3146_4");
    return DeviceCapabilities(*spec);
}

// Synthesizes one point and returns a copy of its source word. A refused frequency throws, so a
// test cannot go on to compare the words of an earlier point. The LO word of the same call is read
// afterwards through loWord().
LegacyDivider sourceAt(Synthesizer3146& s, double f)
{
    const auto w = s.synthesizeSource(f);
    if (!w)
        throw std::runtime_error("frequency not synthesized");
    return *w;
}

// The VCO frequency a word loads: INT + FRAC / (2^32 - 1), times twice the reference.
double vcoOf(const LegacyDivider& w, double reference)
{
    // With the 80 MHz reference one whole step of INT is 160 MHz, so a VCO at 4 GHz has the ratio
    // 25.
    return wordRatio(w) * 2 * reference;
}

// Serves as a snapshot of the state: two equal strings mean equal words, tables, settings, forced
// index and calibration flag. The last synthesized frequency is not in it and has to be checked
// through wordFrequency().
std::string documentOf(const Synthesizer3146& s)
{
    std::ostringstream out;
    // An error_code converts to true when it holds an error, so EXPECT_FALSE here means the write
    // succeeded.
    EXPECT_FALSE(s.writeConfig(out));
    return out.str();
}

// Encodes the document as BSON and feeds it to readConfig. The string is built from an iterator
// range because BSON holds zero bytes, which would cut short a string built from a plain char
// pointer.
std::error_code readDocument(Synthesizer3146& s, const json& document)
{
    const std::vector<std::uint8_t> bytes = json::to_bson(document);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    return s.readConfig(in);
}

// A complete document with one table {"0": [one entry]} that tests change member by member.
json validDocument()
{
    // The same word serves as source and LO. Its values are mostly distinct and non-zero, so a
    // member that was not read, or was read into the wrong field, is likely to show.
    json word = {{"FRAC", 5}, {"INT", 19},     {"rangeIndex", 4}, {"dividerCode", 2}, {"vcoIndex", 3},
                 {"capIndex", 77}, {"powerCode", 34}, {"tArm", 0}, {"refOrIfIndex", 1}};
    return {{"version", 1},
            {"rf", word},
            {"lo", word},
            {"vcoTables", {{"0", json::array({{{"frequency", 3.6e9}, {"vcoIndex", 2}, {"capIndex", 150}}})}}},
            {"vcoCalibration", false},
            {"vcoIndex", 0},
            {"refIndex", 0},
            {"ifIndex", 0},
            {"sampleRateIndex", 0}};
}

// An entry holds the VCO frequency, the core and the cap code. Table 0 serves the source and table
// 1 the LO. In table 0 the cap code falls as the frequency rises within a core and jumps up again
// at the next core, which the interpolation checks rely on.
VcoTablesGeneric twoTables()
{
    VcoTablesGeneric t;
    t.tables[0] = {{3.6e9, 1, 160}, {4.2e9, 1, 20}, {4.3e9, 2, 170}, {7.2e9, 2, 10}};
    t.tables[1] = {{3.6e9, 1, 140}, {7.2e9, 2, 8}};
    return t;
}

} // namespace

TEST(Synthesizer3146, RangeIndexHasInclusiveLimits)
{
    const DeviceCapabilities caps = lof3146Capabilities();
    Synthesizer3146 s(&caps);
    struct Case
    {
        double f;
        std::uint8_t range;
    } cases[] = {{84647500.0, 5},     {84647501.0, 4},     {1198710000.0, 4}, {1198710001.0, 3},
                 {3198710000.0, 2},   {5498710000.0, 1},   {5498710001.0, 0}, {9000000000.0, 0},
                 {9000000001.0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        const LegacyDivider w = sourceAt(s, c.f);
        EXPECT_EQ(w.bytes[Synthesizer3146::kRangeIndex], c.range);
        // The LO takes its range from the source frequency, not its own. At 84647500 Hz the LO is
        // at 85.9375 MHz, above the limit, yet it has to carry range 5 like the source.
        EXPECT_EQ(s.loWord().bytes[Synthesizer3146::kRangeIndex], c.range);
    }
}

TEST(Synthesizer3146, SourceWordFields)
{
    const DeviceCapabilities caps = lof3146Capabilities();
    // The expected VCO frequency is the divider times the base frequency: 64 f in range 5, f / 2
    // in range 0 and f between them. So 10 MHz gives 6 x 640 MHz = 3.84 GHz, 1.5 GHz gives 3 x 1.5
    // = 4.5 GHz, and 8 GHz gives 1 x 4 GHz. The pairs 1 Hz apart at 10 MHz and 85 MHz pin the
    // inclusive limits of the arm and of the lowest power code.
    struct Case
    {
        double f;
        std::uint8_t divider;
        double vco;
        std::uint8_t power;
        std::uint8_t arm;
    } cases[] = {
        // Range 5 runs the VCO at 64 f.
        {1e6, 12, 64 * 64e6, 12, 1},
        {10e6, 4, 6 * 640e6, 12, 1},
        {10000001.0, 4, 6 * 640000064.0, 12, 0},
        {85e6, 11, 48 * 85e6, 12, 0},
        {85000001.0, 11, 48 * 85000001.0, 34, 0},
        {1.5e9, 2, 4.5e9, 34, 0},
        {4e9, 0, 4e9, 34, 0},
        {8e9, 0, 4e9, 40, 0},
        {9e9, 0, 4.5e9, 50, 0},
        {9.5e9, 0, 4.75e9, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        // A new synthesizer for each case keeps the LO divider of one point from carrying over
        // into the next.
        Synthesizer3146 s(&caps);
        // A setting is one higher than the index it fixes; 0 leaves the choice to the synthesizer.
        s.setSettings({1, 1, 1}); // reference 0 (80 MHz), IF 0, sample rate 0
        const LegacyDivider w = sourceAt(s, c.f);
        EXPECT_EQ(w.bytes[Synthesizer3146::kDividerCode], c.divider);
        EXPECT_NEAR(vcoOf(w, 80e6), c.vco, 1.0);
        EXPECT_EQ(w.bytes[Synthesizer3146::kPowerCode], c.power);
        EXPECT_EQ(w.bytes[Synthesizer3146::kTArm], c.arm);
        EXPECT_EQ(w.bytes[Synthesizer3146::kRefOrIfIndex], 0);
        for (std::size_t b = 12; b < 16; ++b)
            EXPECT_EQ(w.bytes[b], 0);
        // The LO one IF above, level code 12, with the IF index in its last byte.
        const LegacyDivider& lo = s.loWord();
        // The factor follows the range of the source, so it is picked from c.f and not from the LO
        // frequency. For 1 MHz the LO base is 64 x 2.29 MHz = 146.56 MHz; for 8 GHz it is 8.00129
        // GHz / 2.
        const double loBase = c.f > 84647500.0 ? (c.f > 5498710000.0 ? 0.5 : 1.0) : 64.0;
        // The divider is taken from the LO word itself, so this checks that the divider and the
        // ratio agree, not which divider was chosen. The tolerance of 1 Hz is wide against a FRAC
        // step, about 0.04 Hz at this reference.
        EXPECT_NEAR(vcoOf(lo, 80e6),
                    Synthesizer3146::kDividers[lo.bytes[Synthesizer3146::kDividerCode]] * (c.f + 1.29e6) * loBase,
                    1.0);
        EXPECT_EQ(lo.bytes[Synthesizer3146::kPowerCode], 12);
        EXPECT_EQ(lo.bytes[Synthesizer3146::kRefOrIfIndex], 0);
    }
}

TEST(Synthesizer3146, ReferenceIfAndSampleRateChoice)
{
    const DeviceCapabilities caps = lof3146Capabilities();
    {
        SCOPED_TRACE("1.25 MHz without fixed settings: sample-rate index 1");
        Synthesizer3146 s(&caps);
        sourceAt(s, 1.25e6);
        // The last LO byte packs the sample-rate index above a single IF bit, so shifting right by
        // one leaves the sample rate.
        EXPECT_EQ(s.loWord().bytes[Synthesizer3146::kRefOrIfIndex] >> 1, 1);
    }
    {
        SCOPED_TRACE("refIndex 3 forces reference 2 outside calibration mode");
        // These frequencies take in all three ways to the VCO: multiplied by 64, direct and
        // halved. The forced reference has to hold in each.
        for (double f : {1e6, 100e6, 2.5e9, 7e9}) {
            Synthesizer3146 s(&caps);
            s.setSettings({3, 0, 0});
            const LegacyDivider w = sourceAt(s, f);
            EXPECT_EQ(w.bytes[Synthesizer3146::kRefOrIfIndex], 2) << f;
            const double v = Synthesizer3146::kDividers[w.bytes[Synthesizer3146::kDividerCode]] *
                             (f <= 84647500.0 ? 64 * f : f > 5498710000.0 ? f / 2 : f);
            EXPECT_NEAR(vcoOf(w, 93090909.0909091), v, 1.0) << f;
        }
    }
    {
        SCOPED_TRACE("fixed IF and sample rate pick the LO offset");
        Synthesizer3146 s(&caps);
        s.setSettings({1, 2, 2}); // IF 1, sample rate 1: c = 3
        sourceAt(s, 2e9);
        // Sample rate 1 and IF 1 give 2 x 1 + 1 = 3. That number also selects the offset of
        // 977142.857 Hz in place of the 1.29 MHz of index 0.
        EXPECT_EQ(s.loWord().bytes[Synthesizer3146::kRefOrIfIndex], 3);
        EXPECT_NEAR(vcoOf(s.loWord(), 80e6), 2 * (2e9 + 977142.8571428572), 1.0);
    }
    {
        SCOPED_TRACE("calibration mode: reference 2, IF 0, the frequency loaded directly");
        Synthesizer3146 s(&caps);
        // These settings ask for reference 0 and IF 1, so the values checked below can only come
        // from calibration mode overriding them.
        s.setSettings({1, 2, 2});
        s.setCalibrationMode(true);
        const LegacyDivider w = sourceAt(s, 4e9);
        EXPECT_EQ(w.bytes[Synthesizer3146::kRefOrIfIndex], 2);
        EXPECT_EQ(s.loWord().bytes[Synthesizer3146::kRefOrIfIndex], 0);
        EXPECT_NEAR(vcoOf(w, 93090909.0909091), 4e9, 1.0);
        EXPECT_NEAR(vcoOf(s.loWord(), 93090909.0909091), 4e9 + 1.29e6, 1.0);
        // Range 5 is not multiplied by 64 in calibration mode.
        const LegacyDivider low = sourceAt(s, 50e6);
        // The direct path gives 96 x 50 MHz = 4.8 GHz. Multiplied by 64 first, the base would
        // already be 3.2 GHz and the divider a much smaller one.
        EXPECT_NEAR(vcoOf(low, 93090909.0909091), 96 * 50e6, 1.0);
    }
}

TEST(Synthesizer3146, NeighbouringPointsKeepTheLoDivider)
{
    const DeviceCapabilities caps = lof3146Capabilities();
    Synthesizer3146 fresh(&caps);
    fresh.setSettings({1, 1, 1});
    sourceAt(fresh, 1.774e9);
    ASSERT_EQ(fresh.loWord().bytes[Synthesizer3146::kDividerCode], 1); // 2 x 1.77529 GHz reaches 3.55 GHz

    Synthesizer3146 s(&caps);
    s.setSettings({1, 1, 1});
    // At 1.7735 GHz the LO is 1.77479 GHz. Twice that is 3.54958 GHz, short of 3.55 GHz, so the
    // divider has to be 3 (code 2).
    const LegacyDivider first = sourceAt(s, 1.7735e9);
    EXPECT_EQ(s.loWord().bytes[Synthesizer3146::kDividerCode], 2);
    const LegacyDivider second = sourceAt(s, 1.774e9);
    // This is the condition for keeping the LO divider: the source divider is the same at both
    // points. Were it to differ, the check below would no longer test the carry-over.
    ASSERT_EQ(first.bytes[Synthesizer3146::kDividerCode], second.bytes[Synthesizer3146::kDividerCode]);
    // Alone, this point takes code 1, as the fresh synthesizer showed. Only the preceding point
    // makes it 2, so the LO word depends on the order in which points are synthesized.
    EXPECT_EQ(s.loWord().bytes[Synthesizer3146::kDividerCode], 2);
    EXPECT_NEAR(vcoOf(s.loWord(), 80e6), 3 * (1.774e9 + 1.29e6), 1.0);

    // Another reference chooses again.
    s.setSettings({2, 1, 1});
    // Only the reference differs from the previous call, so the return to code 1 shows that the
    // kept divider was given up.
    sourceAt(s, 1.774e9);
    EXPECT_EQ(s.loWord().bytes[Synthesizer3146::kDividerCode], 1);
}

TEST(Synthesizer3146, WordFrequencyAndPointRecords)
{
    const DeviceCapabilities caps = lof3146Capabilities();
    Synthesizer3146 s(&caps);
    // wordFrequency answers with the last synthesized frequency, whatever word it is passed. An
    // empty word therefore gives 0 before the first point and 2.5 GHz after it.
    EXPECT_EQ(s.wordFrequency(LegacyDivider{}), 0.0);
    sourceAt(s, 2.5e9);
    EXPECT_EQ(s.wordFrequency(LegacyDivider{}), 2.5e9);

    const std::vector<double> frequencies{1e6, 1.25e6, 600e3, 2e9, 8.5e9};
    const auto dividers = s.synthesize(frequencies, false);
    ASSERT_TRUE(dividers);
    ASSERT_EQ(dividers->size(), 5);
    for (int i = 0; i < dividers->size(); ++i) {
        SCOPED_TRACE(i);
        const auto record = dividers->at(i);
        // A record is the 16 bytes of the source word followed by the 16 bytes of the LO word.
        ASSERT_EQ(record.size(), 32u);
        // Comparing with a synthesizer that has seen no other point shows that the IF byte depends
        // on the frequency alone. The LO divider is left out of the comparison, since it may be
        // carried over from a neighbour.
        Synthesizer3146 alone(&caps);
        sourceAt(alone, frequencies[static_cast<std::size_t>(i)]);
        EXPECT_EQ(record[Synthesizer3146::kIfIndexByte], alone.loWord().bytes[Synthesizer3146::kRefOrIfIndex]);
        EXPECT_EQ(record[Synthesizer3146::kIfIndexByte], record[16 + 11]);
        // The band code of the point is its IF byte.
        EXPECT_EQ(dividers->bandCode(i), record[16 + 11]);
        EXPECT_EQ(record[0 + Synthesizer3146::kRangeIndex], alone.sourceWord().bytes[Synthesizer3146::kRangeIndex]);
    }
    EXPECT_EQ(dividers->at(1)[Synthesizer3146::kIfIndexByte] >> 1, 1); // 1.25 MHz: sample rate 1
    EXPECT_TRUE(s.providesBandCodes());
}

// Both limits fit a divider of 192 that has to bring the VCO to 3.55 GHz. 192 x 18489583 Hz is
// 3549999936 Hz and falls short; 1 Hz more gives 3550000128 Hz. Outside calibration mode the
// frequency is first multiplied by 64: 288900 Hz becomes 18489600 Hz and passes, 288899 Hz becomes
// 18489536 Hz and does not.
TEST(Synthesizer3146, LowestFrequenciesAreRefused)
{
    const DeviceCapabilities caps = lof3146Capabilities();
    Synthesizer3146 s(&caps);
    EXPECT_FALSE(s.synthesizeSource(288899.0));
    EXPECT_FALSE(s.synthesizeSource(-1.0));
    // NaN compares false with every number, so a plain "less than the lowest" test would let it
    // through.
    EXPECT_FALSE(s.synthesizeSource(std::nan("")));
    EXPECT_EQ(s.wordFrequency(LegacyDivider{}), 0.0); // nothing stored
    const auto lowest = s.synthesizeSource(288900.0);
    ASSERT_TRUE(lowest);
    EXPECT_EQ(lowest->bytes[Synthesizer3146::kDividerCode], 15);

    // Calibration mode drops the factor 64, which raises the lowest frequency by about that
    // factor.
    s.setCalibrationMode(true);
    EXPECT_FALSE(s.synthesizeSource(18489583.0));
    ASSERT_TRUE(s.synthesizeSource(18489584.0));
    EXPECT_EQ(s.sourceWord().bytes[Synthesizer3146::kDividerCode], 15);
    // A list that starts below the lowest frequency takes its neighbour's settings.
    s.setCalibrationMode(false);
    // The same 100 kHz is refused when asked for alone through synthesizeSource. In a list its
    // record becomes a copy of the 1 MHz record, so the list keeps one record per point.
    const auto dividers = s.synthesize({100e3, 1e6}, false);
    ASSERT_TRUE(dividers);
    EXPECT_TRUE(std::ranges::equal(dividers->at(0), dividers->at(1)));
}

// The blocks share one synthesizer and depend on their order: the forced index 3 and the tables
// set in one block are what the next one checks.
TEST(Synthesizer3146, CalibrationFace)
{
    const DeviceCapabilities caps = lof3146Capabilities();
    Synthesizer3146 s(&caps);
    ASSERT_EQ(s.intermediateFrequencies().size(), 4u);
    EXPECT_EQ(s.intermediateFrequencies()[0], 1290000.0);
    EXPECT_EQ(s.sourceTableCount(), 1);
    EXPECT_EQ(s.loTableCount(), 1);
    EXPECT_EQ(s.calibrationIfBandwidth(), caps.spec->defaultIfbw);
    s.setSettings({1, 1, 1});

    {
        SCOPED_TRACE("calibration mode, forced index 0 and no tables: VCO 1, cap 0");
        s.setCalibrationMode(true);
        sourceAt(s, 4e9);
        EXPECT_EQ(s.sourceWord().bytes[Synthesizer3146::kVcoIndex], 1);
        EXPECT_EQ(s.sourceWord().bytes[Synthesizer3146::kCapIndex], 0);
        EXPECT_EQ(s.loWord().bytes[Synthesizer3146::kVcoIndex], 1);
        EXPECT_EQ(s.loWord().bytes[Synthesizer3146::kCapIndex], 0);
        // Forcing moves source and LO to the same core, and the cap code stays 0 because no table
        // is loaded.
        s.setForcedVcoIndex(3);
        sourceAt(s, 4e9);
        EXPECT_EQ(s.sourceWord().bytes[Synthesizer3146::kVcoIndex], 3);
        EXPECT_EQ(s.loWord().bytes[Synthesizer3146::kVcoIndex], 3);
        EXPECT_EQ(s.sourceWord().bytes[Synthesizer3146::kCapIndex], 0);
    }
    {
        SCOPED_TRACE("applied tables are looked up at the VCO frequency outside calibration mode");
        // The tables go in while calibration mode is still on. Applying them before switching it
        // on would lose them, since switching on empties them.
        EXPECT_TRUE(s.applyVcoTables(twoTables()));
        s.setCalibrationMode(false);
        EXPECT_EQ(s.forcedVcoIndex(), 3); // switching off keeps the index and the tables
        EXPECT_EQ(s.vcoTables().size(), 2u);
        // The cap code is interpolated linearly: 160 + (3.9 - 3.6) / (4.2 - 3.6) x (20 - 160) =
        // 90. The LO at 3.90129 GHz uses table 1 and lies between core 1 at 3.6 GHz and core 2 at
        // 7.2 GHz. It takes the core of the upper entry.
        sourceAt(s, 3.9e9); // VCO 3.9 GHz: half way between 160 and 20 on core 1
        EXPECT_EQ(s.sourceWord().bytes[Synthesizer3146::kVcoIndex], 1);
        EXPECT_EQ(s.sourceWord().bytes[Synthesizer3146::kCapIndex], 90);
        EXPECT_EQ(s.loWord().bytes[Synthesizer3146::kVcoIndex], 2);
        // The point lies half way between the last entry of core 1 (cap 20) and the first of core
        // 2 (cap 170). The core comes from the upper entry, while the cap code is still
        // interpolated across the change of core: (20 + 170) / 2 = 95.
        sourceAt(s, 4.25e9);
        EXPECT_EQ(s.sourceWord().bytes[Synthesizer3146::kVcoIndex], 2);
        EXPECT_EQ(s.sourceWord().bytes[Synthesizer3146::kCapIndex], 95);
    }
    {
        SCOPED_TRACE("switching calibration mode on empties the tables; outside it the default code follows");
        s.setCalibrationMode(true);
        EXPECT_TRUE(s.vcoTables().empty());
        EXPECT_EQ(s.forcedVcoIndex(), 0);
        s.setCalibrationMode(false);
        sourceAt(s, 4.25e9);
        EXPECT_EQ(s.sourceWord().bytes[Synthesizer3146::kVcoIndex], 1);
        EXPECT_EQ(s.sourceWord().bytes[Synthesizer3146::kCapIndex], 0);
    }
    {
        SCOPED_TRACE("tables of another type are refused and change nothing");
        EXPECT_TRUE(s.applyVcoTables(twoTables()));
        // A plain base object carries no table map that the synthesizer could use. The size check
        // afterwards proves that the earlier tables were not cleared before the type was tested.
        IVcoTables other;
        EXPECT_FALSE(s.applyVcoTables(other));
        EXPECT_EQ(s.vcoTables().size(), 2u);
    }
    {
        SCOPED_TRACE("a map with table 0 only leaves the LO with the default code");
        VcoTablesGeneric only;
        only.tables[0] = twoTables().tables[0];
        EXPECT_TRUE(s.applyVcoTables(only));
        sourceAt(s, 3.9e9);
        EXPECT_EQ(s.sourceWord().bytes[Synthesizer3146::kCapIndex], 90);
        EXPECT_EQ(s.loWord().bytes[Synthesizer3146::kVcoIndex], 1);
        EXPECT_EQ(s.loWord().bytes[Synthesizer3146::kCapIndex], 0);
    }
}

TEST(Synthesizer3146Document, RoundTripRestoresWordsTablesAndSettings)
{
    const DeviceCapabilities caps = lof3146Capabilities();
    Synthesizer3146 s(&caps);
    VcoTablesGeneric tables = twoTables();
    // A table that exists but has no entries has to come back as such, not vanish. It is written
    // as null under its key.
    tables.tables[7] = {};
    s.applyVcoTables(tables);
    s.setSettings({3, 2, 1});
    s.setCalibrationMode(false);
    s.setForcedVcoIndex(4);
    sourceAt(s, 8.9e9);
    const std::string bytes = documentOf(s);

    // The reader starts with no tables and no words of its own, so whatever matches below came
    // from the document.
    Synthesizer3146 back(&caps);
    std::istringstream in(bytes);
    ASSERT_FALSE(back.readConfig(in));
    EXPECT_EQ(back.sourceWord(), s.sourceWord());
    EXPECT_EQ(back.loWord(), s.loWord());
    EXPECT_EQ(back.vcoTables(), s.vcoTables());
    EXPECT_TRUE(back.vcoTables().at(7).empty());
    EXPECT_EQ(back.settings(), s.settings());
    EXPECT_EQ(back.forcedVcoIndex(), 4);
    EXPECT_FALSE(back.calibrationMode());
    EXPECT_EQ(back.wordFrequency(LegacyDivider{}), 0.0); // the last frequency is not part of the document

    const json document = json::from_bson(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_EQ(document["version"], 1);
    EXPECT_TRUE(document["vcoTables"]["7"].is_null());
    EXPECT_EQ(document["vcoTables"]["0"][1]["capIndex"], 20);
    EXPECT_EQ(document["rf"]["FRAC"], s.sourceWord().fraction());

    // The calibration mode comes back with its document; no tables give a null member.
    Synthesizer3146 calibrating(&caps);
    calibrating.setCalibrationMode(true);
    const std::string second = documentOf(calibrating);
    EXPECT_TRUE(json::from_bson(std::vector<std::uint8_t>(second.begin(), second.end()))["vcoTables"].is_null());
    std::istringstream secondIn(second);
    // The reader still holds the three tables of the first document, so this also shows that a
    // null member empties existing tables instead of leaving them.
    ASSERT_FALSE(back.readConfig(secondIn));
    EXPECT_TRUE(back.calibrationMode());
    EXPECT_TRUE(back.vcoTables().empty());
}

TEST(Synthesizer3146Document, KeysAndNumbersAsRead)
{
    const DeviceCapabilities caps = lof3146Capabilities();
    Synthesizer3146 s(&caps);
    json document = validDocument();
    // Six keys give five tables. A key is read as a leading integer, past blanks and a sign and up
    // to the first other character, and then reduced to a byte: " +3x" is 3, "257" is 1 and "-1"
    // is 255. Keys are visited in text order, so "257" replaces "1". Numbers lose their fraction
    // (183.9 becomes 183), true counts as 1, and an object is accepted in place of an array, its
    // values being the entries.
    document["vcoTables"] = {{"1", json::array({{{"frequency", 1.0}, {"vcoIndex", 1}, {"capIndex", 1}}})},
                             {"257", json::array({{{"frequency", 2.0}, {"vcoIndex", 2}, {"capIndex", 183.9}}})},
                             {" +3x", nullptr},
                             {"4", json::array()},
                             {"5", json::array({{{"frequency", 5.0}, {"vcoIndex", true}, {"capIndex", 9u}}})},
                             {"-1", {{"a", {{"frequency", 6.0}, {"vcoIndex", 1}, {"capIndex", 2}}}}}};
    document["vcoIndex"] = 2.7;
    ASSERT_FALSE(readDocument(s, document));
    const auto& tables = s.vcoTables();
    ASSERT_EQ(tables.size(), 5u);
    EXPECT_EQ(tables.at(1), (std::vector<VcoTableEntry>{{2.0, 2, 183}})); // "257" is id 1 and comes later
    EXPECT_TRUE(tables.at(3).empty());
    EXPECT_TRUE(tables.at(4).empty());
    EXPECT_EQ(tables.at(5), (std::vector<VcoTableEntry>{{5.0, 1, 9}}));
    EXPECT_EQ(tables.at(255), (std::vector<VcoTableEntry>{{6.0, 1, 2}}));
    EXPECT_EQ(s.forcedVcoIndex(), 2);
    EXPECT_EQ(s.sourceWord().bytes[Synthesizer3146::kCapIndex], 77);
    EXPECT_EQ(s.sourceWord().fraction(), 5u);

    // An empty table 0 gives the default code.
    document = validDocument();
    // Null and an empty array both make a table without entries. Such a table behaves in the
    // lookup like an absent one and gives core 1 and cap 0.
    document["vcoTables"] = {{"0", nullptr}, {"1", json::array()}};
    ASSERT_FALSE(readDocument(s, document));
    s.setSettings({1, 1, 1});
    sourceAt(s, 4e9);
    EXPECT_EQ(s.sourceWord().bytes[Synthesizer3146::kVcoIndex], 1);
    EXPECT_EQ(s.sourceWord().bytes[Synthesizer3146::kCapIndex], 0);
    EXPECT_EQ(s.loWord().bytes[Synthesizer3146::kVcoIndex], 1);
}

TEST(Synthesizer3146Document, RefusedDocumentsChangeNothing)
{
    const DeviceCapabilities caps = lof3146Capabilities();
    struct Case
    {
        const char* what;
        json document;
        std::error_code error;
    };
    const auto invalid = std::make_error_code(std::errc::invalid_argument);
    // Each helper starts from a complete document and changes one member, so a refusal can be
    // traced to that member alone.
    auto with = [](const char* key, json value) {
        json d = validDocument();
        d[key] = std::move(value);
        return d;
    };
    auto without = [](const char* key) {
        json d = validDocument();
        d.erase(key);
        return d;
    };
    auto entry = [](json e) {
        json d = validDocument();
        d["vcoTables"] = {{"0", json::array({std::move(e)})}};
        return d;
    };
    auto wordWith = [](const char* member, json value) {
        json d = validDocument();
        d["lo"][member] = std::move(value);
        return d;
    };
    // A version other than the number 1 gives not_supported, even when it is missing or of the
    // wrong type; the other cases give invalid_argument. Values sit just past their limits where
    // there is one: 256 for a byte, 4294967296 for FRAC, 2147483648 for a key. A key of 257 wraps,
    // but one beyond int is refused. NaN and infinity can be tested because BSON stores a double
    // as it is, which JSON text cannot.
    const std::vector<Case> cases{
        {"version 2", with("version", 2), std::make_error_code(std::errc::not_supported)},
        {"no version", without("version"), std::make_error_code(std::errc::not_supported)},
        {"version text", with("version", "1"), std::make_error_code(std::errc::not_supported)},
        {"no rf", without("rf"), invalid},
        {"lo not an object", with("lo", json::array({1})), invalid},
        {"word member missing", [] { json d = validDocument(); d["rf"].erase("tArm"); return d; }(), invalid},
        {"word member text", wordWith("INT", "3"), invalid},
        {"word byte too wide", wordWith("capIndex", 256), invalid},
        {"negative word byte", wordWith("powerCode", -1), invalid},
        {"FRAC too wide", wordWith("FRAC", 4294967296ull), invalid},
        {"no calibration flag", without("vcoCalibration"), invalid},
        {"calibration flag a number", with("vcoCalibration", 1), invalid},
        {"forced index too wide", with("vcoIndex", 300), invalid},
        {"setting missing", without("sampleRateIndex"), invalid},
        {"setting text", with("refIndex", "2"), invalid},
        {"tables an array", with("vcoTables", json::array({json::array()})), invalid},
        {"key without digits", with("vcoTables", {{"x1", nullptr}}), invalid},
        {"key beyond int", with("vcoTables", {{"2147483648", nullptr}}), invalid},
        {"entry without frequency", entry({{"vcoIndex", 1}, {"capIndex", 1}}), invalid},
        {"entry without vcoIndex", entry({{"frequency", 1.0}, {"capIndex", 1}}), invalid},
        {"entry without capIndex", entry({{"frequency", 1.0}, {"vcoIndex", 1}}), invalid},
        {"entry frequency text", entry({{"frequency", "1"}, {"vcoIndex", 1}, {"capIndex", 1}}), invalid},
        {"entry capIndex too wide", entry({{"frequency", 1.0}, {"vcoIndex", 1}, {"capIndex", 256}}), invalid},
        {"entry frequency not a number",
         entry({{"frequency", std::numeric_limits<double>::quiet_NaN()}, {"vcoIndex", 1}, {"capIndex", 1}}), invalid},
        {"entry frequency infinite",
         entry({{"frequency", std::numeric_limits<double>::infinity()}, {"vcoIndex", 1}, {"capIndex", 1}}), invalid},
        {"entry not an object", with("vcoTables", {{"0", json::array({1})}}), invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Synthesizer3146 s(&caps);
        // The state is made to differ from validDocument() in tables, settings, forced index and
        // words. If a reader stored members before it had checked the whole document, the
        // comparison of snapshots would show it.
        s.applyVcoTables(twoTables());
        s.setSettings({2, 1, 2});
        s.setForcedVcoIndex(6);
        sourceAt(s, 3e9);
        const std::string before = documentOf(s);
        EXPECT_EQ(readDocument(s, c.document), c.error);
        EXPECT_EQ(documentOf(s), before);
    }
}

TEST(Synthesizer3146Document, StreamsThatAreNoDocument)
{
    const DeviceCapabilities caps = lof3146Capabilities();
    Synthesizer3146 s(&caps);
    s.applyVcoTables(twoTables());
    const std::string before = documentOf(s);
    {
        std::istringstream empty;
        EXPECT_EQ(s.readConfig(empty), std::make_error_code(std::errc::invalid_argument));
    }
    {
        // The explicit length is needed: without it the string would end at the first zero byte.
        std::istringstream garbage(std::string("\x05\x00\x00\x00\x01", 5));
        EXPECT_EQ(s.readConfig(garbage), std::make_error_code(std::errc::invalid_argument));
    }
    {
        std::istringstream failed(before);
        // The content is a valid document, so the io_error comes from the state of the stream
        // alone and is told apart from invalid_argument for bad content.
        failed.setstate(std::ios::failbit);
        EXPECT_EQ(s.readConfig(failed), std::make_error_code(std::errc::io_error));
    }
    {
        std::ostringstream failed;
        failed.setstate(std::ios::badbit);
        EXPECT_EQ(s.writeConfig(failed), std::make_error_code(std::errc::io_error));
    }
    // Neither the three failed reads nor the failed write may have touched the tables or words.
    EXPECT_EQ(documentOf(s), before);
}
