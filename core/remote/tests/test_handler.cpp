// The handler templates: suffixes, typed parameters, lists, the callable's result and reset.
#include "fake_client.h"

#include <dud/core/remote/handler.h>
#include <dud/core/remote/keyword_tables.h>
#include <dud/core/remote/real_list_data.h>

#include <QFutureInterface>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <complex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using dud::automation::IndexSuffix;
using dud::automation::IndexValue;
using dud::automation::IScpiClient;
using dud::automation::NumericSuffix;
using dud::automation::ScpiCommands;
using dud::automation::details::makeHandler;
using dud::automation::details::Types;
using dud::automation::details::WithClient;
using dud::automation::details::WithoutClient;

// Checks how command text becomes typed arguments. The callables in HandlerTest write what they
// receive into a Seen, and the tests send lines through a FakeClient and compare its fields.
// HandlerFields leaves out the registry and takes one handler through suffixes, parameters and
// invoke by hand. The RealListData tests read the same text with its parameters counted beforehand
// and not, compare both results and check them against std::from_chars, then decode binary blocks
// in both sizes and byte orders.
struct Seen
{
    // Starts at a number that the tests do not expect as a result: -1, 0 and 1 all occur as real
    // indices, so a callable that did not run cannot be taken for one that did.
    int channel = -100;
    int marker = -100;
    double value = 0;
    std::vector<double> list;
    QList<std::complex<double>> complexList;
    std::string text;
    int calls = 0;
};

// GoogleTest builds a new fixture for each test, so registrations and recorded values do not carry
// over. The callables capture this and write to seen.
class HandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The suffix type is named in Types, yet the callable may take a plain int, which receives
        // the zero-based index.
        commands.registerCommand(
            "SENSe#:FREQuency:STARt",
            makeHandler<WithoutClient, Types<IndexSuffix>, Types<double>>([this](int channel, double value) {
                seen.channel = channel;
                seen.value = value;
                ++seen.calls;
            }));
        // Here the callable takes the suffix types themselves; assigning them to int gives the
        // index for the channel and the written number for the marker.
        commands.registerCommand("CALCulate#:MARKer#:X?",
                                 makeHandler<WithClient, Types<IndexSuffix, NumericSuffix>, Types<>>(
                                     [this](IScpiClient* client, IndexSuffix channel, NumericSuffix marker) {
                                         seen.channel = channel;
                                         seen.marker = marker;
                                         client->reply("ok");
                                     }));
        // The vector comes last because it takes whatever parameters remain after the int.
        commands.registerCommand("LIST", makeHandler<WithoutClient, Types<>, Types<int, std::vector<double>>>(
                                             [this](int first, const std::vector<double>& rest) {
                                                 seen.channel = first;
                                                 seen.list = rest;
                                                 ++seen.calls;
                                             }));
        commands.registerCommand("CPLX",
                                 makeHandler<WithoutClient, Types<>, Types<QList<std::complex<double>>>>(
                                     [this](const QList<std::complex<double>>& values) {
                                         seen.complexList = values;
                                         ++seen.calls;
                                     }));
        commands.registerCommand("FORMat:DATA",
                                 makeHandler<WithClient, Types<>, Types<dud::automation::DataFormat>>(
                                     [](IScpiClient* client, dud::automation::DataFormat format) {
                                         client->formatState().format = format;
                                     }));
        // The recorded fields are reused: channel holds the port and marker holds the switch as 1
        // or 0.
        commands.registerCommand(
            "MIX",
            makeHandler<WithoutClient, Types<>,
                        Types<bool, IndexValue, std::string, std::chrono::duration<double>>>(
                [this](bool on, IndexValue port, std::string name, std::chrono::duration<double> time) {
                    seen.channel = port;
                    seen.marker = on ? 1 : 0;
                    seen.text = name;
                    seen.value = time.count();
                }));
        // Not an AutomationError and without a code of its own, so it tests the general case,
        // which ends up as -200.
        commands.registerCommand("THRow", makeHandler<WithoutClient, Types<>, Types<>>(
                                              []() -> void { throw std::runtime_error("boom"); }));
        commands.registerCommand(
            "LATer#",
            makeHandler<WithClient, Types<IndexSuffix>, Types<>>([this](IScpiClient* client, int channel) {
                // Copies of a QFutureInterface share one state. The copy in the timer's lambda
                // therefore finishes the very future returned below.
                QFutureInterface<void> promise;
                promise.reportStarted();
                // Captures by value, because this call has returned and its locals are gone when
                // the timer fires 10 ms later.
                QTimer::singleShot(10, [this, promise, client, channel]() mutable {
                    seen.channel = channel; // copied before invoke returned
                    client->reply("later");
                    promise.reportFinished();
                });
                return promise.future();
            }));
    }

    ScpiCommands commands;
    Seen seen;
};

