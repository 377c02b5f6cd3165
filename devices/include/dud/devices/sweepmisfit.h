// What of a sweep an analyzer model cannot run, in the user's words: the analyzer refuses such a
// sweep at its start, and the window and the remote clients are told this.
#pragma once

#include <dud/devices/deviceconstraints.h>

#include <QString>

namespace sdk {
class IStimulus;
}

namespace dud::devices {

// The first setting of `stimulus` beyond `constraints` ("the point delay 2 s is longer than the
// longest the analyzer takes, 1.999 s"): the point count, then point by point the frequency, the power
// of each port, the IF bandwidth and the point delay, then the order of the frequencies. A sweep whose
// every point fits but that the model still refuses (a power slope with discrete power levels, a
// logarithmic sweep without span) gets a general sentence. Empty when the stimulus fits.
QString sweepMisfit(const sdk::IStimulus& stimulus, const DeviceConstraints& constraints);

} // namespace dud::devices
