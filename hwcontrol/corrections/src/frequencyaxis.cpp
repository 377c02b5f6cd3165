/*
 * Builds a frequency axis from segments of evenly spaced points, finds where a frequency falls on
 * it, and stores and loads such axes. fromSegments checks the segments and expands them into a
 * flat list of points, with the start index of each segment kept beside it; locate relies on both.
 * The io part stores the segments only, either as a block inside a larger stream or as a file with
 * tag and version, and rebuilds the points through fromSegments.
 */
#include <sdk/bytestreams.h>
#include <sdk/correctionfileerror.h>
#include <sdk/frequencyaxis.h>
#include <sdk/utils/bytesbuf.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sdk::corrections {

namespace {

bool sameFrequency(double a, double b)
{
    // An absolute tolerance: it absorbs rounding for values near 1, but from 512 upward
    // neighbouring doubles lie more than 1e-13 apart, so only equal values match.
    return std::abs(a - b) < 1e-13;
}

bool validPlan(const std::vector<FrequencyPlan::Segment>& segments)
{
    if (segments.empty())
        return false;
    if (segments.size() == 1 && segments.front().points < 2)
        return false;
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const auto& s = segments[k];
        // Written with a negation so that a NaN bound is refused as well.
        if (!(s.start <= s.stop) || s.points < 1)
            return false;
        if (k > 0 && !(s.start > segments[k - 1].stop))
            return false;
    }
    return true;
}

} // namespace

std::optional<FrequencyAxis> FrequencyAxis::fromSegments(std::vector<Segment> segments)
{
    if (!validPlan(segments))
        return std::nullopt;
    FrequencyAxis axis;
    std::uint64_t total = 0;
    for (const Segment& s : segments)
        total += static_cast<std::uint64_t>(s.points);
    axis.m_frequencies.reserve(static_cast<std::size_t>(total));
    for (const Segment& s : segments) {
        axis.m_segmentStarts.push_back(axis.m_frequencies.size());
        if (s.points == 1) {
            axis.m_frequencies.push_back(s.start);
            continue;
        }
        const double step = (s.stop - s.start) / double(s.points - 1);
        // Each point is computed from the start instead of by adding up steps, so rounding does
        // not accumulate: 1 to 2 with 5 points gives 1, 1.25, 1.5, 1.75, 2.
        for (std::int32_t i = 0; i < s.points; ++i)
            axis.m_frequencies.push_back(step * double(i) + s.start);
    }
    axis.m_segments = std::move(segments);
    return axis;
}

// Finds the neighbour points as indexes into the flat list and the fraction of the way between
// them; both indexes are equal when a single point is meant. Frequencies outside the axis get its
// first or last point.
FrequencyPosition FrequencyAxis::locate(double f) const
{
    // Finds the first segment that starts above f. The one before it is the only one that can
    // contain f; otherwise f lies beyond its stop.
    const auto above = std::upper_bound(m_segments.begin(), m_segments.end(), f,
                                        [](double value, const Segment& s) { return s.start > value; });
    if (above == m_segments.begin())
        return {0, 0, 0};
    const auto k = static_cast<std::size_t>(above - m_segments.begin()) - 1;
    const Segment& s = m_segments[k];
    const std::uint64_t a = m_segmentStarts[k];
    if (f <= s.stop) {
        if (s.points == 1)
            return {a, a, 0};
        const auto e = static_cast<std::uint64_t>(s.points - 1);
        const double step = (s.stop - s.start) / double(e);
        // For 1 to 2 with 5 points and f = 1.6, q is 2.4, so g is 2 and the result is points 2 and
        // 3 of the segment with fraction 0.4. With a zero step f can only equal the start, so it
        // matches below and returns before the division by step.
        const double q = step > 0 ? (f - s.start) / step : 0.0;
        const std::uint64_t g = !(q >= 0) ? 0 : q >= double(e) ? e : static_cast<std::uint64_t>(q);
        const double fg = double(g) * step + s.start;
        if (sameFrequency(f, fg))
            return {a + g, a + g, 0};
        // Rounding can leave q just below a whole number, so the next point is tested for a match
        // too.
        const std::uint64_t g2 = std::min(g + 1, e);
        if (sameFrequency(f, double(g2) * step + s.start))
            return {a + g2, a + g2, 0};
        return {a + g, a + g2, (f - fg) / step};
    }
    // Above the last segment (or not a number): the last point.
    if (k + 1 == m_segments.size() || !(f > s.stop)) {
        const std::uint64_t last = m_frequencies.size() - 1;
        return {last, last, 0};
    }
    const std::uint64_t b = m_segmentStarts[k + 1];
    // Here f lies in the gap between two segments. Without m_hold it is interpolated across: with
    // a first segment of 1 to 2 in 5 points and a next start of 3, f = 2.5 gives points 4 and 5
    // with fraction 0.5.
    const std::uint64_t lower = b - 1;
    if (m_hold)
        return {lower, lower, 0};
    const double fa = m_frequencies[lower];
    const double fb = m_frequencies[b];
    if (sameFrequency(fa, fb))
        return {lower, b, 0};
    return {lower, b, (f - fa) / (fb - fa)};
}

