// The reflectometers' factory one-port table and the power-module base over it: terms, test factor, per-sweep
// corrections, the JSON tree and the stored block.
#include <sdk/reflectpowermodule.h>
#include <sdk/stimulus.h>

#include <sdk/utils/crc.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace sdk;

namespace {

using C = std::complex<double>;
using Json = nlohmann::json;

void expectNearC(C got, C want, double tolerance = 1e-12)
{
    EXPECT_NEAR(std::abs(got - want), 0.0, tolerance) << got << " vs " << want;
}

ReflectFactoryCalibrationRecord recordOf(C er, C ed, C es)
{
    ReflectFactoryCalibrationRecord r;
    r.Er = {er, er * 2.0};
    r.Ed = {ed, ed * 2.0};
    r.Es = {es, es * 2.0};
    r.Et = {C(0.5, 0.25), C(0.75, -0.5)};
    r.Ex = {C(0.01, 0.02), C(-0.03, 0.04)};
    return r;
}

// Three records at 1, 2 and 4 GHz: er 1 → 2 → 4 (imaginary 0 → 1 → 3), ed and es linear too.
ReflectFactoryCalibrationTable threeRecords()
{
    ReflectFactoryCalibrationTable t;
    t.corrType = {1, 7};
    t.sxFreqs = {1e9, 2e9, 4e9};
    t.calRange = {recordOf(C(1, 0), C(0.1, 0), C(0, 0.1)), recordOf(C(2, 1), C(0.2, 0), C(0, 0.2)),
                  recordOf(C(4, 3), C(0.4, 0), C(0, 0.4))};
    return t;
}

class TableModule : public ReflectPowerModule
{
public:
    explicit TableModule(ReflectFactoryCalibrationTable table, double scale = 1.0, C rSens = 1.0, C tSens = 1.0)
        : m_scale(scale), m_rSens(rSens), m_tSens(tSens)
    {
        setFactoryCal(std::move(table));
    }
    asio::awaitable<std::error_code> readCalibration(IVnaBinaryMemory*) override { co_return std::error_code{}; }
    std::error_code writeConfiguration(std::ostream&) const override { return {}; }
    std::error_code readConfiguration(std::istream&) override { return {}; }
    double referenceScale(int, double) const override { return m_scale; }
    C referenceSensitivity(int, double) const override { return m_rSens; }
    C testSensitivity(int, double) const override { return m_tSens; }

private:
    double m_scale;
    C m_rSens;
    C m_tSens;
};

LinearStimulus sweep(int points, double start, double stop)
{
    LinearStimulus::Params params;
    params.points = points;
    params.start = start;
    params.stop = stop;
    return LinearStimulus(params);
}

// Tables that are not used: empty, corrType[0] = 0 with full records, and lists of different lengths.
struct UnusedCase
{
    const char* name;
    ReflectFactoryCalibrationTable table;
};

class UnusedTable : public ::testing::TestWithParam<UnusedCase>
{
};

TEST_P(UnusedTable, AnswersNeutralTermsAndOneCorrectionForPortZero)
{
    TableModule module(GetParam().table);
    for (double f : {0.0, 0.5e9, 1e9, 3e9, 10e9}) {
        SCOPED_TRACE(f);
        C er(9, 9), ed(9, 9), es(9, 9);
        module.portTerms(3, f, er, ed, es);
        expectNearC(er, 1.0);
        expectNearC(ed, 0.0);
        expectNearC(es, 0.0);
        expectNearC(module.testFactor(0, f), 1.0);
    }
    const auto stimulus = sweep(5, 1e9, 3e9);
    const auto result = module.portCorrections(stimulus, false);
    ASSERT_EQ(result.scales.size(), 1u);
    ASSERT_EQ(result.sensitivities.size(), 1u);
    ASSERT_EQ(result.terms.size(), 1u);
    EXPECT_EQ(result.terms[0].kind, 0);
    EXPECT_EQ(result.terms[0].ports, std::vector<std::int32_t>{0});
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(result.scales[0].first[i], 1.0);
        expectNearC(result.scales[0].second[i], 1.0);
        expectNearC(result.sensitivities[0].first[i], 1.0);
        expectNearC(result.sensitivities[0].second[i], 1.0);
        expectNearC(result.terms[0].terms.er(0)[i], 1.0);
        expectNearC(result.terms[0].terms.ed(0)[i], 0.0);
        expectNearC(result.terms[0].terms.es(0)[i], 0.0);
    }
}

