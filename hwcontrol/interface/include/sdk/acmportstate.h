// The state of one port of a calibration module.
#pragma once

#include <cstdint>

namespace sdk {

enum class AcmPortState : std::int32_t
{
    Reflection0 = 0,
    Reflection1 = 1,
    Reflection2 = 2,
    Reflection3 = 3,
    Reflection4 = 4,
    Thru = 5,      // one end of a thru between two ports
    Check = 6,     // in the check path
    Undefined = 7, // the switch position gives the port no state; reported, never set
};

} // namespace sdk
