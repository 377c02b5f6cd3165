/*
 * Loads an H703 module's power calibration and answers per-frequency questions from it. The
 * calibration comes either from CRC-protected binary memory or from a JSON document, and both
 * routes fill the same three members: two factory tables and a list of power points.
 * calibrationNeighbours searches that list for the points around a frequency, and sourceCodes and
 * referenceScale build their answers on what it finds. Its binary search needs the points in
 * ascending frequency. Both loaders gather everything in locals and assign the members last, so a
 * load that returns an error leaves the earlier calibration in place.
 */
#include <sdk/errorcategories.h>
#include <sdk/h703powermodule.h>
#include <sdk/memoryblocks.h>
#include <sdk/vnabinarymemory.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sdk {

namespace {

using Json = nlohmann::json;

// Copies with memcpy because stored fields sit at unaligned offsets such as 13 or 33. Bytes are
// taken in host order and nothing is bounds-checked, so the caller must guarantee at + sizeof(T)
// bytes.
template <typename T> T h703Stored(std::span<const std::uint8_t> bytes, std::size_t at)
{
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// The record is packed: a double, a float, then six groups of a one-byte code and a four-byte
// float, starting at 12, 17, 22, 27, 32 and 37. The last float ends at byte 42, so r must hold at
// least that many.
H703PowerCalPoint h703StoredPoint(std::span<const std::uint8_t> r)
{
    H703PowerCalPoint p;
    // Only the stored form is scaled: 2400.0 in memory becomes 2.4e9 here, while the JSON document
    // carries the scaled value as it is.
    p.Frequency = h703Stored<double>(r, 0) * 1e6;
    p.Power = h703Stored<float>(r, 8);
    p.PWR_Code = r[12];
    p.RefLevel = h703Stored<float>(r, 13);
    p.CodeNext = r[17];
    p.RefNext = h703Stored<float>(r, 18);
    p.CodePrev = r[22];
    p.RefPrev = h703Stored<float>(r, 23);
    p.PWR_Code_low = r[27];
    p.RefLevel_low = h703Stored<float>(r, 28);
    p.CodeNext_low = r[32];
    p.RefNext_low = h703Stored<float>(r, 33);
    p.CodePrev_low = r[37];
    p.RefPrev_low = h703Stored<float>(r, 38);
    return p;
}

// Gives nullopt both when the range leaves the region and when the bytes don't parse as a table.
// The sum is 64-bit, so two large 32-bit inputs can't wrap past the check.
std::optional<ReflectFactoryCalibrationTable> h703Table(std::span<const std::uint8_t> region, std::uint64_t from,
                                                        std::uint64_t size)
{
    if (from + size > region.size())
        return std::nullopt;
    ReflectFactoryCalibrationTable table;
    if (!table.fromStoredBlock(region.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(size))))
        return std::nullopt;
    return table;
}

// The members of a point in the document, floats and codes apart.
struct H703FloatMember
{
    const char* key;
    float H703PowerCalPoint::*field;
};
struct H703CodeMember
{
    const char* key;
    std::uint8_t H703PowerCalPoint::*field;
};
// Reading and writing the document both walk these tables, so an entry added here changes both
// directions. Frequency is handled apart because it is a double.
constexpr H703FloatMember kH703Floats[] = {
    {"Power", &H703PowerCalPoint::Power},          {"RefLevel", &H703PowerCalPoint::RefLevel},
    {"RefNext", &H703PowerCalPoint::RefNext},      {"RefPrev", &H703PowerCalPoint::RefPrev},
    {"RefLevel_low", &H703PowerCalPoint::RefLevel_low}, {"RefNext_low", &H703PowerCalPoint::RefNext_low},
    {"RefPrev_low", &H703PowerCalPoint::RefPrev_low}};
constexpr H703CodeMember kH703Codes[] = {
    {"PWR_Code", &H703PowerCalPoint::PWR_Code},         {"CodeNext", &H703PowerCalPoint::CodeNext},
    {"CodePrev", &H703PowerCalPoint::CodePrev},         {"PWR_Code_low", &H703PowerCalPoint::PWR_Code_low},
    {"CodeNext_low", &H703PowerCalPoint::CodeNext_low}, {"CodePrev_low", &H703PowerCalPoint::CodePrev_low}};

// Every member is required and must be a number. On false, p may already be partly filled, so the
// caller has to discard it.
bool h703ReadPoint(const Json& o, H703PowerCalPoint& p)
{
    if (!o.is_object())
        return false;
    const auto f = o.find("Frequency");
    if (f == o.end() || !f->is_number())
        return false;
    p.Frequency = f->get<double>();
    for (const auto& m : kH703Floats) {
        const auto it = o.find(m.key);
        if (it == o.end() || !it->is_number())
            return false;
        p.*m.field = static_cast<float>(it->get<double>());
    }
    for (const auto& m : kH703Codes) {
        const auto it = o.find(m.key);
        if (it == o.end() || !it->is_number())
            return false;
        std::int64_t code = 0;
        if (it->is_number_float()) {
            // Fractions are cut toward zero and only the low eight bits survive: 300.7 becomes
            // 300, then 44. The limit stays below 2^63 so that the integer cast is defined, and
            // the negated comparison also turns away NaN.
            const double v = std::trunc(it->get<double>());
            if (!(std::abs(v) < 9.2e18))
                return false;
            code = static_cast<std::int64_t>(v);
        } else if (it->is_number_unsigned()) {
            code = static_cast<std::int64_t>(it->get<std::uint64_t>() & 0xFF);
        } else {
            // Negative integers arrive here and wrap in the mask below, so -1 is stored as 255.
            code = it->get<std::int64_t>();
        }
        p.*m.field = static_cast<std::uint8_t>(static_cast<std::uint64_t>(code) & 0xFF);
    }
    return true;
}

} // namespace

