/*
 * Counts the points of a frequency plan and turns it into a frequency table, whose existence
 * defines a well-formed plan.
 */
#include <sdk/calibrations/calibrationtypes.h>

namespace sdk::service::calibrations {

std::uint64_t planPointCount(const FrequencyPlan& plan)
{
    std::uint64_t total = 0;
    // Counts of zero or below add nothing: 101, -5 and 201 give 302.
    for (const auto& segment : plan.segments)
        if (segment.points > 0)
            total += static_cast<std::uint64_t>(segment.points);
    return total;
}

std::optional<corrections::FrequencyAxis> calibrationFrequencyTable(const FrequencyPlan& plan)
{
    // Checked first, so an oversized plan is refused before a table is built.
    if (planPointCount(plan) > kMaxPlanPoints)
        return std::nullopt;
    return corrections::io::copyFrequencyPlan(plan);
}

bool isWellFormed(const FrequencyPlan& plan)
{
    return calibrationFrequencyTable(plan).has_value();
}

} // namespace sdk::service::calibrations
