// The VCO tables document of the FY synthesizer: a write/read round trip (MHz in the document), the
// version rules, and the refusal of short or incomplete documents with the tables kept.
#include <sdk/fy/fysynthesizer.h>
#include <sdk/fy/vcotablesdocument.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sstream>

using namespace sdk;
using Json = nlohmann::json;

namespace {

std::string vcoBson(const Json& root)
{
    const auto bytes = Json::to_bson(root);
    return std::string(bytes.begin(), bytes.end());
}

// Equal apart from the last bits of the frequencies, which travel in MHz.
void expectSameTables(const VcoTablesDocument& a, const VcoTablesDocument& b)
{
    EXPECT_EQ(a.bandCount, b.bandCount);
    for (VcoSide side : {VcoSide::Lo, VcoSide::Rf}) {
        for (std::size_t k = 0; k < VcoTablesDocument::kMaxBands; ++k) {
            SCOPED_TRACE(k);
            const VcoTable& x = a.side(side)[k];
            const VcoTable& y = b.side(side)[k];
            EXPECT_NEAR(x.FreqMin, y.FreqMin, 1e-3);
            EXPECT_NEAR(x.FreqMax, y.FreqMax, 1e-3);
            EXPECT_NEAR(x.BoundsMin, y.BoundsMin, 1e-3);
            EXPECT_NEAR(x.BoundsMax, y.BoundsMax, 1e-3);
            EXPECT_EQ(x.Points, y.Points);
            EXPECT_EQ(x.VcoSel, y.VcoSel);
            EXPECT_EQ(x.VcoCapCtrl, y.VcoCapCtrl);
            EXPECT_EQ(x.VcoValid, y.VcoValid);
        }
    }
}

} // namespace

TEST(FyVcoDocument, RoundTripInMegahertz)
{
    FySynthesizer synthesizer(1e-7, 0);
    VcoTablesDocument changed = synthesizer.vcoTables();
    changed.rf[2].VcoCapCtrl[10] = 183;
    changed.rf[2].VcoValid[11] = 0;
    changed.lo[6].BoundsMin = 6.5e9;
    synthesizer.applyVcoTables(changed);
    std::stringstream stream;
    ASSERT_EQ(synthesizer.writeConfig(stream), std::error_code{});

    const std::string bytes = stream.str();
    const Json root = Json::from_bson(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_EQ(root["Version"], 1);
    EXPECT_EQ(root["VcoTables"]["VcoTableLO"][6]["BoundsMin"].get<double>(), 6500.0);
    EXPECT_EQ(root["VcoTables"]["VcoTableRF"][0]["VcoCapCtrl"].size(), 701u);

    FySynthesizer back(1e-7, 0);
    ASSERT_EQ(back.readConfig(stream), std::error_code{});
    expectSameTables(back.vcoTables(), changed);
}

TEST(FyVcoDocument, VersionsAndRefusedDocuments)
{
    const Json tables = vcoTablesToJson(defaultVcoTables(fyDefaultBandTable()));
    Json shortList = tables;
    shortList["VcoTableRF"].erase(6);
    Json shortCodes = tables;
    shortCodes["VcoTableLO"][3]["VcoCapCtrl"].erase(700);
    Json shortValid = tables;
    shortValid["VcoTableRF"][0]["VcoValid"].erase(0);
    Json noPoints = tables;
    noPoints["VcoTableLO"][0].erase("Points");
    Json numberValid = tables;
    numberValid["VcoTableLO"][0]["VcoValid"][5] = 1;
    struct Case
    {
        const char* name;
        std::string bytes;
        std::error_code error;
    };
    const auto invalid = std::make_error_code(std::errc::invalid_argument);
    const Case cases[] = {
        {"Version 1.0", vcoBson({{"Version", 1.0}, {"VcoTables", tables}}), {}},
        {"Version \"1\"", vcoBson({{"Version", "1"}, {"VcoTables", tables}}), invalid},
        {"Version 2", vcoBson({{"Version", 2}, {"VcoTables", tables}}), std::make_error_code(std::errc::not_supported)},
        {"no VcoTables", vcoBson({{"Version", 1}}), invalid},
        {"six RF tables", vcoBson({{"Version", 1}, {"VcoTables", shortList}}), invalid},
        {"700 capacitor codes", vcoBson({{"Version", 1}, {"VcoTables", shortCodes}}), invalid},
        {"700 valid flags", vcoBson({{"Version", 1}, {"VcoTables", shortValid}}), invalid},
        {"no Points", vcoBson({{"Version", 1}, {"VcoTables", noPoints}}), invalid},
        {"valid flag as a number", vcoBson({{"Version", 1}, {"VcoTables", numberValid}}), invalid},
        {"VcoTables not an object", vcoBson({{"Version", 1}, {"VcoTables", 3}}), invalid},
        {"empty", std::string(), std::make_error_code(std::errc::io_error)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FySynthesizer synthesizer(1e-7, 0);
        VcoTablesDocument marked = synthesizer.vcoTables();
        marked.rf[0].VcoCapCtrl[0] = 99;
        synthesizer.applyVcoTables(marked);
        std::stringstream in(c.bytes);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(synthesizer.readConfig(in), c.error);
        ::testing::internal::GetCapturedStderr();
        if (c.error) {
            EXPECT_EQ(synthesizer.vcoTables(), marked);
        } else {
            expectSameTables(synthesizer.vcoTables(), defaultVcoTables(fyDefaultBandTable()));
        }
    }
}
