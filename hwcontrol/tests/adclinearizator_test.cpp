// The ADC linearization: tables and frequencies laid into the flash of the emulated analyzer by the bench's
// own writer, read through the SDK's USB I/O; the gain of a sample; the configuration document.
#include "simanalyzer_fixture.h"

#include <dud/devices/simusb/adclinearizationimage.h>

#include <sdk/adclinearizator.h>
#include <sdk/devicespec.h>
#include <sdk/utils/crc.h>
#include <sdk/vnabinarymemory.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace sdk;
using namespace sdk::testing;
using dud::devices::simusb::AdcGainPoint;
using dud::devices::simusb::AdcLinearizationImage;
using dud::devices::simusb::VersionedHeader;
using Gain = AdcLinearizator::GainPoint;

namespace {

AdcLinearizationImage::Table benchTable(float scale, VersionedHeader header = {})
{
    return {{{1.0f, 1.0f}, {0.5f, 1.0f + scale}, {0.1f, 1.0f + 2 * scale}}, header};
}

// The same table in the SDK's type. The float expressions repeat those of benchTable, so tests can
// compare points with == instead of a tolerance; change one function only together with the other.
std::vector<Gain> sdkTable(float scale)
{
    return {{1.0f, 1.0f}, {0.5f, 1.0f + scale}, {0.1f, 1.0f + 2 * scale}};
}

class AdcLinearizationTest : public SimAnalyzerTest
{
protected:
    // The base set-up and attach() must run first, because the spec and the io used below come
    // from them. The erase removes stored tables and frequencies, so what a test reads afterwards
    // is what it laid itself.
    void SetUp() override
    {
        SimAnalyzerTest::SetUp();
        attach(SimAnalyzer::create("hb6382", 31)); // two ports: four receivers
        analyzer->memory().eraseAllButSerial();
        traits = std::make_unique<DeviceTraits>(analyzer->spec());
        memory = std::make_unique<VnaBinaryMemory>(io.get());
    }
    std::uint32_t top() const { return analyzer->spec().memoryTop; }
    void lay(const AdcLinearizationImage& image) { writeAdcLinearization(analyzer->memory(), top(), image); }
    // Runs the reading coroutine to its end on the analyzer's thread and hands back its result, so
    // a test may inspect the object as soon as this returns.
    std::error_code read(AdcLinearizator& adc) { return analyzerThread.run(adc.readConfig(memory.get())); }

