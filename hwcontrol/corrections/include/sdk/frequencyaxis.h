// Frequency plans of the factory corrections: the validated axis with the frequency of every point and the
// location of any frequency between two points; its binary block (count, then start, stop, points per
// segment) and its stand-alone file (an 8-byte tag, version 1, the block).
#pragma once

#include <sdk/vnafilememory.h>

#include <asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace sdk {

struct FrequencyPlan
{
    struct Segment
    {
        double start = 0;
        double stop = 0;
        std::int32_t points = 0;
        friend bool operator==(const Segment&, const Segment&) = default;
    };
    std::vector<Segment> segments;
};

} // namespace sdk

namespace sdk::corrections {

struct FrequencyPosition
{
    std::uint64_t lo = 0;
    std::uint64_t hi = 0;
    double fraction = 0;
    friend bool operator==(const FrequencyPosition&, const FrequencyPosition&) = default;
};

class FrequencyAxis
{
public:
    using Segment = FrequencyPlan::Segment;

    // None when the segments do not form a valid plan.
    static std::optional<FrequencyAxis> fromSegments(std::vector<Segment> segments);

    const std::vector<Segment>& segments() const { return m_segments; }
    const std::vector<double>& frequencies() const { return m_frequencies; }
    std::size_t pointCount() const { return m_frequencies.size(); }
    // Throws std::out_of_range past the last point.
    double frequency(std::size_t index) const { return m_frequencies.at(index); }
    void setHoldBetweenSegments(bool hold) { m_hold = hold; }
    bool holdBetweenSegments() const { return m_hold; }

    FrequencyPosition locate(double frequency) const;
    std::variant<int, std::pair<int, int>> position(double frequency) const;

    friend bool operator==(const FrequencyAxis&, const FrequencyAxis&) = default;

private:
    std::vector<Segment> m_segments;
    std::vector<double> m_frequencies;
    std::vector<std::uint64_t> m_segmentStarts;
    bool m_hold = false;
};

namespace io {

inline constexpr std::uint64_t kFreqPlanTag = 0x4E414C5051455246ull; // "FREQPLAN"

std::optional<FrequencyAxis> copyFrequencyPlan(const FrequencyPlan& plan);
std::vector<double> frequencyPoints(const FrequencyPlan& plan);
inline std::size_t pointCount(const FrequencyAxis& axis)
{
    return axis.pointCount();
}

std::expected<FrequencyAxis, std::error_code> readFrequencyPlanBlock(std::istream& in);
std::error_code writeFrequencyPlanBlock(std::ostream& out, const FrequencyAxis& axis);
std::size_t frequencyPlanBlockSize(const FrequencyAxis& axis);

// The file's bytes and their reading.
std::expected<std::vector<std::byte>, std::error_code> serializeFrequencyPlanFile(std::optional<std::uint64_t> tag,
                                                                                  const FrequencyAxis& axis);
std::expected<FrequencyAxis, std::error_code> parseFrequencyPlanFile(std::span<const std::byte> bytes,
                                                                     std::optional<std::uint64_t> tag);

asio::awaitable<std::expected<FrequencyAxis, std::error_code>>
readFrequencyPlanFile(IVnaFileMemory* memory, IVnaFileMemory::FileInfo entry, std::optional<std::uint64_t> tag);
asio::awaitable<std::error_code> writeFrequencyPlanFile(std::optional<std::uint64_t> tag, IVnaFileMemory* memory,
                                                        const FrequencyAxis& axis, std::string name);

} // namespace io

} // namespace sdk::corrections