asio::awaitable<std::error_code> H703ReflectPowerModule::readCalibration(IVnaBinaryMemory* memory)
{
    if (!memory)
        co_return std::make_error_code(std::errc::invalid_argument);
    std::vector<std::uint8_t> marker(9, 0);
    if (auto ec = co_await memory->read(kRegionAddress, marker, nullptr))
        co_return ec;
    std::vector<std::uint8_t> header(52, 0);
    if (auto ec = co_await memory->read(kRegionAddress + 9, header, nullptr))
        co_return ec;
    const auto factoryOffset = h703Stored<std::uint32_t>(header, 28);
    const auto factorySize = h703Stored<std::uint32_t>(header, 32);
    const auto lowOffset = h703Stored<std::uint32_t>(header, 36);
    const auto lowSize = h703Stored<std::uint32_t>(header, 40);
    const auto pointsOffset = h703Stored<std::uint32_t>(header, 44);
    const auto pointsSize = h703Stored<std::uint32_t>(header, 48);
    // Added in 64 bits so that a large offset plus size can't wrap around and slip under
    // kRegionLimit.
    const std::uint64_t end = std::uint64_t{pointsOffset} + pointsSize;
    // Header offsets are absolute addresses on the same scale as kRegionAddress. Requiring the
    // points to start after the factory table also puts that table inside the region read below,
    // which stops at the end of the points. The low-power table gets only a lower bound here;
    // h703Table checks its end.
    const bool fits = factoryOffset == kFactoryCalAddress && marker[0] == 0x55 && end <= kRegionLimit &&
                      factorySize >= ReflectFactoryCalibrationTable::kStoredHeaderSize &&
                      lowSize >= ReflectFactoryCalibrationTable::kStoredHeaderSize &&
                      // whole points, inside the region and not before the end of the factory table
                      pointsSize % H703PowerCalPoint::kStoredSize == 0 &&
                      std::uint64_t{pointsOffset} >= std::uint64_t{kFactoryCalAddress} + factorySize &&
                      lowOffset >= kRegionAddress;
    if (!fits)
        co_return makeGeneralErrorCode(2);
    const auto region = co_await readCrcProtectedRegion(
        memory, {kRegionAddress, static_cast<std::uint32_t>(end - kRegionAddress)}, nullptr);
    if (!region)
        co_return region.error();
    const std::span<const std::uint8_t> bytes(*region);
    auto factory = h703Table(bytes, kFactoryCalAddress - kRegionAddress, factorySize);
    auto lowPower = h703Table(bytes, lowOffset - kRegionAddress, lowSize);
    std::vector<H703PowerCalPoint> points;
    points.reserve(pointsSize / H703PowerCalPoint::kStoredSize);
    for (std::size_t k = 0; k < pointsSize; k += H703PowerCalPoint::kStoredSize)
        points.push_back(h703StoredPoint(bytes.subspan(pointsOffset - kRegionAddress + k, H703PowerCalPoint::kStoredSize)));
    // calibrationNeighbours runs a binary search over this list, which works only in ascending
    // frequency.
    std::sort(points.begin(), points.end(),
              [](const H703PowerCalPoint& a, const H703PowerCalPoint& b) { return a.Frequency < b.Frequency; });
    // A table that did not parse leaves the previous one in place, while the points are replaced
    // either way.
    if (factory)
        m_factoryCal = std::move(*factory);
    if (lowPower)
        m_lowPowerFactoryCal = std::move(*lowPower);
    m_powerCal = std::move(points);
    co_return std::error_code{};
}

