// Conversion of parameter tokens into numbers. Free of Qt.
#pragma once

#include <dud/automation/scpi_context.h>

#include <cstdint>
#include <string_view>

namespace dud::automation {

// Each returns 0 on success, otherwise the SCPI error code to report.

// Decimal numbers (with exponent and an optional unit suffix with SI prefix), #H/#Q/#B numbers
// and the keywords NAN, INF and NINF.
std::int16_t tokenToDouble(const ParserToken& token, double& value);
// Numbers as above, rounded half away from zero; values outside the 32-bit range give -222.
std::int16_t tokenToInt32(const ParserToken& token, std::int32_t& value);
// ON, OFF or a number (non-zero after rounding is true).
std::int16_t tokenToBool(const ParserToken& token, bool& value);

// The multiplier of a unit suffix ("KHZ" 1e3, "MS" 1e-3, "MHZ" 1e6, "GHZ" 1e9; plain units 1).
double suffixMultiplier(std::string_view suffix);

} // namespace dud::automation
