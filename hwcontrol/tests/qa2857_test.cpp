// The QA2857 records and synthesizer: PLL encoding, setup records by what changed, IF-bandwidth limits and
// codes, the fraction tables, band words, and sweeps whose PLL settings give back the planned frequencies.
#include <sdk/devicespec.h>
#include <sdk/qa2857requestbuilder.h>
#include <sdk/qa2857synthesizer.h>

#include <gtest/gtest.h>

#include "streambytes.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace sdk;
using sdk::testing::requestBytes;
using sdk::testing::requestRecord;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Revision is the one input: revisions 3 and 5 start at 9 kHz, the others at 300 kHz. The delay
// resolution makes one settle count 5 microseconds, so a delay of 1 ms is 200 counts.
DeviceSpec qa2857Spec(std::int32_t revision)
{
    DeviceSpec spec;
    spec.hardwareRevision = revision;
    spec.delayResolution = 5e-6;
    spec.minFrequency = (revision == 3 || revision == 5) ? 9e3 : 300e3;
    spec.maxFrequency = 1.3e9;
    return spec;
}

// A plan of n points whose divider records are all `record`.
struct Qa2857Plan
{
    SweepPlan plan;
    // Builds n equal points for two ports. The per-port vectors are interleaved, point by point,
    // and so hold 2n entries; a test that replaces one of them has to keep that length.
    explicit Qa2857Plan(int n, const QA2857DividerRecord& record = {}, PowerCodes codes = {3, 0x0ABC})
    {
        plan.portCount = 2;
        for (int i = 0; i < n; ++i) {
            plan.frequency.push_back(1e9);
            plan.delay.push_back(0.0);
            plan.ifbw.push_back(1000);
            for (int p = 0; p < 2; ++p) {
                plan.portFrequency.push_back(1e9);
                plan.portPower.push_back(-10);
                plan.powerCodes.push_back(codes);
            }
        }
        setRecords(std::vector<QA2857DividerRecord>(static_cast<std::size_t>(n), record));
    }
    // Both ports share one divider set, so the source half and the LO half of a point come from
    // the same record unless a test replaces portDividers.
    void setRecords(std::vector<QA2857DividerRecord> records)
    {
        auto dividers = std::make_shared<QA2857Dividers>(std::move(records));
        plan.portDividers = {dividers, dividers};
    }
    // The descriptor points at this object's plan, so the fixture must outlive it and later
    // changes to the plan show through. The index is not checked, which lets tests pass -1 or n on
    // purpose.
    PointDescriptor at(int i) const { return PointDescriptor{i, 0, 0, 1, &plan}; }
};

TEST(QA2857RequestBuilder, PllSettingEncoding)
{
    // The first word packs two fields, 2 << 9 | 300 = 0x052C, and the other two follow as 16-bit
    // words. Each word is stored low byte first, so 0x1234 gives 34 12.
    const auto bytes = QA2857RequestBuilder::encodePll({2, 300, 0x1234, 0x0FA0});
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), (Bytes{0x2C, 0x05, 0x34, 0x12, 0xA0, 0x0F}));
}

