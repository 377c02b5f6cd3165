// Trace definition and trace data commands on the simulated analyzer.
#include "trace_groups_fixture.h"

#include <dud/core/remote/trace_commands.h>
#include <dud/core/traceviews/memorytracecontroller.h>
#include <dud/core/traceviews/memorytraceview.h>
#include <dud/core/traces/traceformatsmodel.h>

#include <netcalc/network/iabscissa.h>

#include <QByteArray>
#include <QList>

#include <bit>
#include <complex>
#include <cstring>

namespace {

using namespace trace_groups_test;
using automation::ByteOrder;
using automation::DataFormat;

// Puts each value's real part before its imaginary part, as the data replies do: 1+2i and 3-4i
// become 1, 2, 3, -4. N points therefore give 2N numbers, the size the tests below count on.
std::vector<double> flatten(const QList<std::complex<double>>& values)
{
    std::vector<double> flat;
    for (const std::complex<double>& v : values) {
        flat.push_back(v.real());
        flat.push_back(v.imag());
    }
    return flat;
}

// Decodes a definite-length block of 4- or 8-byte values; fails the test on a malformed header.
std::vector<double> block(const std::string& reply, std::size_t width, bool bigEndian)
{
    std::vector<double> values;
    // The header takes ten characters: #, the digit 8, then eight digits with the payload length
    // in bytes, as in #800000176.
    EXPECT_GE(reply.size(), 10u);
    // EXPECT does not stop the function, so this check has to return before substr and stoul work
    // on a reply too short or of another kind.
    if (reply.size() < 10 || reply.compare(0, 2, "#8") != 0) {
        ADD_FAILURE() << "no block header";
        return values;
    }
    const std::size_t count = std::stoul(reply.substr(2, 8));
    EXPECT_EQ(reply.size(), 10 + count);
    // An incomplete value at the end is left out instead of being read past the end of the string;
    // the length check above has already reported a wrong size.
    for (std::size_t at = 10; at + width <= reply.size(); at += width) {
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < width; ++i) {
            // Bytes are taken from the most significant down, whatever the byte order of the
            // machine: for a swapped 8-byte value the first one read is at offset 7. The unsigned
            // cast keeps a byte of 0x80 or more from being sign-extended into the upper bits.
            const auto byte = static_cast<unsigned char>(reply[at + (bigEndian ? i : width - 1 - i)]);
            bits = (bits << 8) | byte;
        }
        // A 4-byte value is rebuilt as a float first and then widened, so both widths return
        // doubles; it still has only float precision.
        values.push_back(width == 8
                             ? std::bit_cast<double>(bits)
                             : static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits))));
    }
    return values;
}

// The tolerance is relative above 1 and absolute below it: with 1e-9, an expected 1e9 may be off
// by 1, and an expected 0.5 by 1e-9. A size mismatch ends only this helper, not the test that
// called it.
void expectNear(const std::vector<double>& actual, const std::vector<double>& expected, double relative)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], relative * std::max(1.0, std::abs(expected[i]))) << "at " << i;
}

TEST(TraceConfigurationText, ParsesMeasurementParameters)
{
    // Ports are counted from zero here, so port 1 in the text is 0 in a row, and -1 means that the
    // text names no source port.
    struct Row
    {
        const char* text;
        bool valid;
        int receiver;
        int source;
        const TraceType* type;
    };
    // The digits are split into two equal halves, receiver first: s1112 gives ports 11 and 12,
    // stored as 10 and 11, while S111 and S1 cannot be split and are refused. Case and surrounding
    // blanks do not matter. The parser does not judge whether a port is usable: S10 passes with
    // source -1.
    const Row rows[] = {
        {"S21", true, 1, 0, &constants::scatteringTrace()},
        {" s1112 \r\n", true, 10, 11, &constants::scatteringTrace()},
        {"S0102", true, 0, 1, &constants::scatteringTrace()},
        {"S10", true, 0, -1, &constants::scatteringTrace()},
        {"r2", true, 1, -1, &constants::referenceReceiverTrace()},
        {"T1", true, 0, -1, &constants::testReceiverTrace()},
        {"S111", false, 0, 0, nullptr},
        {"Z11", false, 0, 0, nullptr},
        {"Y21", false, 0, 0, nullptr},
        {"S1", false, 0, 0, nullptr},
        {"S21x", false, 0, 0, nullptr},
        {"", false, 0, 0, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto parsed = parseTraceConfiguration(QString::fromLatin1(row.text));
        ASSERT_EQ(parsed.has_value(), row.valid);
        // Refused rows carry a null type, which the comparison below would dereference.
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->traceType, *row.type);
        EXPECT_EQ(parsed->ports.testPort, row.receiver);
        EXPECT_EQ(parsed->ports.activePort, row.source);
    }
}

