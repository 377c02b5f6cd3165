// Test help for measurements and channels: sets a linear sweep through the measurement's own
// stimulus keeper (which hands it to the measure plan and the stages) and waits until it is in
// place.
#pragma once

#include <dud/core/channels/measurement.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/stimulus/basefrequencystimulus.h>

#include <pipeline_support.h>

namespace dud::test {

// Waits for the configuration work the requests queued; false when it did not finish in time.
template <class Measurement>
inline bool setLinearSweep(Measurement& measurement, int points, double start, double stop,
                           double ifbw = 10000)
{
    core::StimulusKeeper* keeper = measurement.stimulusKeeper();
    if (!keeper)
        return false;
    if (keeper->type() != core::IStimulus::Type::Linear &&
        !waitFinished(keeper->requestSetType(core::IStimulus::Type::Linear)))
        return false;
    auto* linear = dynamic_cast<core::BaseFrequencyStimulus*>(keeper->currentStimulus());
    if (!linear)
        return false;
    linear->requestSetPointCount(points);
    linear->requestSetStartStopFrequency(start, stop);
    linear->requestSetIfbw(ifbw);
    return waitFinished(measurement.requestWaitConfigured(), 20000) && linear->pointCount() == points &&
           linear->startFrequency() == start && linear->stopFrequency() == stop;
}

} // namespace dud::test
