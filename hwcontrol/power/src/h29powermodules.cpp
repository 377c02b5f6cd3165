/*
 * Computes source codes and reference scales for the zek29 and zek625 reflectometers from factory
 * tables, which are loaded from the instrument's memory or from a JSON document. A memory load
 * checks the header, reads the region under its CRC, and then cuts out and decodes the blocks; a
 * document load parses the tables into a temporary. Both replace the module's members after the
 * whole read has succeeded. sourceCodes and referenceScale then look up the frequency segment in
 * the power points and interpolate in it. The module templates share these helpers and differ in
 * point type and stored layout.
 */
#include <sdk/devicespec.h>
#include <sdk/errorcategories.h>
#include <sdk/h29powermodules.h>
#include <sdk/memoryblocks.h>
#include <sdk/utils/crc.h>
#include <sdk/vnabinarymemory.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <expected>
#include <iterator>
#include <limits>
#include <type_traits>

namespace sdk {

namespace {

using Json = nlohmann::json;

// The segment (i − 1, i) of a table of at least two entries that holds f, or the first or last one outside
// the table, and the position t in it (t = 0 for a segment of zero width).
struct H29Segment
{
    // Starts at 1 so that the lower neighbour, upper - 1, is always a valid index.
    std::size_t upper = 1;
    double t = 0;
};

// Walks up to the first entry above f, so an f equal to an inner entry opens the segment above it
// with t = 0. Outside the table t leaves the range 0 to 1 and callers extrapolate: with
// frequencies 10, 20 and 30, f = 25 gives upper 2 and t = 0.5, f = 35 gives t = 1.5, and f = 5
// gives upper 1 and t = -0.5. Fewer than two entries would index outside the table.
template <typename Table> H29Segment h29SegmentOf(const Table& table, double f)
{
    const std::size_t n = table.size();
    std::size_t i = 1;
    while (i < n - 1 && !(table[i].frequency > f))
        ++i;
    const double span = table[i].frequency - table[i - 1].frequency;
    const double t = span == 0.0 || std::isnan(span) ? 0.0 : (f - table[i - 1].frequency) / span;
    return {i, t};
}

double h29Lerp(double t, double a, double b)
{
    return a + t * (b - a);
}

// The amplitude ratio of the interpolated power to the interpolated reference level.
double h29ReferenceScale(double t, double refA, double refB, double powerA, double powerB)
{
    // A level difference in dB becomes an amplitude ratio through the divisor 20: a reference 20
    // dB above the power gives 0.1, equal levels give 1.
    const double d = h29Lerp(t, refA, refB) - h29Lerp(t, powerA, powerB);
    return 1.0 / std::pow(10.0, d / 20.0);
}

bool h29Number(const Json& object, const char* key, double& out)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return false;
    out = it->get<double>();
    return true;
}

// The length must match N exactly. On failure the earlier elements may already be overwritten, so
// the caller has to discard the output.
template <std::size_t N> bool h29Numbers(const Json& object, const char* key, std::array<double, N>& out)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array() || it->size() != N)
        return false;
    for (std::size_t k = 0; k < N; ++k) {
        if (!(*it)[k].is_number())
            return false;
        out[k] = (*it)[k].get<double>();
    }
    return true;
}

// Reads whole numbers that fit Word. A float without a fraction, such as 3.0, is accepted; for a
// byte array -1, 1.5 and 256 are refused.
template <typename Word, std::size_t N> bool h29Words(const Json& object, const char* key, std::array<Word, N>& out)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array() || it->size() != N)
        return false;
    for (std::size_t k = 0; k < N; ++k) {
        const Json& v = (*it)[k];
        double value = 0;
        if (v.is_number_integer())
            value = static_cast<double>(v.get<std::int64_t>());
        else if (v.is_number_float())
            value = v.get<double>();
        else
            return false;
        // Written as a negated comparison so that a NaN is refused too; this must precede the
        // cast, which is undefined for values outside Word.
        if (!(value >= 0) || value > std::numeric_limits<Word>::max() || value != std::floor(value))
            return false;
        out[k] = static_cast<Word>(value);
    }
    return true;
}

template <std::size_t N> Json h29Array(const std::array<double, N>& values)
{
    Json out = Json::array();
    for (double v : values)
        out.push_back(v);
    return out;
}

template <typename Word, std::size_t N> Json h29WordArray(const std::array<Word, N>& values)
{
    Json out = Json::array();
    for (Word v : values)
        out.push_back(static_cast<std::uint32_t>(v));
    return out;
}

