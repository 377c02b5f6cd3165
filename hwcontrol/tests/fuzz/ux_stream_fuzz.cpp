// Arbitrary bytes into the UX reply parser and the VCO sweep's record intake behind it, or into the ZE3146
// synthesizer's configuration document. With bit 5 of the first byte clear, the first byte picks the model of
// the record table and the VCO mode, the second byte cuts the reply block, the third gives the sweep's point
// count; with it set, the rest is a document, read, and when it reads, written and read back and used.
#include <sdk/devicespec.h>
#include <sdk/synthesizer3146.h>
#include <sdk/uxreplyparser.h>
#include <sdk/vcorecordintake.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::array<const char*, 15> kModels{"lof3804",    "lof3146_4",  "lof3806",    "lof3146_6", "lof3808",
                                              "lof3146_8",  "lof3810",    "lof3146_10", "lof3812",   "lof3146_12",
                                              "lof3814",    "lof3146_14", "lof3816",    "lof3146_16", "hb6382"};
constexpr std::array<std::uint32_t, 15> kPorts{4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14, 16, 16, 2};

// Touches everything it is handed, so that an over-read shows.
struct Touching : sdk::IStreamReplyParser::Observer
{
    std::uint64_t sum = 0;
    std::size_t readingBytes = 0;
    sdk::VcoRecordIntake intake;
    void onPointData(std::uint8_t receiver, std::uint8_t port, std::uint32_t point, const std::uint8_t* samples,
                     const std::uint16_t* flags, std::uint32_t, std::uint32_t) override
    {
        sum += receiver + port + point;
        for (std::size_t i = 0; i < readingBytes; ++i)
            sum += samples[i];
        for (int k = 0; k < 32; ++k)
            sum += flags[k];
    }
    void onPointStatus(const sdk::PointStatus& status) override
    {
        sum += status.point + status.status;
        intake.take(status);
    }
    void onTemperatures(const sdk::TemperatureReadings& readings) override { sum += readings.size(); }
    void onMarker(std::uint16_t marker) override { sum += marker; }
    void onEvent(std::uint32_t a, std::uint32_t b) override { sum += a + b; }
};

int readDocument(const std::uint8_t* data, std::size_t size)
{
    // Without a model record: the document does not depend on it.
    sdk::Synthesizer3146 synthesizer(nullptr);
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    if (synthesizer.readConfig(in))
        return 0;
    // What was read is complete: it writes, reads back the same and synthesizes.
    std::ostringstream out;
    if (synthesizer.writeConfig(out))
        __builtin_trap();
    sdk::Synthesizer3146 again(nullptr);
    std::istringstream back(out.str());
    if (again.readConfig(back) || again.vcoTables() != synthesizer.vcoTables() ||
        again.sourceWord() != synthesizer.sourceWord() || again.settings() != synthesizer.settings())
        __builtin_trap();
    std::uint64_t sum = 0;
    for (double f : {300e3, 1.25e6, 50e6, 2e9, 4.1e9, 8.9e9}) {
        if (const auto word = again.synthesizeSource(f))
            sum += word->bytes[7] + word->bytes[8];
    }
    return static_cast<int>(sum & 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size >= 1 && (data[0] & 0x20))
        return readDocument(data + 1, size - 1);
    if (size < 3)
        return 0;
    const std::size_t pick = data[0] % kModels.size();
    sdk::DeviceSpec spec;
    spec.model = sdk::Model(kModels[pick]);
    spec.portCount = kPorts[pick];
    spec.hardwareRevision = (data[0] & 0x80) ? 1 : 2;
    auto parser = sdk::UXReplyStreamParser::create(&spec);
    if (!parser)
        return 0;
    Touching observer;
    observer.readingBytes = 16 * sdk::UXReplyStreamParser::readingCountOf(&spec);
    (*parser)->setObserver(&observer);
    (*parser)->setStatusOnly((data[0] & 0x40) != 0);
    const std::int32_t points = data[2] - 8; // a few counts below zero too
    observer.intake.start(points, (data[1] & 1) != 0);
    const std::size_t reserved = observer.intake.reserved();
    // The block in two pieces, each in a buffer of its own size.
    const std::size_t rest = size - 3;
    const std::size_t cut = rest ? data[1] * rest / 256 : 0;
    std::vector<std::uint8_t> first(data + 3, data + 3 + cut);
    std::vector<std::uint8_t> second(data + 3 + cut, data + size);
    (*parser)->parse(first);
    (*parser)->parse(second);
    // Only points of the sweep are kept.
    for (const sdk::VcoRecord& r : observer.intake.records())
        if (r.point < 0 || r.point >= points)
            __builtin_trap();
    if (observer.intake.records().size() <= reserved && observer.intake.reserved() != reserved)
        __builtin_trap();
    return static_cast<int>(observer.sum & 0);
}