TEST_F(HandlerTest, IndexSuffixIsZeroBased)
{
    dud::test::FakeClient client(commands);
    struct Case
    {
        const char* line;
        int channel;
    };
    // A missing suffix counts as 1 and gives index 0. Suffix 0 gives 0 - 1 = -1 without an error,
    // so a callable has to check the range itself.
    const Case cases[] = {{"SENS2:FREQ:STAR 1", 1}, {"SENS:FREQ:STAR 1", 0}, {"SENS0:FREQ:STAR 1", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        client.send(c.line);
        EXPECT_EQ(seen.channel, c.channel);
    }
    EXPECT_TRUE(client.errors().empty());
}

// The same line shows both kinds: CALC2 becomes index 1 while MARK3 stays 3. Without suffixes the
// results are 0 and 1.
TEST_F(HandlerTest, NumericSuffixKeepsTheNumber)
{
    dud::test::FakeClient client(commands);
    client.send("CALC2:MARK3:X?");
    EXPECT_EQ(seen.channel, 1);
    EXPECT_EQ(seen.marker, 3);
    client.send("CALC:MARK:X?");
    EXPECT_EQ(seen.channel, 0);
    EXPECT_EQ(seen.marker, 1);
    EXPECT_EQ(client.lastReply(), "ok");
}

// Headers the registry has matched before are remembered: the answers stay those of matching
// afresh, also across later registrations and for headers that matched nothing before.
TEST_F(HandlerTest, RememberedHeadersAnswerLikeFreshMatches)
{
    dud::test::FakeClient client(commands);
    // The first round matches afresh, the later ones can use what was remembered. Two spellings
    // with different suffixes alternate, so suffixes kept from the other header would show at
    // once.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        client.send("CALC2:MARK3:X?");
        EXPECT_EQ(seen.channel, 1);
        EXPECT_EQ(seen.marker, 3);
        client.send("calc4:mark:x?");
        EXPECT_EQ(seen.channel, 3);
        EXPECT_EQ(seen.marker, 1);
    }
    // Fails first on purpose: the miss may be remembered as well, and the registration below has
    // to replace it.
    client.send("NEW:THING");
    EXPECT_EQ(client.errors(), std::vector<int>{-113});
    int later = 0;
    commands.registerCommand("NEW:THING",
                             makeHandler<WithoutClient, Types<>, Types<>>([&later] { ++later; }));
    // A second registration of a header does not take over from the first.
    commands.registerCommand("CALCulate#:MARKer#:X?", makeHandler<WithClient, Types<>, Types<>>(
                                                          [](IScpiClient* c) { c->reply("second"); }));
    // The colon returns to the root after NEW:THING. The reply "ok" comes from the callable
    // registered first, not from the one that answers "second".
    client.send("NEW:THING;:CALC2:MARK3:X?");
    EXPECT_EQ(later, 1);
    EXPECT_EQ(client.lastReply(), "ok");
    EXPECT_TRUE(client.errors().empty());
}

TEST_F(HandlerTest, ListsTakeEveryRemainingParameter)
{
    dud::test::FakeClient client(commands);
    // The first number goes to the int, the remaining three to the list.
    client.send("LIST 5, 1, 2.5, 3");
    EXPECT_EQ(seen.channel, 5);
    EXPECT_EQ(seen.list, (std::vector<double>{1, 2.5, 3}));
    // A list may be empty, so a line with just the int is complete and not a missing parameter.
    client.send("LIST 6");
    EXPECT_EQ(seen.channel, 6);
    EXPECT_TRUE(seen.list.empty()); // nothing left from the previous command
    // Numbers are taken in pairs of real and imaginary part: (1, 2) and (3, 4).
    client.send("CPLX 1,2,3,4");
    ASSERT_EQ(seen.complexList.size(), 2);
    EXPECT_EQ(seen.complexList[1], std::complex<double>(3, 4));
    EXPECT_TRUE(client.errors().empty());
}

