/*
 * Converts frequency plans between the SDK's struct and the device layer's list, segment by
 * segment in the given order; an empty plan stays empty.
 */
#include <dud/rigctl/frequencyplans.h>

namespace dud::devices::service {

std::vector<dud::vna::FrequencySegment> fromSdkFrequencyPlan(const sdk::FrequencyPlan& plan)
{
    std::vector<dud::vna::FrequencySegment> out;
    out.reserve(plan.segments.size());
    for (const auto& segment : plan.segments)
        out.push_back({segment.start, segment.stop, static_cast<std::uint64_t>(segment.points)});
    return out;
}

// Point counts become signed 32-bit here, so only counts up to 2147483647 keep their value.
sdk::FrequencyPlan toSdkFrequencyPlan(const std::vector<dud::vna::FrequencySegment>& segments)
{
    sdk::FrequencyPlan plan;
    plan.segments.reserve(segments.size());
    for (const auto& segment : segments)
        plan.segments.push_back({segment.start, segment.stop, static_cast<std::int32_t>(segment.points)});
    return plan;
}

} // namespace dud::devices::service
