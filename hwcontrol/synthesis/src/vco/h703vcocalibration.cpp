#include <sdk/errorcategories.h>
#include <sdk/h703vcocalibration.h>
#include <sdk/vnabinarymemory.h>
#include <sdk/memoryblocks.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <iterator>
#include <cmath>
#include <cstring>

namespace sdk {

namespace {

struct H703DefaultBand
{
    double freqMin, freqMax, nominalStart, nominalEnd;
    double capFrom, capTo, dacFrom, dacTo;
};

constexpr H703DefaultBand kH703Defaults[H703VcoCalibration::kBands] = {
    {7.35e9, 8.65e9, 7.5e9, 8.5e9, 144, 0, 299, 240},      {8.35e9, 9.95e9, 8.5e9, 9.8e9, 154, 10, 356, 247},
    {9.65e9, 10.95e9, 9.8e9, 10.8e9, 155, 10, 360, 247},   {10.65e9, 12.05e9, 10.8e9, 11.9e9, 140, 0, 383, 244},
    {11.75e9, 13.0e9, 11.9e9, 12.85e9, 150, 3, 205, 146},  {12.7e9, 14.05e9, 12.85e9, 13.9e9, 155, 6, 242, 163},
    {13.75e9, 15.15e9, 13.9e9, 15.0e9, 175, 19, 323, 244},
};

std::int64_t h703Round(double v)
{
    return static_cast<std::int64_t>(std::round(v)); // half away from zero
}

double h703Le64(const std::uint8_t* p)
{
    double v = 0;
    std::memcpy(&v, p, 8);
    return v;
}

std::int32_t h703Le32(const std::uint8_t* p)
{
    std::int32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

std::error_code h703Invalid()
{
    return std::error_code(22, std::generic_category());
}

} // namespace

H703VcoCalibration::H703VcoCalibration()
{
    for (int k = 0; k < kBands; ++k) {
        const H703DefaultBand& d = kH703Defaults[k];
        H703VcoBand& b = bandAt(k);
        b.freqMin = d.freqMin;
        b.freqMax = d.freqMax;
        b.boundsMin = d.freqMin + 150e6;
        b.boundsMax = d.freqMax - 150e6;
        b.points = static_cast<std::int32_t>((d.freqMax - d.freqMin) / H703VcoBand::kStep + 1.5);
        b.vcoSel = k + 1;
        for (int i = 0; i < b.points && i < H703VcoBand::kMaxPoints; ++i) {
            const double x = pointFrequency(k, i);
            const double t = (x - d.nominalStart) / (d.nominalEnd - d.nominalStart);
            const auto cap = static_cast<std::uint8_t>(h703Round(std::lerp(d.capFrom, d.capTo, t)) & 0xFF);
            b.vcoCapctrl[static_cast<std::size_t>(i)] = std::min(cap, kMaxCapCode);
            b.vcoDaciset[static_cast<std::size_t>(i)] =
                static_cast<std::uint16_t>(h703Round(std::lerp(d.dacFrom, d.dacTo, t)) & 0xFF);
        }
    }
}

int H703VcoCalibration::bandFor(double x, int forced) const
{
    if (forced > 0)
        return std::min(forced, kBands);
    for (const H703VcoBand& b : m_bands)
        if (b.boundsMin <= x && x <= b.boundsMax)
            return b.vcoSel;
    return m_bands[kBands - 1].vcoSel;
}

const H703VcoBand& H703VcoCalibration::bandOf(double x, int forced) const
{
    const int index = std::clamp(bandFor(x, forced) - 1, 0, kBands - 1);
    return m_bands[static_cast<std::size_t>(index)];
}

int H703VcoCalibration::pointIndex(double x, int bandIndex) const
{
    const H703VcoBand& b = band(std::clamp(bandIndex, 0, kBands - 1));
    const int last = std::clamp(b.points, 1, H703VcoBand::kMaxPoints) - 1;
    const double i = std::round((x - b.freqMin) / H703VcoBand::kStep);
    if (!(i > 0))
        return 0;
    return i >= last ? last : static_cast<int>(i);
}

double H703VcoCalibration::pointFrequency(int bandIndex, int i) const
{
    const H703VcoBand& b = band(std::clamp(bandIndex, 0, kBands - 1));
    return std::clamp(b.freqMin + i * H703VcoBand::kStep, b.freqMin, std::max(b.freqMin, b.freqMax));
}

std::uint8_t H703VcoCalibration::capCodeAt(double x, int forced) const
{
    const int k = std::clamp(bandFor(x, forced) - 1, 0, kBands - 1);
    const H703VcoBand& b = band(k);
    const int i = std::max(0, std::min(b.points - 2, pointIndex(x, k)));
    const double f0 = pointFrequency(k, i);
    const double f1 = pointFrequency(k, i + 1);
    const auto at = [&](int j) { return double(b.vcoCapctrl[static_cast<std::size_t>(std::clamp(j, 0, 321))]); };
    double v = at(i);
    if (std::abs(f1 - f0) >= 1e-13)
        v = std::lerp(at(i), at(i + 1), (x - f0) / (f1 - f0));
    const auto code = static_cast<std::uint8_t>(static_cast<std::int64_t>(std::trunc(v)) & 0xFF);
    return std::min(code, kMaxCapCode);
}

std::int64_t H703VcoCalibration::dacCodeAt(double x, int forced) const
{
    const int k = std::clamp(bandFor(x, forced) - 1, 0, kBands - 1);
    const H703VcoBand& b = band(k);
    const int i = std::max(0, std::min(b.points - 2, pointIndex(x, k)));
    const double f0 = pointFrequency(k, i);
    const double f1 = pointFrequency(k, i + 1);
    const auto at = [&](int j) { return double(b.vcoDaciset[static_cast<std::size_t>(std::clamp(j, 0, 321))]); };
    double v = at(i);
    if (std::abs(f1 - f0) >= 1e-13)
        v = std::lerp(at(i), at(i + 1), (x - f0) / (f1 - f0));
    return static_cast<std::int64_t>(std::trunc(v));
}

bool H703VcoCalibration::isValidAt(double x, int forced) const
{
    const int k = std::clamp(bandFor(x, forced) - 1, 0, kBands - 1);
    return band(k).vcoValid[static_cast<std::size_t>(pointIndex(x, k))];
}

void H703VcoCalibration::setCapCode(double x, int bandIndex, std::uint8_t code)
{
    if (bandIndex < 0 || bandIndex >= kBands)
        return;
    bandAt(bandIndex).vcoCapctrl[static_cast<std::size_t>(pointIndex(x, bandIndex))] = code;
}

void H703VcoCalibration::setDacCode(double x, int bandIndex, std::uint16_t code)
{
    if (bandIndex < 0 || bandIndex >= kBands)
        return;
    bandAt(bandIndex).vcoDaciset[static_cast<std::size_t>(pointIndex(x, bandIndex))] = code;
}

void H703VcoCalibration::setValid(double x, int bandIndex, bool valid)
{
    if (bandIndex < 0 || bandIndex >= kBands)
        return;
    bandAt(bandIndex).vcoValid[static_cast<std::size_t>(pointIndex(x, bandIndex))] = valid;
}

void H703VcoCalibration::adjustBounds()
{
    for (int i = 0; i <= 60; ++i) {
        const double x = pointFrequency(0, i);
        if (isValidAt(x, 1) && capCodeAt(x, 1) < 192) {
            setBoundsMin(0, x);
            break;
        }
    }
    const H703VcoBand& top = band(kBands - 1);
    for (int i = 0; i <= 60; ++i) {
        const double x = pointFrequency(kBands - 1, top.points - 1 - i);
        if (isValidAt(x, kBands)) {
            setBoundsMax(kBands - 1, x);
            break;
        }
    }
    for (int n = 1; n < kBands; ++n) {
        const int m = band(n - 1).points;
        for (int j = 0; j <= 59; ++j) {
            const double x = pointFrequency(n - 1, m - j - 1);
            if (!isValidAt(x, n) || !isValidAt(x, n + 1))
                continue;
            const int c1 = capCodeAt(x, n);
            const int c2 = capCodeAt(x, n + 1);
            if (c2 > 191)
                continue;
            const double x2 = pointFrequency(n - 1, m - j - 2);
            const int d1 = capCodeAt(x2, n);
            const int d2 = capCodeAt(x2, n + 1);
            if (std::abs(c1 + c2 - 191) < std::abs(d1 + d2 - 191)) {
                setBoundsMax(n - 1, x);
                setBoundsMin(n, x);
                break;
            }
        }
    }
}

bool H703VcoCalibration::usable(const H703VcoBand& band)
{
    return band.points >= 2 && band.points <= H703VcoBand::kMaxPoints && band.freqMax > band.freqMin &&
           std::isfinite(band.freqMin) && std::isfinite(band.freqMax);
}

std::error_code H703VcoCalibration::loadRawBands(std::span<const std::uint8_t> payload)
{
    if (payload.size() < kBands * kRawBandSize)
        return h703Invalid();
    std::array<H703VcoBand, kBands> staged;
    for (int k = 0; k < kBands; ++k) {
        const std::uint8_t* raw = payload.data() + static_cast<std::size_t>(k) * kRawBandSize;
        H703VcoBand& b = staged[static_cast<std::size_t>(k)];
        b.freqMin = h703Le64(raw) * 1e6;
        b.freqMax = h703Le64(raw + 8) * 1e6;
        b.boundsMin = h703Le64(raw + 16) * 1e6;
        b.boundsMax = h703Le64(raw + 24) * 1e6;
        b.points = h703Le32(raw + 32);
        b.vcoSel = h703Le32(raw + 36);
        std::memcpy(b.vcoCapctrl.data(), raw + 40, H703VcoBand::kMaxPoints);
        for (std::size_t i = 0; i < H703VcoBand::kMaxPoints; ++i) {
            std::uint16_t v = 0;
            std::memcpy(&v, raw + 362 + 2 * i, 2);
            b.vcoDaciset[i] = v;
            b.vcoValid[i] = raw[1006 + i] != 0;
        }
        if (!usable(b))
            return h703Invalid();
    }
    m_bands = staged;
    return {};
}

asio::awaitable<std::error_code> H703VcoCalibration::readFromDevice(IVnaBinaryMemory* memory)
{
    if (!memory)
        co_return makeGeneralErrorCode(5);
    std::array<std::uint8_t, 9> preamble{};
    if (const auto error = co_await memory->read(0x1000, preamble, nullptr))
        co_return error;
    std::array<std::uint8_t, 52> header{};
    if (const auto error = co_await memory->read(0x1009, header, nullptr))
        co_return error;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::memcpy(&a, header.data() + 44, 4);
    std::memcpy(&b, header.data() + 48, 4);
    const std::uint64_t address = std::uint64_t(a) + b + 5;
    if (address > 0xFFFFFFFFull - kBlockHeaderSize)
        co_return h703Invalid();
    std::array<std::uint8_t, kBlockHeaderSize> blockHeader{};
    if (const auto error = co_await memory->read(static_cast<std::uint32_t>(address), blockHeader, nullptr))
        co_return error;
    if (blockHeader[0] != kBlockMarker)
        co_return std::error_code{};
    std::uint32_t length = 0;
    std::memcpy(&length, blockHeader.data() + 2, 4);
    if (length < kBlockHeaderSize || length > kBlockHeaderSize + kBands * kRawBandSize)
        co_return h703Invalid();
    const BlockResult block = co_await readCrcProtectedRegion(
        memory, MemoryRegion{static_cast<std::uint32_t>(address), length}, nullptr);
    if (!block)
        co_return block.error();
    co_return loadRawBands(std::span<const std::uint8_t>(*block).subspan(kBlockHeaderSize));
}

namespace {

std::error_code h703DocumentError(int value)
{
    return std::error_code(value, std::generic_category());
}

bool h703Number(const nlohmann::json& v)
{
    return v.is_number() || v.is_boolean();
}

double h703Double(const nlohmann::json& v)
{
    return v.is_boolean() ? (v.get<bool>() ? 1.0 : 0.0) : v.get<double>();
}

std::int64_t h703Integer(const nlohmann::json& v)
{
    if (v.is_boolean())
        return v.get<bool>() ? 1 : 0;
    if (v.is_number_float()) {
        const double d = v.get<double>();
        return std::isfinite(d) && std::abs(d) < 9e18 ? static_cast<std::int64_t>(std::trunc(d)) : 0;
    }
    if (v.is_number_unsigned())
        return static_cast<std::int64_t>(v.get<std::uint64_t>());
    return v.get<std::int64_t>();
}

// One band of the document; none for a member that is missing or of the wrong type.
std::optional<H703VcoBand> h703BandOf(const nlohmann::json& element)
{
    if (!element.is_object())
        return std::nullopt;
    H703VcoBand b;
    for (const char* key : {"freqMin", "freqMax", "boundsMin", "boundsMax", "points", "vcoSel"})
        if (!element.contains(key) || !h703Number(element.at(key)))
            return std::nullopt;
    b.freqMin = h703Double(element.at("freqMin"));
    b.freqMax = h703Double(element.at("freqMax"));
    b.boundsMin = h703Double(element.at("boundsMin"));
    b.boundsMax = h703Double(element.at("boundsMax"));
    b.points = static_cast<std::int32_t>(h703Integer(element.at("points")));
    b.vcoSel = static_cast<std::int32_t>(h703Integer(element.at("vcoSel")));
    for (const char* key : {"vcoCapctrl", "vcoDaciset", "vcoValid"})
        if (!element.contains(key) || !element.at(key).is_array() ||
            element.at(key).size() < static_cast<std::size_t>(H703VcoBand::kMaxPoints))
            return std::nullopt;
    const auto& cap = element.at("vcoCapctrl");
    const auto& dac = element.at("vcoDaciset");
    const auto& valid = element.at("vcoValid");
    for (std::size_t i = 0; i < H703VcoBand::kMaxPoints; ++i) {
        if (!h703Number(cap[i]) || !h703Number(dac[i]) || !valid[i].is_boolean())
            return std::nullopt;
        b.vcoCapctrl[i] = static_cast<std::uint8_t>(h703Integer(cap[i]) & 0xFF);
        b.vcoDaciset[i] = static_cast<std::uint16_t>(h703Integer(dac[i]) & 0xFFFF);
        b.vcoValid[i] = valid[i].get<bool>();
    }
    if (!H703VcoCalibration::usable(b))
        return std::nullopt;
    return b;
}

} // namespace

std::error_code H703VcoCalibration::writeDocument(std::ostream& out) const
{
    nlohmann::json bands = nlohmann::json::array();
    for (const H703VcoBand& b : m_bands) {
        nlohmann::json band;
        band["freqMin"] = b.freqMin;
        band["freqMax"] = b.freqMax;
        band["boundsMin"] = b.boundsMin;
        band["boundsMax"] = b.boundsMax;
        band["points"] = b.points;
        band["vcoSel"] = b.vcoSel;
        band["vcoCapctrl"] = std::vector<unsigned>(b.vcoCapctrl.begin(), b.vcoCapctrl.end());
        band["vcoDaciset"] = std::vector<unsigned>(b.vcoDaciset.begin(), b.vcoDaciset.end());
        band["vcoValid"] = std::vector<bool>(b.vcoValid.begin(), b.vcoValid.end());
        bands.push_back(std::move(band));
    }
    const nlohmann::json document = {{"version", 1}, {"vcoCal", std::move(bands)}};
    const std::vector<std::uint8_t> bytes = nlohmann::json::to_bson(document);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out ? std::error_code{} : h703DocumentError(5);
}

std::error_code H703VcoCalibration::readDocument(std::istream& in)
{
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return h703DocumentError(5);
    nlohmann::json document;
    try {
        document = nlohmann::json::from_bson(bytes);
    } catch (const nlohmann::json::exception& e) {
        std::cerr << "Error parsing BSON: " << e.what() << std::endl;
        return h703DocumentError(22);
    }
    if (!document.is_object() || !document.contains("version") || !document.at("version").is_number()) {
        std::cerr << "Error: Missing or invalid version in configuration" << std::endl;
        return h703DocumentError(22);
    }
    const std::int64_t version = h703Integer(document.at("version"));
    if (version >= 2) {
        std::cerr << "Error: Configuration version " << version << " is newer than the supported version " << "1"
                  << std::endl;
        return h703DocumentError(129);
    }
    std::vector<const nlohmann::json*> elements;
    if (document.contains("vcoCal") && !document.at("vcoCal").is_null()) {
        const nlohmann::json& all = document.at("vcoCal");
        if (all.is_array() || all.is_object()) {
            for (const auto& element : all)
                elements.push_back(&element);
        } else {
            elements.push_back(&all);
        }
    }
    if (elements.size() > static_cast<std::size_t>(kBands))
        return h703DocumentError(22);
    std::array<H703VcoBand, kBands> staged = m_bands;
    for (std::size_t k = 0; k < elements.size(); ++k) {
        const auto band = h703BandOf(*elements[k]);
        if (!band)
            return h703DocumentError(22);
        staged[k] = *band;
    }
    m_bands = staged;
    return {};
}

} // namespace sdk