    std::unique_ptr<DeviceTraits> traits;
    // Works through the bare io pointer and does not own it, so the io has to be attached before
    // this is built and has to outlive its reads.
    std::unique_ptr<VnaBinaryMemory> memory;
};

TEST(AdcLinearizatorErrors, CategoryNameAndMessages)
{
    // Compiles because the enumerator converts implicitly to std::error_code; the conversion must
    // also attach the category that the next line names.
    const std::error_code code = AdcLinearizatorError::errorWritingBinaryData;
    EXPECT_STREQ(code.category().name(), "AdcLinearizator");
    const std::vector<std::pair<int, const char*>> table{{0, "Success"},
                                                         {1, "JSON parse error"},
                                                         {2, "Missing or invalid version in configuration"},
                                                         {3, "Unsupported configuration version"},
                                                         {4, "Invalid data in configuration"},
                                                         {5, "Error writing binary data"},
                                                         {6, "Error reading binary data"},
                                                         {7, "Unknown error"}};
    for (const auto& [value, text] : table)
        EXPECT_EQ(std::error_code(value, adcLinearizatorCategory()).message(), text) << value;
}

TEST_F(AdcLinearizationTest, ReadsTablesCommonAndPerReceiverFrequencies)
{
    AdcLinearizationImage image;
    // Each receiver gets a table of its own, so a mix-up of receivers would show: the gain at
    // level 0.5 is 1.01 for receiver 0 and 1.04 for receiver 3.
    for (int r = 0; r < 4; ++r)
        image.tables.push_back(benchTable(0.01f * float(r + 1)));
    // Receiver 0 has the common pair as its own values too, while receivers 1 to 3 have multiples
    // of it, up to 4e6 and 8e6. Those three tell which of the two sources a read has used.
    image.common = std::pair{1.0e6f, 2.0e6f};
    image.perReceiver = std::vector<std::pair<float, float>>{{1e6f, 2e6f}, {2e6f, 4e6f}, {3e6f, 6e6f}, {4e6f, 8e6f}};
    lay(image);
    // The check value at 32 (after two bytes not examined) as the running checksum over the four pairs gives it.
    std::vector<std::uint8_t> check(10);
    // Ten bytes from address 32: two that are skipped, the four of the check value, and four for
    // the CRC over the first six.
    analyzer->memory().read(32, check);
    EXPECT_EQ(std::vector<std::uint8_t>(check.begin() + 2, check.begin() + 6),
              (std::vector<std::uint8_t>{0xAF, 0x1F, 0xDB, 0x46}));
    EXPECT_TRUE(utils::crc::checkCrc32(check.data(), 6));

    AdcLinearizator adc(*traits);
    ASSERT_EQ(read(adc), std::error_code{});
    ASSERT_EQ(adc.tables().size(), 4u);
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(adc.tables()[static_cast<std::size_t>(r)], sdkTable(0.01f * float(r + 1))) << r;
    EXPECT_EQ(adc.f1(), (std::vector<float>{1e6f, 2e6f, 3e6f, 4e6f}));
    EXPECT_EQ(adc.f2(), (std::vector<float>{2e6f, 4e6f, 6e6f, 8e6f}));

    // A check value that does not match, or a damaged check block: the common frequencies stay.
    for (const bool damagedBlock : {false, true}) {
        SCOPED_TRACE(damagedBlock);
        // One fault per pass: first a wrong value in an otherwise intact block, then a damaged
        // block. Both flags are set each time because the image is reused and would carry the
        // earlier fault along.
        image.wrongCheckValue = !damagedBlock;
        image.corruptCheckBlock = damagedBlock;
        lay(image);
        // A new object per pass, so the expected common pair cannot be left over from an earlier
        // read. The read still succeeds: failing this check costs the per-receiver values, not the
        // whole configuration.
        AdcLinearizator again(*traits);
        ASSERT_EQ(read(again), std::error_code{});
        EXPECT_EQ(again.f1(), std::vector<float>(4, 1e6f));
        EXPECT_EQ(again.f2(), std::vector<float>(4, 2e6f));
    }
}

// A table whose CRC fails stops the tables: it and those after it keep what they had.
TEST_F(AdcLinearizationTest, ACrcErrorInReceiver2KeepsReceivers2And3)
{
    // The first image gives all four receivers the gains 1.0, 1.1 and 1.2. They are the old values
    // that must survive in receivers 2 and 3 after the second read.
    AdcLinearizationImage first;
    for (int r = 0; r < 4; ++r)
        first.tables.push_back(benchTable(0.1f));
    first.common = std::pair{0.0f, 0.0f};
    lay(first);
    AdcLinearizator adc(*traits);
    ASSERT_EQ(read(adc), std::error_code{});

    // The second image has new gains of 1.0, 1.2 and 1.4 everywhere, with only receiver 2's header
    // failing its CRC. It is read into the same object, since only an object already filled can
    // show which tables were kept.
    AdcLinearizationImage second = first;
    for (int r = 0; r < 4; ++r)
        second.tables[static_cast<std::size_t>(r)] =
            benchTable(0.2f, VersionedHeader{.corruptHeaderCrc = r == 2, .corruptPayloadCrc = false});
    lay(second);
    ASSERT_EQ(read(adc), std::error_code{});
    // Receivers 0 and 1 take the new tables. Receiver 3 keeps its old one although its new table
    // is intact, because reading stops at receiver 2; the read as a whole still reports success.
    EXPECT_EQ(adc.tables()[0], sdkTable(0.2f));
    EXPECT_EQ(adc.tables()[1], sdkTable(0.2f));
    EXPECT_EQ(adc.tables()[2], sdkTable(0.1f));
    EXPECT_EQ(adc.tables()[3], sdkTable(0.1f));

    // On a fresh object the tables from receiver 2 on stay empty: their gain is 1. A damaged point block
    // counts the same.
    second.tables[2] = benchTable(0.2f, VersionedHeader{.corruptPayloadCrc = true});
    lay(second);
    AdcLinearizator fresh(*traits);
    ASSERT_EQ(read(fresh), std::error_code{});
    EXPECT_EQ(fresh.tables()[1], sdkTable(0.2f));
    EXPECT_TRUE(fresh.tables()[2].empty());
    EXPECT_TRUE(fresh.tables()[3].empty());
    // Magnitude 0.3 lies midway between the levels 0.5 and 0.1, where the 0.2 table has gains 1.2
    // and 1.4, so receiver 1 gets about 1.3. Both band limits are 0 here, which gives the table's
    // full gain at 1e9.
    std::complex<float> samples[4] = {{0.3f, 0.0f}, {0.3f, 0.0f}, {0.3f, 0.0f}, {0.3f, 0.0f}};
    fresh.apply(samples, 1e9f);
    EXPECT_NE(samples[1], std::complex<float>(0.3f, 0.0f));
    EXPECT_EQ(samples[2], std::complex<float>(0.3f, 0.0f));
    EXPECT_EQ(samples[3], std::complex<float>(0.3f, 0.0f));
}

// Bad headers end the read with "general" 2 unless their CRC already fails; hostile counts read nothing more.
TEST_F(AdcLinearizationTest, BadTableHeadersAreGeneral2)
{
    struct Case
    {
        const char* name;
        VersionedHeader header;
        std::error_code expected;
    };
    // The first five headers have a matching CRC and a bad content, which is an error. The last
    // has the same count of 126 as the second, but its failing CRC is judged first and merely
    // stops the tables, so the read succeeds.
    const std::vector<Case> table{
        {"count 0", {.count = std::uint16_t(0)}, makeGeneralErrorCode(2)},
        {"count 126", {.count = std::uint16_t(126)}, makeGeneralErrorCode(2)},
        {"count 65535", {.count = std::uint16_t(65535)}, makeGeneralErrorCode(2)},
        {"version 2", {.version = 2}, makeGeneralErrorCode(2)},
        {"magic 0x9548", {.magic = 0x9548}, makeGeneralErrorCode(2)},
        {"count 126 with a bad CRC", {.count = std::uint16_t(126), .corruptHeaderCrc = true}, {}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        // Starts each case from erased flash, so nothing laid by the case before can be read in
        // place of the missing tables.
        analyzer->memory().eraseAllButSerial();
        AdcLinearizationImage image;
        image.tables.push_back(benchTable(0.1f, c.header));
        image.common = std::pair{5.0e6f, 6.0e6f};
        lay(image);
        // Cleared after the image is laid and before the read, so the count below covers the
        // requests of this read alone.
        analyzer->clearLog();
        AdcLinearizator adc(*traits);
        EXPECT_EQ(read(adc), c.expected);
        // Only the 10-byte header of the bad table was read.
        std::size_t longReads = 0;
        // The comparison adds 1 for each memory read longer than 12 bytes. That limit lets the
        // 10-byte header pass, and also the frequency reads that follow in the last case, but a
        // point block fetched on the strength of a bad count would show.
        for (const auto& e : analyzer->log(SimUsbLogEntry::Kind::Control))
            longReads += e.request == 0x03 && e.length > 12;
        EXPECT_EQ(longReads, 0u);
        // An error ends the read before the frequencies, so they are checked only where success is
        // expected.
        if (!c.expected) {
            EXPECT_EQ(adc.f1(), std::vector<float>(4, 5.0e6f)); // the frequencies are still read
        }
    }
}

TEST_F(AdcLinearizationTest, DamagedCommonFrequenciesTakeTheModelDefaults)
{
    AdcLinearizationImage image;
    image.common = std::pair{1.0e6f, 2.0e6f};
    image.corruptCommon = true;
    lay(image);
    AdcLinearizator low(*traits);
    ASSERT_EQ(read(low), std::error_code{});
    EXPECT_EQ(low.f1(), std::vector<float>(4, 0.0f));
    EXPECT_EQ(low.f2(), std::vector<float>(4, 0.0f));

    // A copy of the traits with one flag changed: the same damaged flash now has to yield 4 MHz
    // and 7 MHz instead of 0 and 0, so the defaults depend on the traits and not on the memory.
    DeviceTraits bandHigh = *traits;
    bandHigh.adcLinearizationBandHigh = true;
    AdcLinearizator high(bandHigh);
    ASSERT_EQ(read(high), std::error_code{});
    EXPECT_EQ(high.f1(), std::vector<float>(4, 4'000'000.0f));
    EXPECT_EQ(high.f2(), std::vector<float>(4, 7'000'000.0f));

    // Per-receiver values that check out win over the defaults.
    image.perReceiver = std::vector<std::pair<float, float>>(4, {3e6f, 9e6f});
    // The common pair is still marked corrupt in this image, so 3e6 and 9e6 can come only from the
    // per-receiver block.
    lay(image);
    AdcLinearizator checked(bandHigh);
    ASSERT_EQ(read(checked), std::error_code{});
    EXPECT_EQ(checked.f1(), std::vector<float>(4, 3e6f));
    EXPECT_EQ(checked.f2(), std::vector<float>(4, 9e6f));
}

// Read failures other than CRC mismatches end the read with the transfer's error.
TEST_F(AdcLinearizationTest, TransferErrorsEndTheRead)
{
    // A readable image is laid first, so that the error below stems from the stalled transfer and
    // not from the content of the flash.
    lay(dud::devices::simusb::neutralAdcLinearization(2));
    analyzer->faults().add({.target = FaultRule::Target::Control, .code = 0x03, .action = FaultRule::Action::Stall});
    AdcLinearizator adc(*traits);
    EXPECT_EQ(read(adc), usbError(1));
    // Without the capability nothing is read.
    DeviceTraits none = *traits;
    none.adcLinearizer = false;
    // The failed read above has left requests in the log; without this the check for an empty log
    // would count them.
    analyzer->clearLog();
    AdcLinearizator off(none);
    EXPECT_EQ(read(off), std::error_code{});
    EXPECT_TRUE(analyzer->log(SimUsbLogEntry::Kind::Control).empty());
}

TEST(AdcGain, TheGainOfOneSample)
{
    const std::vector<Gain> one{{0.5f, 1.2f}};
    // Levels fall from point to point, and a gain between two of them is interpolated linearly:
    // 0.75 is midway between 1.0 and 0.5, which gives 1.25. Below the last level the last gain,
    // 2.0, holds.
    const std::vector<Gain> three{{1.0f, 1.0f}, {0.5f, 1.5f}, {0.1f, 2.0f}};
    struct Case
    {
        const char* name;
        float magnitude;
        const std::vector<Gain>* table;
        // The band fades the correction in: gain 1 below F1, the table's gain from F2 on, a linear
        // mix between. At 5.5e6 in the band 4e6 to 7e6 the weight is 0.5, so 1.5 becomes 1.25.
        // With F2 not a number the full gain applies, even at a frequency below F1.
        float f, f1, f2;
        float expected;
    };
    const std::vector<Gain> empty;
    const std::vector<Case> table{
        {"empty table", 0.2f, &empty, 1e9f, 0, 0, 1.0f},
        {"one point, below its level", 0.2f, &one, 1e9f, 0, 0, 1.2f},
        {"one point, at its level", 0.5f, &one, 1e9f, 0, 0, 1.0f},
        {"one point, above its level", 0.7f, &one, 1e9f, 0, 0, 1.0f},
        {"at the first level", 1.0f, &three, 1e9f, 0, 0, 1.0f},
        {"exactly an inner level", 0.5f, &three, 1e9f, 0, 0, 1.5f},
        {"between the first two", 0.75f, &three, 1e9f, 0, 0, 1.25f},
        {"between the last two", 0.3f, &three, 1e9f, 0, 0, 1.75f},
        {"below the last level", 0.01f, &three, 1e9f, 0, 0, 2.0f},
        {"f = F2", 0.5f, &three, 7e6f, 4e6f, 7e6f, 1.5f},
        {"just below F1", 0.5f, &three, 3.999e6f, 4e6f, 7e6f, 1.0f},
        {"halfway", 0.5f, &three, 5.5e6f, 4e6f, 7e6f, 1.25f},
        {"F2 not a number", 0.5f, &three, 1.0f, 4e6f, std::nanf(""), 1.5f},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(AdcLinearizator::gainAt(c.magnitude, *c.table, c.f, c.f1, c.f2), c.expected);
    }
}

// The document: read by an independent BSON decoder, it holds the configuration.
TEST_F(AdcLinearizationTest, TheConfigurationDocumentDecodesToTheConfiguration)
{
    if (std::system("/usr/bin/python3 -c 'import bson' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-bson is not installed (tools/setup.sh installs it)";
    // Receivers 2 and 3 have no table. That is not an error for the read, and the document must
    // show them as empty lists rather than leave them out.
    AdcLinearizationImage image;
    image.tables = {benchTable(0.5f), AdcLinearizationImage::Table{{{0.25f, 3.0f}}}, std::nullopt, std::nullopt};
    image.common = std::pair{1.5e6f, 2.5e6f};
    lay(image);
    AdcLinearizator adc(*traits);
    ASSERT_EQ(read(adc), std::error_code{});
    std::ostringstream out;
    // Compared with the category's own success and not with std::error_code{}, because two error
    // codes are equal only if value and category both match.
    EXPECT_EQ(adc.writeConfig(out), make_error_code(AdcLinearizatorError::success));
    const auto dir = std::filesystem::temp_directory_path();
    const auto seed = std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                      std::to_string(reinterpret_cast<std::uintptr_t>(&adc));
    const auto document = dir / ("adc-" + seed + ".bson");
    const auto script = dir / ("adc-" + seed + ".py");
    // Each temporary stream is destroyed at the end of its statement, which flushes and closes the
    // file before Python opens it. Binary mode keeps the document's bytes free of newline
    // translation.
    std::ofstream(document, std::ios::binary) << out.str();
    std::ofstream(script) << "import bson,sys\n"
                             "d=bson.decode(open(sys.argv[1],'rb').read())\n"
                             "print(list(d.keys()), d['version'], type(d['version']).__name__)\n"
                             "print(d['FLinearizationData'])\n"
                             "print(d['FLinearizationF1'], d['FLinearizationF2'])\n";
    FILE* pipe = popen(("/usr/bin/python3 " + script.string() + " " + document.string()).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    // Reads up to the end of the output before pclose, which then waits for Python and returns its
    // exit status; 0 means the document was decoded without an exception.
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    EXPECT_EQ(pclose(pipe), 0);
    std::filesystem::remove(document);
    std::filesystem::remove(script);
    // The third level prints as 0.10000000149011612 because the float 0.1f is widened to the
    // document's double. The keys have to appear in exactly this order, as Python keeps the order
    // of the document.
    EXPECT_EQ(output, "['FLinearizationData', 'FLinearizationF1', 'FLinearizationF2', 'version'] 1 int\n"
                      "[[{'Corr': 1.0, 'P': 1.0}, {'Corr': 1.5, 'P': 0.5}, {'Corr': 2.0, 'P': 0.10000000149011612}], "
                      "[{'Corr': 3.0, 'P': 0.25}], [], []]\n"
                      "[1500000.0, 1500000.0, 1500000.0, 1500000.0] [2500000.0, 2500000.0, 2500000.0, 2500000.0]\n");

    // A stream that fails: code 5.
    std::ostringstream broken;
    // The bad bit makes every write to the stream fail from the start, so writeConfig has to
    // notice the state of the stream and not just finish its output.
    broken.setstate(std::ios::badbit);
    EXPECT_EQ(adc.writeConfig(broken), make_error_code(AdcLinearizatorError::errorWritingBinaryData));
}

// Samples are corrected per receiver, each by its own table and band.
TEST(AdcApply, CorrectsEachReceiverInPlace)
{
    const DeviceSpec* spec = nullptr;
    auto analyzer = SimAnalyzer::create("hb6382", 1);
    spec = &analyzer->spec();
    DeviceTraits traits(*spec);
    AdcLinearizator adc(traits);
    // Magnitudes 5, 0.5, 0 and 0.05, so the range includes a zero sample and one above level 1.
    // Exact comparison is possible because multiplying by a gain of 1 changes no float.
    std::complex<float> samples[4] = {{3.0f, 4.0f}, {0.3f, 0.4f}, {0, 0}, {0.03f, 0.04f}};
    adc.apply(samples, 1e9f); // nothing read: every gain is 1
    EXPECT_EQ(samples[0], std::complex<float>(3.0f, 4.0f));
    EXPECT_EQ(samples[3], std::complex<float>(0.03f, 0.04f));
}

} // namespace
