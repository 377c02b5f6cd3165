// The bench's writer of an analyzer's ADC linearization in its binary memory of M bytes, receiver r:
// the common frequencies F1, F2 (floats) at 20 with their CRC-32; the check block at 32 (2 bytes, then the
// running checksum over F1 and F2 of every receiver) with its CRC-32; the gain table of receiver r as a
// versioned block at M − 2048 − 1024·r (points of level and correction, floats); F1 and F2 of receiver r at
// M − 1032 − 1024·r and M − 1028 − 1024·r.
#pragma once

#include <dud/devices/simusb/simmemoryimage.h>

#include <optional>
#include <utility>
#include <vector>

namespace dud::devices::simusb {

struct AdcGainPoint
{
    float level = 0;
    float correction = 1;
};

struct AdcLinearizationImage
{
    struct Table
    {
        std::vector<AdcGainPoint> points;
        VersionedHeader header = {}; // wrong values make a bad header on purpose
    };
    std::vector<std::optional<Table>> tables; // per receiver; none: left as it is
    std::optional<std::pair<float, float>> common;
    bool corruptCommon = false;
    // Per receiver: F1, F2; with the check block over them.
    std::optional<std::vector<std::pair<float, float>>> perReceiver;
    bool corruptCheckBlock = false;
    bool wrongCheckValue = false;
};

void writeAdcLinearization(SimMemoryImage& memory, std::uint32_t memorySize, const AdcLinearizationImage& image);

// A table of gain 1 everywhere for every receiver and common frequencies 0 and 0: what the emulated analyzers
// of the families with ADC linearization carry from the start.
AdcLinearizationImage neutralAdcLinearization(int portCount);

} // namespace dud::devices::simusb