// The overloads of h29PointJson and h29ReadPoint form pairs for one point type: a key or array
// changed in one must change in the other, or written documents no longer read back.
Json h29PointJson(const H29v2PowerCalPoint& p)
{
    return Json{{"frequency", p.frequency},
                {"power", p.power},
                {"refLevel", p.refLevel},
                {"attenuator", h29WordArray(p.attenuator)}};
}

Json h29PointJson(const WD29PowerCalPoint& p)
{
    return Json{{"frequency", p.frequency},
                {"power", p.power},
                {"refLevel", p.refLevel},
                {"attenuator", h29Array(p.attenuator)},
                {"attenuator10dB", p.attenuator10dB}};
}

Json h29PointJson(const H625PowerItem& p)
{
    return Json{{"frequency", p.frequency},
                {"power", h29Array(p.power)},
                {"refLevel", h29Array(p.refLevel)},
                {"dac", h29WordArray(p.dac)}};
}

// Stops at the first missing or malformed key and then leaves the point partly filled; keys it
// does not know are ignored.
bool h29ReadPoint(const Json& o, H29v2PowerCalPoint& p)
{
    return o.is_object() && h29Number(o, "frequency", p.frequency) && h29Number(o, "power", p.power) &&
           h29Number(o, "refLevel", p.refLevel) && h29Words(o, "attenuator", p.attenuator);
}

bool h29ReadPoint(const Json& o, WD29PowerCalPoint& p)
{
    return o.is_object() && h29Number(o, "frequency", p.frequency) && h29Number(o, "power", p.power) &&
           h29Number(o, "refLevel", p.refLevel) && h29Numbers(o, "attenuator", p.attenuator) &&
           h29Number(o, "attenuator10dB", p.attenuator10dB);
}

bool h29ReadPoint(const Json& o, H625PowerItem& p)
{
    return o.is_object() && h29Number(o, "frequency", p.frequency) && h29Numbers(o, "power", p.power) &&
           h29Numbers(o, "refLevel", p.refLevel) && h29Words(o, "dac", p.dac);
}

// The document's tables, read whole before any of them replaces the module's.
template <typename Point> struct H29DocumentTables
{
    ReflectFactoryCalibrationTable factoryCal;
    ReflectFactoryCalibrationTable factoryCalLowPower;
    std::vector<Point> powerCal;
};

// Both factory tables must be present, while powerCal may be missing or null, which gives no
// points. One bad point rejects the document. On an error the output may be half filled, so
// callers move from it after success only.
template <typename Point> std::error_code h29ReadDocument(std::istream& in, H29DocumentTables<Point>& tables)
{
    const auto invalid = std::make_error_code(std::errc::invalid_argument);
    Json document;
    if (auto ec = readReflectDocument(in, document))
        return ec;
    const auto factory = document.find("factoryCal");
    const auto lowPower = document.find("factoryCalLowPower");
    if (factory == document.end() || lowPower == document.end())
        return invalid;
    if (auto ec = tables.factoryCal.fromJson(*factory))
        return ec;
    if (auto ec = tables.factoryCalLowPower.fromJson(*lowPower))
        return ec;
    const auto points = document.find("powerCal");
    if (points != document.end() && !points->is_null()) {
        if (!points->is_array())
            return invalid;
        tables.powerCal.reserve(points->size());
        for (const Json& item : *points) {
            Point p;
            if (!h29ReadPoint(item, p))
                return invalid;
            tables.powerCal.push_back(p);
        }
    }
    return {};
}

template <typename Point>
std::error_code h29WriteDocument(std::ostream& out, const ReflectFactoryCalibrationTable& factoryCal,
                                 const ReflectFactoryCalibrationTable& lowPower, const std::vector<Point>& points,
                                 bool emptyAsNull)
{
    // The two spellings of an empty list, null and [], read back the same in h29ReadDocument; the
    // flag merely picks which one is written.
    Json list = emptyAsNull && points.empty() ? Json(nullptr) : Json::array();
    for (const auto& p : points)
        list.push_back(h29PointJson(p));
    return writeReflectDocument(out, Json{{"factoryCal", factoryCal.toJson()},
                                          {"factoryCalLowPower", lowPower.toJson()},
                                          {"powerCal", std::move(list)}});
}

