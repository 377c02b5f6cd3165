// Error categories of the instrument SDK: four exported ones and three used inside the library.
#pragma once

#include <system_error>

namespace sdk {

const std::error_category& get_vna_memory_category();
const std::error_category& get_vna_category();
const std::error_category& get_acm_category();
const std::error_category& get_lna_category();

// Codes of the library-internal categories "io", "usb" and "general".
std::error_code makeIoErrorCode(int value);
std::error_code makeUsbErrorCode(int value);
std::error_code makeGeneralErrorCode(int value);

// A code of the calibration module's category.
std::error_code makeAcmErrorCode(int value);

} // namespace sdk
