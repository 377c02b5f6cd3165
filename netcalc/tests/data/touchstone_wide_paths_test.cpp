// The Touchstone parser's paths that work on sixteen or thirty-two bytes at a time (SSE2) against
// their plain versions, which work on one byte or one number at a time: the same outcome for
// every input. Where the processor lacks SSE2 both are the plain version.
#include "touchstonescan.h"
#include "touchstonetext.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace dud::touchstone::parser;

// Texts of every length up to 70 bytes from few letters (line feeds, comment marks, brackets,
// blanks, digits) at random, searched from every start to every end: the break or comment found
// and the bracket noted agree.
TEST(TouchstoneWidePaths, LineSearchMatchesPlainVersion)
{
    std::mt19937 random(7);
    constexpr std::string_view alphabet = "\n![]  \t0123456789.e-";
    std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
    // Texts with rare marks too: long runs before the first.
    std::uniform_int_distribution<int> rare(0, 39);
    int compared = 0;
    for (int text = 0; text < 400; ++text) {
        std::string bytes(static_cast<std::size_t>(text % 71), ' ');
        for (char& c : bytes)
            c = text % 2 == 0 || rare(random) == 0 ? alphabet[letter(random)] : '5';
        for (std::size_t from = 0; from <= bytes.size(); ++from) {
            for (std::size_t to = from; to <= bytes.size(); ++to) {
                const char* p = bytes.data() + from;
                const char* end = bytes.data() + to;
                bool wideBracket = false;
                bool plainBracket = false;
                const char* wide = findBreakOrComment(p, end, wideBracket);
                const char* plain = findBreakOrCommentPlain(p, end, plainBracket);
                ASSERT_EQ(wide - p, plain - p) << '"' << std::string_view(p, end - p) << '"';
                ASSERT_EQ(wideBracket, plainBracket) << '"' << std::string_view(p, end - p) << '"';
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 100000);
}

// Number tokens as the reader meets them in data lines, followed by every kind of continuation:
// the numbers of the three common notations at random, their digit counts around every step of
// the wide scanner, and tokens it must hand on. The wide and the plain reading stop at the same
// byte with the same verdict and the same double.
TEST(TouchstoneWidePaths, NumberScanMatchesPlainVersion)
{
    std::vector<std::string> tokens = {"0", "-0", "+0", "-.5", "5.", "1e5", "1E+09", "1e-0", "1e0001", "1e",
                                       "1e+", "-", "+-1", "1,5", "12a", "1.2.3", "0x10", "1e-400", "1e400",
                                       "nan", "-inf", "00000000000000000000000001.5", "12345678901234567890",
                                       "9007199254740993", "4.9e-324", "1.7976931348623157e308"};
    for (int integer = 0; integer <= 20; ++integer) {
        for (int fraction = 0; integer + fraction <= 21; ++fraction) {
            std::string token = "-" + std::string("98765432109876543210").substr(0, integer);
            if (fraction > 0)
                token += "." + std::string("123456789012345678901").substr(0, fraction);
            tokens.push_back(token);
            tokens.push_back(token.substr(1) + "e-7");
            tokens.push_back(token + "E+123");
        }
    }
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> part(-1.0, 1.0);
    for (int i = 0; i < 3000; ++i) {
        const double x = part(random) * std::pow(10.0, static_cast<int>(random() % 9) - 4);
        char buffer[64];
        tokens.emplace_back(buffer, std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 6).ptr);
        tokens.emplace_back(buffer,
                            std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific, 10).ptr);
        tokens.emplace_back(buffer, std::to_chars(buffer, buffer + sizeof buffer, x).ptr);
    }
    constexpr std::string_view followers[] = {"", " ", "\t", "\r\n", "\n", "!1", "  \t-1.5"};
    for (const std::string& token : tokens) {
        for (const std::string_view follower : followers) {
            // Digits after the line, where a scanner that looked too far would take them.
            const std::string text = token + std::string(follower) + std::string(80, '7');
            const char* begin = text.data();
            const char* tokenEnd = begin + token.size();
            const char* lineEnd = follower.starts_with('!') ? tokenEnd : tokenEnd + follower.size();
            double wideValue = 0;
            double plainValue = 0;
            bool wideOk = false;
            bool plainOk = false;
            const char* wide = parseTokenInline(begin, lineEnd, begin + text.size(), wideValue, wideOk);
            const char* plain = parseTokenPlain(begin, lineEnd, plainValue, plainOk);
            SCOPED_TRACE(token + " followed by \"" + std::string(follower) + "\"");
            ASSERT_EQ(wide - begin, plain - begin);
            ASSERT_EQ(wideOk, plainOk);
            if (plainOk) {
                ASSERT_EQ(std::bit_cast<std::uint64_t>(wideValue), std::bit_cast<std::uint64_t>(plainValue));
            }
        }
    }
}

} // namespace