// The revision-2 attenuator code: of the 64 combinations of the six steps, the one whose total attenuation is
// nearest the excess power (the fewest and lowest steps on a tie: the smaller combination number), returned
// with the 10 dB step's bit inverted. No excess, or an excess that is not a number, gives no step (32).
std::uint8_t h29CombinationCode(double excess, const std::array<double, 5>& steps, double step10dB)
{
    // The negated test also catches a NaN excess. The code 0x20 is combination 0 after the
    // inversion below.
    if (!(excess > 0))
        return 0x20;
    // Combination 0, no step at all, is the starting candidate, at a distance equal to the excess
    // itself.
    int best = 0;
    double bestDistance = std::abs(excess);
    for (int j = 1; j < 64; ++j) {
        double total = (j & 0x20) ? step10dB : 0.0;
        for (int b = 0; b < 5; ++b)
            if (j & (1 << b))
                total += steps[static_cast<std::size_t>(b)];
        const double distance = std::abs(total - excess);
        // The strict comparison keeps the smaller combination on a tie. With steps 1, 2, 4, 8, 16
        // and a 10 dB step, an excess of 11 is met by combination 11 (1 + 2 + 8) and later by 33
        // (1 + 10); 11 stays, and the code is 11 ^ 0x20 = 43.
        if (distance < bestDistance) {
            best = j;
            bestDistance = distance;
        }
    }
    return static_cast<std::uint8_t>(best ^ 0x20);
}

// --- Factory data in the instrument's memory ---

static_assert(std::endian::native == std::endian::little, "the stored data are read as little-endian words");

enum class H29Layout
{
    H17,  // zek29 revision 1: factory and low-power tables
    H29,  // zek29 revisions 2 and 3: factory table and power points
    H625, // zek625: factory, (unused) low-power and power points
};

// The highest value allowed for the end of the stored region, including its CRC where the layout's
// check asks for that room.
constexpr std::uint64_t kH29MemoryLimit = 0xF7FFF;
constexpr std::size_t kH29PreambleSize = 9;
// The record count is the last word of this header, at byte 32.
constexpr std::size_t kH29PowerHeaderSize = 36;
// One marker byte, a 4-byte word, four doubles and a 4-byte CRC: 1 + 4 + 32 + 4 = 41.
constexpr std::size_t kH29AuxiliarySize = 41;

