/*
 * Gives time range stages the largest time of their input and a check that a segment finishes a
 * whole sweep.
 */
#include <dud/core/stages/timerange.h>

#include <dud/core/stages/timedomainutils.h>

namespace dud::core::timerange {

double inputMax(const std::weak_ptr<TraceStageData>& input, vna::ValueDimension unit,
                vna::ReflectionType reflection, bool useVelocityFactor, double velocityFactor)
{
    const auto in = input.lock();
    if (!in)
        return 0.0;
    std::lock_guard lock(in->mutex);
    if (!in->abscissa)
        return 0.0;
    return timedomainutils::transformMax(*in->abscissa, unit, reflection, useVelocityFactor, velocityFactor);
}

std::optional<int> wholeSweepPoints(TraceStageData& input, TraceStageData& output, utils::Segment& segment)
{
    int points = 0;
    {
        std::scoped_lock lock(input.mutex, output.mutex);
        output.unitType = input.unitType;
        points = static_cast<int>(input.data.size());
    }
    // The end of a segment is its last point, so 201 points need end 200; otherwise the segment is
    // reset and the caller gets no point count.
    if (points < 2 || segment.isOpen() || segment.end() != points - 1) {
        segment = utils::Segment();
        return std::nullopt;
    }
    return points;
}

} // namespace dud::core::timerange
