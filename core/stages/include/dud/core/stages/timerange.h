// What the gating and time-domain stages share about their time or distance range: its edges,
// kept within the alias-free range of the input and in order; that alias-free range; and the
// run over a whole sweep that both transforms need.
#pragma once

#include <dud/core/stages/tracestage.h>
#include <dud/utils/sizedlist.h>
#include <netcalc/network/iabscissa.h>
#include <netcalc/network/vnaenums.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>

namespace dud::core::timerange {

enum class Edge
{
    Start,
    Stop
};

// Sets one edge of `stage`'s range to `value` within ±max(). An edge that moves is told by its
// own signal (startChanged or stopChanged), then spanChanged and centerChanged; when the range
// would turn inside out, the other edge follows to the same value.
template <class Stage, class Max>
void setEdge(Stage& stage, Edge edge, double value, std::atomic<double>& start, std::atomic<double>& stop,
             const Max& max)
{
    if (std::isnan(value))
        return;
    const double m = max();
    value = std::clamp(value, -m, m);
    std::atomic<double>& moved = edge == Edge::Start ? start : stop;
    if (value == moved.load())
        return;
    moved = value;
    if (edge == Edge::Start)
        emit stage.startChanged();
    else
        emit stage.stopChanged();
    emit stage.spanChanged();
    emit stage.centerChanged();
    if (start.load() > stop.load())
        setEdge(stage, edge == Edge::Start ? Edge::Stop : Edge::Start, moved.load(), start, stop, max);
}

// The half-width of the alias-free time or distance range of the input's sweep; 0 without input.
double inputMax(const std::weak_ptr<TraceStageData>& input, vna::ValueDimension unit,
                vna::ReflectionType reflection, bool useVelocityFactor, double velocityFactor);

// Calls transform(input, output values) with both buffers locked when the input holds a value
// for each of 2 or more abscissa points; the output first holds as many values as the input.
template <class Transform>
void transformWholeSweep(const std::weak_ptr<TraceStageData>& inputData,
                         const std::weak_ptr<TraceStageData>& outputData, Transform&& transform)
{
    const auto input = inputData.lock();
    const auto output = outputData.lock();
    if (!input || !output)
        return;
    std::lock_guard inLock(input->mutex);
    if (!input->abscissa || input->data.size() != input->abscissa->size() || input->data.size() < 2)
        return;
    std::lock_guard outLock(output->mutex);
    utils::detachChecked(output->data);
    output->data.resize(input->data.size());
    transform(static_cast<const TraceStageData&>(*input), output->data);
}

// The number of points when `segment` ends at the last of 2 or more input points, after the
// output took the input's unit; otherwise nothing, with `segment` made invalid so that it stops.
std::optional<int> wholeSweepPoints(TraceStageData& input, TraceStageData& output, utils::Segment& segment);

} // namespace dud::core::timerange