// Copies because stored offsets need not be aligned for T. There is no bounds check, so the caller
// must know that sizeof(T) bytes lie behind the offset.
template <typename T> T h29Stored(std::span<const std::uint8_t> bytes, std::size_t at)
{
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// Offsets count from address 0 of the memory. Blocks that a layout does not have keep offset and
// size 0.
struct H29StoredHeader
{
    std::uint8_t marker = 0;
    std::uint32_t factoryCalOffset = 0;
    std::uint32_t factoryCalSize = 0;
    std::uint32_t lowPowerOffset = 0;
    std::uint32_t lowPowerSize = 0;
    std::uint32_t powerCalOffset = 0;
    std::uint32_t powerCalSize = 0;

    // The end of the last block: where the region's CRC lies.
    std::uint64_t end(H29Layout layout) const
    {
        // Widened before adding, so that two large 32-bit values cannot wrap round to a small end
        // and pass the limit test.
        return layout == H29Layout::H17 ? std::uint64_t{lowPowerOffset} + lowPowerSize
                                        : std::uint64_t{powerCalOffset} + powerCalSize;
    }
    // The header's own checks; `auxiliary` asks room for the CRC as well (the zek625's second check).
    bool valid(H29Layout layout, bool auxiliary) const
    {
        if (marker != 0x55 || factoryCalSize < ReflectFactoryCalibrationTable::kStoredHeaderSize)
            return false;
        // The fixed factory offsets say that the first block follows the header directly: 9 bytes
        // of preamble plus 44 of header make 53, or 61 with the 52-byte header of H625.
        switch (layout) {
        case H29Layout::H17:
            return factoryCalOffset == 53 && end(layout) <= kH29MemoryLimit &&
                   lowPowerSize >= ReflectFactoryCalibrationTable::kStoredHeaderSize;
        case H29Layout::H29:
            return factoryCalOffset == 53 && end(layout) + 4 <= kH29MemoryLimit && powerCalSize >= kH29PowerHeaderSize;
        case H29Layout::H625:
            return factoryCalOffset == 61 && end(layout) + (auxiliary ? 4 : 0) <= kH29MemoryLimit &&
                   lowPowerSize >= ReflectFactoryCalibrationTable::kStoredHeaderSize &&
                   powerCalSize >= kH29PowerHeaderSize;
        }
        return false;
    }
};

// Decodes the fields without judging them; callers must ask valid() before using an offset or
// size.
asio::awaitable<std::expected<H29StoredHeader, std::error_code>> h29ReadHeader(IVnaBinaryMemory* memory,
                                                                               H29Layout layout)
{
    std::vector<std::uint8_t> preamble(kH29PreambleSize, 0);
    if (auto ec = co_await memory->read(0, preamble, nullptr))
        co_return std::unexpected(ec);
    std::vector<std::uint8_t> header(layout == H29Layout::H625 ? 52 : 44, 0);
    if (auto ec = co_await memory->read(kH29PreambleSize, header, nullptr))
        co_return std::unexpected(ec);
    H29StoredHeader h;
    h.marker = preamble[0];
    h.factoryCalOffset = h29Stored<std::uint32_t>(header, 28);
    h.factoryCalSize = h29Stored<std::uint32_t>(header, 32);
    // The words at 36 and 40 mean different blocks: the power points for H29, the low-power table
    // for the other two layouts. H625 has its power points in a further pair at 44 and 48.
    if (layout == H29Layout::H29) {
        h.powerCalOffset = h29Stored<std::uint32_t>(header, 36);
        h.powerCalSize = h29Stored<std::uint32_t>(header, 40);
    } else {
        h.lowPowerOffset = h29Stored<std::uint32_t>(header, 36);
        h.lowPowerSize = h29Stored<std::uint32_t>(header, 40);
    }
    if (layout == H29Layout::H625) {
        h.powerCalOffset = h29Stored<std::uint32_t>(header, 44);
        h.powerCalSize = h29Stored<std::uint32_t>(header, 48);
    }
    co_return h;
}

// The auxiliary record behind the region's CRC: the four values when the record is whole, else nothing.
asio::awaitable<std::expected<std::optional<std::array<double, 4>>, std::error_code>>
h29ReadAuxiliary(IVnaBinaryMemory* memory, H29Layout layout)
{
    // The header is read anew and checked under the stricter rule, since this record lies behind
    // the region's CRC.
    const auto header = co_await h29ReadHeader(memory, layout);
    if (!header)
        co_return std::unexpected(header.error());
    if (!header->valid(layout, true))
        co_return std::unexpected(makeGeneralErrorCode(2));
    // A record that can be read but fails its marker, word or CRC test is no error: the result is
    // then empty and the module keeps the values it had.
    std::vector<std::uint8_t> record(kH29AuxiliarySize, 0);
    // The 4 added bytes step over the region's CRC.
    if (auto ec = co_await memory->read(static_cast<std::uint32_t>(header->end(layout) + 4), record, nullptr))
        co_return std::unexpected(ec);
    // Covers the bytes before the stored sum: the marker at 0, the word at 1 and the four doubles
    // from 5 to 36. The sum itself sits at 37.
    const std::uint32_t sum = utils::legacy::crc32(0, record.data(), 37);
    if (record[0] != 0x55 || h29Stored<std::uint32_t>(record, 1) != 1 || h29Stored<std::uint32_t>(record, 37) != sum)
        co_return std::optional<std::array<double, 4>>{};
    std::array<double, 4> values{};
    for (std::size_t k = 0; k < 4; ++k)
        values[k] = h29Stored<double>(record, 5 + 8 * k);
    co_return std::optional(values);
}

// The bytes of a block inside the region; empty when the block reaches outside it.
std::span<const std::uint8_t> h29BlockOf(std::span<const std::uint8_t> region, std::uint64_t offset, std::uint64_t size)
{
    // Neither operand comes near the 64-bit range, as both originate in 32-bit header fields, so
    // the sum is exact.
    if (offset + size > region.size())
        return {};
    return region.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
}

void h29StoredPoint(std::span<const std::uint8_t> r, H29v2PowerCalPoint& p)
{
    // The stored frequency is scaled by 1e6 on loading. The table search compares it with the
    // caller's f, so the three overloads must scale alike.
    p.frequency = h29Stored<double>(r, 0) * 1e6;
    p.power = h29Stored<double>(r, 8);
    p.refLevel = h29Stored<double>(r, 16);
    // The element count serves as the byte count, so the codes must be one byte each; 160 of them
    // behind the 24 bytes of doubles fill the 184-byte record.
    std::memcpy(p.attenuator.data(), r.data() + 24, p.attenuator.size());
}

void h29StoredPoint(std::span<const std::uint8_t> r, WD29PowerCalPoint& p)
{
    p.frequency = h29Stored<double>(r, 0) * 1e6;
    p.power = h29Stored<double>(r, 8);
    p.refLevel = h29Stored<double>(r, 16);
    // Five doubles from byte 24 end at 64, where the 10 dB step follows and completes the 72
    // bytes.
    for (std::size_t k = 0; k < 5; ++k)
        p.attenuator[k] = h29Stored<double>(r, 24 + 8 * k);
    p.attenuator10dB = h29Stored<double>(r, 64);
}

void h29StoredPoint(std::span<const std::uint8_t> r, H625PowerItem& p)
{
    p.frequency = h29Stored<double>(r, 0) * 1e6;
    // The three arrays lie one after another, not interleaved: 26 doubles from 8, 26 more from 216
    // and 26 words from 424, ending at 476.
    for (std::size_t k = 0; k < 26; ++k) {
        p.power[k] = h29Stored<double>(r, 8 + 8 * k);
        p.refLevel[k] = h29Stored<double>(r, 216 + 8 * k);
        p.dac[k] = h29Stored<std::uint16_t>(r, 424 + 2 * k);
    }
}

// A new point type needs its own size here, because h29StoredPoints divides by it and steps
// through the block with it.
template <typename Point> constexpr std::size_t kH29StoredPointSize = 0;
template <> constexpr std::size_t kH29StoredPointSize<H29v2PowerCalPoint> = 184;
template <> constexpr std::size_t kH29StoredPointSize<WD29PowerCalPoint> = 72;
template <> constexpr std::size_t kH29StoredPointSize<H625PowerItem> = 476;

// The points of a stored power block: n > 0 whole records and a matching CRC, else nothing.
template <typename Point> std::optional<std::vector<Point>> h29StoredPoints(std::span<const std::uint8_t> block)
{
    constexpr std::size_t R = kH29StoredPointSize<Point>;
    // Makes sure that the count can be read and that the subtraction in the next test cannot go
    // below zero.
    if (block.size() < kH29PowerHeaderSize + 4)
        return std::nullopt;
    const auto count = h29Stored<std::int32_t>(block, 32);
    // Dividing the available room avoids a product that a huge count could overflow. A block of
    // 184 bytes with 72-byte records has room for (184 - 36 - 4) / 72 = 2 points.
    if (count <= 0 || static_cast<std::size_t>(count) > (block.size() - kH29PowerHeaderSize - 4) / R)
        return std::nullopt;
    const auto n = static_cast<std::size_t>(count);
    // The checked length is the header plus the counted records; the room test above has kept 4
    // bytes behind it for the CRC.
    if (!utils::crc::checkCrc32(block.data(), static_cast<std::uint32_t>(kH29PowerHeaderSize + R * n)))
        return std::nullopt;
    std::vector<Point> points(n);
    for (std::size_t j = 0; j < n; ++j)
        h29StoredPoint(block.subspan(kH29PowerHeaderSize + R * j, R), points[j]);
    return points;
}

// What one load read: each member set only when its block was valid.
template <typename Point> struct H29LoadedData
{
    std::optional<std::array<double, 4>> auxValues;
    std::optional<ReflectFactoryCalibrationTable> factoryCal;
    std::optional<ReflectFactoryCalibrationTable> factoryCalLowPower;
    std::optional<std::vector<Point>> powerCal;
};

// A block that is missing or does not decode gives nothing rather than an error, so the module
// keeps its present table.
std::optional<ReflectFactoryCalibrationTable> h29StoredTable(std::span<const std::uint8_t> block)
{
    ReflectFactoryCalibrationTable table;
    if (block.empty() || !table.fromStoredBlock(block))
        return std::nullopt;
    return table;
}

// Fills `loaded` step by step and may leave it partly set when it fails; callers drop it then, and
// the module stays as it was.
template <typename Point>
asio::awaitable<std::error_code> h29LoadFactoryData(IVnaBinaryMemory* memory, H29Layout layout,
                                                    H29LoadedData<Point>& loaded)
{
    if (!memory)
        co_return std::make_error_code(std::errc::invalid_argument);
    const auto header = co_await h29ReadHeader(memory, layout);
    if (!header)
        co_return header.error();
    // For H17 an invalid header counts as no factory data and ends in success with nothing loaded;
    // for the other layouts it is general error 2.
    if (!header->valid(layout, false))
        co_return layout == H29Layout::H17 ? std::error_code{} : makeGeneralErrorCode(2);
    // The region starts at address 0, which is why header offsets can be used directly as indices
    // into the bytes returned.
    const auto region =
        co_await readCrcProtectedRegion(memory, {0, static_cast<std::uint32_t>(header->end(layout))}, nullptr);
    if (!region)
        co_return region.error();
    const std::span<const std::uint8_t> bytes(*region);
    loaded.factoryCal = h29StoredTable(h29BlockOf(bytes, header->factoryCalOffset, header->factoryCalSize));
    if (layout == H29Layout::H17) {
        loaded.factoryCalLowPower = h29StoredTable(h29BlockOf(bytes, header->lowPowerOffset, header->lowPowerSize));
        co_return std::error_code{};
    }
    // H17 has returned by now, so its memory is not searched for an auxiliary record or power
    // points. Failing to read the record fails the whole load, unlike a record with a wrong CRC.
    const auto auxiliary = co_await h29ReadAuxiliary(memory, layout);
    if (!auxiliary)
        co_return auxiliary.error();
    loaded.auxValues = *auxiliary;
    loaded.powerCal = h29StoredPoints<Point>(h29BlockOf(bytes, header->powerCalOffset, header->powerCalSize));
    co_return std::error_code{};
}

} // namespace