// The third number has no partner. The error comes while the parameters are read, so the callable
// does not see a shortened list.
TEST_F(HandlerTest, OddComplexListFailsBeforeTheCallable)
{
    dud::test::FakeClient client(commands);
    client.send("CPLX 1,2,3");
    EXPECT_EQ(seen.calls, 0);
    EXPECT_EQ(client.errors(), std::vector<int>{-220});
}

TEST_F(HandlerTest, TypedParameters)
{
    dud::test::FakeClient client(commands);
    // Port 3 becomes index 2, the quotes are removed from the text, and the unit ms scales 2 to
    // 0.002 seconds.
    client.send("MIX ON, 3, 'port name', 2 ms");
    EXPECT_TRUE(client.errors().empty());
    EXPECT_EQ(seen.channel, 2);
    EXPECT_EQ(seen.marker, 1);
    EXPECT_EQ(seen.text, "port name");
    EXPECT_DOUBLE_EQ(seen.value, 0.002);
    // Keywords match in lower case, and the next line shows that they may also be quoted.
    client.send("FORM:DATA real32");
    EXPECT_EQ(client.format.format, dud::automation::DataFormat::REAL32);
    client.send("FORM:DATA 'ascii'");
    EXPECT_EQ(client.format.format, dud::automation::DataFormat::ASCii);
    // REA is neither the short nor the long form of a keyword, hence -220. The next two lines lack
    // a parameter (-109) and have one too many (-108).
    client.send("FORM:DATA REA");
    client.send("FORM:DATA");
    client.send("MIX ON, 3, 'x', 1, 2");
    EXPECT_EQ(client.errors(), (std::vector<int>{-220, -109, -108}));
}

TEST_F(HandlerTest, FailuresBecomeErrorEntries)
{
    dud::test::FakeClient client(commands);
    // Two values without their comma: an invalid separator.
    client.send("THROW;SENS:FREQ:STAR abc;SENS:FREQ:STAR 1 2");
    EXPECT_EQ(client.errors(), (std::vector<int>{-200, -104, -103}));
}

TEST_F(HandlerTest, FutureOfACommandThatFinishesLater)
{
    dud::test::FakeClient client(commands);
    // The checks follow without a wait of their own, so send has to return only after the
    // command's future has finished. If it returned earlier, channel would still be -100.
    client.send("LATER3");
    EXPECT_EQ(seen.channel, 2);
    EXPECT_EQ(client.lastReply(), "later");
}

TEST(HandlerFields, ResetAfterInvokeAlsoWhenItFails)
{
    std::vector<std::vector<double>> received;
    bool fail = true;
    // Built directly and kept, so that both calls go through the same handler object and its
    // stored argument fields.
    auto handler = makeHandler<WithoutClient, Types<IndexSuffix>, Types<std::vector<double>>>(
        [&](int channel, const std::vector<double>& values) {
            received.push_back(values);
            // Appends the index, so that one vector shows both the list and the suffix of a call.
            received.back().push_back(channel);
            if (fail)
                throw dud::automation::AutomationError(-222);
        });
    auto run = [&](const std::string& header, const std::string& params) {
        dud::automation::_scpi_t context;
        context.pattern = "SENSe#:DATA";
        // Gets pointers into header and params. Both strings belong to the caller and live until
        // the statement with the run call ends, which covers the parsing and the invoke.
        dud::automation::beginCommand(&context, "SENSe#:DATA", header.data(), header.size(), params.data(),
                                      params.size(), dud::automation::countParameters(params));
        // Suffixes and parameters fill the handler's fields, which invoke then passes to the
        // callable, so invoke has to come last.
        handler->parseSuffixes(&context);
        handler->parseParameters(&context);
        return handler->invoke();
    };
    // Without the client around it, the error leaves invoke as an exception instead of becoming an
    // entry in the error list.
    EXPECT_THROW(run("SENS3:DATA", "1,2,3"), dud::automation::AutomationError);
    fail = false;
    run("SENS:DATA", "7").waitForFinished();
    ASSERT_EQ(received.size(), 2u);
    // SENS3 adds index 2 at the end. Had the fields not been reset after the failure, the second
    // call would also have carried the values 1, 2 and 3.
    EXPECT_EQ(received[0], (std::vector<double>{1, 2, 3, 2}));
    EXPECT_EQ(received[1], (std::vector<double>{7, 0})); // no value of the failed command is left
}

