/*
 * Turns an error number into the quoted text that describes it. A switch answers the numbers it
 * lists; the others drop to range checks that pick a general text by the hundred they lie in, and
 * a final return takes what is left. No state is kept, so the result depends on the number alone.
 */
#include <dud/automation/error_texts.h>

namespace dud::automation {

// The double quotes are part of the returned text, so a caller that adds its own would double
// them. Every path returns a string literal: the pointer is never null, stays valid for the whole
// run and must not be freed.
const char* errorText(std::int16_t code)
{
    switch (code) {
    case 0:
        return "\"No error\"";
    case -100:
        return "\"Command error\"";
    case -102:
        return "\"Syntax error\"";
    case -103:
        return "\"Invalid separator\"";
    case -104:
        return "\"Data type error\"";
    case -108:
        return "\"Parameter not allowed\"";
    case -109:
        return "\"Missing parameter\"";
    case -113:
        return "\"Undefined header\"";
    case -131:
        return "\"Invalid suffix\"";
    case -151:
        return "\"Invalid string data\"";
    case -200:
        return "\"Execution error\"";
    case -211:
        return "\"Trigger ignored\"";
    case -213:
        return "\"Init ignored\"";
    case -220:
        return "\"Parameter error\"";
    case -221:
        return "\"Settings conflict\"";
    case -222:
        return "\"Data out of range\"";
    case -223:
        return "\"Too much data\"";
    case -224:
        return "\"Illegal parameter value\"";
    case -225:
        return "\"Out of memory\"";
    case -230:
        return "\"Data corrupt or stale\"";
    case -240:
        return "\"Hardware error\"";
    case -250:
        return "\"Mass storage error\"";
    case -256:
        return "\"File name not found\"";
    case -257:
        return "\"File name error\"";
    case -290:
        return "\"Memory use error\"";
    case -310:
        return "\"System error\"";
    case -350:
        return "\"Queue overflow\"";
    case -410:
        return "\"Query INTERRUPTED\"";
    // From here the numbers are positive, and the sign matters: 211 gives "Invalid state", while
    // -211 above gives "Trigger ignored".
    case 100:
        return "\"Operation not supported by the trace\"";
    case 200:
        return "\"Required object not available\"";
    case 201:
        return "\"Channel number out of range\"";
    case 202:
        return "\"Trace number out of range\"";
    case 203:
        return "\"Marker number out of range\"";
    case 208:
        return "\"Invalid measurement parameter\"";
    case 211:
        return "\"Invalid state\"";
    case 214:
        return "\"Invalid table size\"";
    case 216:
        return "\"Invalid standard\"";
    case 220:
        return "\"Invalid parameter\"";
    case 221:
        // Also a port the command has nothing for (no power correction, no receiver table).
        return "\"Port not available\"";
    case 222:
        return "\"Value out of range\"";
    case 224:
        return "\"Invalid search type\"";
    case 225:
        // A predefined kit, and also a standard that has no such value (an offset delay of a
        // load) or a connector it cannot take.
        return "\"Not allowed for this calibration kit or standard\"";
    case 235:
        return "\"Calibration failed\"";
    case 236:
        return "\"Calibration data incomplete\"";
    case 240:
        return "\"Required device not available\"";
    default:
        break;
    }
    // Only unlisted numbers get here: -101 has no case, lies between -199 and -100, and so gives
    // "Command error". The ranges do not overlap, so the order of these checks does not matter.
    if (code <= -100 && code >= -199)
        return "\"Command error\"";
    if (code <= -200 && code >= -299)
        return "\"Execution error\"";
    if (code <= -300 && code >= -399)
        return "\"Device-specific error\"";
    if (code <= -400 && code >= -499)
        return "\"Query error\"";
    // Takes unlisted positive numbers such as 204, and negative ones outside the four ranges, such
    // as -50 or -500.
    return "\"Device-specific error\"";
}

} // namespace dud::automation
