/*
 * Turns a wanted frequency and power into a DAC code from a table of measured levels, and moves
 * that table to and from a binary file. The table has one row of levels for each frequency point
 * and one column for each code. A lookup finds the neighbouring rows, inverts each from level to
 * code, then interpolates between the two codes. Parsed bytes go through the same checks as a
 * table built in memory, so a lookup can count on finite levels and at least one code. The file
 * functions wrap the byte functions and pass their errors on.
 */
#include <sdk/bytestreams.h>
#include <sdk/correctionfileerror.h>
#include <sdk/utils/bytesbuf.h>
#include <sdk/utils/numeric.h>
#include <sdk/vu371powercalibration.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <istream>
#include <numeric>
#include <ostream>

namespace sdk {

namespace {

using corrections::io::CorrectionFileError;

// Copies raw bytes in the host's byte order, so it mirrors writePowersField only for the same
// field type. After a short read the value stays untouched.
template <typename T> bool readPowersField(std::istream& in, T& value)
{
    char bytes[sizeof(T)];
    if (!in.read(bytes, sizeof bytes))
        return false;
    std::memcpy(&value, bytes, sizeof(T));
    return true;
}

template <typename T> void writePowersField(std::ostream& out, const T& value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.write(bytes, sizeof bytes);
}

// The fraction of the way from x0 to x1 at which x lies.
double powersScale(double x, double x0, double x1)
{
    // The two ends must differ, as their distance is the divisor. For 15 between 10 and 30 the
    // result is 0.25.
    return (x - x0) / (x1 - x0);
}

// Drops the fraction toward zero instead of rounding: 150.9 gives 150.
int truncatedCode(double v)
{
    return static_cast<int>(std::trunc(v));
}

} // namespace

std::optional<VU371PowerCalibration> VU371PowerCalibration::make(const VU371PowerHeader& header,
                                                                 corrections::FrequencyAxis plan,
                                                                 std::vector<std::uint16_t> codes,
                                                                 std::vector<float> levels)
{
    // Levels lie row after row: 201 points with 3 codes need 603 levels, and row 2 starts at index
    // 6.
    const std::size_t p = plan.pointCount();
    if (p == 0 || codes.empty() || levels.size() != p * codes.size())
        return std::nullopt;
    // The levels are sorted and searched: a level that is no number has no place among them.
    if (!std::ranges::all_of(levels, [](float level) { return std::isfinite(level); }))
        return std::nullopt;
    // Set here rather than by the caller, so a plan read from a file gets it too.
    plan.setHoldBetweenSegments(true);
    return VU371PowerCalibration(header, std::move(plan), std::move(codes), std::move(levels));
}

// Inverts one row: the codes are known, the level each one gave was measured, and the code for a
// wanted level is sought. Levels need not rise with the codes, so an index order sorted by level
// is searched and the stored table stays unchanged. Levels outside the row are clamped to its end
// codes.
int VU371PowerCalibration::rowCode(std::size_t row, float level) const
{
    const std::size_t k = m_codes.size();
    const float* levels = m_levels.data() + row * k;
    std::vector<std::size_t> order(k);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [levels](std::size_t a, std::size_t b) { return levels[a] < levels[b]; });
    const std::size_t first = order.front();
    const std::size_t last = order.back();
    // At or below the lowest level, and for a level that is no number: the code of the lowest level.
    if (!(level > levels[first]))
        return m_codes[first];
    if (level >= levels[last])
        return m_codes[last];
    // The two returns above leave a level strictly between the lowest and the highest, so the
    // search can end neither at the first entry nor past the last, and the entry before it exists.
    const auto found = std::lower_bound(order.begin(), order.end(), level,
                                        [levels](std::size_t i, float value) { return levels[i] < value; });
    const std::size_t u = *found;
    const std::size_t d = *(found - 1);
    // A level that misses a stored one only by float error takes that code exactly. Interpolated
    // between codes 100 and 200 it could come to 199.9995 and be truncated to 199.
    if (std::abs(levels[u] - level) < 1e-5f)
        return m_codes[u];
    if (std::abs(levels[u] - levels[d]) < 1e-5f)
        return m_codes[u];
    // With code 1000 at -20 and 1101 at -10, a level of -15 gives 0.5, then 1050.5, and returns
    // 1050.
    const double t = powersScale(level, levels[d], levels[u]);
    return truncatedCode(utils::linearInterpolate(t, m_codes[d], m_codes[u]));
}

