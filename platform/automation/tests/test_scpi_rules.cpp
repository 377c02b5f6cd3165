// The parsing rules: header matching, parameter lexing, numbers, error recording and framing.
#include <dud/automation/automation_error.h>
#include <dud/automation/error_texts.h>
#include <dud/automation/parameter_type.h>
#include <dud/automation/scpi_framing.h>
#include <dud/automation/scpi_numbers.h>
#include <dud/automation/scpi_rules.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

namespace dud::automation {
namespace {

#include "scpi_rules_cases.inc"

// Runs one parsing rule at a time without a socket: a header or parameter text goes into a _scpi_t
// context or a LexerState, and the resulting token, value or error code is compared with a table.
// Errors show up in two ways: the token conversions return a code, while the readers and
// recordParserError put it into the context's error ring, which pop empties oldest first, and
// recording also sets the status bits. The lexer feeds the number tests, so a lexer change can
// fail those too. contextFor gives a context with a fixed header, for tests where just the
// parameters matter.
_scpi_t contextFor(const std::string& parameters)
{
    _scpi_t context;
    beginCommand(&context, "X", "X", 1, parameters.data(), parameters.size(), countParameters(parameters));
    return context;
}

TEST(ScpiRules, HeaderMatchingFollowsTheSharedCases)
{
    for (const HeaderRuleCase& c : headerRuleCases) {
        SCOPED_TRACE(c.name);
        // The fill value -999 shows up in the comparison if the matcher reports a match but leaves
        // a number unwritten; a fill of 1 would look like the default passed as the last argument.
        std::vector<std::int32_t> numbers(c.numbers.size(), -999);
        const bool matched = matchHeader(c.pattern, c.header, numbers.data(), numbers.size(), 1);
        EXPECT_EQ(matched, c.matches);
        // After a mismatch the content of the numbers is left open, so only the return value
        // counts.
        if (c.matches) {
            EXPECT_EQ(std::vector<int>(numbers.begin(), numbers.end()), c.numbers);
        }
    }
}

TEST(ScpiRules, ReadHeaderNumbersUsesTheContext)
{
    _scpi_t context;
    const std::string header = "SENS3:FREQ:STAR";
    // Reading header numbers needs just the pattern, the header and its length, so these are set
    // directly instead of through beginCommand. The 3 of SENS3 stands at the pattern's # place.
    context.pattern = "SENSe#:FREQuency:STARt";
    context.header = header.data();
    context.headerLength = header.size();
    std::int32_t number = 0;
    EXPECT_TRUE(readHeaderNumbers(&context, &number, 1, 1));
    EXPECT_EQ(number, 3);
}

TEST(ScpiRules, CharacterParametersFollowTheSharedCases)
{
    for (const ParameterRuleCase& c : parameterRuleCases) {
        SCOPED_TRACE(c.name);
        const std::string parameters = c.parameters;
        _scpi_t context = contextFor(parameters);
        bool ok = true;
        std::string last;
        // Reading stops at the first failure, so last keeps the text of the last parameter that
        // was read successfully, or stays empty if there was none.
        for (int i = 0; i < c.reads && ok; ++i) {
            const char* text = nullptr;
            std::size_t length = 0;
            ok = readCharacterParameter(&context, &text, &length, true);
            if (ok)
                last.assign(text, length);
        }
        EXPECT_EQ(ok, c.succeeds);
        EXPECT_EQ(last, c.lastText);
        // This looks at the oldest entry through head without removing it; an empty ring counts as
        // 0, the value of a case that expects no error.
        EXPECT_EQ(context.errors.empty() ? 0 : context.errors.codes[context.errors.head], c.error);
        EXPECT_EQ(context.commandError, c.error != 0);
    }
}

TEST(ScpiRules, OptionalParameterMissingRecordsNothing)
{
    _scpi_t context = contextFor("");
    ParserToken token;
    EXPECT_FALSE(readParameter(&context, &token, false));
    EXPECT_TRUE(context.errors.empty());
    const char* text = nullptr;
    // This call gives no place for the length, and the code expected for it is -310, outside the
    // -1xx command errors.
    EXPECT_FALSE(readCharacterParameter(&context, &text, nullptr, true));
    EXPECT_EQ(context.errors.pop(), -310);
}

TEST(ScpiRules, LexerTokenKinds)
{
    struct Case
    {
        const char* text;
        TokenKind kind;
        // What the length covers depends on the kind. Number prefixes and block headers are left
        // out: "#hFF" gives 2, and "#12ab" gives 2 for its data "ab". Quotes and parentheses
        // count: "'it''s'" gives 7 with the doubled quote as two characters, and "(@1,2)" gives 6.
        // Inner blanks count as well, so "1 E 3" gives 5. An invalid token has length 0.
        std::size_t length;
    };
    const Case cases[] = {
        {"#hFF", TokenKind::HexNumber, 2},
        {"#Q17", TokenKind::OctalNumber, 2},
        {"#B101", TokenKind::BinaryNumber, 3},
        {"#B2", TokenKind::Invalid, 0},
        {"ABC_1", TokenKind::CharacterData, 5},
        {"+.5", TokenKind::DecimalNumber, 3},
        {"1E", TokenKind::DecimalNumberWithSuffix, 2}, // "E" without digits is a unit
        {"1 E 3", TokenKind::DecimalNumber, 5},
        {"5 MHZ", TokenKind::DecimalNumberWithSuffix, 5},
        {"3 m/s", TokenKind::DecimalNumberWithSuffix, 5},
        {"-", TokenKind::Invalid, 0},
        {"'it''s'", TokenKind::SingleQuotedString, 7},
        {"#12ab", TokenKind::DefiniteLengthBlock, 2},
        {"(@1,2)", TokenKind::Expression, 6},
        {"(1;2)", TokenKind::Invalid, 0},
        {"(1:2)", TokenKind::Expression, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        LexerState state;
        // Both pointers begin at the first character, and one call of the lexer yields one token.
        state.start = state.position = text.data();
        state.length = text.size();
        ParserToken token;
        lexProgramData(&state, &token);
        EXPECT_EQ(token.kind, c.kind);
        EXPECT_EQ(token.length, c.length);
    }
}

TEST(ScpiRules, CountParameters)
{
    EXPECT_EQ(countParameters(""), 0);
    EXPECT_EQ(countParameters("  "), 0);
    EXPECT_EQ(countParameters("1"), 1);
    EXPECT_EQ(countParameters("1, 2 ,3"), 3);
    // Commas inside a quoted string or a block separate nothing: the block header #13 announces
    // three bytes, which are "x,y", so the text holds two parameters.
    EXPECT_EQ(countParameters("'a,b', #13x,y"), 2);
    EXPECT_EQ(countParameters("1 2"), 2); // the reader reports the separator
    EXPECT_EQ(countParameters("1,"), 2);  // and the missing value
}

TEST(ScpiRules, ErrorQueueOverflowKeepsQueueOverflowNewest)
{
    _scpi_t context;
    // The codes run from -100 to -119, more of them than the ring holds, so the later ones meet a
    // full queue.
    for (int i = 0; i < 20; ++i)
        recordParserError(&context, static_cast<std::int16_t>(-100 - i));
    ASSERT_EQ(context.errors.size(), ErrorRing::capacity);
    std::int16_t last = 0;
    // Read before the loop below, because popping moves the head.
    std::int16_t first = context.errors.codes[context.errors.head];
    while (!context.errors.empty())
        last = context.errors.pop();
    EXPECT_EQ(first, -100);
    // A full queue keeps its oldest entries; the newest slot is given up for -350, so that one
    // comes out last.
    EXPECT_EQ(last, -350);
}

TEST(ScpiRules, AFullQueueStillSetsTheEventBitOfTheIncomingError)
{
    _scpi_t context;
    for (std::size_t i = 0; i < ErrorRing::capacity; ++i)
        recordParserError(&context, 201); // device-specific: bit 8
    // Filling the ring has set bit 8 already. With the register cleared, a bit 8 seen below can
    // only come from the overflow, and bit 32 from the -109 that found no room.
    context.esr = 0;
    recordParserError(&context, -109); // a command error arrives while the queue is full
    EXPECT_TRUE(context.esr & 32) << "command error bit";
    EXPECT_TRUE(context.esr & 8) << "queue overflow is a device-specific error";
    EXPECT_EQ(context.errors.size(), ErrorRing::capacity);
}

TEST(ScpiRules, ErrorClassesSetStandardEventBits)
{
    struct Case
    {
        std::int16_t code;
        std::uint16_t bit;
    };
    // One code per class. The hundreds of a negative code choose the bit, as -220 gives 16 and
    // -410 gives 4; a positive code such as 200 shares bit 8 with the -3xx codes.
    const Case cases[] = {{-109, 32},  {-220, 16}, {-310, 8}, {200, 8}, {-410, 4},
                          {-501, 128}, {-601, 64}, {-701, 2}, {-801, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        _scpi_t context;
        int calls = 0;
        context.user = &calls;
        // The callback captures nothing and reaches the counter through the context's user
        // pointer, which therefore has to be set before an error is recorded.
        context.onError = [](_scpi_t* ctx, std::int16_t) { ++*static_cast<int*>(ctx->user); };
        recordParserError(&context, c.code);
        // Compared for equality, not masked, so an additional bit fails the test as well.
        EXPECT_EQ(context.esr, c.bit);
        EXPECT_TRUE(context.stb & status::errorQueueNotEmpty);
        EXPECT_EQ(calls, 1);
    }
}

TEST(ScpiRules, ServiceRequestWhenEnabled)
{
    _scpi_t context;
    int requests = 0;
    context.user = &requests;
    context.onServiceRequest = [](_scpi_t* ctx) { ++*static_cast<int*>(ctx->user); };
    // Two masks stand between an error and a service request. The code -220 sets bit 16 of the
    // event register, ese lets that bit through to the summary bit, and sre lets the summary bit
    // raise the request. Both must be set before the error is recorded.
    context.ese = 16;
    context.sre = status::eventSummary;
    recordParserError(&context, -220);
    EXPECT_TRUE(context.stb & status::eventSummary);
    EXPECT_TRUE(context.stb & status::requestService);
    EXPECT_EQ(requests, 1);
}

TEST(ScpiNumbers, Conversions)
{
    struct Case
    {
        const char* text;
        double value;
        std::int16_t error;
    };
    // Case does not matter in a suffix, but the unit decides what M means: "4 M" is 4e-3 and "3
    // ms" is 3e-3, while "5 MHZ" and "1 MOHM" are mega, and MA is always the mega prefix, as in "7
    // MAHZ". Units such as dBm and PCT leave the number unscaled. "#Q17" is 1*8 + 7 = 15. A
    // decimal too large for a double gives -222, yet the word INF is accepted at this level.
    const Case cases[] = {
        {"1.5", 1.5, 0},
        {"-2e3", -2000, 0},
        {"1 GHZ", 1e9, 0},
        {"10 kHz", 1e4, 0},
        {"5 MHZ", 5e6, 0},
        {"3 ms", 3e-3, 0},
        {"2 us", 2e-6, 0},
        {"7 MAHZ", 7e6, 0},
        {"4 M", 4e-3, 0},
        {"1.5K", 1500, 0},
        {"-10 dBm", -10, 0},
        {"2 s", 2, 0},
        {"#H10", 16, 0},
        {"#B101", 5, 0},
        {"#Q17", 15, 0},
        {"1e999", 0, -222},
        {"INF", INFINITY, 0},
        {"ninf", -INFINITY, 0},
        {"-INF", -INFINITY, 0},
        {"+inf", INFINITY, 0},
        {"-INFX", 0, -104},
        {"ABC", 0, -104},
        {"'1'", 0, -104},
        {"2 EX", 2e18, 0},
        {"1 PCT", 1, 0},
        // A suffix the server does not know is refused, never dropped.
        {"5 KM", 0, -131},
        {"1 XYZ", 0, -131},
        {"2 GHZZ", 0, -131},
        {"3 m/s", 0, -131},
        {"1E", 0, -131},
        {"1 MOHM", 1e6, 0},
        {"2 /S", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        LexerState state;
        state.start = state.position = text.data();
        state.length = text.size();
        ParserToken token;
        lexProgramData(&state, &token);
        double value = 0;
        EXPECT_EQ(tokenToDouble(token, value), c.error);
        // On an error the value is not looked at here; the settings test below checks that a
        // refused number leaves its target alone.
        if (c.error == 0) {
            EXPECT_DOUBLE_EQ(value, c.value);
        }
    }
}

// The numbers a command's setting takes: finite, and with a unit of the quantity its header names.
TEST(ScpiNumbers, SettingsTakeFiniteNumbersInTheirOwnUnits)
{
    struct Case
    {
        const char* pattern;
        const char* parameters;
        double value;
        std::int16_t error;
    };
    // The pattern decides which units fit: "3e6 S" is refused under FREQuency with -131, although
    // seconds are a known unit, while a marker's X names no quantity and takes both S and GHZ.
    // Numbers without a unit fit any header. Infinities, which tokenToDouble accepts, are refused
    // here with -222.
    const Case cases[] = {
        {"SENSe#:FREQuency:STARt", "2e6", 2e6, 0},
        {"SENSe#:FREQuency:STARt", "2 MHZ", 2e6, 0},
        {"SENSe#:FREQuency:STARt", "2 MA", 2e6, 0},
        {"SENSe#:FREQuency:STARt", "2e6 DBM", 0, -131},
        {"SENSe#:FREQuency:STARt", "3e6 S", 0, -131},
        {"SENSe#:FREQuency[:CW]", "1 GHZ", 1e9, 0},
        {"SENSe#:FREQuency[:CW]", "1 GS", 0, -131},
        {"SENSe#:BWIDth[:RESolution]", "10 KHZ", 1e4, 0},
        {"SENSe#:BWIDth[:RESolution]", "10 KS", 0, -131},
        {"SOURce#:POWer[:LEVel][:IMMediate][:AMPLitude]", "-5 DBM", -5, 0},
        {"SOURce#:POWer[:LEVel][:IMMediate][:AMPLitude]", "-5 HZ", 0, -131},
        {"SOURce#:POWer:PORT#[:LEVel][:IMMediate][:AMPLitude]", "-5 S", 0, -131},
        {"SOURce#:POWer:SPAN", "10 DB", 10, 0},
        {"SENSe#:SWEep:POINt:TIME", "3 MS", 3e-3, 0},
        {"SENSe#:SWEep:POINt:TIME", "3 MHZ", 0, -131},
        {"TRIGger[:SEQuence]:EXTernal:DELay", "1 US", 1e-6, 0},
        {"TRIGger[:SEQuence]:EXTernal:DELay", "1 DBM", 0, -131},
        // A keyword after the quantity's ends it: a slope, a marker's value, data lists.
        {"SOURce#:POWer[:LEVel]:SLOPe[:DATA]", "1 DB", 1, 0},
        {"SOURce#:POWer:PORT#:CORRection:COLLect:TABLe:LOSS:DATA", "1 GHZ", 1e9, 0},
        {"CALCulate#:MARKer#:X", "3e-9 S", 3e-9, 0},
        {"CALCulate#:MARKer#:X", "3 GHZ", 3e9, 0},
        // Whatever the command: never a non-number or an infinity, never an unknown suffix.
        {"SOURce#:POWer[:LEVel][:IMMediate][:AMPLitude]", "NAN", 0, -222},
        {"SENSe#:BWIDth[:RESolution]", "nan", 0, -222},
        {"SENSe#:FREQuency:STOP", "INF", 0, -222},
        {"CALCulate#:MARKer#:X", "NINF", 0, -222},
        // Both infinities give the same error, however the sign is written.
        {"SENSe#:FREQuency:STARt", "-INF", 0, -222},
        {"SENSe#:FREQuency:STARt", "+INF", 0, -222},
        {"SENSe#:FREQuency:STARt", "INF", 0, -222},
        {"CALCulate#:MARKer#:X", "1e999", 0, -222},
        {"CALCulate#:MARKer#:X", "1 XYZ", 0, -131},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.parameters);
        const std::string parameters = c.parameters;
        _scpi_t context;
        // The pattern doubles as the header text, since no header is matched in this test.
        beginCommand(&context, c.pattern, c.pattern, std::strlen(c.pattern), parameters.data(), parameters.size(),
                     countParameters(parameters));
        // No case expects -1 as its value, so finding it afterwards proves that parse did not
        // write.
        double value = -1;
        std::int16_t thrown = 0;
        try {
            ParameterType<double>::parse(value, &context);
        } catch (const AutomationError& error) {
            thrown = error.code();
        }
        EXPECT_EQ(thrown, c.error);
        if (c.error == 0) {
            EXPECT_DOUBLE_EQ(value, c.value);
        } else {
            EXPECT_EQ(value, -1) << "a refused number changes nothing";
            // A refusal is reported twice: thrown to the caller and recorded in the context's
            // queue, both with the same code.
            EXPECT_EQ(context.errors.pop(), c.error);
        }
    }
}

TEST(ScpiNumbers, QuantityOfAHeader)
{
    // The keywords are taken from left to right. A quantity holds through STARt or SPAN, LOSS ends
    // it, and a later quantity replaces an earlier one: TIME:LOSS gives Any, TIME:FREQuency gives
    // Frequency. Whole keywords count, so POWPredef is not a power.
    const std::pair<const char*, NumberQuantity> cases[] = {
        {"SENSe#:FREQuency:SPAN", NumberQuantity::Frequency},
        {"SENSe#:BANDwidth[:RESolution]", NumberQuantity::Frequency},
        {"SENSe#:CORRection:EXTension:PORT#:FREQuency#", NumberQuantity::Frequency},
        {"SOURce#:POWer:STARt", NumberQuantity::Power},
        {"SENSe#:SWEep:CW:TIME", NumberQuantity::Time},
        {"CALCulate#:TRANsform:TIME:STARt", NumberQuantity::Time},
        {"SENSe#:CORRection:TRANsform:TIME:LOSS", NumberQuantity::Any},
        {"SENSe#:CORRection:TRANsform:TIME:FREQuency", NumberQuantity::Frequency},
        {"SYSTem:CONNect:DEMO:POWPredef", NumberQuantity::Any},
        {"SENSe#:SWEep:POINts", NumberQuantity::Any},
        {"*IDN?", NumberQuantity::Any},
    };
    for (const auto& [pattern, quantity] : cases) {
        SCOPED_TRACE(pattern);
        EXPECT_EQ(quantityOfPattern(pattern), quantity);
    }
    EXPECT_TRUE(suffixFitsQuantity("MHZ", NumberQuantity::Frequency));
    // A bare multiplier names no unit and so fits a power too, whereas an unknown suffix does not
    // fit even Any.
    EXPECT_TRUE(suffixFitsQuantity("K", NumberQuantity::Power));
    EXPECT_FALSE(suffixFitsQuantity("DBM", NumberQuantity::Time));
    EXPECT_FALSE(suffixFitsQuantity("XYZ", NumberQuantity::Any));
}

TEST(ScpiNumbers, IntegersAndBooleans)
{
    // The caller owns the storage because the token is converted after this lambda has returned,
    // when a local copy of the text would be gone.
    auto token = [](const std::string& text, std::string& storage) {
        storage = text;
        LexerState state;
        state.start = state.position = storage.data();
        state.length = storage.size();
        ParserToken t;
        lexProgramData(&state, &t);
        return t;
    };
    std::string s;
    std::int32_t i = 0;
    EXPECT_EQ(tokenToInt32(token("2.5", s), i), 0);
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3; rounding to even would give 2
    // and -2.
    EXPECT_EQ(i, 3);
    EXPECT_EQ(tokenToInt32(token("-2.5", s), i), 0);
    EXPECT_EQ(i, -3);
    // The largest 32-bit value is 2147483647. A number beyond it, a NAN and an overlong
    // hexadecimal number are all refused with -222 rather than wrapped or clamped.
    EXPECT_EQ(tokenToInt32(token("3e9", s), i), -222);
    EXPECT_EQ(tokenToInt32(token("NAN", s), i), -222);
    EXPECT_EQ(tokenToInt32(token("#HFFFFFFFFFFFFFFFFFF", s), i), -222);
    bool b = false;
    EXPECT_EQ(tokenToBool(token("on", s), b), 0);
    EXPECT_TRUE(b);
    EXPECT_EQ(tokenToBool(token("OFF", s), b), 0);
    EXPECT_FALSE(b);
    // A number counts as true by its rounded value: 0.4 becomes 0 and is false, although it is not
    // zero itself.
    EXPECT_EQ(tokenToBool(token("0.4", s), b), 0);
    EXPECT_FALSE(b);
    EXPECT_EQ(tokenToBool(token("2", s), b), 0);
    EXPECT_TRUE(b);
    // An unknown word gives -220 here, while tokenToDouble answers one with -104.
    EXPECT_EQ(tokenToBool(token("MAYBE", s), b), -220);
}

TEST(ScpiFraming, ScannerFindsMessageEnds)
{
    struct Case
    {
        const char* name;
        std::string buffer;
        std::size_t end;
    };
    const std::size_t npos = MessageScanner::npos;
    // The end is the index of the LF that closes the message. In lf_in_block the data begins at
    // index 8 and "a\nb" fills 8 to 10, so the LF at 9 is data and the one at 11 ends the message.
    // A quoted string gives no such protection: its LF at 8 ends the message. A # inside a string
    // starts no block, and a block announcing more than the scanner's limit of 1000 is read as
    // plain text.
    const Case cases[] = {
        {"plain", "*IDN?\nNEXT", 5},
        {"incomplete", "*IDN?", npos},
        {"lf_in_block", std::string("DATA #13a\nb\n", 12), 11},
        {"block_header_split", "DATA #1", npos},
        {"lf_in_string_ends", "NAME 'ab\ncd'\n", 8},
        {"hash_in_string", "NAME '#13'\n", 10},
        {"huge_block_not_binary", "DATA #9999999999\n", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageScanner scanner(1000);
        EXPECT_EQ(scanner.findEnd(c.buffer), c.end);
    }
}

TEST(ScpiFraming, ScannerResumesAcrossChunks)
{
    const std::string full = std::string("DATA #15a\n\nb\n;X\n");
    MessageScanner scanner(100);
    std::size_t end = MessageScanner::npos;
    // The buffer grows by one byte per call and always starts at the same place, as the scanner
    // keeps its state between calls. The five data bytes fill indexes 8 to 12, so the first LF
    // outside the block is at 15, found when n is 16.
    for (std::size_t n = 1; n <= full.size() && end == MessageScanner::npos; ++n)
        end = scanner.findEnd(std::string_view(full).substr(0, n));
    EXPECT_EQ(end, 15u); // the block holds "a\n\nb\n"
}

TEST(ScpiFraming, SplitUnits)
{
    // A semicolon splits units only outside strings and blocks. The block #13 takes the next three
    // bytes, so its ";;;" stays in the last unit, and the trailing carriage return is dropped.
    const auto units = splitProgramMessage("A 1;B? ; C 'x;y', #13;;;\r");
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0].header, "A");
    EXPECT_EQ(units[0].parameters, "1");
    EXPECT_EQ(units[1].header, "B?");
    EXPECT_EQ(units[1].parameters, "");
    EXPECT_EQ(units[2].header, "C");
    EXPECT_EQ(units[2].parameters, "'x;y', #13;;;");
    // Units that are empty or blank are left out of the result.
    EXPECT_TRUE(splitProgramMessage(" ; ;").empty());
}

TEST(ScpiErrors, TextsAreQuoted)
{
    // The quotes are part of the returned text, so a reply can use it as it stands.
    EXPECT_STREQ(errorText(0), "\"No error\"");
    EXPECT_STREQ(errorText(-220), "\"Parameter error\"");
    EXPECT_STREQ(errorText(-131), "\"Invalid suffix\"");
    EXPECT_STREQ(errorText(200), "\"Required object not available\"");
    // Texts that hold for every condition of their number.
    EXPECT_STREQ(errorText(221), "\"Port not available\"");
    EXPECT_STREQ(errorText(225), "\"Not allowed for this calibration kit or standard\"");
    // A positive code without a text of its own falls back to the general one.
    EXPECT_STREQ(errorText(12345), "\"Device-specific error\"");
    // The mass storage errors by their standard names.
    EXPECT_STREQ(errorText(-225), "\"Out of memory\"");
    EXPECT_STREQ(errorText(-250), "\"Mass storage error\"");
    EXPECT_STREQ(errorText(-256), "\"File name not found\"");
    EXPECT_STREQ(errorText(-257), "\"File name error\"");
}

// What the device adds to a code's text travels with it through the queue, and only with it.
TEST(ScpiErrors, ADetailFollowsItsCodeThroughTheQueue)
{
    // The detail goes inside the quotes behind a semicolon; an empty detail adds no semicolon and
    // reads like none at all.
    EXPECT_STREQ(AutomationError(-250, "The disk is full").what(), "\"Mass storage error;The disk is full\"");
    EXPECT_STREQ(AutomationError(-250, "").what(), "\"Mass storage error\"");
    EXPECT_STREQ(AutomationError(-250).what(), "\"Mass storage error\"");
    _scpi_t context;
    recordParserError(&context, -250, "The disk is full");
    recordParserError(&context, -222);
    // Two entries are already queued, so the last two of these records find the ring full.
    for (std::size_t i = 0; i < ErrorRing::capacity; ++i)
        recordParserError(&context, -250, "The file could not be written");
    std::string detail;
    EXPECT_EQ(context.errors.pop(&detail), -250);
    EXPECT_EQ(detail, "The disk is full");
    EXPECT_EQ(context.errors.pop(&detail), -222);
    // An entry without a detail empties the string, so the text of the entry popped before does
    // not linger.
    EXPECT_EQ(detail, "");
    // Stops with one entry left, the overflow marker, which is checked separately.
    while (context.errors.size() > 1) {
        EXPECT_EQ(context.errors.pop(&detail), -250);
        EXPECT_EQ(detail, "The file could not be written");
    }
    // The overflow marker replaced the newest entry, detail and all.
    EXPECT_EQ(context.errors.pop(&detail), -350);
    EXPECT_EQ(detail, "");
}

} // namespace
} // namespace dud::automation
