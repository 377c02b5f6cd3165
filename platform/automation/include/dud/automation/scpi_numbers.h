// Conversion of parameter tokens into numbers. Free of Qt.
#pragma once

#include <dud/automation/scpi_context.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace dud::automation {

// Each returns 0 on success, otherwise the SCPI error code to report.

// Decimal numbers (with exponent and an optional suffix; an unknown suffix gives -131), #H/#Q/#B numbers
// and the keywords NAN, INF and NINF.
std::int16_t tokenToDouble(const ParserToken& token, double& value);
// Numbers as above, rounded half away from zero; values outside the 32-bit range give -222.
std::int16_t tokenToInt32(const ParserToken& token, std::int32_t& value);
// ON, OFF or a number (non-zero after rounding is true).
std::int16_t tokenToBool(const ParserToken& token, bool& value);

// The multiplier of a suffix: an optional IEEE 488.2 multiplier (EX PE T G MA K M U N P F A)
// and an optional unit (HZ S DB DBM V W A OHM DEG RAD PCT): "KHZ" 1e3, "MS" 1e-3, "MHZ" and
// "MAHZ" 1e6, "K" 1e3, plain units 1. No value for any other suffix.
std::optional<double> suffixMultiplier(std::string_view suffix);

// The quantity a number of a command stands for, as far as the units of the suffixes tell.
enum class NumberQuantity
{
    Any,       // a unit of any kind is read for its multiplier
    Frequency, // HZ
    Power,     // DBM, DB
    Time,      // S
};

// The quantity of the numbers of a command, from its registered header pattern: the last of its
// keywords FREQuency, BWIDth, BANDwidth (frequency), POWer (power), TIME, DELay (time) decides,
// as long as only the keywords STARt, STOP, CENTer, SPAN, CW, FIXed, LEVel, IMMediate,
// AMPLitude, RESolution and PORT follow it; any other keyword after it (SLOPe, DATA, ...) leaves
// the numbers without a quantity. Optional parts count as written.
NumberQuantity quantityOfPattern(std::string_view pattern);

// Whether the unit of a suffix (after its multiplier) fits the quantity: no unit always does, a
// unit of another quantity does not. For a suffix that suffixMultiplier refuses: false.
bool suffixFitsQuantity(std::string_view suffix, NumberQuantity quantity);

// As tokenToDouble, and a suffix whose unit does not fit the quantity gives -131.
std::int16_t tokenToDouble(const ParserToken& token, double& value, NumberQuantity quantity);

} // namespace dud::automation