// A list of numbers is read in one pass when its parameters were not counted before: numbers,
// block, errors and the count of parameters left over come out as when they were.
TEST(RealListData, ReadsTheSameWhetherCountedFirstOrNot)
{
    // Everything a reading leaves behind, so that two readings can be compared as a whole by the
    // defaulted operator. A thrown value of 0 means that nothing was thrown.
    struct Outcome
    {
        std::vector<double> numbers;
        std::string block;
        bool isBlock = false;
        int thrown = 0;
        int leftOver = 0;
        std::vector<int> errors;
        bool operator==(const Outcome&) const = default;
    };
    // Reads the text once into a fresh context. With counted set, the number of parameters is
    // given from the start; otherwise the reader is told that it is not known.
    const auto read = [](const std::string& params, bool counted) {
        dud::automation::_scpi_t context;
        dud::automation::beginCommand(&context, "X", "X", 1, params.data(), params.size(),
                                      counted ? dud::automation::countParameters(params)
                                              : dud::automation::uncountedParameters);
        Outcome outcome;
        dud::core::RealListData data;
        // An error is recorded and not passed on, because many of the texts are meant to fail and
        // both ways must then fail alike.
        try {
            dud::automation::details::ScpiParameter<dud::core::RealListData>::parse(data, &context);
        } catch (const dud::automation::AutomationError& e) {
            outcome.thrown = e.code();
        }
        outcome.numbers = data.numbers;
        outcome.block = std::string(data.block);
        outcome.isBlock = data.isBlock;
        // The total less those already read, that is, what a command with too many parameters
        // would have left. The total is asked for after the reading, so it is known in the
        // uncounted case too.
        outcome.leftOver = dud::automation::parameterCount(&context) - context.paramsRead;
        while (!context.errors.empty())
            outcome.errors.push_back(context.errors.pop());
        return outcome;
    };
    // Covers blanks, missing and doubled commas, double signs, units, a hexadecimal number, an
    // overflow and a keyword. Some commas do not separate anything: those in 'a,b' and those in
    // the block, where "#216" announces a length of two digits, 16, followed by 16 bytes that are
    // all commas.
    const std::string texts[] = {"",
                                 "  ",
                                 "1",
                                 "1,2,3",
                                 " +1.5E+00 , -2.25e-3,.5,-.5 ,5.",
                                 "1,2 ",
                                 "1 2",
                                 "1,",
                                 "1,,2",
                                 ",1",
                                 "+-5,3",
                                 "1,-+5",
                                 "1,2 HZ,3",
                                 "1,2HZ",
                                 "1 E3,2",
                                 "1,1E999,2",
                                 "1,#H1F,2",
                                 "1,MAX",
                                 "1,'a,b',2",
                                 "#216" + std::string(16, ','),
                                 "1,#18abcdefgh",
                                 "1,2,(3)",
                                 "1,2;3"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(read(text, false), read(text, true));
    }
    // Long lists are read in pieces from one comma to the next: whatever stops the plain numbers,
    // wherever it lies (at the start, at either side of a piece's first comma, at the end), the
    // outcome is the single reading's.
    std::vector<std::string> items;
    // Every third number is written in a shorter form, so the items differ in length and a border
    // between pieces can fall anywhere within one.
    for (int i = 0; i < 24'000; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, i % 3 ? "%+.10E" : "%.6g", std::sin(0.001 * i) * 1e3);
        items.push_back(text);
    }
    std::size_t length = 0;
    std::vector<std::size_t> ends; // where each item and its comma end in the text
    for (std::size_t i = 0; i < items.size(); ++i) {
        // One more than the item's length, for the comma after it.
        length += items[i].size() + 1;
        ends.push_back(length);
    }
    std::vector<std::size_t> places = {1, 2, items.size() - 1};
    for (int eighth = 1; eighth < 8; ++eighth) {
        // Finds the first item that ends at or beyond the given eighth of the text, which is the
        // item the border falls into. With 24,000 items, the first eighth lies somewhere near item
        // 3000.
        const auto at = static_cast<std::size_t>(
            std::lower_bound(ends.begin(), ends.end(), eighth * length / 8) - ends.begin());
        // Two items on either side are tried as well. The borders lie far from both ends of the
        // list, so at - 2 does not wrap around and at + 2 stays a valid index.
        for (std::size_t near = at - 2; near <= at + 2; ++near)
            places.push_back(near);
    }
    const std::string odd[] = {"MAX", "1E999", "'a,b'", "2 HZ", "", "#H1F", " 7 "};
    for (const std::string& entry : odd) {
        for (const std::size_t place : places) {
            // A fresh copy for each place, so that a list contains a single odd entry.
            std::vector<std::string> list = items;
            list[place] = entry;
            std::string text;
            // An empty text marks the first item. That works because the places start at 1, so
            // item 0 is not replaced by the empty entry and its comma is not lost.
            for (const std::string& item : list)
                text += (text.empty() ? "" : ",") + item;
            SCOPED_TRACE(entry + " at " + std::to_string(place));
            const Outcome once = read(text, true);
            const Outcome pieces = read(text, false);
            // Stops on different lengths first, which tells more than the comparison of the whole
            // outcome below.
            ASSERT_EQ(pieces.numbers.size(), once.numbers.size());
            EXPECT_TRUE(pieces == once);
        }
    }
    std::string whole;
    for (const std::string& item : items)
        whole += (whole.empty() ? "" : ",") + item;
    for (const std::string& text : {whole, whole + ",", whole + "  ", " " + whole}) {
        const Outcome once = read(text, true);
        EXPECT_TRUE(read(text, false) == once);
    }
    // Two readings that agree could both be wrong, so the last checks compare against known
    // results.
    EXPECT_EQ(read(whole, false).numbers.size(), items.size());
    const Outcome plain = read(" +1.5E+00 , -2.25e-3,.5,-.5 ,5.", false);
    EXPECT_EQ(plain.numbers, (std::vector<double>{1.5, -2.25e-3, 0.5, -0.5, 5}));
    EXPECT_EQ(plain.leftOver, 0);
    EXPECT_EQ(read("#216" + std::string(16, ','), false).block, std::string(16, ','));
}

