// The errors of the factory correction files: category "CorrectionFileIO".
#pragma once

#include <string>
#include <system_error>

namespace sdk::corrections::io {

// Numbering starts at 1 because a std::error_code whose value is 0 tests as no error.
enum class CorrectionFileError
{
    InvalidHeader = 1,
    UnsupportedVersion = 2,
    NotEnoughData = 3,
    InvalidFrequencyPlan = 4,
    SizesMismatch = 5
};

class CorrectionIoErrorCategory : public std::error_category
{
public:
    const char* name() const noexcept override;
    std::string message(int value) const override;
};

const std::error_category& correctionIoErrorCategory();
std::error_code make_error_code(CorrectionFileError error);

} // namespace sdk::corrections::io

// Lets a CorrectionFileError convert implicitly to std::error_code, through the make_error_code
// found in its own namespace.
template <> struct std::is_error_code_enum<sdk::corrections::io::CorrectionFileError> : std::true_type
{
};