TEST(QA2857RequestBuilder, PointRecordFromTheTwoPortsAndTheDacCode)
{
    const DeviceSpec spec = qa2857Spec(4);
    QA2857RequestBuilder builder(&spec, nullptr);
    // The source settings are the first half of a record and the LO settings the second. Each of
    // the two records carries filler in the half that must not be used, so taking a half from the
    // wrong port changes the bytes.
    QA2857DividerRecord source{{2, 100, 1, 3100}, {2, 300, 0x1234, 0x0FA0}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    QA2857DividerRecord lo{{9, 9, 9, 9}, {9, 9, 9, 9}, {3, 0x1FF, 0x0102, 0x0C00}, {15, 256, 0xFFFF, 0x0FFF}};
    // One point more than 16128, so that index 16128 exists and its number wraps to 0.
    Qa2857Plan fixture(16129);
    std::vector<QA2857DividerRecord> sourceRecords(16129, source);
    auto sourceSet = std::make_shared<QA2857Dividers>(std::move(sourceRecords));
    auto loSet = std::make_shared<QA2857Dividers>(std::vector<QA2857DividerRecord>(16129, lo));
    fixture.plan.portDividers = {sourceSet, loSet};
    const Bytes expected = {
        0x00, 0x00,                         // 16128 mod 16128
        0x64, 0x04, 0x01, 0x00, 0x1C, 0x0C, // source low {2, 100, 1, 3100}
        0x2C, 0x05, 0x34, 0x12, 0xA0, 0x0F, // source high
        0xFF, 0x07, 0x02, 0x01, 0x00, 0x0C, // LO low {3, 0x1FF, 0x0102, 0x0C00}
        0x00, 0x1F, 0xFF, 0xFF, 0xFF, 0x0F, // LO high {15, 256, 0xFFFF, 0x0FFF}
        0xBC, 0x0A,                         // DAC code 0x0ABC
        0x00, 0x00, 0x00, 0x00,
    };
    EXPECT_EQ(requestBytes(builder.pointRequest(fixture.at(16128))), expected);
    const Bytes other = requestBytes(builder.pointRequest(fixture.at(16127)));
    // 16127 is 0x3EFF, the highest number before the wrap, stored low byte first.
    EXPECT_EQ(other[0], 0xFF);
    EXPECT_EQ(other[1], 0x3E);
}

TEST(QA2857RequestBuilder, DacCodeKeepsTwelveBits)
{
    const DeviceSpec spec = qa2857Spec(4);
    QA2857RequestBuilder builder(&spec, nullptr);
    // 0xFABC is negative as a 16-bit integer. Masking to 12 bits has to drop the sign bits as
    // well, leaving 0x0ABC.
    Qa2857Plan fixture(1, {}, PowerCodes{0, static_cast<std::int16_t>(0xFABC)});
    const Bytes record = requestBytes(builder.pointRequest(fixture.at(0)));
    // The DAC code follows the 2-byte point number and four PLL settings of 6 bytes: 2 + 24 = 26.
    EXPECT_EQ(record[26], 0xBC);
    EXPECT_EQ(record[27], 0x0A);
}

TEST(QA2857RequestBuilder, PointBeyondThePlanThrowsAndLeavesTheRecords)
{
    const DeviceSpec spec = qa2857Spec(4);
    QA2857RequestBuilder builder(&spec, nullptr);
    Qa2857Plan fixture(2);
    const Bytes before = requestBytes(builder.pointRequest(fixture.at(1)));
    // One past the end, further past it, and negative: an index check that converts or compares
    // wrongly would miss one of them.
    for (int i : {2, 3, -1}) {
        SCOPED_TRACE(i);
        EXPECT_THROW(builder.pointRequest(fixture.at(i)), std::out_of_range);
        EXPECT_THROW(builder.configurationRequest(fixture.at(i), std::nullopt), std::out_of_range);
    }
    // The same request gives the same bytes after the failed calls, so a throw leaves nothing
    // behind in the builder that changes later records.
    EXPECT_EQ(requestBytes(builder.pointRequest(fixture.at(1))), before);
    // A plan without its second divider set.
    fixture.plan.portDividers.resize(1);
    EXPECT_THROW(builder.pointRequest(fixture.at(0)), std::out_of_range);
}

TEST(QA2857RequestBuilder, IfBandwidthLimitsAndCodes)
{
    struct Case
    {
        std::int32_t revision;
        double bandwidth;
        double frequency;
        double limited;
    };
    // The limit depends on both revision and frequency. At 20 kHz revision 3 reduces 10000 to
    // 3000, whereas revisions 2 and 4 leave it alone; at 30 kHz revision 3 lets 10000 through as
    // well. At 2 Hz the result for revision 5 is 0.
    const std::vector<Case> cases = {
        {3, 10000, 20e3, 3000}, {5, 10, 2, 0},         {2, 10000, 20e3, 10000}, {2, 10, 2, 10},
        {4, 10000, 20e3, 10000}, {3, 10000, 30e3, 10000}, {5, 1e6, 1e5, 30000}, {3, 1e6, 95e3, 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "revision " << c.revision << ", " << c.bandwidth << " Hz at "
                                        << c.frequency << " Hz");
        EXPECT_EQ(QA2857RequestBuilder::limitIfBandwidth(c.revision, c.bandwidth, c.frequency), c.limited);
    }
    struct CodeCase
    {
        double bandwidth;
        std::uint16_t code;
    };
    // The low byte is a mantissa and the high byte a signed power of ten: 10000 is 10 * 10^3, so
    // 0x030A, and 1 is 10 * 10^-1, so 0xFF0A. Zero and negative bandwidths give code 0.
    for (const CodeCase& c : {CodeCase{10000, 0x030A}, CodeCase{1, 0xFF0A}, CodeCase{3000, 0x021E}, CodeCase{0, 0},
                              CodeCase{-5, 0}, CodeCase{30000, 0x031E}, CodeCase{15, 0x000F}}) {
        SCOPED_TRACE(c.bandwidth);
        EXPECT_EQ(encodeIfBandwidthCode(c.bandwidth), c.code);
    }
}

TEST(QA2857RequestBuilder, SetupRecordsByWhatChanged)
{
    // Revision 3 is chosen because it limits the IF bandwidth: the plan asks for 10000 at 20 kHz
    // and the record must carry 3000.
    const DeviceSpec spec = qa2857Spec(3);
    const QA2857Synthesizer synthesizer(&spec);
    QA2857RequestBuilder builder(&spec, &synthesizer);
    // Source low 1.8025 GHz (code 5), source high 2.4 GHz (code 3), LO low 1.4 GHz (code 4), LO high 2.9 GHz
    // (code 5).
    const QA2857DividerRecord record{{2, 180, 1000, 4000}, {2, 240, 0, 4000}, {2, 140, 0, 4000}, {2, 290, 0, 4000}};
    Qa2857Plan fixture(4, record, PowerCodes{0x0D, 0x100});
    // Points 0 to 2 are identical and point 3 differs in its delay alone, so each step below
    // isolates one reason to send or omit a record.
    fixture.plan.delay = {0.001, 0.001, 0.001, 0.002};
    fixture.plan.ifbw = {10000, 10000, 10000, 10000};
    fixture.plan.portFrequency = {20e3, 20e3, 20e3, 20e3, 20e3, 20e3, 20e3, 20e3};

    // Four words, low byte first: source low 0x00B0, source high 0x3E60, LO low 0x0090, LO high
    // 0x3EA0. Each carries its band code in bits 5 to 7.
    const Bytes bandWords = requestRecord({0xFD, 0xFF, 0xB0, 0x00, 0x60, 0x3E, 0x90, 0x00, 0xA0, 0x3E});
    // Settle 200 + 16 = 216, IF code of 3000 Hz, level step 0x0D & 7 = 5.
    const Bytes setup = requestRecord({0xFC, 0xFF, 0xD8, 0x00, 0x1E, 0x02, 0x05, 0x00});
    Bytes both = bandWords;
    both.insert(both.end(), setup.begin(), setup.end());
    // Without a previous point both records are sent, band words first.
    EXPECT_EQ(requestBytes(builder.configurationRequest(fixture.at(0), std::nullopt)), both);
    // Nothing changed from the previous point, so the request is empty and not a repeat of the old
    // settings.
    EXPECT_TRUE(builder.configurationRequest(fixture.at(1), fixture.at(0)).empty());
    // Point 0 again gets both, whatever the caches hold.
    EXPECT_EQ(requestBytes(builder.configurationRequest(fixture.at(0), std::nullopt)), both);
    EXPECT_TRUE(builder.configurationRequest(fixture.at(2), fixture.at(1)).empty());
    // Only the settle count changes: 400 + 16.
    EXPECT_EQ(requestBytes(builder.configurationRequest(fixture.at(3), fixture.at(2))),
              requestRecord({0xFC, 0xFF, 0xA0, 0x01, 0x1E, 0x02, 0x05, 0x00}));
}

TEST(QA2857RequestBuilder, SettleCountSaturates)
{
    const DeviceSpec spec = qa2857Spec(4);
    const QA2857Synthesizer synthesizer(&spec);
    QA2857RequestBuilder builder(&spec, &synthesizer);
    Qa2857Plan fixture(1);
    struct Case
    {
        double delay;
        std::uint16_t count;
    };
    // Counts are delay / 5 microseconds + 16: 0.3275 s gives 65500 + 16 = 65516 and still fits.
    // 0.33 s would give 66016 and stops at 65535 where a plain 16-bit conversion would wrap. A
    // negative delay counts as zero.
    for (const Case& c : {Case{0.0, 16}, Case{0.3275, 65516}, Case{0.33, 65535}, Case{100.0, 65535}, Case{-1.0, 16}}) {
        SCOPED_TRACE(c.delay);
        fixture.plan.delay[0] = c.delay;
        const Bytes records = requestBytes(builder.configurationRequest(fixture.at(0), std::nullopt));
        // Two records of 32 bytes, band words then setup. The settle count sits at offset 2 of the
        // second one, hence bytes 34 and 35.
        ASSERT_EQ(records.size(), 64u);
        EXPECT_EQ(records[34] | (records[35] << 8), c.count);
    }
}

TEST(QA2857Synthesizer, TablesAndFrequencies)
{
    const DeviceSpec spec = qa2857Spec(2);
    const QA2857Synthesizer synthesizer(&spec);
    const QA2857AddressBase& tables = synthesizer.tables();
    EXPECT_EQ(tables.pfd(), 10e6);
    const auto& t = tables.multipliers().entries();
    // About 2.3 million fractions, of which 1.8 million distinct ratios.
    ASSERT_GT(t.size(), 1'800'000u);
    double spacing = 0.0;
    for (std::size_t i = 1; i < t.size(); ++i) {
        // Strictly ascending also means free of duplicates, which the binary search below and the
        // bucket ranges rely on.
        ASSERT_LT(t[i - 1].ratio, t[i].ratio);
        spacing += (t[i].ratio - t[i - 1].ratio) * 10e6;
    }
    // A bucket is twice the mean distance between neighbouring ratios, in Hz at the 10 MHz of
    // pfd(), so it holds about two entries on average.
    EXPECT_DOUBLE_EQ(tables.bucketWidth(), 2.0 * spacing / static_cast<double>(t.size() - 1));
    EXPECT_GE(t.front().ratio, 0.22);
    EXPECT_LE(t.back().ratio, 0.78);
    // Equal ratios keep the smallest denominator: 774/3096, not 1000/4000.
    const auto quarter = std::lower_bound(t.begin(), t.end(), 0.25,
                                          [](const auto& entry, double ratio) { return entry.ratio < ratio; });
    ASSERT_NE(quarter, t.end());
    // 3096 is the first multiple of 4 from 3095 up, the smallest denominator the PLL settings use,
    // which is why a quarter is stored as 774/3096.
    EXPECT_EQ(quarter->ratio, 0.25);
    EXPECT_EQ(quarter->numerator, 774u);
    EXPECT_EQ(quarter->denominator, 3096u);
    EXPECT_NE(std::next(quarter)->ratio, 0.25);
    // Every bucket's entries lie in it.
    std::uint64_t counted = 0;
    // A bucket stores the index of its highest entry and a count, so its entries are last, last -
    // 1 and so on. Entry ratio * 10 MHz divided by the bucket width, rounded down, must give the
    // bucket's own number.
    for (std::size_t k = 0; k < tables.buckets().size(); ++k) {
        const auto& b = tables.buckets()[k];
        counted += b.count;
        for (std::uint32_t s = 0; s < b.count; ++s)
            ASSERT_EQ(static_cast<std::size_t>(t[static_cast<std::size_t>(b.last - static_cast<int>(s))].ratio *
                                               10e6 / tables.bucketWidth()),
                      k);
    }
    // Together with the check above this shows that no table entry is left out of the buckets or
    // counted twice.
    EXPECT_EQ(counted, t.size());

    // (180 + 1000 / 4000) * 10 MHz = 1802.5 MHz.
    EXPECT_DOUBLE_EQ(qa2857PllFrequency({2, 180, 1000, 4000}), 1.8025e9);
    // The code replaces bits 5 to 7 of the base word: 112 keeps 0x10, and code 5 adds 0xA0.
    EXPECT_EQ(QA2857Synthesizer::lowBandWord({2, 180, 1000, 4000}, 112), 0xB0);
    EXPECT_EQ(synthesizer.sourceHighBandWord({2, 240, 0, 4000}), (15968 & 0x3E1F) | (3 << 5));
    // One step of the fraction below 2.4 GHz still gets code 2, so the boundary itself belongs to
    // the upper band. The LO low check at just under 1.5 GHz probes a band edge from below in the
    // same way.
    EXPECT_EQ(synthesizer.sourceHighBandWord({2, 239, 3999, 4000}), (15968 & 0x3E1F) | (2 << 5));
    EXPECT_EQ(synthesizer.loLowBandWord({2, 149, 3999, 4000}), 0x90);
    EXPECT_EQ(synthesizer.loLowBandWord({2, 220, 0, 4000}), 0xD0);
    EXPECT_EQ(synthesizer.loHighBandWord({2, 280, 0, 4000}), (15968 & 0x3E1F) | (5 << 5));
}

TEST(QA2857Synthesizer, LowPllPositionsAndOffsetBasesByRevision)
{
    const DeviceSpec r2 = qa2857Spec(2);
    const QA2857Synthesizer second(&r2);
    EXPECT_EQ(second.offsetBases(), (std::array<double, 4>{20e6, 20e6, 0, 0}));
    // At 1.0975 GHz the position jumps. Just below it, the value falls by 1 Hz for each Hz above
    // 600 MHz, 2.3 GHz - 497.4 MHz, and at 500 MHz it stays flat at 2.3 GHz. The offset is added
    // in each case.
    EXPECT_DOUBLE_EQ(second.lowPllPosition(1.0975e9, 20e6), 20e6 + 1.6e9);
    EXPECT_DOUBLE_EQ(second.lowPllPosition(1.0974e9, 20e6), 20e6 + 2.3e9 - 4.974e8);
    EXPECT_DOUBLE_EQ(second.lowPllPosition(5e8, 20e6), 20e6 + 2.3e9);
    const DeviceSpec r4 = qa2857Spec(4);
    const QA2857Synthesizer fourth(&r4);
    EXPECT_EQ(fourth.offsetBases()[0], 130e6);
    // Revision 4 has other switch points: 1.8 GHz at 1 GHz, and at 1.5 GHz it is lower by the 100
    // MHz that the frequency lies above 1.4 GHz.
    EXPECT_DOUBLE_EQ(fourth.lowPllPosition(1e9, 130e6), 130e6 + 1.8e9);
    EXPECT_DOUBLE_EQ(fourth.lowPllPosition(1.5e9, 130e6), 130e6 + 1.8e9 - 1e8);
}

TEST(QA2857Synthesizer, EmptyListAndIfIndex)
{
    const DeviceSpec spec = qa2857Spec(4);
    const QA2857Synthesizer synthesizer(&spec);
    const auto dividers = synthesizer.synthesize({}, false);
    // An empty sweep yields a valid set of size 0 and not a null pointer, so callers can ask for
    // its size without a special case.
    ASSERT_TRUE(dividers);
    EXPECT_EQ(dividers->size(), 0);
    const auto* set = dynamic_cast<const QA2857Dividers*>(dividers.get());
    ASSERT_TRUE(set);
    // Caught by hand because the message text is compared too. An exception of an unrelated type
    // leaves the test body and fails the test.
    try {
        set->ifIndex(0);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "currentIfImplFunc not defined");
    }
}

