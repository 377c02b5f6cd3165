/*
 * Turns a port count known only at run time into a result object whose port count is a template
 * argument, handed to the caller as an owning base-class pointer.
 */
#include <sdk/standardvnameasureresult.h>

namespace sdk {

// The point count and source port mask go to the constructor unchanged and unchecked here.
std::unique_ptr<StandardVnaMeasureResultBase> makeStandardVnaMeasureResult(int portCount, int pointCount,
                                                                           std::uint16_t sourcePortMask)
{
    // A template argument must be a compile-time constant, so a new port count needs its own case.
    switch (portCount) {
    case 1:
        return std::make_unique<StandardVnaMeasureResult<1>>(pointCount, sourcePortMask);
    case 2:
        return std::make_unique<StandardVnaMeasureResult<2>>(pointCount, sourcePortMask);
    case 4:
        return std::make_unique<StandardVnaMeasureResult<4>>(pointCount, sourcePortMask);
    case 6:
        return std::make_unique<StandardVnaMeasureResult<6>>(pointCount, sourcePortMask);
    case 8:
        return std::make_unique<StandardVnaMeasureResult<8>>(pointCount, sourcePortMask);
    case 10:
        return std::make_unique<StandardVnaMeasureResult<10>>(pointCount, sourcePortMask);
    case 12:
        return std::make_unique<StandardVnaMeasureResult<12>>(pointCount, sourcePortMask);
    case 14:
        return std::make_unique<StandardVnaMeasureResult<14>>(pointCount, sourcePortMask);
    case 16:
        return std::make_unique<StandardVnaMeasureResult<16>>(pointCount, sourcePortMask);
    // Other counts, such as 0, 3 or 18, give null instead of throwing, so test the result before
    // using it.
    default:
        return nullptr;
    }
}

} // namespace sdk
