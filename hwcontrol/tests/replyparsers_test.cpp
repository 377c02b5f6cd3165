// The S2 and S4 reply parsers: the format's cases as one table, and the emulation's own records.
#include <dud/devices/simusb/simanalyzer.h>

#include <sdk/replyparser.h>

#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace sdk;
using dud::devices::simusb::SimAnalyzer;

namespace {

// Writes down each callback as a short string, so one vector comparison checks which callbacks
// came, in which order and with which decoded numbers. Samples and temperatures are kept apart,
// because their values are compared separately.
struct Recorder : IStreamReplyParser::Observer
{
    std::vector<std::string> calls;
    std::vector<std::complex<float>> samples;
    TemperatureReadings temperatures;
    void onChunkBegin(std::span<const std::uint8_t>) override { calls.push_back("begin"); }
    void onStreamEnd() override { calls.push_back("end"); }
    void onMarker(std::uint16_t m) override { calls.push_back("marker " + std::to_string(m)); }
    void onTemperatures(const TemperatureReadings& r) override
    {
        calls.push_back("temperatures");
        temperatures = r;
    }
    void onPointData(std::uint8_t port, std::uint8_t sub, std::uint32_t point, const std::uint8_t* s,
                     const std::uint16_t*, std::uint32_t, std::uint32_t) override
    {
        // The text puts the point first, then port and sub, unlike the parameter order; expected
        // strings must follow it.
        calls.push_back("data " + std::to_string(point) + " " + std::to_string(port) + " " +
                        std::to_string(sub));
        // Takes four complex values, 32 bytes, so s must point at least that far. Each 8-byte step
        // is a real and an imaginary float, copied with memcpy because a byte pointer need not be
        // aligned for float.
        for (int i = 0; i < 4; ++i) {
            float parts[2];
            std::memcpy(parts, s + 8 * i, 8);
            samples.emplace_back(parts[0], parts[1]);
        }
    }
    void onPointStatus(const PointStatus& s) override
    {
        calls.push_back("status " + std::to_string(s.point) + " " + std::to_string(s.status));
    }
    void onChunkEnd() override { calls.push_back("chunk end"); }
};

// Builds a record of the given size with head at its front and zeros after it. The head must not
// be longer than size, since the copy does not check.
std::vector<std::uint8_t> replyRecord(std::size_t size, std::vector<std::uint8_t> head)
{
    std::vector<std::uint8_t> r(size, 0);
    std::copy(head.begin(), head.end(), r.begin());
    return r;
}

} // namespace

