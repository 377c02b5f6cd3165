#include <dud/devices/simusb/simreflectsource.h>
#include <dud/devices/simusb/simvu371files.h>

#include <algorithm>
#include <cstring>

namespace dud::devices::simusb {

namespace {

template <typename T> void filePut(std::vector<std::uint8_t>& out, T value)
{
    const std::size_t at = out.size();
    out.resize(at + sizeof value);
    std::memcpy(out.data() + at, &value, sizeof value);
}

void fileTag(std::vector<std::uint8_t>& out, const char* text)
{
    // The text, padded with zero bytes to eight.
    const std::size_t length = std::min<std::size_t>(std::strlen(text), 8);
    out.insert(out.end(), text, text + length);
    out.insert(out.end(), 8 - length, std::uint8_t{0});
}

void fileSegment(std::vector<std::uint8_t>& out, double low, double high, std::int32_t points)
{
    filePut(out, low);
    filePut(out, high);
    filePut(out, points);
}

} // namespace

std::vector<std::pair<std::string, std::vector<std::uint8_t>>>
vu371FactoryFiles(const SimReflectBench& bench, double low, double high, std::int32_t points)
{
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;

    std::vector<std::uint8_t> plan;
    fileTag(plan, "TERMS");
    filePut(plan, std::uint32_t{1});
    filePut(plan, std::uint32_t{1});
    fileSegment(plan, low, high, points);
    files.emplace_back("terms_fp.bin", std::move(plan));

    // The point frequencies as a linear segment expands: step x i + start.
    std::vector<SimReflectBench::Terms> box;
    for (std::int32_t i = 0; i < points; ++i)
        box.push_back(bench.errorBox(points > 1 ? (high - low) / (points - 1) * i + low : low));
    std::vector<std::uint8_t> terms;
    fileTag(terms, "TERMS");
    filePut(terms, std::uint32_t{1});
    filePut(terms, std::int64_t{0});
    filePut(terms, 0.0f);
    filePut(terms, std::int32_t{1});
    filePut(terms, static_cast<std::uint32_t>(points));
    for (auto member : {&SimReflectBench::Terms::directivity, &SimReflectBench::Terms::reflectionTracking,
                        &SimReflectBench::Terms::sourceMatch})
        for (const auto& t : box) {
            filePut(terms, (t.*member).real());
            filePut(terms, (t.*member).imag());
        }
    files.emplace_back("terms_port_1.bin", std::move(terms));

    std::vector<std::uint8_t> receiver;
    fileTag(receiver, "RECEIVER");
    filePut(receiver, std::uint32_t{1});
    filePut(receiver, std::int64_t{0});
    filePut(receiver, 25.0f);
    filePut(receiver, std::uint32_t{1});
    fileSegment(receiver, low, high, points);
    for (std::int32_t i = 0; i < points; ++i)
        filePut(receiver, 1.0f);
    files.emplace_back("receiver_port_1.bin", std::move(receiver));

    // "POWERS": tag, version 1, time, temperature, a plan of the range's two ends, the eighteen union codes
    // of the instrument's word pairs and their levels, the same in both rows.
    std::vector<std::uint8_t> powers;
    fileTag(powers, "POWERS");
    filePut(powers, std::uint32_t{1});
    filePut(powers, std::int64_t{0});
    filePut(powers, 25.0f);
    filePut(powers, std::uint32_t{1});
    fileSegment(powers, low, high, 2);
    constexpr int kCodes = 18;
    filePut(powers, std::uint32_t{kCodes});
    std::vector<std::uint16_t> codes;
    for (int i = 0; i < kCodes; ++i)
        codes.push_back(static_cast<std::uint16_t>((4095 * i + 8) / 17));
    for (const auto code : codes)
        filePut(powers, code);
    for (int row = 0; row < 2; ++row)
        for (const auto code : codes)
            filePut(powers, static_cast<float>(SimReflectSource::vu371Level(code)));
    files.emplace_back("power_port_1.bin", std::move(powers));
    return files;
}

} // namespace dud::devices::simusb
