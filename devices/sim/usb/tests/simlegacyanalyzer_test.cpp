// The emulated Pelvar, ZE3146 and UX analyzers against bytes typed from their request and reply tables: control
// records and their echoes, the VCO-mode request, the status records of the VCO model per forced core, the
// decoded point fields of both word layouts, and the VCO model's cores with their faults.
#include <dud/devices/simusb/simlegacyanalyzer.h>

#include <sdk/devicespec.h>
#include <sdk/usbvendors.h>

#include <gtest/gtest.h>

#include "analyzer_bench.h"

#include <algorithm>
#include <cstring>

using namespace dud::devices::simusb;

namespace {

using Bytes = test::Bytes;

Bytes record(std::initializer_list<std::uint8_t> head)
{
    Bytes r(32, 0);
    std::copy(head.begin(), head.end(), r.begin());
    return r;
}

// A word of the legacy layouts: FRAC, INT, then bytes 5 to 11.
void putWord(Bytes& r, std::size_t at, std::uint32_t frac, std::uint8_t integer, std::initializer_list<std::uint8_t> rest)
{
    std::memcpy(r.data() + at, &frac, 4);
    r[at + 4] = integer;
    std::copy(rest.begin(), rest.end(), r.begin() + static_cast<std::ptrdiff_t>(at + 5));
}

// A ZE3146 point record at 2 GHz: range 2, divider index 1 (x2), VCO 4 GHz on reference 0 (80 MHz): N = 25;
// the LO one IF (1.29 MHz) above: VCO 4.00258 GHz, N = 25.016125.
Bytes pointAt2GHz(std::initializer_list<std::uint8_t> head)
{
    Bytes point = record(head);
    const double nLo = 4.00258e9 / 80e6 / 2;
    putWord(point, 4, static_cast<std::uint32_t>((nLo - 25) * 4294967295.0), 25, {2, 1, 1, 0, 12, 0, 0});
    putWord(point, 16, 0, 25, {2, 1, 1, 0, 34, 0, 0});
    return point;
}

// The legacy analyzers answer each request with one reply of their model's size.
struct LegacyBench : test::AnalyzerBench<SimLegacyAnalyzer>
{
    using AnalyzerBench::AnalyzerBench;
    Bytes read() { return AnalyzerBench::read(analyzer->replySize()); }
};

} // namespace

TEST(SimLegacyAnalyzer, ModelsAndReplySizes)
{
    struct Case
    {
        const char* model;
        SimLegacyAnalyzer::Kind kind;
        std::size_t reply;
    } cases[] = {{"hb9382", SimLegacyAnalyzer::Kind::Pelvar93822, 64},
                 {"tyc5471", SimLegacyAnalyzer::Kind::PelvarP5471, 64},
                 {"nolt9253", SimLegacyAnalyzer::Kind::PelvarP5471, 64},
                 {"tyc7293", SimLegacyAnalyzer::Kind::PelvarU7293, 64},
                 {"lof3146_4", SimLegacyAnalyzer::Kind::Ze3146, 128},
                 {"lof3146_8", SimLegacyAnalyzer::Kind::Ze3146, 160},
                 {"lof3146_12", SimLegacyAnalyzer::Kind::Ze3146, 240},
                 {"lof3146_16", SimLegacyAnalyzer::Kind::Ze3146, 288},
                 {"lof3804", SimLegacyAnalyzer::Kind::Ze3146, 128},
                 {"lof3806", SimLegacyAnalyzer::Kind::Ze3146, 128},
                 {"lof3808", SimLegacyAnalyzer::Kind::Ze3146, 160},
                 {"lof3810", SimLegacyAnalyzer::Kind::Ze3146, 192},
                 {"lof3812", SimLegacyAnalyzer::Kind::Ze3146, 240},
                 {"lof3814", SimLegacyAnalyzer::Kind::Ze3146, 256},
                 {"lof3816", SimLegacyAnalyzer::Kind::Ze3146, 288}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const auto a = SimLegacyAnalyzer::create(c.model, 1);
        EXPECT_EQ(a->kind(), c.kind);
        EXPECT_EQ(a->replySize(), c.reply);
    }
    EXPECT_THROW(SimLegacyAnalyzer::create("hb6382", 1), std::invalid_argument);
    EXPECT_THROW(SimLegacyAnalyzer::create("zek29", 1), std::invalid_argument);
    // The UX models name themselves by their own product ids under the second vendor id.
    EXPECT_EQ(SimLegacyAnalyzer::create("lof3816", 1)->identity().productId, 0x1308);
    EXPECT_EQ(SimLegacyAnalyzer::create("lof3804", 1)->identity().productId, 0x1302);
    EXPECT_EQ(SimLegacyAnalyzer::create("lof3804", 1)->identity().vendorId, sdk::kVendorId2);
}

