/*
 * Answers the 32-bit setUnionDac() and calibrate() with general error 5, whatever argument they
 * get.
 */
#include <sdk/errorcategories.h>
#include <sdk/vu371controls.h>

namespace sdk::service {

std::error_code VU371PowerControlImpl::setUnionDac(std::uint32_t)
{
    return makeGeneralErrorCode(5);
}

std::error_code calibrations::CalibrationController::calibrate(int)
{
    return makeGeneralErrorCode(5);
}

} // namespace sdk::service