// Every record of a sweep gives back its frequency from the four settings: the source output within the
// tolerance the search widens to, the LO output one IF above it.
TEST(QA2857Synthesizer, SweepsAcrossTheRangeOnEveryRevision)
{
    // Each revision gets its own spec and synthesizer, since the offset bases, the switch points
    // and the lowest frequency depend on it.
    for (std::int32_t revision = 1; revision <= 5; ++revision) {
        SCOPED_TRACE(revision);
        const DeviceSpec spec = qa2857Spec(revision);
        const QA2857Synthesizer synthesizer(&spec);
        std::vector<double> frequencies;
        // Dividing by n - 1 puts the first point on the minimum and the last on the maximum
        // frequency.
        const int n = 61;
        for (int i = 0; i < n; ++i)
            frequencies.push_back(spec.minFrequency + (spec.maxFrequency - spec.minFrequency) * i / (n - 1));
        // Points near the switch positions of the low PLL and the 100 MHz offset window of revisions 4 and 5.
        for (double f : {6e8, 6e8 + 1, 1.0974e9, 1.0975e9, 1.4e9 - 1, 271e6, 318e6})
            if (f <= spec.maxFrequency)
                frequencies.push_back(f);
        const auto dividers = synthesizer.synthesize(frequencies, false);
        ASSERT_TRUE(dividers);
        const auto& set = dynamic_cast<const QA2857Dividers&>(*dividers);
        ASSERT_EQ(set.size(), static_cast<int>(frequencies.size()));
        for (int i = 0; i < set.size(); ++i) {
            const double f = frequencies[static_cast<std::size_t>(i)];
            SCOPED_TRACE(::testing::Message() << std::fixed << f << " Hz");
            const QA2857DividerRecord& r = set.record(i);
            // An output is the difference of its two PLLs, high minus low. Neither PLL frequency
            // is fixed by the plan, so the test checks the difference and not the single settings.
            const double source = qa2857PllFrequency(r.sourceHigh) - qa2857PllFrequency(r.sourceLow);
            const double lo = qa2857PllFrequency(r.loHigh) - qa2857PllFrequency(r.loLow);
            EXPECT_NEAR(source, f, 3.0);
            // Compared with the achieved source frequency and not with f, so the source's own
            // error of up to 3 Hz does not enter and the tighter limit can hold. The extra 1e-6
            // allows for rounding in the subtraction.
            EXPECT_NEAR(lo - source, 5.037e6, 0.3 + 1e-6);
            for (const QA2857PllSetting* s : {&r.sourceLow, &r.sourceHigh, &r.loLow, &r.loHigh}) {
                EXPECT_EQ(s->r, 2);
                // The denominator must stay within 12 bits, at most 4095, and not drop below the
                // range the fraction table is built from.
                EXPECT_GE(s->mod, 3095);
                EXPECT_LE(s->mod, 4095);
            }
            // False means the four chosen frequencies pass the spur check. The arguments go high
            // before low for each output, the reverse of the record's order.
            EXPECT_FALSE(QA2857Synthesizer::crossSpurCheck(qa2857PllFrequency(r.sourceHigh),
                                                           qa2857PllFrequency(r.sourceLow),
                                                           qa2857PllFrequency(r.loHigh), qa2857PllFrequency(r.loLow)));
        }
    }
}

} // namespace
