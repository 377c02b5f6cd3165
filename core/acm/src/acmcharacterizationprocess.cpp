#include <dud/core/acm/acmcharacterizationprocess.h>

#include <dud/core/collections/errorcategory.h>

#include <iterator>

namespace dud::core {

namespace {

constexpr const char* messages[] = {
    "Unknown error code.",
    "No ACM device associated with the characterization process.",
    "No channel associated with the characterization process.",
    "Only user characterizations are writable.",
    "The characterization session includes no ports.",
    "Cannot start the operation while another operation is still in progress.",
    "The ACM device reply contains an error.",
    "The sweep does not satisfy the characterization limits.",
    "The sweep grid differs from the one this characterization was written on. Only a characterization of every port and pair may change it.",
    "A characterization measurement failed.",
    "The channel configuration changed while a measurement was in progress.",
    "Failed to read the ACM temperature before writing.",
    "Failed to write the characterization into the module.",
    "Automatic orientation failed to determine the VNA-to-ACM port mapping.",
    "The calibration of the selected VNA ports does not cover this connection.",
};

class CharacterizationCategory : public std::error_category
{
public:
    const char* name() const noexcept override { return "acm characterization process"; }
    std::string message(int value) const override
    {
        return AcmCharacterizationProcess::errorMessage(static_cast<AcmCharacterizationProcess::ErrorCode>(value));
    }
};

} // namespace

const char* AcmCharacterizationProcess::errorMessage(ErrorCode code)
{
    const int value = static_cast<int>(code);
    if (value >= 1 && value <= static_cast<int>(std::size(messages)))
        return messages[value - 1];
    return "Unrecognized error code.";
}

const std::error_category& AcmCharacterizationProcess::errorCategory()
{
    static const CharacterizationCategory category;
    return category;
}

std::error_code make_error_code(AcmCharacterizationProcess::ErrorCode code)
{
    return {static_cast<int>(code), AcmCharacterizationProcess::errorCategory()};
}

} // namespace dud::core