ReflectFactoryCalibrationTable withCorrType0()
{
    auto t = threeRecords();
    t.corrType[0] = 0;
    return t;
}

ReflectFactoryCalibrationTable withMissingFrequency()
{
    auto t = threeRecords();
    t.sxFreqs.pop_back();
    return t;
}

ReflectFactoryCalibrationTable withMissingRecord()
{
    auto t = threeRecords();
    t.calRange.pop_back();
    return t;
}

INSTANTIATE_TEST_SUITE_P(Tables, UnusedTable,
                         ::testing::Values(UnusedCase{"Empty", {}}, UnusedCase{"CorrTypeZero", withCorrType0()},
                                           UnusedCase{"FewerFrequencies", withMissingFrequency()},
                                           UnusedCase{"FewerRecords", withMissingRecord()}),
                         [](const auto& info) { return std::string(info.param.name); });

// Interpolation inside the table, the stored terms at a stored frequency, extrapolation from the first two
// records below the table and from the last two above it.
TEST(ReflectFactoryTable, InterpolatesAndExtrapolatesSetZero)
{
    const auto table = threeRecords();
    ASSERT_TRUE(table.isUsable());
    struct Row
    {
        double f;
        C er, ed, es;
    };
    const Row rows[] = {
        {1e9, C(1, 0), 0.1, C(0, 0.1)},      {2e9, C(2, 1), 0.2, C(0, 0.2)},
        {4e9, C(4, 3), 0.4, C(0, 0.4)},      {1.5e9, C(1.5, 0.5), 0.15, C(0, 0.15)},
        {3e9, C(3, 2), 0.3, C(0, 0.3)},      {0.5e9, C(0.5, -0.5), 0.05, C(0, 0.05)}, // t = -0.5 on (1, 2) GHz
        {5e9, C(5, 4), 0.5, C(0, 0.5)},      {0.0, C(0, -1), 0.0, C(0, 0)},           // t = -1
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.f);
        C er, ed, es;
        table.terms(row.f, er, ed, es);
        expectNearC(er, row.er);
        expectNearC(ed, row.ed);
        expectNearC(es, row.es);
    }
}

// Two equal neighbouring frequencies give t = 0: the lower record's terms.
TEST(ReflectFactoryTable, EqualNeighboursGiveTheLowerRecord)
{
    auto table = threeRecords();
    table.sxFreqs = {1e9, 2e9, 2e9};
    C er, ed, es;
    table.terms(2e9, er, ed, es);
    expectNearC(er, C(2, 1));
    table.terms(1.5e9, er, ed, es);
    expectNearC(er, C(1.5, 0.5));
    // Above the table the last segment has zero width: the lower record of it.
    table.terms(3e9, er, ed, es);
    expectNearC(er, C(2, 1));
    expectNearC(ed, 0.2);
}

// A usable table of a single record answers that record at every frequency, through every operation.
TEST(ReflectFactoryTable, SingleRecordAnswersItEverywhere)
{
    ReflectFactoryCalibrationTable table;
    table.corrType = {1, 0};
    table.sxFreqs = {2e9};
    table.calRange = {recordOf(C(2, 0), C(0.2, 0.1), C(0.05, 0))};
    TableModule module(table);
    for (double f : {0.0, 1e9, 2e9, 3e9}) {
        SCOPED_TRACE(f);
        C er, ed, es;
        module.portTerms(0, f, er, ed, es);
        expectNearC(er, 2.0);
        expectNearC(ed, C(0.2, 0.1));
        expectNearC(es, 0.05);
        expectNearC(module.testFactor(0, f), 0.5);
    }
    const auto stimulus = sweep(3, 1e9, 3e9);
    const auto result = module.portCorrections(stimulus, true);
    ASSERT_EQ(result.terms.size(), 1u);
    for (std::size_t i = 0; i < 3; ++i) {
        expectNearC(result.terms[0].terms.er(0)[i], 1.0);
        expectNearC(result.terms[0].terms.ed(0)[i], C(0.1, 0.05));
    }
}

