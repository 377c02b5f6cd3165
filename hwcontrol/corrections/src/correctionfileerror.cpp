/*
 * Turns the correction file errors into std::error_code values, so that parsers can return them
 * beside the standard errors; a value outside the switch still gets a message.
 */
#include <sdk/correctionfileerror.h>

namespace sdk::corrections::io {

const char* CorrectionIoErrorCategory::name() const noexcept
{
    return "CorrectionFileIO";
}

std::string CorrectionIoErrorCategory::message(int value) const
{
    switch (static_cast<CorrectionFileError>(value)) {
    case CorrectionFileError::InvalidHeader:
        return "Invalid file header";
    case CorrectionFileError::UnsupportedVersion:
        return "Unsupported file version";
    case CorrectionFileError::NotEnoughData:
        return "Not enough data";
    case CorrectionFileError::InvalidFrequencyPlan:
        return "Invalid frequency plan";
    case CorrectionFileError::SizesMismatch:
        return "Sizes of frequency plan and coefficients missmatch";
    }
    return "Unknown error";
}

const std::error_category& correctionIoErrorCategory()
{
    // std::error_category compares by address, so each code must refer to this one object; a
    // second instance would make equal errors compare unequal.
    static const CorrectionIoErrorCategory category;
    return category;
}

std::error_code make_error_code(CorrectionFileError error)
{
    return {static_cast<int>(error), correctionIoErrorCategory()};
}

} // namespace sdk::corrections::io
