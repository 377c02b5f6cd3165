// Fuzzes the header matcher, the parameter lexer, the number conversions and the framing with
// arbitrary received bytes.
#include <dud/automation/scpi_framing.h>
#include <dud/automation/scpi_numbers.h>
#include <dud/automation/scpi_rules.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace dud::automation;

namespace {

// Cuts arbitrary bytes into messages and units and runs the units through header matching and
// parameter reading. LLVMFuzzerTestOneInput finds the end of a message, passes its units to
// fuzzUnit and goes on behind that end; fuzzUnit matches a unit against this table, then reads its
// parameters in two passes. Results are mostly ignored, so a fault shows as a crash or as one of
// the traps on lengths and positions.
const char* const patterns[] = {
    "SENSe#:FREQuency:STARt",
    "SYSTem:ERRor[:NEXT]?",
    "TRIGger[:SEQuence]:SOURce",
    "CALCulate#:TRACe#:FORMat",
    "*IDN?",
    "[SENSe#]:SEGMent#:DATA",
    "CALCulate#[:SELected]:FORMat?",
    "FORMat:REAL32",
};

void fuzzUnit(const ProgramUnit& unit)
{
    for (const char* pattern : patterns) {
        // Room for two numbers, one and none: CALCulate#:TRACe#:FORMat has two # places, so it
        // also meets an array too small for it.
        std::int32_t numbers[2] = {};
        matchHeader(pattern, unit.header, numbers, 2, 1);
        matchHeader(pattern, unit.header, numbers, 1, 1);
        matchHeader(pattern, unit.header, nullptr, 0, 1);
    }
    const std::string parameters(unit.parameters);
    _scpi_t context;
    beginCommand(&context, patterns[0], unit.header.data(), unit.header.size(), parameters.data(),
                 parameters.size(), countParameters(parameters));
    for (int i = 0; i < 64; ++i) {
        ParserToken token;
        const bool ok = readParameter(&context, &token, (i & 1) == 0);
        if (!ok)
            break;
        if (token.length > parameters.size())
            __builtin_trap();
        double d = 0;
        std::int32_t n = 0;
        bool b = false;
        tokenToDouble(token, d);
        tokenToInt32(token, n);
        tokenToBool(token, b);
    }
    // Reading moved the context on, so it is begun again at the first parameter, now with a
    // parameter count of 0.
    beginCommand(&context, patterns[0], unit.header.data(), unit.header.size(), parameters.data(),
                 parameters.size(), 0);
    const char* text = nullptr;
    std::size_t length = 0;
    while (readCharacterParameter(&context, &text, &length, true)) {
        if (text < parameters.data() || text + length > parameters.data() + parameters.size())
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    MessageScanner scanner(4096);
    std::size_t start = 0;
    // Feed the bytes in two pieces, as a socket might deliver them.
    while (start < input.size()) {
        std::string_view rest = input.substr(start);
        // The second call gets the whole rest, not just the new half, because the scanner
        // remembers how far it got.
        std::size_t end = scanner.findEnd(rest.substr(0, rest.size() / 2));
        if (end == MessageScanner::npos)
            end = scanner.findEnd(rest);
        if (end == MessageScanner::npos)
            end = rest.size();
        else if (end >= rest.size())
            __builtin_trap();
        for (const ProgramUnit& unit : splitProgramMessage(rest.substr(0, end)))
            fuzzUnit(unit);
        scanner.reset();
        // The 1 skips the terminator. With "A\nB" the end is 1 and start becomes 2; "B" has no
        // end, so end is 1 and start 4 stops the loop.
        start += end + 1;
    }
    return 0;
}
