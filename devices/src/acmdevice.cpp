/*
 * Gives the module error codes a std::error_category of their own, so that they travel as
 * std::error_code with an English text. make_error_code joins the number of an
 * IAcmDevice::ErrorCode to the one category object, and message turns that number back into the
 * enum to choose its text. The category holds no state.
 */
#include <dud/devices/acmdevice.h>
#include <dud/utils/error.h>

namespace dud::devices {
namespace {

class AcmDeviceCategory : public std::error_category
{
public:
    const char* name() const noexcept override { return "acm device"; }
    std::string message(int value) const override
    {
        using E = IAcmDevice::ErrorCode;
        switch (static_cast<E>(value)) {
        case E::Unknown:
            return utils::unknownErrorMessage();
        case E::NotConnected:
            return "The module is not connected.";
        case E::Busy:
            return "The module is busy.";
        case E::InvalidPort:
            return "The module has no such port.";
        case E::UnsupportedState:
            return "The module port does not support this state.";
        case E::Canceled:
            return "The module operation was canceled.";
        case E::WriteTimeout:
            return "Writing to the module timed out.";
        case E::VerificationFailed:
            return "The data written to the module could not be verified.";
        case E::InvalidPointCount:
            return "The characterization has more points than the module can store, or its data do not "
                   "match its segments.";
        case E::UnsupportedCombination:
            return "The module does not support this combination of ports, segments or slot.";
        case E::ReadFailed:
            return "Reading from the module failed.";
        case E::EmptySlot:
            return "The characterization slot is empty.";
        case E::ThermocompensationUnavailable:
            return "Thermocompensation is not available.";
        }
        // Reached by a number that matches no enumerator, since the switch has no default branch;
        // an enumerator added without a case ends here too.
        return utils::unrecognizedErrorMessage();
    }
};

} // namespace

const std::error_category& acmDeviceErrorCategory()
{
    // Categories are compared by address, so callers need this one object; it is built on the
    // first call, even if several threads make it at once.
    static const AcmDeviceCategory category;
    return category;
}

std::error_code make_error_code(IAcmDevice::ErrorCode code)
{
    return {static_cast<int>(code), acmDeviceErrorCategory()};
}

} // namespace dud::devices