TEST_F(TraceGroupsTest, TraceCountSelectionAndDefinition)
{
    // Each row gives a command, the expected reply, with nullptr for none, and the expected error
    // codes. The rows build on each other, so their order matters. The queries after refused
    // commands show that nothing changed: the count stays 3 after 100000 and many, the selection
    // stays 3 after trace 4, and trace 2 keeps S12 after five refusals. With no traces left the
    // selection reads 0, and the error depends on the header: 200 for the selected trace, 202 for
    // a trace given by number.
    run({
        {"CALC:PAR:COUN?", "1", {}},
        {"CALC1:PAR:COUN 3", nullptr, {}},
        {"CALC:PAR:COUN?", "3", {}},
        {"CALC:PAR:COUN 100000", nullptr, {-222}},
        {"CALC:PAR:COUN many", nullptr, {-104}},
        {"CALC:PAR:COUN?", "3", {}},
        {"CALC2:PAR:COUN?", nullptr, {201}},
        {"CALC:PAR3:SEL", nullptr, {}},
        {"CALC:PAR:SEL?", "3", {}},
        {"CALC:PAR4:SEL", nullptr, {202}},
        {"CALC:PAR:SEL?", "3", {}},
        {"CALC:PAR2:DEF 'S12'", nullptr, {}},
        {"CALC:PAR2:DEF?", "S12", {}},
        {"CALC:PAR2:SPOR?", "2", {}},
        {"CALC:PAR2:DEF \"S111\"", nullptr, {208}},
        {"CALC:PAR2:DEF 'Z11'", nullptr, {208}},
        {"CALC:PAR2:DEF 'S31'", nullptr, {208}},
        {"CALC:PAR2:DEF 'S01'", nullptr, {208}},
        {"CALC:PAR9:DEF 'S21'", nullptr, {202}},
        {"CALC:PAR2:DEF?", "S12", {}},
        // A receiver trace keeps the source port of the trace it replaces.
        {"CALC:PAR2:DEF 'r2'", nullptr, {}},
        {"CALC:PAR2:SPOR?", "2", {}},
        {"CALC:PAR2:SPOR 7", nullptr, {220}},
        {"CALC:PAR2:SPOR?", "2", {}},
        {"CALC:PAR1:SPOR 2", nullptr, {}},
        {"CALC:PAR:COUN 0", nullptr, {}},
        {"CALC:PAR:COUN?", "0", {}},
        {"CALC:PAR:SEL?", "0", {}},
        {"CALC:FORM?", nullptr, {200}},
        {"CALC:TRAC1:FORM?", nullptr, {202}},
    });
}

TEST_F(TraceGroupsTest, FormatMathAndConversion)
{
    // CALC:FORM and CALC:TRAC1:FORM reach the same trace here, so what one form sets is read back
    // through the other. Replies use the short name, smith giving SMIT. An unknown word gives -220
    // and a missing one -109, and in both cases the earlier setting stays.
    run({
        {"CALC:PAR1:DEF 'S11'", nullptr, {}},
        {"CALC:FORM smith", nullptr, {}},
        {"CALC:FORM?", "SMIT", {}},
        {"CALC:TRAC1:FORM PHAS", nullptr, {}},
        {"CALC:TRAC:FORM?", "PHAS", {}},
        {"CALC:FORM SMITHX", nullptr, {-220}},
        {"CALC:FORM", nullptr, {-109}},
        {"CALC:FORM?", "PHAS", {}},
        {"CALC:MATH:FUNC DIV", nullptr, {}},
        {"CALC:TRAC1:MATH:FUNC?", "DIV", {}},
        {"CALC:MATH:FUNC OFF", nullptr, {}},
        {"CALC:MATH:FUNC?", "OFF", {}},
        {"CALC:CONV:FUNC ZTSH", nullptr, {}},
        {"CALC:CONV:FUNC?", "ZTSH", {}},
        {"CALC:TRAC1:CONV ON", nullptr, {}},
        {"CALC:CONV?", "1", {}},
        {"CALC:CONV:FUNC ZTSHUNTX", nullptr, {-220}},
        {"CALC:CONV:FUNC?", "ZTSH", {}},
    });
    // A transmission trace offers no Smith chart.
    run({
        {"CALC:PAR1:DEF 'S21'", nullptr, {}},
        {"CALC:FORM MLOG", nullptr, {}},
    });
    // Whether S21 offers this format is asked of the trace itself, so the refusal is tested only
    // where it applies. SMIT is a known word that this trace cannot use, hence -200 and not the
    // -220 of an unknown word.
    if (!trace()->availableFormats()->contains(trace::TraceFormat::SmithRjX))
        run({{"CALC:FORM SMIT", nullptr, {-200}}, {"CALC:FORM?", "MLOG", {}}});
}