// Picks one of two schemes at compile time by point type: a lookup of ready-made codes, or a
// search over switchable attenuator steps. The port is ignored, and the second code is 0 in both.
template <typename Point, typename Header>
PowerCodes H29ReflectPowerModule<Point, Header>::sourceCodes(int, double f, double power) const
{
    if constexpr (std::is_same_v<Point, H29v2PowerCalPoint>) {
        if (m_powerCal.size() < 2)
            return {};
        const auto s = h29SegmentOf(m_powerCal, f);
        const auto& lower = m_powerCal[s.upper - 1];
        const auto& upper = m_powerCal[s.upper];
        // The attenuation wanted, measured from the mean power of the two neighbouring points,
        // wherever f lies between them.
        const double needed = (lower.power + upper.power) / 2.0 - power;
        std::int16_t code = 0;
        if (needed < 0.25)
            code = 0x80;
        else if (!(needed <= 40.0)) // above 40 dB, or not a number: the most attenuation
            code = 0x7F;
        else {
            // Entries are a quarter dB apart and start at 0.25 dB: 0.25 gives index 0, 10 gives 39
            // and 40 gives 159, the last one.
            const auto k = static_cast<std::size_t>(std::clamp(std::round(4.0 * needed) - 1.0, 0.0, 159.0));
            // Codes cannot be interpolated like levels, so the nearer point supplies its own;
            // exactly in the middle the lower one is taken.
            const auto& chosen = f > (lower.frequency + upper.frequency) / 2.0 ? upper : lower;
            code = chosen.attenuator[k];
        }
        return {code, 0};
    } else {
        // The spec decides when there is one; otherwise the header type stands in for the
        // revision.
        const bool firstRevision =
            m_spec ? m_spec->hardwareRevision == 1 : std::is_same_v<Header, H17Header>;
        // Revision 1 has two settings: one code for a request of -35, within 1e-13, and the other
        // for any other power.
        if (firstRevision)
            return {static_cast<std::int16_t>(std::abs(power + 35.0) <= 1e-13 ? 0x3F : 0x20), 0};
        if (m_powerCal.size() < 2)
            return {0x20, 0};
        const auto s = h29SegmentOf(m_powerCal, f);
        const auto& a = m_powerCal[s.upper - 1];
        const auto& b = m_powerCal[s.upper];
        std::array<double, 5> steps{};
        // The steps' attenuations vary with frequency, so they are interpolated to f before the
        // combination is searched.
        for (std::size_t k = 0; k < 5; ++k)
            steps[k] = h29Lerp(s.t, a.attenuator[k], b.attenuator[k]);
        const double excess = h29Lerp(s.t, a.power, b.power) - power;
        return {h29CombinationCode(excess, steps, h29Lerp(s.t, a.attenuator10dB, b.attenuator10dB)), 0};
    }
}

