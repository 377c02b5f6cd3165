// The core's header and parameter routines against the cases the Automation library runs too.
#include <dud/core/remote/scpi_parser.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dud::core {
namespace {

#include "../../../platform/automation/tests/scpi_rules_cases.inc"

// The cases come from an .inc file that is included inside the anonymous namespace, so a case
// changed there changes what this test demands as well.
TEST(CoreScpiRules, HeaderNumbers)
{
    for (const HeaderRuleCase& c : headerRuleCases) {
        SCOPED_TRACE(c.name);
        _scpi_t context;
        // The context takes a bare pointer and a length, so the header text must live in a local
        // string that outlasts the call.
        const std::string header = c.header;
        context.pattern = c.pattern;
        context.header = header.data();
        context.headerLength = header.size();
        // The buffer is as long as the expected list and starts at -999, so a number left
        // unwritten after a match shows up as a mismatch.
        std::vector<std::int32_t> numbers(c.numbers.size(), -999);
        EXPECT_EQ(readHeaderNumbers(&context, numbers.data(), numbers.size(), 1), c.matches);
        if (c.matches) {
            EXPECT_EQ(std::vector<int>(numbers.begin(), numbers.end()), c.numbers);
        }
    }
}

TEST(CoreScpiRules, CharacterParameters)
{
    for (const ParameterRuleCase& c : parameterRuleCases) {
        SCOPED_TRACE(c.name);
        const std::string parameters = c.parameters;
        _scpi_t context;
        automation::beginCommand(&context, "X", "X", 1, parameters.data(), parameters.size(),
                                 automation::countParameters(parameters));
        bool ok = true;
        std::string last;
        // Reading stops at the first failure, so last keeps the text of the last read that worked
        // and is compared for failing cases too.
        for (int i = 0; i < c.reads && ok; ++i) {
            const char* text = nullptr;
            std::size_t length = 0;
            ok = readCharacterParameter(&context, &text, &length, true);
            if (ok)
                last.assign(text, length);
        }
        EXPECT_EQ(ok, c.succeeds);
        EXPECT_EQ(last, c.lastText);
        // An empty queue counts as 0, so a case that expects no error lists 0.
        EXPECT_EQ(context.errors.empty() ? 0 : context.errors.pop(), c.error);
    }
}

} // namespace
} // namespace dud::core