// Numbers in every common notation read to the same double as std::from_chars, whichever way the
// reader takes them (short ones in one exact operation, the others through the general conversion).
TEST(RealListData, NumbersReadAsTheStandardConversionReadsThem)
{
    // Values at the limits of the exact path: 15 and 16 digits, and 1E22, the largest power of ten
    // that a double holds exactly, next to 1E23. The others include the smallest and largest
    // positive doubles and the smallest normal one.
    std::vector<std::string> texts = {"0", "-0", "0.0", "1.", ".5", "-.5", "123456789012345", "1234567890123456",
                                      "0.000000000000001", "0.0000000000000001", "9.99999999999999E22",
                                      "1E22", "1E23", "1E-22", "1E-23", "4.9406564584124654E-324",
                                      "1.7976931348623157E308", "+9.9000000000E+37", "-9.9100000000E+37",
                                      "1.0000000000E+00", "0.1", "0.3", "2.2250738585072014E-308"};
    // A fixed start value, so that a failure can be repeated with the same numbers.
    std::uint64_t state = 12345;
    const auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state;
    };
    for (int i = 0; i < 3000; ++i) {
        // The shift leaves 53 random bits, as many as a double's mantissa holds, and ldexp scales
        // them to the range from 0 to below 1. The power of ten runs from -20 to 19.
        const double magnitude = std::ldexp(static_cast<double>(next() >> 11), -53) * std::pow(10.0, static_cast<int>(next() % 40) - 20);
        const double value = (next() & 1) ? -magnitude : magnitude;
        char text[64];
        const char* forms[] = {"%.10E", "%.17g", "%.6f", "%+.10e", "%.15g", "%.16e", "%+.3e"};
        // Seven notations in turn. With "%.6f" very small values print as zero, negative ones with
        // their sign, which adds signed zeros to the list.
        std::snprintf(text, sizeof text, forms[i % 7], value);
        texts.push_back(text);
    }
    std::string list;
    std::vector<double> expected;
    for (const std::string& text : texts) {
        list += (list.empty() ? "" : ",") + text;
        double value = 0;
        // std::from_chars does not accept a leading plus sign, so it is skipped here; the reader
        // under test gets the text with it.
        const char* start = text.data() + (text[0] == '+' ? 1 : 0);
        ASSERT_EQ(std::from_chars(start, text.data() + text.size(), value).ec, std::errc()) << text;
        expected.push_back(value);
    }
    for (const bool counted : {false, true}) {
        dud::automation::_scpi_t context;
        dud::automation::beginCommand(&context, "X", "X", 1, list.data(), list.size(),
                                      counted ? dud::automation::countParameters(list)
                                              : dud::automation::uncountedParameters);
        dud::core::RealListData data;
        dud::automation::details::ScpiParameter<dud::core::RealListData>::parse(data, &context);
        // Has to hold before the loop, which uses the same index for both lists.
        ASSERT_EQ(data.numbers.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Bit for bit: the sign of a zero included.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(data.numbers[i]), std::bit_cast<std::uint64_t>(expected[i]))
                << texts[i] << (counted ? " counted" : " uncounted");
        }
    }
}