// testFactor is the concrete module's reference scale over er (port 0's, whatever port is asked); a zero or
// NaN er gives NaN + NaN·i.
TEST(ReflectPowerModuleBase, TestFactorIsScaleOverEr)
{
    TableModule module(threeRecords(), 3.0);
    expectNearC(module.testFactor(0, 2e9), 3.0 / C(2, 1));
    expectNearC(module.testFactor(5, 4e9), 3.0 / C(4, 3));
    // Mostly imaginary er (the other branch of the division).
    auto table = threeRecords();
    table.calRange[0].Er[0] = C(0.5, -4);
    TableModule imaginary(table, 2.0);
    expectNearC(imaginary.testFactor(0, 1e9), 2.0 / C(0.5, -4));

    for (C bad : {C(0, 0), C(std::numeric_limits<double>::quiet_NaN(), 1), C(1, std::numeric_limits<double>::quiet_NaN())}) {
        SCOPED_TRACE(bad);
        auto zero = threeRecords();
        zero.calRange[1].Er[0] = bad;
        TableModule module2(zero);
        const C factor = module2.testFactor(0, 2e9);
        EXPECT_TRUE(std::isnan(factor.real()));
        EXPECT_TRUE(std::isnan(factor.imag()));
    }
}

// With apply on the module's scale, factor and sensitivities come through and Er, Ed are multiplied by
// factor / scale = 1 / er: Er becomes 1 and Ed becomes Ed / Er; Es stays. With apply off the factory terms.
TEST(ReflectPowerModuleBase, PortCorrectionsApplyTheModulesGains)
{
    TableModule module(threeRecords(), 2.0, C(0.5, 0.5), C(0.25, -1));
    const auto stimulus = sweep(4, 1e9, 4e9);
    for (bool apply : {false, true}) {
        SCOPED_TRACE(apply);
        const auto result = module.portCorrections(stimulus, apply);
        ASSERT_EQ(result.terms.size(), 1u);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const auto k = static_cast<std::size_t>(i);
            const double f = stimulus.frequency(i);
            C er, ed, es;
            threeRecords().terms(f, er, ed, es);
            EXPECT_EQ(result.scales[0].first[k], apply ? 2.0 : 1.0);
            expectNearC(result.scales[0].second[k], apply ? 2.0 / er : C(1.0));
            expectNearC(result.sensitivities[0].first[k], apply ? C(0.5, 0.5) : C(1.0));
            expectNearC(result.sensitivities[0].second[k], apply ? C(0.25, -1) : C(1.0));
            expectNearC(result.terms[0].terms.er(0)[k], apply ? C(1.0) : er);
            expectNearC(result.terms[0].terms.ed(0)[k], apply ? ed / er : ed);
            expectNearC(result.terms[0].terms.es(0)[k], es);
        }
    }
}

TEST(ReflectPowerModuleBase, DefaultsOfTheOperationsTheBaseOwns)
{
    TableModule module(threeRecords());
    EXPECT_FALSE(module.frequencyAdjust());
    EXPECT_EQ(module.sourceCodes(0, 1e9, -10), PowerCodes{});
}

// The JSON tree: an empty table gives empty lists and the two words, and reads back as an empty table.
TEST(ReflectFactoryTableJson, EmptyTableRoundTrips)
{
    ReflectFactoryCalibrationTable empty;
    empty.corrType = {0, 3};
    const Json tree = empty.toJson();
    EXPECT_EQ(tree, Json::parse(R"({"calRange": [], "sxFreqs": [], "corrType": [0, 3]})"));
    auto read = threeRecords();
    ASSERT_FALSE(read.fromJson(tree));
    EXPECT_EQ(read, empty);
}

// Every term of both sets, Et and Ex included, and the frequencies survive the tree and its BSON form, whose
// members come in sorted key order.
TEST(ReflectFactoryTableJson, FullTableRoundTripsThroughBson)
{
    const auto table = threeRecords();
    const Json tree = table.toJson();
    ASSERT_EQ(tree["calRange"].size(), 3u);
    EXPECT_EQ(tree["calRange"][1]["Er"], Json::parse("[[2.0, 1.0], [4.0, 2.0]]"));
    EXPECT_EQ(tree["calRange"][0]["Ex"], Json::parse("[[0.01, 0.02], [-0.03, 0.04]]"));
    const auto bson = Json::to_bson(Json{{"factoryCal", tree}});
    const Json back = Json::from_bson(bson);
    std::vector<std::string> keys;
    for (const auto& item : back["factoryCal"].items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"calRange", "corrType", "sxFreqs"}));
    keys.clear();
    for (const auto& item : back["factoryCal"]["calRange"][0].items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"Ed", "Er", "Es", "Et", "Ex"}));
    ReflectFactoryCalibrationTable read;
    ASSERT_FALSE(read.fromJson(back["factoryCal"]));
    EXPECT_EQ(read, table);
}