TEST_F(TraceGroupsTest, DataInTextAndBlocks)
{
    ASSERT_TRUE(sweep(11));
    TraceView* view = trace();
    const std::vector<double> source = flatten(traceSourceData(view));
    // Eleven points with a real and an imaginary part each.
    ASSERT_EQ(source.size(), 22u);
    // Text replies carry eleven significant digits, so they are compared within a tolerance and
    // not for equality.
    expectNear(numbers(ask("CALC:DATA:SDAT?")), source, 1e-9);
    expectNear(numbers(ask("CALC1:TRAC1:DATA:SDAT?")), source, 1e-9);
    const std::vector<double> formatted = flatten(view->formattedData());
    expectNear(numbers(ask("CALC:DATA:FDAT?")), formatted, 1e-9);
    const std::vector<double> abscissa = numbers(ask("CALC:DATA:XAX?"));
    ASSERT_EQ(abscissa.size(), 11u);
    EXPECT_DOUBLE_EQ(abscissa.front(), 100e6);
    EXPECT_DOUBLE_EQ(abscissa.back(), 1e9);

    client.format.format = DataFormat::REAL;
    // 11 points times 2 parts times 8 bytes is 176, written as eight digits.
    EXPECT_EQ(ask("CALC:DATA:SDAT?").substr(0, 10), "#800000176");
    // Blocks of 8-byte values carry the doubles unrounded, so they must match exactly. The normal
    // byte order is the most significant byte first.
    EXPECT_EQ(block(ask("CALC:DATA:SDAT?"), 8, true), source);
    client.format.byteOrder = ByteOrder::SWAPped;
    EXPECT_EQ(block(ask("CALC:TRAC1:DATA:FDAT?"), 8, false), formatted);
    client.format.format = DataFormat::REAL32;
    const std::vector<double> abscissa32 = block(ask("CALC:DATA:XAX?"), 4, false);
    // Rounding to a 4-byte float changes a value by up to about 6e-8 of its size, so the 1e-9 used
    // for text would fail here.
    expectNear(abscissa32, abscissa, 1e-7);
    client.format.byteOrder = ByteOrder::NORMal;
    expectNear(block(ask("CALC:DATA:SDAT?"), 4, true), source, 1e-6);
    EXPECT_TRUE(client.errors().empty());
}

TEST_F(TraceGroupsTest, WritingDataIsCheckedAgainstThePoints)
{
    ASSERT_TRUE(sweep(3));
    // Three points take six numbers. Four numbers form whole pairs but too few of them, which
    // gives -200; five leave a pair unfinished, which gives -220; a word among them gives -104.
    // The complete list is then read back exactly as sent.
    run({
        {"CALC:FORM REAL", nullptr, {}},
        {"CALC:DATA:FDAT 1,0,2,0", nullptr, {-200}},
        {"CALC:DATA:FDAT 1,0,2,0,3", nullptr, {-220}},
        {"CALC:DATA:FDAT 1,0,2,x,3,0", nullptr, {-104}},
        {"CALC:DATA:SDAT 1,0", nullptr, {-200}},
        {"CALC:DATA:FDAT 0.25,0,0.5,0,0.75,0", nullptr, {}},
        {"CALC:DATA:FDAT?",
         "+2.5000000000E-01,+0.0000000000E+00,+5.0000000000E-01,+0.0000000000E+00,+7.5000000000E-01,+0."
         "0000000000E+00",
         {}},
    });
    // Source data goes through the trace's stages: the real format shows the real parts.
    client.send("CALC:TRAC1:DATA:SDAT 0.5,1,0.25,2,-1,3");
    EXPECT_TRUE(client.errors().empty());
    // The formatted values may follow the write with a delay, so the query is repeated until they
    // match. The written pairs 0.5,1 and 0.25,2 and -1,3 keep their real parts and show 0 in
    // second place.
    EXPECT_TRUE(dud::test::waitFor(
        [&] { return numbers(ask("CALC:DATA:FDAT?")) == std::vector<double>{0.5, 0, 0.25, 0, -1, 0}; }));
}

