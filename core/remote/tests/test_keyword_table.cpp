// Keyword tables: splitting, matching in short and long forms, replies and the table contents.
#include "fake_client.h"

#include <dud/core/remote/handler.h>
#include <dud/core/remote/keyword_tables.h>

#include <gtest/gtest.h>

namespace {

using namespace dud::core;
using dud::automation::AutomationError;

// Checks the keyword tables that turn a remote parameter's text into a number and a number back
// into its reply text. The tests begin with the splitting of one literal, go on to lookups in both
// directions, then sweep the tables in a round trip, and end with commands sent through a fake
// client to a registered handler. The helper here turns a thrown AutomationError into its code and
// gives 0 when nothing is thrown, so a text accepted by mistake shows up as 0 against the expected
// negative code. Other exceptions pass through to the test framework.
int errorOf(auto&& f)
{
    try {
        f();
    } catch (const AutomationError& e) {
        return e.code();
    }
    return 0;
}

TEST(KeywordTable, SplitIntoMandatoryAndOptional)
{
    struct Case
    {
        const char* literal;
        const char* mandatory;
        const char* optional;
    };
    // The leading capitals and digits are the mandatory part, the lowercase rest is optional.
    // "LINear" gives "LIN" and "ear"; "REAL32" has no lowercase letters, so its optional part is
    // empty.
    const Case cases[] = {
        {"LINear", "LIN", "ear"}, {"REAL32", "REAL32", ""}, {"Test", "T", "est"}, {"C", "C", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.literal);
        const auto parts = splitScpiKeyword(c.literal);
        // Stops the test here on a wrong count, since parts[0] is read next.
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0].mandatory, c.mandatory);
        EXPECT_EQ(parts[0].optional, c.optional);
    }
    // Commas separate parts that are split one by one. The reply joins only the mandatory pieces,
    // so "PLIMits" becomes "PLIM" while the other two stay whole.
    const auto row = makeScpiEnumKeyword("TEST,PLIMits,FAIL", 1);
    EXPECT_EQ(row.parts.size(), 3u);
    EXPECT_EQ(row.replyText, "TEST,PLIM,FAIL");
}

TEST(KeywordTable, MatchingRules)
{
    struct Case
    {
        const char* text;
        int value; // -1: no row (-220)
    };
    // Only the exact short or long form matches, in either case: "LINE" lies between "LIN" and
    // "LINEAR" and is refused, and so is a form with a trailing comma.
    const Case sweep[] = {{"lin", 0}, {"LIN", 0}, {"LINEAR", 0}, {"Linear", 0}, {"LINE", -1}, {"LINEARX", -1},
                          {"POW", 3}, {"PO", -1}, {"", -1},      {"cw", 4},     {"LIN,", -1}};
    for (const Case& c : sweep) {
        SCOPED_TRACE(c.text);
        if (c.value < 0)
            EXPECT_EQ(errorOf([&] { findScpiEnumValue(c.text, keywords::sweepType); }), -220);
        else
            EXPECT_EQ(findScpiEnumValue(c.text, keywords::sweepType), c.value);
    }
    EXPECT_EQ(findScpiEnumValue("TEST,PLIM,PASS", keywords::triggerOutputEvent), 2);
    EXPECT_EQ(findScpiEnumValue("test,plimits,fail", keywords::triggerOutputEvent), 1);
    // Two parts of a three-part keyword are not enough, even though both are right.
    EXPECT_EQ(errorOf([] { findScpiEnumValue("TEST,PLIM", keywords::triggerOutputEvent); }), -220);
    // "REAL" must find its own row and not be taken as a shortened "REAL32".
    EXPECT_EQ(findScpiEnumValue("REAL", keywords::dataFormat), 1);
    EXPECT_EQ(findScpiEnumValue("REAL32", keywords::dataFormat), 2);
    EXPECT_EQ(findScpiEnumValue("reference", keywords::attenuatorReceiver), 1);
    EXPECT_EQ(findScpiEnumValue("T", keywords::attenuatorReceiver), 0);
}

TEST(KeywordTable, Replies)
{
    // The number is the value of a row and the answer is its short form.
    EXPECT_EQ(scpiEnumKeyword(keywords::traceFormat, 16), "CLOS");
    EXPECT_EQ(scpiEnumKeyword(keywords::traceFormat, 0), "MLOG");
    EXPECT_EQ(scpiEnumKeyword(keywords::systemTemperatureUnit, 1), "K");
    EXPECT_EQ(scpiEnumKeyword(keywords::triggerOutputEvent, 1), "TEST,PLIM,FAIL");
    // This overload takes the enumerator alone; its type decides the table.
    EXPECT_EQ(scpiEnumKeyword(SystemDistanceUnit::METers), "MET");
    // A value without a row gives -310, a system error in SCPI, unlike the -220 for a bad
    // parameter from the client.
    EXPECT_EQ(errorOf([] { scpiEnumKeyword(keywords::sweepType, 9); }), -310);
}

