// What the power and receiver calibration steps and controllers share about one measurement: the
// step runs one sweep through the channel's calibration measurer and takes its data; the
// controller waits for the step, keeps the data, and releases the step whatever the outcome.
#pragma once

#include <dud/core/calibration/calibrationmeasurer.h>
#include <dud/core/calibration/standardmeasure.h>

#include <QFuture>
#include <QPointer>

#include <functional>
#include <span>

namespace dud::core::measuredstep {

// Requests the sweep of the parameters and returns a future that ends as the run ends: after
// takeData(measurer) with a value, with the run's failure (or takeData's), or cancelled; the
// measurer is cancelled on a failure or a cancellation. Afterwards the step emits measuredChanged
// and inProgressChanged. Dropped (and so cancelled) when the step goes first.
QFuture<void> run(IStandardMeasureStep* step, CalibrationMeasurer* measurer,
                  std::span<const MeasureParameter> parameters,
                  std::function<void(CalibrationMeasurer*)> takeData);

struct Hooks
{
    // Keeps the finished step's data; may throw, which fails the returned future.
    std::function<void()> store;
    // Cancels the channel's measurer, when the channel still has one.
    std::function<void()> cancelMeasurer;
    // Finalizes and releases the step; runs last in every case.
    std::function<void()> release;
};

// Continues a step's measurement on the controller's thread. The returned future finishes once
// the data is stored, ends with the step's failure or cancelled otherwise; cancelling it cancels
// the step and the measurer.
QFuture<void> follow(QObject* controller, const QFuture<void>& measured, QPointer<IStandardMeasureStep> step,
                     Hooks hooks);

} // namespace dud::core::measuredstep
