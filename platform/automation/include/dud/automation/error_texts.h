// Message texts of the automation error codes. Free of Qt.
#pragma once

#include <cstdint>

namespace dud::automation {

// The text of a code, in double quotes as the error query replies it ("\"No error\"").
const char* errorText(std::int16_t code);

} // namespace dud::automation
