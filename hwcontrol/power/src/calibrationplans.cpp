#include <sdk/calibrationplans.h>
#include <sdk/errorcategories.h>

#include <array>
#include <cmath>
#include <span>

namespace sdk {

namespace {

struct PlanSegment
{
    double start; // Hz
    double stop;  // Hz; 0 in a last segment: the maximum frequency
    std::int32_t count;
};

constexpr double kMHz = 1e6;

constexpr std::array kPlan1{
    PlanSegment{0.3 * kMHz, 0.9 * kMHz, 7},   PlanSegment{1 * kMHz, 2.8 * kMHz, 7},
    PlanSegment{3.1 * kMHz, 9.1 * kMHz, 7},   PlanSegment{10.1 * kMHz, 28.1 * kMHz, 7},
    PlanSegment{31.1 * kMHz, 91.1 * kMHz, 7}, PlanSegment{101.1 * kMHz, 0.0, 165}};

constexpr std::array kPlan2{
    PlanSegment{0.3 * kMHz, 0.9 * kMHz, 7},     PlanSegment{1 * kMHz, 2.8 * kMHz, 7},
    PlanSegment{3.1 * kMHz, 9.1 * kMHz, 7},     PlanSegment{10.1 * kMHz, 28.1 * kMHz, 7},
    PlanSegment{31.1 * kMHz, 122.1 * kMHz, 14}, PlanSegment{129.1 * kMHz, 800 * kMHz, 42},
    PlanSegment{800 * kMHz, 1600 * kMHz, 45},   PlanSegment{1600 * kMHz, 0.0, 100}};

constexpr std::array kPlan39{
    PlanSegment{1 * kMHz, 2.8 * kMHz, 7},      PlanSegment{3.1 * kMHz, 9.1 * kMHz, 7},
    PlanSegment{10.1 * kMHz, 28.1 * kMHz, 7},  PlanSegment{31.1 * kMHz, 122.1 * kMHz, 14},
    PlanSegment{129.1 * kMHz, 361 * kMHz, 18}, PlanSegment{361 * kMHz, 800 * kMHz, 31},
    PlanSegment{800 * kMHz, 1000 * kMHz, 14},  PlanSegment{1000 * kMHz, 1600 * kMHz, 39},
    PlanSegment{1600 * kMHz, 2200 * kMHz, 39}, PlanSegment{2200 * kMHz, 0.0, 64}};

// STAND-IN DATA. Of plan 38 only its first segment (10 MHz to the shared edge at 15.05 MHz, 2 points), its
// segment count (37), its point total (948) and its end (30 GHz) are known; the other edges are spaced
// geometrically and the points spread evenly until the factory's table is at hand.
std::vector<PlanSegment> standInPlan38()
{
    std::vector<PlanSegment> plan{{10 * kMHz, 15.05 * kMHz, 2}};
    const double first = 15.05 * kMHz;
    const double last = 30000 * kMHz;
    constexpr int kSegments = 36;
    int left = 948 - 2;
    for (int i = 0; i < kSegments; ++i) {
        const double a = i == 0 ? first : plan.back().stop;
        const double b =
            i + 1 == kSegments ? last : std::round(first * std::pow(last / first, (i + 1.0) / kSegments));
        const int count = left / (kSegments - i);
        left -= count;
        plan.push_back({a, b, count});
    }
    return plan;
}

// STAND-IN DATA. Of plan 45 only its segment count (19), its start (9 kHz) and its stored end (4.512 GHz)
// are known; the inner edges are spaced geometrically with 20 points a segment.
std::vector<PlanSegment> standInPlan45()
{
    std::vector<PlanSegment> plan;
    const double first = 9000.0;
    const double last = 4512 * kMHz;
    constexpr int kSegments = 19;
    for (int i = 0; i < kSegments; ++i) {
        const double a = i == 0 ? first : plan.back().stop;
        const double b =
            i + 1 == kSegments ? last : std::round(first * std::pow(last / first, (i + 1.0) / kSegments));
        plan.push_back({a, b, 20});
    }
    return plan;
}

// STAND-IN DATA. Of plan 35 only its segment count (18) and its point total (600) are known; it takes the
// first five segments of plan 1 and spreads the rest geometrically up to 30 GHz (its last segment ends at the
// model's maximum frequency), 565 points over 13 segments.
std::vector<PlanSegment> standInPlan35()
{
    std::vector<PlanSegment> plan{kPlan1.begin(), kPlan1.end() - 1};
    const double first = 101.1 * kMHz;
    const double last = 30000 * kMHz;
    constexpr int kSegments = 13;
    int left = 600 - 35;
    for (int i = 0; i < kSegments; ++i) {
        const double a = i == 0 ? first : plan.back().stop;
        const double b =
            i + 1 == kSegments ? 0.0 : std::round(first * std::pow(last / first, (i + 1.0) / kSegments));
        const int count = left / (kSegments - i);
        left -= count;
        plan.push_back({a, b, count});
    }
    return plan;
}

// STAND-IN DATA for every other code: the closed codes (3 to 37) take the layout of plan 1 and the joined
// codes (40 to 65 but 45) that of plan 39, until the factory's table is at hand. No instrument data relies
// on them yet.
std::vector<PlanSegment> planSegments(std::uint16_t code)
{
    switch (code) {
    case 1:
        return {kPlan1.begin(), kPlan1.end()};
    case 2:
        return {kPlan2.begin(), kPlan2.end()};
    case 35:
        return standInPlan35();
    case 38:
        return standInPlan38();
    case 39:
        return {kPlan39.begin(), kPlan39.end()};
    case 45:
        return standInPlan45();
    default:
        if (code <= 37)
            return {kPlan1.begin(), kPlan1.end()};
        return {kPlan39.begin(), kPlan39.end()};
    }
}

void appendSegment(std::vector<double>& out, double a, double b, std::int32_t count)
{
    if (count <= 0)
        return;
    if (count == 1) {
        out.push_back(a);
        return;
    }
    for (std::int32_t k = 0; k < count; ++k)
        out.push_back(a + (k * (b - a)) / (count - 1));
}

} // namespace

std::expected<std::vector<double>, std::error_code> calibrationFrequencies(std::uint16_t code,
                                                                           double maxFrequency)
{
    if (code == 0 || code > kCalibrationPlanCount)
        return std::unexpected(makeGeneralErrorCode(2));
    const std::vector<PlanSegment> segments = planSegments(code);
    std::vector<double> out;
    const std::size_t n = segments.size();
    for (std::size_t i = 0; i < n; ++i) {
        const PlanSegment& s = segments[i];
        const bool lastSegment = i + 1 == n;
        if (code <= 37) {
            appendSegment(out, s.start, lastSegment ? maxFrequency : s.stop, s.count);
            continue;
        }
        const double lo = i > 0 && s.start == segments[i - 1].stop ? s.start + 1 : s.start;
        double hi = s.stop;
        if (lastSegment)
            hi = s.stop == 0.0 ? maxFrequency : s.stop;
        else if (s.stop == segments[i + 1].start)
            hi = s.stop - 1;
        appendSegment(out, lo, hi, s.count);
    }
    return out;
}

std::vector<CalibrationPlanSegment> calibrationPlanSegments(std::uint16_t code, double maxFrequency)
{
    std::vector<CalibrationPlanSegment> plan;
    if (code == 0 || code > kCalibrationPlanCount)
        return plan;
    const std::vector<PlanSegment> segments = planSegments(code);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const bool last = i + 1 == segments.size();
        const bool open = code <= 37 || segments[i].stop == 0.0;
        plan.push_back({segments[i].start, last && open ? maxFrequency : segments[i].stop, segments[i].count});
    }
    return plan;
}

} // namespace sdk