TEST(ReplyParsers, FormatCases)
{
    struct Case
    {
        const char* name;
        bool s4;
        std::vector<std::uint8_t> chunk;
        // The complete expected sequence: an extra, absent or reordered callback fails the case.
        std::vector<std::string> calls;
        bool statusOnly = false;
    };
    // Each reading has whole degrees in its low byte and the fraction in the next: 0x1C, 0x80 is
    // 28 + 128/256 = 28.5, and 0x19, 0x00 is 25.0.
    auto s2Temperature = replyRecord(64, {0xF4, 0xFF, 0, 0, 0x1C, 0x80, 0, 0, 0x19, 0x00});
    // S2 records take 64 bytes and S4 records 128, so 100 bytes give one S2 record, with 36 bytes
    // left unreported, and no S4 record. In the S2 head 05 3A 12 00 the point is 0x05 + (0x12 <<
    // 8) = 4613, while 0x3A holds port 10 in its low nibble and sub 3 in its high one. S4 packs
    // port and sub the same way in byte 3.
    const std::vector<Case> cases{
        {"S2: 100 bytes hold one record",
         false,
         replyRecord(100, {0x05, 0x3A, 0x12, 0x00}),
         {"begin", "data 4613 10 3", "chunk end"}},
        {"S4: 100 bytes hold none", true, std::vector<std::uint8_t>(100, 0), {"begin", "chunk end"}},
        {"S2: an empty chunk", false, {}, {"begin", "chunk end"}},
        {"S4: an empty chunk", true, {}, {}},
        {"S4 head: point 16, port 12, sub 7",
         true,
         replyRecord(128, {0x10, 0x00, 0x00, 0x7C}),
         {"begin", "data 16 12 7", "chunk end"}},
        {"S2: 0xFFFE is skipped", false, replyRecord(64, {0xFE, 0xFF}), {"begin", "chunk end"}},
        {"S4: 0xFFFFFFFE is skipped", true, replyRecord(128, {0xFE, 0xFF, 0xFF, 0xFF}), {"begin", "chunk end"}},
        {"S2 marker, end",
         false,
         [] {
             // Two records in one chunk: the marker value is little-endian at byte 4, 0x1234 =
             // 4660, and the end record does not suppress the closing chunk callback.
             auto a = replyRecord(64, {0xFB, 0xFF, 0, 0, 0x34, 0x12});
             auto b = replyRecord(64, {0xFF, 0xFF});
             a.insert(a.end(), b.begin(), b.end());
             return a;
         }(),
         {"begin", "marker 4660", "end", "chunk end"}},
        {"S4 marker",
         true,
         replyRecord(128, {0xFB, 0xFF, 0xFF, 0xFF, 0x07, 0x00}),
         {"begin", "marker 7", "chunk end"}},
        {"S2 temperature", false, s2Temperature, {"begin", "temperatures", "chunk end"}},
        {"S2 status only",
         false,
         replyRecord(64, {0x05, 0x3A, 0x12, 0x00, 0x09}),
         {"begin", "status 4613 9", "chunk end"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<IStreamReplyParser> parser;
        if (c.s4)
            parser = std::make_unique<S4ReplyStreamParser>();
        else
            parser = std::make_unique<S2ReplyStreamParser>();
        Recorder recorder;
        parser->setObserver(&recorder);
        parser->setStatusOnly(c.statusOnly);
        // A mutable copy, since parsing may rewrite the chunk; the table's bytes stay as the
        // reference for the status-only comparison.
        auto chunk = c.chunk;
        parser->parse(chunk);
        EXPECT_EQ(recorder.calls, c.calls);
        // Selected by name, so this text must match the table entry or the temperature values go
        // unchecked.
        if (std::string(c.name) == "S2 temperature") {
            EXPECT_FLOAT_EQ(recorder.temperatures.at(kTemperatureSensorRf), 28.5f);
            EXPECT_FLOAT_EQ(recorder.temperatures.at(kTemperatureSensorLo), 25.0f);
        }
        if (c.statusOnly) {
            EXPECT_EQ(chunk, c.chunk); // unchanged in status-only mode
        }
    }
}

TEST(ReplyParsers, TheEmulationsRecordsArriveAsTestAndReferencePerPort)
{
    // The instrument writes test 0, test 1, reference 0, reference 1 (S2).
    const std::complex<float> wire[4] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
    auto hb6382 = SimAnalyzer::create("hb6382", 1);
    // Point 0x12345 = 74565 needs more than 16 bits, so its upper part must survive the split
    // head.
    auto chunk = hb6382->dataReply(0x12345, 1, 2, wire);
    const auto original = chunk;
    S2ReplyStreamParser s2;
    Recorder recorder;
    s2.setObserver(&recorder);
    s2.parse(chunk);
    // Entry 0 is the chunk's begin, so the record's own callback is entry 1.
    EXPECT_EQ(recorder.calls[1], "data 74565 1 2");
    EXPECT_EQ(recorder.samples, (std::vector<std::complex<float>>{{1, 1}, {3, 3}, {2, 2}, {4, 4}}));
    // The exchange happens in place in the chunk.
    EXPECT_TRUE(std::equal(chunk.begin() + 12, chunk.begin() + 20, original.begin() + 20));

    // S4 records carry test and reference per port already: no exchange.
    auto hb3725 = SimAnalyzer::create("hb3725", 1);
    const std::complex<float> s4wire[8] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}};
    auto s4chunk = hb3725->dataReply(99, 3, 1, s4wire);
    S4ReplyStreamParser s4;
    Recorder s4recorder;
    s4.setObserver(&s4recorder);
    s4.parse(s4chunk);
    EXPECT_EQ(s4recorder.calls[1], "data 99 3 1");
    // The recorder keeps four values per record, so just the first half of the eight sent is
    // compared here.
    EXPECT_EQ(s4recorder.samples, (std::vector<std::complex<float>>{{1, 0}, {2, 0}, {3, 0}, {4, 0}}));
}
