// Capabilities of one analyzer, derived from its model and hardware revision.
#pragma once

#include <sdk/devicespec.h>

#include <cstdint>

namespace sdk {

struct DeviceTraits
{
    explicit DeviceTraits(const DeviceSpec& spec);

    // Group 0
    bool ravuvi : 1 = false;
    bool pelvar : 1 = false;
    bool ze3146 : 1 = false;
    bool reflectometer : 1 = false;
    bool qa : 1 = false;
    bool fy : 1 = false;
    bool traitA : 1 = false;
    bool traitB : 1 = false;
    // Group 1
    bool traitC : 1 = false;
    bool hdrMode : 1 = false;
    bool ravuviAgain : 1 = false;
    bool adcLinearizer : 1 = false;
    bool traitD : 1 = false;
    bool traitE : 1 = false;
    bool traitF : 1 = false;
    bool reserved17 : 1 = false;
    // Group 2
    bool reserved20 : 1 = false;
    bool traitG : 1 = false;
    bool traitH : 1 = false;
    bool traitI : 1 = false;
    bool traitJ : 1 = false;
    bool traitK : 1 = false;
    bool reserved26 : 1 = false;
    bool reserved27 : 1 = false;
    // Group 3
    bool powerTableInMemory : 1 = false;
    bool reserved31 : 1 = false;
    bool traitL : 1 = false;
    bool traitM : 1 = false;
    bool reserved34 : 1 = false;
    bool reserved35 : 1 = false;
    bool reserved36 : 1 = false;
    bool reserved37 : 1 = false;

    // The optional sections of the factory power calibration in the instrument's memory: the sensitivity
    // section after the term section, the voltage block in memory area 2, the IF-switch section below the
    // end of the memory. The IF-switch section comes with the power table in memory (the ZE3146 and UX
    // models); no model list grants the other two yet: a record can be given them by hand.
    bool hasDynamicCorrection = false;
    bool hasVoltageCalibration = false;
    bool hasIfswCalibration = false;
    // The default fade band of the ADC linearization is 4 MHz to 7 MHz (else 0 to 0: the tables apply at every
    // frequency). No model list grants it yet; a record can be given it by hand.
    bool adcLinearizationBandHigh = false;

    std::int32_t auxIndex = -1;
    std::uint16_t auxCode = 0;
    std::uint8_t auxByte = 0;
    const DeviceSpec* spec = nullptr;
};

using DeviceCapabilities = DeviceTraits;

} // namespace sdk
