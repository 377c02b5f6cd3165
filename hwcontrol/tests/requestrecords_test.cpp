// The 32-byte request records of the S2 and S4 forms and the builder base: every control record byte by
// byte as the record tables give it, the record storage, the join buffer, resetting and the sequence counter.
#include "streambytes.h"

#include <sdk/streamrequestbuilder.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace sdk;
using sdk::testing::requestBytes;
using sdk::testing::requestRecord;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks the builders against a table of expected bytes. Each row pairs one request call with the
// record it must give in the two-byte-prefix layout and in the four-byte-prefix layout. The
// parameterized tests below run once per builder form, make a fresh builder each time and use the
// form's flag to pick the layout.
struct ControlCase
{
    const char* name;
    // Takes the interface rather than a concrete builder, so one row drives every form.
    std::function<RequestSpan(IStreamRequestBuilder&)> request;
    Bytes s2;
    Bytes s4;
};

// The stop row has to stay first, because the golden-bytes test looks it up by index 0.
const std::vector<ControlCase>& controlCases()
{
    // Built once, on the first call, and shared by reference afterwards. Parameters follow the
    // prefix low byte first: marker 0x1234 is stored as 0x34, 0x12, at offset 2 in the s2 column
    // and offset 4 in the s4 column. The option row also differs in its first byte, 0xF8 against
    // 0xFA, so one column cannot be derived from the other by padding alone.
    static const std::vector<ControlCase> cases{
        {"stop", [](auto& b) { return b.stopRequest(); }, requestRecord({0xFF, 0xFF}),
         requestRecord({0xFF, 0xFF, 0xFF, 0xFF})},
        {"start", [](auto& b) { return b.startRequest(); }, requestRecord({0xFE, 0xFF}),
         requestRecord({0xFE, 0xFF, 0xFF, 0xFF})},
        {"mode 0", [](auto& b) { return b.modeRequest(0); }, requestRecord({0xF2, 0xFF, 0x00}),
         requestRecord({0xF2, 0xFF, 0xFF, 0xFF, 0x00})},
        {"mode 0xA5", [](auto& b) { return b.modeRequest(0xA5); }, requestRecord({0xF2, 0xFF, 0xA5}),
         requestRecord({0xF2, 0xFF, 0xFF, 0xFF, 0xA5})},
        {"marker 0x1234", [](auto& b) { return b.markerRequest(0x1234); }, requestRecord({0xFB, 0xFF, 0x34, 0x12}),
         requestRecord({0xFB, 0xFF, 0xFF, 0xFF, 0x34, 0x12})},
        {"marker 0xFFFF", [](auto& b) { return b.markerRequest(0xFFFF); }, requestRecord({0xFB, 0xFF, 0xFF, 0xFF}),
         requestRecord({0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"option 5", [](auto& b) { return b.optionRequest(5); }, requestRecord({0xF8, 0xFF, 0x05}),
         requestRecord({0xFA, 0xFF, 0xFF, 0xFF, 0x05})},
        {"fractions 0, 0.5, 1, 0.25",
         [](auto& b) { return b.fractionsRequest(1, 0.0, 0.5, 1.0, 0.25); },
         // value, a spare byte, then the words of f2, f3, f0, f1
         requestRecord({0xEF, 0xFF, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F, 0x00, 0x00, 0x00, 0x00,
                 0xFF, 0xFF, 0xFF, 0x7F}),
         requestRecord({0xEF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F, 0x00, 0x00,
                 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"fractions outside 0..1 and NaN",
         [](auto& b) { return b.fractionsRequest(0, -1.0, 2.0, std::nan(""), 1e30); },
         // trunc(-4294967295) = 0xFFFFFFFF00000001: low word 1; trunc(8589934590): low word 0xFFFFFFFE
         requestRecord({0xEF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00,
                 0xFE, 0xFF, 0xFF, 0xFF}),
         requestRecord({0xEF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00,
                 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF})},
        {"frequency adjustment 0xF3", [](auto& b) { return b.frequencyAdjustRequest(0xF3); },
         requestRecord({0xF1, 0xFF, 0xF3}), requestRecord({0xF1, 0xFF, 0xFF, 0xFF, 0xF3})},
        {"calibration mode on, selector 2", [](auto& b) { return b.calibrationModeRequest(1, 2); },
         requestRecord({0xEE, 0xFF, 0x01, 0x02}), requestRecord({0xEE, 0xFF, 0xFF, 0xFF, 0x01, 0x02})},
        {"calibration mode off", [](auto& b) { return b.calibrationModeRequest(0, 0); },
         requestRecord({0xEE, 0xFF, 0x00, 0x00}), requestRecord({0xEE, 0xFF, 0xFF, 0xFF, 0x00, 0x00})},
    };
    return cases;
}

// Being a plain function template, each instantiation can be stored directly in Form::make.
template <typename Request> std::unique_ptr<IStreamRequestBuilder> makeBuilder()
{
    return std::make_unique<BaseStreamRequestBuilder<Request>>();
}

struct Form
{
    const char* name;
    std::function<std::unique_ptr<IStreamRequestBuilder>()> make;
    // Selects both the expected column and the offset of the first parameter byte, so it must
    // agree with the request type that make instantiates.
    bool s2;
};

class RequestRecords : public ::testing::TestWithParam<Form>
{
};

TEST_P(RequestRecords, ControlRecordsAreTheGoldenBytes)
{
    const Form& form = GetParam();
    const auto builder = form.make();
    for (const ControlCase& c : controlCases()) {
        SCOPED_TRACE(c.name);
        // The bytes are compared before the next request runs, since a later row of the same kind
        // rewrites the record that this span views.
        EXPECT_EQ(requestBytes(c.request(*builder)), form.s2 ? c.s2 : c.s4);
    }
    // Each request keeps its own record: asking them all again gives the same bytes (only the two cases of
    // one kind that come later overwrite the earlier ones).
    for (const ControlCase& c : controlCases())
        c.request(*builder);
    EXPECT_EQ(requestBytes(builder->stopRequest()), form.s2 ? controlCases()[0].s2 : controlCases()[0].s4);
}

// Spans returned by a builder are views, not copies: a caller who needs the earlier bytes must
// copy them before asking for the same kind again.
TEST_P(RequestRecords, OneRecordPerKindRewrittenInPlace)
{
    const auto builder = GetParam().make();
    const RequestSpan first = builder->markerRequest(0x1111);
    const RequestSpan second = builder->markerRequest(0x2222);
    EXPECT_EQ(first.data(), second.data());
    EXPECT_EQ(first.size(), 32u);
    // Skips the prefix, 0xFB 0xFF or 0xFB 0xFF 0xFF 0xFF, to reach the marker's low byte. Both
    // bytes of 0x2222 are equal, so byte order plays no part here.
    const std::size_t at = GetParam().s2 ? 2 : 4;
    EXPECT_EQ(first[at], 0x22); // the first span sees the second call's bytes
    // A different kind must have its own storage, otherwise requests of two kinds could not be
    // held at once.
    EXPECT_NE(builder->modeRequest(1).data(), first.data());
}

TEST_P(RequestRecords, JoinConcatenatesInOrder)
{
    const auto builder = GetParam().make();
    EXPECT_EQ(builder->joinRequests({}).size(), 0u);
    const Bytes stop = requestBytes(builder->stopRequest());
    // An empty span adds nothing, so the result stays one 32-byte record.
    EXPECT_EQ(requestBytes(builder->joinRequests({builder->stopRequest(), RequestSpan{}})), stop);
    const Bytes start = requestBytes(builder->startRequest());
    Bytes both = start;
    both.insert(both.end(), stop.begin(), stop.end());
    // Expects 64 bytes, with start at offset 0 and stop at offset 32. Both spans are alive
    // together, which works because the kinds do not share a record.
    EXPECT_EQ(requestBytes(builder->joinRequests({builder->startRequest(), builder->stopRequest()})), both);
    // Joining nothing right after a 64-byte join must give an empty result, with no leftovers from
    // the previous call.
    EXPECT_EQ(builder->joinRequests({}).size(), 0u);
}

TEST_P(RequestRecords, ResetZeroesTheControlRecordsAndKeepsTheSequence)
{
    const auto builder = GetParam().make();
    EXPECT_EQ(builder->nextSequenceNumber(), 1);
    EXPECT_EQ(builder->nextSequenceNumber(), 2);
    // Taken before the reset and read after it, so the record must stay at the same address while
    // it is cleared.
    const RequestSpan marker = builder->markerRequest(7);
    builder->resetRequests();
    // The prefix is cleared too, not just the marker value.
    EXPECT_EQ(requestBytes(marker), Bytes(32, 0));
    EXPECT_EQ(builder->nextSequenceNumber(), 3);
}

TEST_P(RequestRecords, SequenceNumbersWrapToZero)
{
    const auto builder = GetParam().make();
    std::uint16_t last = 0;
    // The index is an int because a 16-bit one could never reach 65536. Numbering starts at 1, so
    // call 65535 gives 65535 and call 65536 gives 0.
    for (int i = 0; i < 65536; ++i)
        last = builder->nextSequenceNumber();
    EXPECT_EQ(last, 0);
    // Zero is handed out like any other number, and counting then goes on from 1.
    EXPECT_EQ(builder->nextSequenceNumber(), 1);
}

// The last argument turns each form's name into the test name suffix, so names must be unique and
// hold only characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Forms, RequestRecords,
                         ::testing::Values(Form{"S2Ravuvi", makeBuilder<S2RavuviRequest>, true},
                                           Form{"S4Ravuvi", makeBuilder<S4RavuviRequest>, false},
                                           Form{"S2Stream", makeBuilder<S2StreamRequest>, true},
                                           Form{"S4Stream", makeBuilder<S4StreamRequest>, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