// Trees of the wrong shape are refused with invalid_argument and leave the table as it was.
TEST(ReflectFactoryTableJson, MalformedTreesAreRefusedAndChangeNothing)
{
    const Json good = threeRecords().toJson();
    struct Row
    {
        const char* name;
        Json tree;
    };
    std::vector<Row> rows;
    auto without = [&](const char* key) {
        Json t = good;
        t.erase(key);
        return t;
    };
    rows.push_back({"not an object", Json::array({1, 2})});
    rows.push_back({"no calRange", without("calRange")});
    rows.push_back({"no sxFreqs", without("sxFreqs")});
    rows.push_back({"no corrType", without("corrType")});
    {
        Json t = good;
        t["calRange"][1] = "record";
        rows.push_back({"record a string", t});
    }
    {
        Json t = good;
        t["calRange"][2].erase("Es");
        rows.push_back({"record without Es", t});
    }
    {
        Json t = good;
        t["calRange"][0]["Ex"] = Json::array({Json::array({1.0, 2.0})});
        rows.push_back({"one term set", t});
    }
    {
        Json t = good;
        t["calRange"][0]["Et"][1] = Json::array({1.0});
        rows.push_back({"term of one number", t});
    }
    {
        Json t = good;
        t["calRange"][0]["Ed"] = 3;
        rows.push_back({"term a number", t});
    }
    {
        Json t = good;
        t["calRange"][0]["Er"][0][1] = "im";
        rows.push_back({"imaginary part a string", t});
    }
    {
        Json t = good;
        t["sxFreqs"] = "1e9";
        rows.push_back({"sxFreqs a string", t});
    }
    {
        Json t = good;
        t["sxFreqs"][1] = nullptr;
        rows.push_back({"frequency null", t});
    }
    {
        Json t = good;
        t["corrType"] = Json::array({1});
        rows.push_back({"one corrType word", t});
    }
    {
        Json t = good;
        t["corrType"][0] = 1.5;
        rows.push_back({"corrType not an integer", t});
    }
    {
        Json t = good;
        t["corrType"][1] = 1LL << 40;
        rows.push_back({"corrType out of range", t});
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ReflectFactoryCalibrationTable table;
        table.corrType = {5, 6};
        table.sxFreqs = {7e6};
        table.calRange = {recordOf(3.0, 0.3, 0.03)};
        const auto before = table;
        EXPECT_EQ(table.fromJson(row.tree), std::make_error_code(std::errc::invalid_argument));
        EXPECT_EQ(table, before);
    }
    // Lengths that differ are read as they are: the table is then unusable.
    Json shorter = good;
    shorter["sxFreqs"].erase(2);
    ReflectFactoryCalibrationTable table;
    ASSERT_FALSE(table.fromJson(shorter));
    EXPECT_FALSE(table.isUsable());
}

// A stored block typed field by field: corrType at 68 and 72, the count at 78, records of 136 bytes from 82
// (MHz, then Er0, Er1, Ed0, Ed1, Es0, Es1, Et0, Et1 as float64 pairs) and the CRC-32 of all bytes before it.
class StoredBlock
{
public:
    explicit StoredBlock(std::int32_t count, std::int32_t c0 = 1, std::int32_t c1 = 2)
        : bytes(82 + 136 * static_cast<std::size_t>(std::max(count, 0)) + 4, 0xA5)
    {
        put(68, c0);
        put(72, c1);
        put(78, count);
    }
    void record(std::size_t j, double mhz, double base)
    {
        const std::size_t at = 82 + 136 * j;
        put(at, mhz);
        for (std::size_t v = 0; v < 16; ++v)
            put(at + 8 + 8 * v, base + static_cast<double>(v));
    }
    void seal()
    {
        const std::uint32_t crc = utils::crc::calculateCrc32(bytes.data(), static_cast<std::uint32_t>(bytes.size() - 4));
        put(bytes.size() - 4, crc);
    }
    template <typename T> void put(std::size_t at, T value) { std::memcpy(bytes.data() + at, &value, sizeof value); }
    std::vector<std::uint8_t> bytes;
};