template <typename Point, typename Header>
asio::awaitable<std::error_code> H29ReflectPowerModule<Point, Header>::readCalibration(IVnaBinaryMemory* memory)
{
    const H29Layout layout = std::is_same_v<Header, H17Header> ? H29Layout::H17 : H29Layout::H29;
    H29LoadedData<Point> loaded;
    // Returning here leaves the members untouched; below, those blocks that proved valid replace
    // their counterparts and the others stay.
    if (auto ec = co_await h29LoadFactoryData(memory, layout, loaded))
        co_return ec;
    if (loaded.auxValues)
        m_auxValues = *loaded.auxValues;
    if (loaded.factoryCal)
        m_factoryCal = std::move(*loaded.factoryCal);
    if (loaded.factoryCalLowPower)
        m_factoryCalLowPower = std::move(*loaded.factoryCalLowPower);
    if (loaded.powerCal && layout != H29Layout::H17)
        m_powerCal = std::move(*loaded.powerCal);
    co_return std::error_code{};
}

template <typename Point, typename Header>
double H29ReflectPowerModule<Point, Header>::referenceScale(int, double f) const
{
    // One point gives no segment to interpolate in, so the scale stays neutral.
    if (m_powerCal.size() < 2)
        return 1.0;
    const auto s = h29SegmentOf(m_powerCal, f);
    const auto& a = m_powerCal[s.upper - 1];
    const auto& b = m_powerCal[s.upper];
    return h29ReferenceScale(s.t, a.refLevel, b.refLevel, a.power, b.power);
}

