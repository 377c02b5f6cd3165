// What a port is set to put out at each point of a channel's sweep, which a source-power calibration
// brings it to.
#pragma once

#include <dud/core/powercorrection/correctionaxis.h>

#include <QList>

namespace dud::core {

class Channel;

// The level a port is set to put out at each point of a channel's sweep: one level over a frequency sweep,
// each point's own level over a power sweep, whose corrections follow the level (at its fixed frequency).
struct PowerTarget
{
    double level = 0.0;
    QList<double> levels; // a power sweep's level at each point; empty over any other sweep
    bool isSet = false;   // a level the source is set to (not the 0 dBm taken where the sweep sets none)

    bool overPower() const { return !levels.isEmpty(); }
    double at(qsizetype point) const
    {
        return point >= 0 && point < levels.size() ? levels[point] : level;
    }
    CorrectionAxisType axis() const
    {
        return overPower() ? CorrectionAxisType::PowerAxis : CorrectionAxisType::FrequencyAxis;
    }
};
// The target of a port of the channel's current sweep: the port's level of a frequency sweep, the swept
// levels of a power sweep, 0 dBm (not set) over any other.
PowerTarget powerTargetOf(Channel* channel, int port);

} // namespace dud::core