TEST(KeywordTable, EveryTableHasDistinctRowsAndReplies)
{
    // Generic, so that tables of different types can pass through the same checks.
    auto check = [](const auto& table, const char* name) {
        SCOPED_TRACE(name);
        EXPECT_GE(table.size(), 2u);
        EXPECT_LE(table.size(), 17u);
        for (const auto& row : table) {
            // Each row's own forms find a row with its value, and the reply reads back.
            std::string longForm;
            for (std::size_t i = 0; i < row.parts.size(); ++i) {
                if (i)
                    longForm += ',';
                // Joining both halves of each part rebuilds the long form, for example "PLIM" and
                // "its" to "PLIMits", with a comma before every part but the first.
                longForm += std::string(row.parts[i].mandatory) + std::string(row.parts[i].optional);
            }
            // Two rows that share a text but have different values fail here, because the lookup
            // can return only one of the values for that text.
            EXPECT_EQ(findScpiEnumValue(longForm, table), row.value) << longForm;
            EXPECT_EQ(findScpiEnumValue(row.replyText, table), row.value) << row.replyText;
        }
    };
    using namespace keywords;
    // Tables are listed by hand, so a new one is covered only once it is added here. The second
    // argument merely labels failures.
    check(acmCharacterization, "acm"), check(attenuatorReceiver, "receiver"),
        check(bandwidthSearchReference, "bw");
    check(selectionType, "sel"), check(connectorGender, "gender"), check(markerAlignment, "align");
    check(byteOrder, "border"), check(dataFormat, "data"), check(searchType, "search");
    check(searchTransition, "transition"), check(referenceSource, "rosc"), check(colorScheme, "color");
    check(paintMode, "paint"), check(rippleValueType, "ripple"), check(csvFormat, "csvfmt"),
        check(csvScope, "scope");
    check(csvDecimalSeparator, "sep"), check(statisticsBoundary, "stat"), check(sweepType, "sweep");
    check(systemDistanceUnit, "dist"), check(systemTemperatureUnit, "temp"), check(gateSelectionType, "gate");
    check(gatingWindowShape, "shape"), check(timeDomainLowpassType, "lowpass"), check(reflectionType, "refl");
    check(timeDomainTransformType, "transform"), check(timeDomainUnitQuery, "unitq"),
        check(timeDomainUnit, "unit");
    check(timeDomainWindow, "window"), check(touchstoneFormat, "snpfmt"),
        check(touchstoneSeparator, "snpsep");
    check(sParameterConversion, "conv"), check(mathOperation, "math"), check(traceFormat, "format");
    check(electricalDelayMedia, "media"), check(traceHoldMode, "hold"), check(triggerScope, "trigscope");
    check(triggerSource, "trigsource"), check(triggerState, "trigstate"), check(triggerInputPosition, "pos");
    check(triggerInputPolarity, "pol"), check(triggerOutputEvent, "event"),
        check(triggerOutputFunction, "func");
    check(triggerOutputPolarity, "opol"), check(zConversionAlgorithm, "zconv");
    // These maps do not go through check; one entry of each is compared directly.
    EXPECT_EQ(keywords::searchKindMap.at(0), 1);
    EXPECT_EQ(keywords::peakDirectionMap.at(6), 0);
}

TEST(KeywordTable, ParseFromTheContext)
{
    dud::automation::ScpiCommands commands;
    dud::core::SystemTemperatureUnit unit{};
    // The empty first Types list means no numeric suffix in the header, the second names the one
    // parameter. The handler writes to the local unit, which the test reads after each good
    // command.
    commands.registerCommand(
        "SYSTem:UNIT:TEMPerature",
        dud::automation::details::makeHandler<dud::automation::details::WithoutClient,
                                              dud::automation::details::Types<>,
                                              dud::automation::details::Types<SystemTemperatureUnit>>(
            [&unit](SystemTemperatureUnit u) { unit = u; }));
    dud::test::FakeClient client(commands);
    client.send("SYST:UNIT:TEMP f");
    EXPECT_EQ(unit, SystemTemperatureUnit::F);
    // A quoted string is accepted for the keyword too. The unit was F before, so K proves that
    // this command ran.
    client.send("SYST:UNIT:TEMP 'K'");
    EXPECT_EQ(unit, SystemTemperatureUnit::K);
    client.send("SYST:UNIT:TEMP KELVIN");
    client.send("SYST:UNIT:TEMP");
    client.send("SYST:UNIT:TEMP \"C");
    // One error per bad command, in sending order: unknown keyword, missing parameter, unclosed
    // quote. The exact list also shows that the two good commands queued nothing.
    EXPECT_EQ(client.errors(), (std::vector<int>{-220, -109, -151}));
}

} // namespace