template <typename Point, typename Header>
std::error_code H29ReflectPowerModule<Point, Header>::writeConfiguration(std::ostream& out) const
{
    return h29WriteDocument(out, m_factoryCal, m_factoryCalLowPower, m_powerCal, false);
}

template <typename Point, typename Header>
std::error_code H29ReflectPowerModule<Point, Header>::readConfiguration(std::istream& in)
{
    H29DocumentTables<Point> tables;
    if (auto ec = h29ReadDocument(in, tables))
        return ec;
    // Nothing can fail from here on, so the three tables change together. A document without
    // powerCal empties the points, whereas a memory load without a valid block keeps them.
    m_factoryCal = std::move(tables.factoryCal);
    m_factoryCalLowPower = std::move(tables.factoryCalLowPower);
    m_powerCal = std::move(tables.powerCal);
    return {};
}

// Finds the code for a power by laying a parabola through three settings, in linear power over the
// distance s from the first code. Codes 100, 200 and 300 at 20, 10 and 0 dB have linear powers
// 100, 10 and 1, which gives t = 0.00405 and v = -1.305. A target of 10 dB has an excess of -90,
// √w = 0.495 and s = 180 / 1.8 = 100, so the result is 200.
template <typename Item>
std::int32_t H625ReflectPowerModule<Item>::fitDacCode(double power, std::array<std::pair<std::int32_t, double>, 3> pairs)
{
    const std::int32_t c0 = pairs[0].first;
    const std::int32_t c1 = pairs[1].first;
    const std::int32_t c2 = pairs[2].first;
    // Equal codes would make one of the divisions below a division by zero.
    if (c0 == c1 || c1 == c2 || c0 == c2)
        return c0;
    std::array<double, 3> p{pairs[0].second, pairs[1].second, pairs[2].second};
    // After sorting, the highest power is assigned to the first code and the lowest to the third,
    // whatever order the pairs had. The fit therefore expects power to fall from the first pair to
    // the third.
    std::sort(p.begin(), p.end());
    const double yMax = std::pow(10.0, p[2] / 10.0);
    const double yMid = std::pow(10.0, p[1] / 10.0);
    const double yMin = std::pow(10.0, p[0] / 10.0);
    const double yT = std::pow(10.0, power / 10.0);
    // r and m are the slopes from the first setting to the third and to the second; their
    // difference gives the curvature t, and v is the slope at the first setting.
    const double r = (yMin - yMax) / (c2 - c0);
    const double m = (yMid - yMax) / (c1 - c0);
    const double t = (r - m) / (c2 - c1);
    const double v = r - t * (c2 - c0);
    const double w = v * v + 4.0 * t * (yT - yMax);
    // The root (−v − √w) / (2t) of t·s² + v·s − (yT − yMax); for v ≤ 0 in the equal form −2(yT − yMax) /
    // (−v + √w), which keeps its digits when the settings lie almost on a straight line (t near 0).
    const double excess = yT - yMax;
    double s = 0;
    // A negative w means that the parabola never reaches the target; the straight line from the
    // first to the third setting is followed instead.
    if (w >= 0) {
        const double root = std::sqrt(w);
        if (v <= 0 && -v + root != 0.0)
            s = -2.0 * excess / (-v + root);
        else if (t != 0.0)
            s = (-v - root) / (2.0 * t);
        else
            s = excess / r;
    } else {
        s = excess / r;
    }
    // Settings of equal power, or a target that is not a number, leave no slope to follow: the first code.
    if (!std::isfinite(s))
        return c0;
    // The bounds keep the conversion to 32 bits defined when a flat curve yields a huge s; the
    // limit to the DAC range is applied in sourceCodes.
    return static_cast<std::int32_t>(std::clamp(c0 + std::round(s), -1e9, 1e9));
}