std::variant<int, std::pair<int, int>> FrequencyAxis::position(double frequency) const
{
    const FrequencyPosition p = locate(frequency);
    if (p.lo == p.hi)
        return static_cast<int>(p.lo);
    return std::pair{static_cast<int>(p.lo), static_cast<int>(p.hi)};
}

namespace io {

std::uint64_t bytesLeft(std::istream& in)
{
    const auto here = in.tellg();
    // A failed stream gives position -1; reporting 0 bytes makes the callers refuse any nonzero
    // count.
    if (here < 0)
        return 0;
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    in.seekg(here);
    return end > here ? static_cast<std::uint64_t>(end - here) : 0;
}

// Looks ahead at a plan block and sums its positive point counts without building anything, then
// puts the stream back: segments of 201 and 101 points give 302. A bad block may give 0 or a
// partial sum; refusing it is left to readFrequencyPlanBlock.
std::uint64_t claimedPlanPoints(std::istream& in)
{
    const auto here = in.tellg();
    if (here < 0)
        return 0;
    std::uint64_t points = 0;
    std::uint32_t count = 0;
    if (readField(in, count) && std::uint64_t{count} * 20 <= bytesLeft(in)) {
        for (std::uint32_t k = 0; k < count; ++k) {
            double start = 0;
            double stop = 0;
            std::int32_t n = 0;
            if (!readField(in, start) || !readField(in, stop) || !readField(in, n))
                break;
            if (n > 0)
                points += static_cast<std::uint64_t>(n);
        }
    }
    // The state must be cleared first, because seekg does not move a stream that has failed.
    in.clear();
    in.seekg(here);
    return points;
}

std::optional<FrequencyAxis> copyFrequencyPlan(const FrequencyPlan& plan)
{
    return FrequencyAxis::fromSegments(plan.segments);
}

std::vector<double> frequencyPoints(const FrequencyPlan& plan)
{
    auto axis = copyFrequencyPlan(plan);
    return axis ? axis->frequencies() : std::vector<double>{};
}

namespace {

// Segments of a block or a file; none when the bytes end early. A count beyond the bytes left is refused
// before anything is reserved for it.
std::optional<std::vector<FrequencyPlan::Segment>> readSegments(std::istream& in, std::uint32_t count)
{
    if (std::uint64_t{count} * 20 > bytesLeft(in))
        return std::nullopt;
    std::vector<FrequencyPlan::Segment> segments;
    segments.reserve(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        FrequencyPlan::Segment s;
        if (!readField(in, s.start) || !readField(in, s.stop) || !readField(in, s.points))
            return std::nullopt;
        segments.push_back(s);
    }
    return segments;
}

void writeSegments(std::ostream& out, const FrequencyAxis& axis, bool& negative)
{
    for (const auto& s : axis.segments()) {
        if (s.points < 0) {
            negative = true;
            return;
        }
        writeField(out, s.start);
        writeField(out, s.stop);
        writeField(out, s.points);
    }
}

} // namespace

// All failures give the same error here, unlike in parseFrequencyPlanFile. On success the stream
// stands right after the block, so the caller can read on.
std::expected<FrequencyAxis, std::error_code> readFrequencyPlanBlock(std::istream& in)
{
    std::uint32_t count = 0;
    if (!readField(in, count) || count == 0)
        return std::unexpected(make_error_code(CorrectionFileError::InvalidFrequencyPlan));
    auto segments = readSegments(in, count);
    if (!segments)
        return std::unexpected(make_error_code(CorrectionFileError::InvalidFrequencyPlan));
    auto axis = FrequencyAxis::fromSegments(std::move(*segments));
    if (!axis)
        return std::unexpected(make_error_code(CorrectionFileError::InvalidFrequencyPlan));
    return std::move(*axis);
}

std::error_code writeFrequencyPlanBlock(std::ostream& out, const FrequencyAxis& axis)
{
    if (axis.segments().size() > std::numeric_limits<std::uint32_t>::max())
        return make_error_code(CorrectionFileError::InvalidFrequencyPlan);
    writeField(out, static_cast<std::uint32_t>(axis.segments().size()));
    bool negative = false;
    writeSegments(out, axis, negative);
    if (negative || !out)
        return make_error_code(CorrectionFileError::InvalidFrequencyPlan);
    return {};
}

std::size_t frequencyPlanBlockSize(const FrequencyAxis& axis)
{
    // Must match what writeFrequencyPlanBlock writes, since a buffer is sized with it: a 4-byte
    // count and 20 bytes per segment, so 44 for two.
    return 4 + 20 * axis.segments().size();
}

std::expected<std::vector<std::byte>, std::error_code> serializeFrequencyPlanFile(std::optional<std::uint64_t> tag,
                                                                                  const FrequencyAxis& axis)
{
    std::vector<std::byte> bytes(16 + 20 * axis.segments().size());
    utils::writebytesbuf<std::byte> buffer(bytes);
    std::ostream out(&buffer);
    writeField(out, tag.value_or(kFreqPlanTag));
    writeField(out, std::uint32_t{1});
    writeField(out, static_cast<std::uint32_t>(axis.segments().size()));
    bool negative = false;
    writeSegments(out, axis, negative);
    if (negative)
        return std::unexpected(make_error_code(CorrectionFileError::InvalidFrequencyPlan));
    if (!out)
        return std::unexpected(std::make_error_code(std::errc::io_error));
    return bytes;
}

std::expected<FrequencyAxis, std::error_code> parseFrequencyPlanFile(std::span<const std::byte> bytes,
                                                                     std::optional<std::uint64_t> tag)
{
    utils::readbytesbuf<std::byte> buffer(bytes);
    std::istream in(&buffer);
    std::uint64_t fileTag = 0;
    std::uint32_t version = 0;
    std::uint32_t count = 0;
    static_cast<void>(readField(in, fileTag) && readField(in, version) && readField(in, count));
    // A file written with a tag of its own must be read with the same one; without a tag both
    // sides use kFreqPlanTag.
    if (fileTag != tag.value_or(kFreqPlanTag))
        return std::unexpected(make_error_code(CorrectionFileError::InvalidHeader));
    if (version != 1)
        return std::unexpected(make_error_code(CorrectionFileError::UnsupportedVersion));
    if (count == 0)
        return std::unexpected(make_error_code(CorrectionFileError::NotEnoughData));
    auto segments = readSegments(in, count);
    if (!segments)
        return std::unexpected(std::make_error_code(std::errc::io_error));
    auto axis = FrequencyAxis::fromSegments(std::move(*segments));
    if (!axis)
        return std::unexpected(make_error_code(CorrectionFileError::InvalidFrequencyPlan));
    return std::move(*axis);
}

asio::awaitable<std::expected<FrequencyAxis, std::error_code>>
readFrequencyPlanFile(IVnaFileMemory* memory, IVnaFileMemory::FileInfo entry, std::optional<std::uint64_t> tag)
{
    const auto bytes = co_await memory->readFile(entry, nullptr);
    if (!bytes)
        co_return std::unexpected(bytes.error());
    co_return parseFrequencyPlanFile(*bytes, tag);
}

// The axis is held by reference and an asio::awaitable starts only when awaited, so the caller
// must keep axis and memory alive until this completes.
asio::awaitable<std::error_code> writeFrequencyPlanFile(std::optional<std::uint64_t> tag, IVnaFileMemory* memory,
                                                        const FrequencyAxis& axis, std::string name)
{
    const auto bytes = serializeFrequencyPlanFile(tag, axis);
    if (!bytes)
        co_return bytes.error();
    const auto written = co_await memory->writeFile(name, *bytes, nullptr);
    co_return written ? std::error_code{} : written.error();
}

} // namespace io

} // namespace sdk::corrections