// Returns the points on either side of x, one of them on an exact hit, or none when the list is
// empty or x has no point on one side. The list must be sorted by frequency.
H703ReflectPowerModule::Neighbours H703ReflectPowerModule::calibrationNeighbours(double x) const
{
    if (m_powerCal.empty())
        return {};
    // The last point needs its own test: the search below would run to the end for it and return
    // nothing.
    if (std::abs(m_powerCal.back().Frequency - x) < 1e-13)
        return {m_powerCal.back(), std::nullopt};
    // Finds the first point more than 100 above x, so a point slightly above x still counts as the
    // one before it. With points at 1e6 and 2e6, x = 999950 gets both, while x = 999000 gets none.
    const auto p = std::partition_point(m_powerCal.begin(), m_powerCal.end(),
                                        [x](const H703PowerCalPoint& q) { return !(q.Frequency - x > 100.0); });
    if (p == m_powerCal.end() || p == m_powerCal.begin())
        return {};
    const auto& before = *(p - 1);
    if (std::abs(before.Frequency - x) < 1e-13)
        return {std::nullopt, before};
    return {*p, before};
}

// Codes are not interpolated: the lower neighbour's code is used, or the upper's when there is no
// lower. The low code applies only when power equals the spec's minimum; without a spec the normal
// one is used. With no neighbour the result is default codes.
PowerCodes H703ReflectPowerModule::sourceCodes(int, double f, double power) const
{
    const DeviceSpec* spec = m_capabilities ? m_capabilities->spec : nullptr;
    const bool low = spec && std::abs(power - spec->minPower) < 1e-13;
    const auto n = calibrationNeighbours(f);
    const auto& point = n.lower ? n.lower : n.upper;
    if (!point)
        return {};
    return {0, static_cast<std::int16_t>(low ? point->PWR_Code_low : point->PWR_Code)};
}

// Turns the dB difference between RefLevel and Power into a linear amplitude factor,
// 10^(-(RefLevel - Power) / 20). A RefLevel of 10 with a Power of -10 gives 0.1. Without
// neighbours the factor is a neutral 1.0.
double H703ReflectPowerModule::referenceScale(int, double f) const
{
    const auto n = calibrationNeighbours(f);
    double e = 0;
    if (n.upper && n.lower) {
        // The divisor can't be zero, since one point lies more than 100 above f and the other does
        // not. Levels are interpolated in dB, before the conversion to linear.
        const double t = (f - n.lower->Frequency) / (n.upper->Frequency - n.lower->Frequency);
        const double p = std::lerp(double(n.lower->Power), double(n.upper->Power), t);
        const double r = std::lerp(double(n.lower->RefLevel), double(n.upper->RefLevel), t);
        e = (r - p) / 20.0;
    } else if (n.lower) {
        e = (double(n.lower->RefLevel) - n.lower->Power) / 20.0;
    } else if (n.upper) {
        e = (double(n.upper->RefLevel) - n.upper->Power) / 20.0;
    } else {
        return 1.0;
    }
    return 1.0 / std::pow(10.0, e);
}

std::error_code H703ReflectPowerModule::writeConfiguration(std::ostream& out) const
{
    Json document{{"factoryCal", m_factoryCal.toJson()}, {"lowPowerFactoryCal", m_lowPowerFactoryCal.toJson()}};
    for (const auto& p : m_powerCal) {
        Json item = Json::object();
        item["Frequency"] = p.Frequency;
        for (const auto& m : kH703Floats)
            item[m.key] = double(p.*m.field);
        for (const auto& m : kH703Codes)
            item[m.key] = static_cast<std::uint32_t>(p.*m.field);
        // The first push_back turns the missing entry into an array. With no points the key is
        // never created, which readConfiguration accepts as an empty list.
        document["powerCal"].push_back(std::move(item));
    }
    return writeReflectDocument(out, std::move(document));
}

// Both tables must be present, while powerCal may be absent but must be an array if given. One bad
// point rejects the whole document.
std::error_code H703ReflectPowerModule::readConfiguration(std::istream& in)
{
    Json document;
    if (auto ec = readReflectDocument(in, document))
        return ec;
    const auto invalid = std::make_error_code(std::errc::invalid_argument);
    const auto factory = document.find("factoryCal");
    const auto lowPower = document.find("lowPowerFactoryCal");
    if (factory == document.end() || lowPower == document.end())
        return invalid;
    ReflectFactoryCalibrationTable readFactory;
    ReflectFactoryCalibrationTable readLowPower;
    if (auto ec = readFactory.fromJson(*factory))
        return ec;
    if (auto ec = readLowPower.fromJson(*lowPower))
        return ec;
    std::vector<H703PowerCalPoint> points;
    if (const auto list = document.find("powerCal"); list != document.end()) {
        if (!list->is_array())
            return invalid;
        for (const Json& item : *list) {
            H703PowerCalPoint p;
            if (!h703ReadPoint(item, p))
                return invalid;
            points.push_back(p);
        }
    }
    m_factoryCal = std::move(readFactory);
    m_lowPowerFactoryCal = std::move(readLowPower);
    m_powerCal = std::move(points);
    return {};
}

} // namespace sdk