template <typename Item>
PowerCodes H625ReflectPowerModule<Item>::sourceCodes(int, double f, double power) const
{
    if (m_powerCal.size() < 2)
        return {};
    const auto s = h29SegmentOf(m_powerCal, f);
    const auto& lower = m_powerCal[s.upper - 1];
    const auto& upper = m_powerCal[s.upper];
    // The search runs from 1 to 24 so that the neighbours g - 1 and g + 1 stay within the 26
    // settings. The first of equally near settings wins.
    std::size_t g = 1;
    // Capped at 100, so a setting farther from the request than that cannot displace setting 1.
    double best = std::min(std::abs(upper.power[1] - power), 100.0);
    for (std::size_t k = 2; k <= 24; ++k) {
        const double distance = std::abs(upper.power[k] - power);
        if (distance < best) {
            best = distance;
            g = k;
        }
    }
    // Both points are fitted around the same setting g, chosen from the upper point, so the two
    // codes belong to the same part of the curve and can be interpolated.
    const auto fit = [&](const Item& item) {
        return fitDacCode(power, {std::pair<std::int32_t, double>{item.dac[g - 1], item.power[g - 1]},
                                  {item.dac[g], item.power[g]},
                                  {item.dac[g + 1], item.power[g + 1]}});
    };
    const double v = std::lerp(static_cast<double>(fit(lower)), static_cast<double>(fit(upper)), s.t);
    // A NaN is replaced first, since std::clamp would pass it through to the integer cast.
    // Extrapolated codes outside the table are limited to the 12-bit range.
    const double clamped = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 4095.0);
    // The cast drops the fraction, so 2047.9 gives 2047. The DAC word is the second code; the
    // first is 0.
    return {0, static_cast<std::int16_t>(clamped)};
}

template <typename Item>
asio::awaitable<std::error_code> H625ReflectPowerModule<Item>::readCalibration(IVnaBinaryMemory* memory)
{
    // This layout's low-power block is not decoded, so m_factoryCalLowPower keeps its contents
    // here and changes through readConfiguration.
    H29LoadedData<Item> loaded;
    if (auto ec = co_await h29LoadFactoryData(memory, H29Layout::H625, loaded))
        co_return ec;
    if (loaded.auxValues)
        m_auxValues = *loaded.auxValues;
    if (loaded.factoryCal)
        m_factoryCal = std::move(*loaded.factoryCal);
    if (loaded.powerCal)
        m_powerCal = std::move(*loaded.powerCal);
    co_return std::error_code{};
}

template <typename Item> double H625ReflectPowerModule<Item>::referenceScale(int, double f) const
{
    if (m_powerCal.size() < 2)
        return 1.0;
    const auto s = h29SegmentOf(m_powerCal, f);
    const auto& a = m_powerCal[s.upper - 1];
    const auto& b = m_powerCal[s.upper];
    // Uses the first of the 26 settings as the reference, whatever power was requested.
    return h29ReferenceScale(s.t, a.refLevel[0], b.refLevel[0], a.power[0], b.power[0]);
}

template <typename Item> std::error_code H625ReflectPowerModule<Item>::writeConfiguration(std::ostream& out) const
{
    // An empty list of points is written as null here, where the other module writes an empty
    // array.
    return h29WriteDocument(out, m_factoryCal, m_factoryCalLowPower, m_powerCal, true);
}

template <typename Item> std::error_code H625ReflectPowerModule<Item>::readConfiguration(std::istream& in)
{
    H29DocumentTables<Item> tables;
    if (auto ec = h29ReadDocument(in, tables))
        return ec;
    m_factoryCal = std::move(tables.factoryCal);
    m_factoryCalLowPower = std::move(tables.factoryCalLowPower);
    m_powerCal = std::move(tables.powerCal);
    return {};
}

// The member templates are defined in this source file, so other units can link against the
// combinations instantiated here; a new point or header type needs a line of its own.
template class H29ReflectPowerModule<WD29PowerCalPoint, H17Header>;
template class H29ReflectPowerModule<WD29PowerCalPoint, H29Header>;
template class H29ReflectPowerModule<H29v2PowerCalPoint, H29Header>;
template class H625ReflectPowerModule<H625PowerItem>;

} // namespace sdk
