// Arbitrary bytes into the reflectometer, Wd73 and zuvi371 reply parsers, the zuvi371's "POWERS" file reader
// and the zek703's stored VCO bands: the first byte picks the reader (and the VCO mode), the rest is its input.
#include <sdk/h703vcocalibration.h>
#include <sdk/reflectreplyparsers.h>
#include <sdk/vu371powercalibration.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace {

struct Checker : sdk::IStreamReplyParser::Observer
{
    float sum = 0;
    void onPointData(std::uint8_t, std::uint8_t, std::uint32_t point, const std::uint8_t* samples,
                     const std::uint16_t*, std::uint32_t, std::uint32_t) override
    {
        float values[4];
        std::memcpy(values, samples, sizeof values);
        sum += values[0] + values[3] + static_cast<float>(point & 1);
    }
    void onPointStatus(const sdk::PointStatus& s) override { sum += s.tuning; }
    void onTemperatures(const sdk::TemperatureReadings& r) override { sum += static_cast<float>(r.size()); }
};

template <typename Parser> void parseWith(std::vector<std::uint8_t>& block, bool vcoMode)
{
    Parser parser;
    Checker checker;
    parser.setObserver(&checker);
    parser.setStatusOnly(vcoMode);
    parser.parse(block);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t pick = data[0];
    std::vector<std::uint8_t> rest(data + 1, data + size);
    if (pick % 8 == 4) {
        const auto table = sdk::vu371::parsePowerCalibration(std::as_bytes(std::span(rest)));
        if (table) {
            const auto bytes = sdk::vu371::serializePowerCalibration(*table);
            // Written and read again, the table writes the same bytes (NaN levels included).
            if (!bytes)
                __builtin_trap();
            const auto again = sdk::vu371::parsePowerCalibration(*bytes);
            if (!again || sdk::vu371::serializePowerCalibration(*again) != bytes)
                __builtin_trap();
            for (double f : {0.0, 1e9, 1e12, -1.0})
                (void)table->dacCode(f, -10.0);
        }
        return 0;
    }
    if (pick % 8 == 5) {
        sdk::H703VcoCalibration bands;
        const sdk::H703VcoCalibration before = bands;
        if (bands.loadRawBands(rest)) {
            if (!(bands == before))
                __builtin_trap();
            return 0;
        }
        bands.adjustBounds();
        for (double f : {7e9, 9.1e9, 16e9})
            (void)(bands.capCodeAt(f, 0) + bands.dacCodeAt(f, 0) + bands.bandFor(f, 0));
        return 0;
    }
    switch (pick % 4) {
    case 0:
        parseWith<sdk::ReflectReplyStreamParser>(rest, pick & 4);
        break;
    case 1:
        parseWith<sdk::Wd73ReplyParser>(rest, pick & 4);
        break;
    case 2:
        parseWith<sdk::VU371ReplyParser>(rest, pick & 4);
        break;
    default:
        parseWith<sdk::VU371ReplyParser>(rest, true);
        break;
    }
    return 0;
}