TEST(SimLegacyAnalyzer, VcoModelCores)
{
    SimVcoModel model;
    struct Case
    {
        int core;
        double f;
        int index;
    } cases[] = {{1, 3.5e9, 150}, {1, 3.55e9, 138}, {1, 4.15e9, 0}, {1, 3.825e9, 75}, {2, 4.15e9, 150},
                 {7, 7.4e9, 150}, {7, 8.05e9, 0},   {1, 9e9, 0},     {0, 4e9, 0},     {8, 4e9, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(model.capIndex(c.core, c.f), c.index) << c.core << " " << c.f;
    EXPECT_EQ(SimVcoModel::coreAt(3.4e9), 1);
    EXPECT_EQ(SimVcoModel::coreAt(4.16e9), 2);
    EXPECT_EQ(SimVcoModel::coreAt(9e9), 7);

    model.setFault(2, SimVcoModel::CoreFault::StartOutOfRange);
    EXPECT_EQ(model.capIndex(2, 4.15e9), 210);
    model.setFault(3, SimVcoModel::CoreFault::Rise);
    const double mid = SimVcoModel::lowerEdge(3) + SimVcoModel::kCoreSpan / 2;
    EXPECT_EQ(model.capIndex(3, mid) - model.capIndex(3, mid - 1e6), 10);
    model.setFault(4, SimVcoModel::CoreFault::NeverFall);
    EXPECT_EQ(model.capIndex(4, SimVcoModel::lowerEdge(5)), 10);
    EXPECT_EQ(model.capIndex(1, 4.15e9), 0); // the other cores keep their run
}

TEST(SimLegacyAnalyzer, Ze3146ControlRecordsAndVcoStatus)
{
    LegacyBench b("lof3146_4");
    // Marker FB FF FF FF with tag 0x1234: echoed with the tag at 4 in a 128-byte record.
    b.write(record({0xFB, 0xFF, 0xFF, 0xFF, 0x34, 0x12}));
    Bytes echo = b.read();
    ASSERT_EQ(echo.size(), 128u);
    EXPECT_EQ(Bytes(echo.begin(), echo.begin() + 6), (Bytes{0xFB, 0xFF, 0xFF, 0xFF, 0x34, 0x12}));

    // Coefficients EF FF FF FF, value 44, four singles at 8.
    Bytes coefficient = record({0xEF, 0xFF, 0xFF, 0xFF, 44});
    const float numbers[4] = {1.5f, -2.0f, 0.25f, 8.0f};
    std::memcpy(coefficient.data() + 8, numbers, 16);
    b.write(coefficient);
    ASSERT_TRUE(b.analyzer->coefficients());
    EXPECT_EQ(b.analyzer->coefficients()->first, 44);
    EXPECT_EQ(b.analyzer->coefficients()->second[3], 8.0f);

    // VCO mode on for table 1 (the LO), then point 5 from port 3 to receiver-frequency port 5 (head 05 00 00
    // 53); the LO word at 4 forced to core 2 at 4.5 GHz on the source word's reference 2 (93 090 909.09 Hz).
    b.write(record({0xEE, 0xFF, 0xFF, 0xFF, 0x01, 0x01}));
    EXPECT_TRUE(b.analyzer->vcoMode());
    EXPECT_EQ(b.analyzer->vcoTable(), 1);
    Bytes point = record({0x05, 0x00, 0x00, 0x53});
    const double n = 4.5e9 / 93090909.0909091 / 2; // 24.169...
    const auto integer = static_cast<std::uint8_t>(n);
    const auto frac = static_cast<std::uint32_t>((n - integer) * 4294967295.0);
    putWord(point, 4, frac, integer, {0, 0, 2, 0, 12, 0, 0});    // LO: core 2, IF index 0
    putWord(point, 16, frac, integer, {0, 0, 1, 0, 34, 0, 2});   // source: core 1, reference 2
    b.write(point);
    Bytes status = b.read();
    ASSERT_EQ(status.size(), 128u);
    // Head: point 5, receiver 5 in bits 24-27, port 3 in bits 28-31; the capacitor index at 4.
    EXPECT_EQ(Bytes(status.begin(), status.begin() + 4), (Bytes{0x05, 0x00, 0x00, 0x35}));
    EXPECT_EQ(status[4], SimVcoModel().capIndex(2, 4.5e9));
    EXPECT_EQ(status[4], 69); // 150 x (4.8 - 4.5) / 0.65
    const auto decoded = b.analyzer->decodedPoints();
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0].point, 5u);
    EXPECT_EQ(decoded[0].sourcePort, 3);
    EXPECT_EQ(decoded[0].receiverPort, 5);
    EXPECT_NEAR(decoded[0].vcoFrequency[1], 4.5e9, 1.0);
    EXPECT_EQ(decoded[0].core[1], 2);

    // Off: EE FF FF FF 00 00; the stop FF FF FF FF is acknowledged.
    b.write(record({0xEE, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
    EXPECT_FALSE(b.analyzer->vcoMode());
    b.write(record({0xFF, 0xFF, 0xFF, 0xFF}));
    Bytes stop = b.read();
    ASSERT_EQ(stop.size(), 128u);
    EXPECT_EQ(Bytes(stop.begin(), stop.begin() + 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(SimLegacyAnalyzer, Ze3146DataRecordAtTheWordsFrequency)
{
    LegacyBench b("lof3146_4");
    b.write(pointAt2GHz({0x00, 0x00, 0x00, 0x10})); // point 0, source port 0, receiver-frequency port 1
    Bytes data = b.read();
    ASSERT_EQ(data.size(), 128u);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 4), (Bytes{0x00, 0x00, 0x00, 0x01}));
    const auto decoded = b.analyzer->decodedPoints();
    ASSERT_EQ(decoded.size(), 1u);
    ASSERT_TRUE(decoded[0].sourceFrequency);
    EXPECT_NEAR(*decoded[0].sourceFrequency, 2e9, 1.0);
    EXPECT_NEAR(*decoded[0].loFrequency, 2.00129e9, 1.0);
    // The source port's reference receiver sees the source.
    float reference[2];
    std::memcpy(reference, data.data() + 12, 8);
    EXPECT_GT(std::abs(std::complex<float>(reference[0], reference[1])), 0.1f);
}

// A 16-port UX model answers a data record of 288 bytes: head, then a test and a reference reading per port
// from byte 4 (sixteen of 16 bytes), the status words X and Y at 260 and 262 clear, zeros to the end.
TEST(SimLegacyAnalyzer, UxDataRecordCarriesEveryPortsReadings)
{
    LegacyBench b("lof3816");
    // Point 7 from port 15 (the last), receiver-frequency port 14.
    b.write(pointAt2GHz({0x07, 0x00, 0x00, 0xEF}));
    Bytes data = b.read();
    ASSERT_EQ(data.size(), 288u);
    // Head: point 7, receiver 14 in bits 24-27, port 15 in bits 28-31.
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 4), (Bytes{0x07, 0x00, 0x00, 0xFE}));
    // The source port's reference reading (port 15: test at 4 + 240, reference at 12 + 240) sees the source.
    float reference[2];
    std::memcpy(reference, data.data() + 252, 8);
    EXPECT_GT(std::abs(std::complex<float>(reference[0], reference[1])), 0.1f);
    EXPECT_TRUE(std::all_of(data.begin() + 260, data.end(), [](std::uint8_t v) { return v == 0; }));
}

TEST(SimLegacyAnalyzer, PelvarS2RecordsAndVcoStatus)
{
    LegacyBench b("tyc5471");
    // Marker FB FF tag: the 64-byte echo with the tag at 4.
    b.write(record({0xFB, 0xFF, 0x22, 0x11}));
    Bytes echo = b.read();
    ASSERT_EQ(echo.size(), 64u);
    EXPECT_EQ(Bytes(echo.begin(), echo.begin() + 6), (Bytes{0xFB, 0xFF, 0x00, 0x00, 0x22, 0x11}));

    // VCO mode EE FF 01 00 (source table); a P5471 point 258 from port 1, receiver-frequency port 0: head
    // 02 01, RF word at 14 with seven bytes at 18, point >> 8 at 30. Core 3 at 5 GHz on reference 0
    // (1.25 GHz / 13).
    b.write(record({0xEE, 0xFF, 0x01, 0x00}));
    Bytes point = record({0x02, 0x01});
    const double n = 5e9 / (1250000000.0 / 13) / 2;
    const auto integer = static_cast<std::uint8_t>(n);
    const auto frac = static_cast<std::uint32_t>((n - integer) * 4294967295.0);
    std::memcpy(point.data() + 14, &frac, 4);
    point[18] = integer; // INT
    point[19] = 0;       // band, reference index 0
    point[20] = 0;       // divider 0
    point[21] = 3;       // VCO index
    point[22] = 0;       // cap index
    point[30] = 1;
    b.write(point);
    Bytes status = b.read();
    ASSERT_EQ(status.size(), 64u);
    EXPECT_EQ(Bytes(status.begin(), status.begin() + 4), (Bytes{0x02, 0x01, 0x01, 0x00}));
    EXPECT_EQ(status[4], SimVcoModel().capIndex(3, 5e9));
    EXPECT_EQ(status[4], 104); // 150 x (5.45 - 5) / 0.65
    const auto decoded = b.analyzer->decodedPoints();
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0].point, 258u);
    EXPECT_EQ(decoded[0].sourcePort, 1);
    EXPECT_EQ(decoded[0].core[0], 3);
    EXPECT_NEAR(decoded[0].vcoFrequency[0], 5e9, 1.0);
}