int VU371PowerCalibration::dacCode(double frequency, double power) const
{
    const auto level = static_cast<float>(power);
    const corrections::FrequencyPosition at = m_plan.locate(frequency);
    if (at.lo == at.hi)
        return rowCode(static_cast<std::size_t>(at.lo), level);
    // Each row is truncated to a whole code before the rows are blended, and the blend is
    // truncated again: 100 and 103 halfway give 101.5, hence 101.
    const int cl = rowCode(static_cast<std::size_t>(at.lo), level);
    const int ch = rowCode(static_cast<std::size_t>(at.hi), level);
    const double t = powersScale(frequency, m_plan.frequency(at.lo), m_plan.frequency(at.hi));
    return truncatedCode(utils::linearInterpolate(t, cl, ch));
}

namespace vu371 {

std::expected<std::vector<std::byte>, std::error_code> serializePowerCalibration(const VU371PowerCalibration& table)
{
    const std::size_t s = table.plan().segments().size();
    const std::size_t k = table.codes().size();
    // The 32 bytes are the 24-byte header, the 4-byte code count and 4 bytes of the plan block
    // beside its 20 per segment. One segment, 201 points and 3 codes make 32 + 20 + 6 + 2412 =
    // 2470 bytes. The parser relies on the same sum.
    std::vector<std::byte> bytes(32 + 20 * s + 2 * k + 4 * table.levels().size());
    utils::writebytesbuf<std::byte> buffer(bytes);
    std::ostream out(&buffer);
    writePowersField(out, kPowersTag);
    writePowersField(out, std::uint32_t{1});
    writePowersField(out, table.header().time);
    writePowersField(out, table.header().temperature);
    if (const std::error_code error = corrections::io::writeFrequencyPlanBlock(out, table.plan()))
        return std::unexpected(error);
    if (k > 0xFFFFFFFFu)
        return std::unexpected(make_error_code(std::errc::io_error));
    writePowersField(out, static_cast<std::uint32_t>(k));
    for (std::uint16_t code : table.codes())
        writePowersField(out, code);
    for (float level : table.levels())
        writePowersField(out, level);
    // Stream failures persist, so one check here covers the field writes above.
    if (!out)
        return std::unexpected(make_error_code(std::errc::io_error));
    return bytes;
}

std::expected<VU371PowerCalibration, std::error_code> parsePowerCalibration(std::span<const std::byte> bytes)
{
    // The header: a shorter file leaves the missing bytes zero.
    std::array<std::byte, 24> head{};
    std::copy_n(bytes.begin(), std::min<std::size_t>(24, bytes.size()), head.begin());
    std::uint64_t tag = 0;
    std::uint32_t version = 0;
    VU371PowerHeader header;
    std::memcpy(&tag, head.data(), 8);
    std::memcpy(&version, head.data() + 8, 4);
    std::memcpy(&header.time, head.data() + 12, 8);
    std::memcpy(&header.temperature, head.data() + 20, 4);
    if (tag != kPowersTag)
        return std::unexpected(make_error_code(CorrectionFileError::InvalidHeader));
    // A file cut off right after its tag has version 0 from the zeroed header and is refused here.
    if (version != 1)
        return std::unexpected(make_error_code(CorrectionFileError::UnsupportedVersion));
    // The start is capped at the file size because subspan must not begin past the end.
    utils::readbytesbuf<std::byte> buffer(bytes.subspan(std::min<std::size_t>(24, bytes.size())));
    std::istream in(&buffer);
    // Every point has at least one 4-byte level after the plan: a plan larger than the file is refused before
    // its frequencies are made.
    if (corrections::io::claimedPlanPoints(in) > corrections::io::bytesLeft(in) / 4)
        return std::unexpected(make_error_code(CorrectionFileError::NotEnoughData));
    auto plan = corrections::io::readFrequencyPlanBlock(in);
    if (!plan)
        return std::unexpected(plan.error());
    std::uint32_t k = 0;
    if (!readPowersField(in, k))
        return std::unexpected(make_error_code(std::errc::io_error));
    const std::uint64_t fixed = 32 + 20 * std::uint64_t(plan->segments().size());
    const std::uint64_t rest = bytes.size() > fixed ? bytes.size() - fixed : 0;
    const std::uint64_t p = plan->pointCount();
    // Checked before the vectors are allocated, since the count comes from the file. The first
    // test keeps the subtraction from wrapping below zero, and dividing avoids an overflowing
    // product. With 201 points and 3 codes, 2418 remaining bytes give 2412 / 4 / 3 = 201 and pass;
    // one byte less gives 200 and is refused. Surplus bytes are accepted.
    if (2 * std::uint64_t(k) > rest || (k > 0 && (rest - 2 * std::uint64_t(k)) / 4 / k < p))
        return std::unexpected(make_error_code(CorrectionFileError::NotEnoughData));
    std::vector<std::uint16_t> codes(k);
    for (std::uint16_t& code : codes)
        if (!readPowersField(in, code))
            return std::unexpected(make_error_code(std::errc::io_error));
    std::vector<float> levels(static_cast<std::size_t>(p) * k);
    for (float& level : levels)
        if (!readPowersField(in, level))
            return std::unexpected(make_error_code(std::errc::io_error));
    // The sizes agree by now, so make refuses only an empty plan, a zero code count or a level
    // that is not finite.
    auto table = VU371PowerCalibration::make(header, std::move(*plan), std::move(codes), std::move(levels));
    if (!table)
        return std::unexpected(make_error_code(std::errc::invalid_argument));
    return std::move(*table);
}

asio::awaitable<std::expected<VU371PowerCalibration, std::error_code>> readPowerCalibrationFile(IVnaFileMemory* memory)
{
    if (!memory)
        co_return std::unexpected(make_error_code(std::errc::no_such_file_or_directory));
    const auto list = co_await memory->fileList();
    if (!list)
        co_return std::unexpected(list.error());
    const auto entry = std::ranges::find_if(*list, [](const IVnaFileMemory::FileInfo& f) {
        return f.name == kPowerCalibrationFile;
    });
    // A missing file and a null memory give the same error, so callers cannot tell them apart by
    // code.
    if (entry == list->end())
        co_return std::unexpected(make_error_code(std::errc::no_such_file_or_directory));
    const auto bytes = co_await memory->readFile(*entry, nullptr);
    if (!bytes)
        co_return std::unexpected(bytes.error());
    co_return parsePowerCalibration(*bytes);
}

asio::awaitable<std::expected<void, std::error_code>>
writePowerCalibrationFile(IVnaFileMemory* memory, const VU371PowerCalibration& table, utils::IProgressReport* progress)
{
    // The bytes stay in the coroutine's frame until the write ends. Serializing comes first, so a
    // table that cannot be serialized reports its own error even when the memory is null.
    const auto bytes = serializePowerCalibration(table);
    if (!bytes)
        co_return std::unexpected(bytes.error());
    if (!memory)
        co_return std::unexpected(make_error_code(std::errc::io_error));
    co_return co_await memory->writeFile(kPowerCalibrationFile, *bytes, progress);
}

} // namespace vu371

} // namespace sdk
