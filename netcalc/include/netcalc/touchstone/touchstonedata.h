#pragma once
// What the Touchstone reader returns: the network, its noise records and the file's options.

#include <netcalc/network/networkdata.h>
#include <netcalc/touchstone/options.h>

#include <QList>

namespace dud::touchstone {

// One noise-parameter record, as written in the file.
struct NoisePoint
{
    double frequency = 0;          // in the file's frequency unit, not scaled to hertz
    double minimumNoiseFigure = 0; // dB
    double optimumReflectionMagnitude = 0;
    double optimumReflectionAngle = 0; // degrees
    double effectiveNoiseResistance = 0; // normalized
};

struct TouchstoneData
{
    // Frequencies in hertz; values as number pairs in the format `options` states
    // (Real_Imaginary gives true complex values).
    NetworkData network;
    QList<NoisePoint> noiseData;
    Options options;
};

} // namespace dud::touchstone