// Formatted data written in the display format come back as written, for the trace and for its
// memory; the memory form adds a memory trace when there is none, the query never does.
TEST_F(TraceGroupsTest, FormattedDataWrittenToTheTraceAndItsMemory)
{
    ASSERT_TRUE(sweep(3));
    MemoryTraceController* memories = trace()->memoryTraceController();
    ASSERT_NE(memories, nullptr);
    struct Case
    {
        // Formats with one value per point have 0 as the second number of each pair; SMIT and POL
        // use both.
        const char* format;
        std::vector<double> values;
    };
    const Case cases[] = {
        {"MLOG", {-3, 0, -6, 0, -9, 0}},
        {"PHAS", {10, 0, -45, 0, 90, 0}},
        {"REAL", {0.25, 0, -0.5, 0, 0.75, 0}},
        {"SMIT", {50, 0, 25, 10, 100, -20}},
        {"POL", {0.5, 0.25, -0.25, 0.5, 0, -0.75}},
    };
    // std::to_string writes six decimals, so -0.75 becomes -0.750000; the values in the table lose
    // nothing by that.
    const auto list = [](const std::vector<double>& values) {
        std::string text;
        for (double v : values)
            text += (text.empty() ? "" : ",") + std::to_string(v);
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // The format has to be set before the data, because the numbers are taken in the format on
        // display.
        client.send(std::string("CALC:FORM ") + c.format);
        client.send("CALC:DATA:FDAT " + list(c.values));
        EXPECT_TRUE(client.errors().empty());
        expectNear(numbers(ask("CALC:DATA:FDAT?")), c.values, 1e-9);
    }

    // Asking for memory data without a memory trace is an error, and the null check after it shows
    // that the query did not create one.
    run({{"CALC:DATA:FMEM?", nullptr, {-290}}});
    EXPECT_EQ(memories->activeTrace(), nullptr);
    // A refused list still leaves the memory trace it made.
    run({{"CALC:DATA:FMEM -1,0,-2,0", nullptr, {-200}}});
    ASSERT_NE(memories->activeTrace(), nullptr);
    run({
        {"CALC:FORM MLOG", nullptr, {}},
        {"CALC:TRAC1:DATA:FMEM -1,0,-2,0,-4,0", nullptr, {}},
    });
    expectNear(numbers(ask("CALC:DATA:FMEM?")), {-1, 0, -2, 0, -4, 0}, 1e-9);
    // The accepted write used the memory trace left by the refused one, so there is still a single
    // trace.
    EXPECT_EQ(memories->traces()->size(), 1);
}

TEST_F(TraceGroupsTest, MemoryDataAndAllTraces)
{
    ASSERT_TRUE(sweep(5));
    MemoryTraceController* memories = trace()->memoryTraceController();
    ASSERT_NE(memories, nullptr);
    run({
        {"CALC:DATA:SMEM?", nullptr, {-290}},
        {"CALC:TRAC1:DATA:FMEM?", nullptr, {-290}},
    });
    EXPECT_EQ(memories->activeTrace(), nullptr);
    // Stores the current data as memory, so both queries must then give the same numbers down to
    // the last digit.
    run({{"CALC:MATH:MEM", nullptr, {}}});
    ASSERT_NE(memories->activeTrace(), nullptr);
    EXPECT_EQ(numbers(ask("CALC:DATA:SMEM?")), numbers(ask("CALC:DATA:SDAT?")));
    // Five points take ten numbers, so four are refused for the memory just as for the trace
    // itself.
    run({
        {"CALC:DATA:FMEM 1,0,2,0", nullptr, {-200}},
        {"CALC:DATA:SMEM 1,0,2,0", nullptr, {-200}},
    });

    run({{"CALC:PAR:COUN 2", nullptr, {}}});
    // The added trace needs a sweep of its own before its data can be compared.
    ASSERT_TRUE(sweepOnce());
    std::vector<double> both = flatten(traceSourceData(trace(0)));
    const std::vector<double> second = flatten(traceSourceData(trace(1)));
    // The reply holds all numbers of the first trace, then all of the second: 2 traces times 5
    // points times 2 parts is 20.
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(both.size(), 20u);
    expectNear(numbers(ask("CALC:ALLT:DATA:SDAT?")), both, 1e-9);
    client.format.format = DataFormat::REAL;
    EXPECT_EQ(block(ask("CALC1:ALLT:DATA:SDAT?"), 8, true), both);
    run({{"CALC:PAR:COUN 0", nullptr, {}}});
    // With no traces a block reply still has its header, with a length of zero, while the text
    // reply below is empty; neither is an error.
    EXPECT_EQ(ask("CALC:ALLT:DATA:FDAT?"), "#800000000");
    client.format.format = DataFormat::ASCii;
    EXPECT_EQ(ask("CALC:ALLT:DATA:FDAT?"), "");
}

} // namespace