TEST(ReflectFactoryTableStored, RecordsInMegahertzWithZeroCrosstalk)
{
    StoredBlock block(2, 1, -4);
    block.record(0, 2.5, 10.0);
    block.record(1, 4000.0, 100.0);
    block.seal();
    ReflectFactoryCalibrationTable table;
    ASSERT_TRUE(table.fromStoredBlock(block.bytes));
    EXPECT_EQ(table.corrType, (std::array<std::int32_t, 2>{1, -4}));
    ASSERT_EQ(table.sxFreqs, (std::vector<double>{2500000.0, 4e9}));
    ASSERT_EQ(table.calRange.size(), 2u);
    const auto& r = table.calRange[0];
    EXPECT_EQ(r.Er[0], C(10, 11));
    EXPECT_EQ(r.Er[1], C(12, 13));
    EXPECT_EQ(r.Ed[0], C(14, 15));
    EXPECT_EQ(r.Ed[1], C(16, 17));
    EXPECT_EQ(r.Es[0], C(18, 19));
    EXPECT_EQ(r.Es[1], C(20, 21));
    EXPECT_EQ(r.Et[0], C(22, 23));
    EXPECT_EQ(r.Et[1], C(24, 25));
    EXPECT_EQ(r.Ex[0], C(0, 0));
    EXPECT_EQ(r.Ex[1], C(0, 0));
    EXPECT_EQ(table.calRange[1].Er[0], C(100, 101));

    // The writer gives the same words and records (its unread header bytes are 0) and reads back.
    ReflectFactoryCalibrationTable again;
    const auto written = table.toStoredBlock();
    ASSERT_EQ(written.size(), block.bytes.size());
    ASSERT_TRUE(again.fromStoredBlock(written));
    EXPECT_EQ(again, table);
    EXPECT_EQ(std::vector<std::uint8_t>(written.begin() + 68, written.begin() + 76),
              std::vector<std::uint8_t>(block.bytes.begin() + 68, block.bytes.begin() + 76));
    EXPECT_EQ(std::vector<std::uint8_t>(written.begin() + 78, written.end() - 4),
              std::vector<std::uint8_t>(block.bytes.begin() + 78, block.bytes.end() - 4));
    EXPECT_EQ(written[76], 0);
}

// A valid block of no records gives an empty table with its two words.
TEST(ReflectFactoryTableStored, NoRecordsGiveAnEmptyTable)
{
    StoredBlock block(0, 9, 8);
    block.seal();
    auto table = threeRecords();
    ASSERT_TRUE(table.fromStoredBlock(block.bytes));
    EXPECT_TRUE(table.calRange.empty());
    EXPECT_TRUE(table.sxFreqs.empty());
    EXPECT_EQ(table.corrType, (std::array<std::int32_t, 2>{9, 8}));
}

// Blocks that are ignored leave a loaded table as it was.
TEST(ReflectFactoryTableStored, InvalidBlocksKeepThePreviousTable)
{
    StoredBlock good(1);
    good.record(0, 1000.0, 1.0);
    good.seal();
    struct Row
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Row> rows;
    {
        auto b = good.bytes;
        b[100] ^= 1;
        rows.push_back({"wrong CRC", b});
    }
    rows.push_back({"shorter than the header", std::vector<std::uint8_t>(good.bytes.begin(), good.bytes.begin() + 81)});
    rows.push_back({"CRC cut off", std::vector<std::uint8_t>(good.bytes.begin(), good.bytes.end() - 1)});
    {
        StoredBlock negative(-1);
        negative.seal();
        rows.push_back({"negative count", negative.bytes});
    }
    {
        StoredBlock huge(1);
        huge.put(78, std::numeric_limits<std::int32_t>::max());
        huge.seal();
        rows.push_back({"count past the block", huge.bytes});
    }
    rows.push_back({"empty", {}});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto table = threeRecords();
        EXPECT_FALSE(table.fromStoredBlock(row.bytes));
        EXPECT_EQ(table, threeRecords());
    }
    // Trailing bytes after the CRC are not read.
    auto longer = good.bytes;
    longer.resize(longer.size() + 10, 0xEE);
    ReflectFactoryCalibrationTable table;
    ASSERT_TRUE(table.fromStoredBlock(longer));
    EXPECT_EQ(table.sxFreqs, std::vector<double>{1e9});
}

} // namespace