// Blocks decode in both byte orders and both sizes, and a non-finite value is found wherever it
// lies, in the part taken several values at a time as in the rest.
TEST(RealListData, BlocksDecodeAndReportNonFiniteValuesAnywhere)
{
    using dud::automation::ByteOrder;
    using dud::automation::DataFormat;
    // Writes the values as a client would send them. REAL32 goes through float, which keeps
    // infinities and NaN as such.
    const auto encode = [](const std::vector<double>& values, DataFormat format, ByteOrder order) {
        std::string bytes;
        // NORMal means the highest byte first. On a little-endian machine NORMal gives true ==
        // true, so the bytes are swapped, and SWAPped gives false == true, so they stay. On a
        // big-endian machine it is the other way round.
        const bool swap = (order == ByteOrder::NORMal) == (std::endian::native == std::endian::little);
        for (const double v : values) {
            if (format == DataFormat::REAL32) {
                std::uint32_t bits = std::bit_cast<std::uint32_t>(static_cast<float>(v));
                bits = swap ? __builtin_bswap32(bits) : bits;
                bytes.append(reinterpret_cast<const char*>(&bits), 4);
            } else {
                std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
                bits = swap ? __builtin_bswap64(bits) : bits;
                bytes.append(reinterpret_cast<const char*>(&bits), 8);
            }
        }
        return bytes;
    };
    const double specials[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()};
    for (const DataFormat format : {DataFormat::REAL, DataFormat::REAL32}) {
        for (const ByteOrder order : {ByteOrder::NORMal, ByteOrder::SWAPped}) {
            dud::automation::DataFormatState state;
            state.format = format;
            state.byteOrder = order;
            std::vector<double> values;
            // Values from -1.5 to 1.75 in steps of 0.25, exact in single precision too, so both
            // formats can be compared for equality. Fourteen is not a multiple of four or eight,
            // so groups of that size would leave a rest.
            for (int i = 0; i < 14; ++i)
                values.push_back(0.25 * i - 1.5);
            dud::core::RealListData data;
            data.isBlock = true;
            std::string bytes = encode(values, format, order);
            data.block = bytes;
            // Starts with the opposite of the expected result, so the check passes only if the
            // function sets it. The loop below does the same with true.
            bool finite = false;
            const QList<std::complex<double>> decoded = dud::core::complexValues(data, state, &finite);
            EXPECT_TRUE(finite);
            ASSERT_EQ(decoded.size(), 7);
            // Pair 1, for example, is made of values 2 and 3, that is -1.0 and -0.75.
            for (int i = 0; i < 7; ++i)
                EXPECT_EQ(decoded[i], std::complex<double>(values[2 * i], values[2 * i + 1]));
            // The same bytes read as a plain list, without forming pairs.
            EXPECT_EQ(dud::core::decodeBinaryBlock(bytes, state), values);
            // Puts each special value at every position in turn, as real part at even and as
            // imaginary part at odd ones.
            for (std::size_t at = 0; at < values.size(); ++at) {
                for (const double special : specials) {
                    std::vector<double> spoiled = values;
                    spoiled[at] = special;
                    bytes = encode(spoiled, format, order);
                    // Set again after each encoding, because bytes now has new content.
                    data.block = bytes;
                    finite = true;
                    dud::core::complexValues(data, state, &finite);
                    EXPECT_FALSE(finite) << "at " << at << " value " << special;
                }
            }
        }
    }
}

} // namespace
