// Request and reply streaming over the emulated "hb6382": what reaches the instrument, what comes back.
#include "simanalyzer_fixture.h"

#include <eventually.h>

#include <sdk/streamer.h>
#include <sdk/streamexchange.h>
#include <sdk/vnausbdeviceravuvi.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <complex>

using namespace sdk;
using namespace sdk::testing;
using namespace asio::experimental::awaitable_operators;

namespace {

// Keeps the point numbers and none of the sample pointers, so nothing here depends on how long the
// parser's buffers live.
struct CountingClient : IStreamReplyParser::Observer
{
    int points = 0;
    int chunks = 0;
    // The order and the gaps show which record was lost, which the bare count could not.
    std::vector<std::uint32_t> indexes;
    void onPointData(std::uint8_t, std::uint8_t, std::uint32_t point, const std::uint8_t*,
                     const std::uint16_t*, std::uint32_t, std::uint32_t) override
    {
        ++points;
        indexes.push_back(point);
    }
    void onChunkEnd() override { ++chunks; }
};

// `count` option records whose payload numbers them, then the stop record.
std::vector<std::uint8_t> requestStream(std::size_t count)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < count; ++i) {
        // The rest of the record is zero. Bytes 2 to 5 carry the index in little-endian order (258
        // becomes 02 01 00 00), so a record lost, repeated or out of order changes the stream.
        std::uint8_t record[32] = {0xF8, 0xFF};
        for (int b = 0; b < 4; ++b)
            record[2 + b] = static_cast<std::uint8_t>(i >> (8 * b));
        bytes.insert(bytes.end(), record, record + 32);
    }
    std::uint8_t stop[32] = {0xFF, 0xFF};
    bytes.insert(bytes.end(), stop, stop + 32);
    return bytes;
}

// One record for each point from `first` to `first + count - 1`, all with the same samples, so
// that records differ by point number. The tests count on 64 bytes per record when they cut or
// splice the result.
std::vector<std::uint8_t> dataRecords(const SimAnalyzer& a, std::uint32_t first, std::uint32_t count)
{
    std::vector<std::uint8_t> bytes;
    const std::complex<float> samples[4] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}};
    for (std::uint32_t p = first; p < first + count; ++p) {
        const auto r = a.dataReply(p, 0, 0, samples);
        bytes.insert(bytes.end(), r.begin(), r.end());
    }
    return bytes;
}

class StreamingTest : public SimAnalyzerTest
{
protected:
    void attachHb6382()
    {
        attach(SimAnalyzer::create("hb6382", 77));
        // Built from the spec of the analyzer just attached, so attach has to come first. A test
        // that loops over cases calls this anew for each one and starts with a new instrument and
        // an empty log.
        deviceObject =
            std::make_unique<VnaUsbDeviceRavuvi>(&analyzer->spec(), analyzerThread.context.get_executor());
    }
    std::pair<std::error_code, std::error_code> exchange(Streamer& streamer)
    {
        // Both halves run as coroutines on the analyzer's thread, and the test thread blocks until
        // both have ended. Whatever has to happen during the exchange must therefore come from yet
        // another thread.
        return analyzerThread.run([&]() -> asio::awaitable<std::pair<std::error_code, std::error_code>> {
            streamer.prepare(io.get());
            // The && operator cancels the other half only when one throws. The halves return error
            // codes, so each runs to its own end and both results are available.
            auto [w, r] = co_await (streamer.writeRequests() && streamer.readReplies());
            co_return std::make_pair(w, r);
        }());
    }
    std::unique_ptr<VnaUsbDeviceRavuvi> deviceObject;
};

TEST_F(StreamingTest, TheInstrumentReceivesTheRequestStreamOnceAndInOrder)
{
    struct Case
    {
        const char* name;
        std::function<void(SimAnalyzer&)> arrange;
        bool heldBack;
    };
    const std::vector<Case> cases{
        {"plain", [](SimAnalyzer&) {}, false},
        {"writes time out part-way",
         [](SimAnalyzer& a) {
             // 5000 bytes end inside a record, as 156 records take 4992. After the first time-out
             // the writer has to go on from the exact byte reached, not from a record boundary.
             a.faults().add({.target = FaultRule::Target::BulkOut,
                             .when = FaultRule::When::Every,
                             .action = FaultRule::Action::TimeOut,
                             .bytes = 5000});
         },
         false},
        {"the full input holds them back",
         [](SimAnalyzer& a) {
             // The whole stream is 3001 * 32 = 96032 bytes, so with room for 4096 and nothing
             // consumed the writes must stall.
             a.setInputCapacity(4096);
             a.holdInput(true);
         },
         true},
    };
    const auto requests = requestStream(3000); // 96 KiB: more than the instrument's input holds
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        attachHb6382();
        c.arrange(*analyzer);
        CountingClient client;
        Streamer streamer(deviceObject.get(), &client);
        streamer.setRequests(requests);
        std::thread release;
        if (c.heldBack) {
            // Let go once the held input is full and the writes wait for room.
            release = std::thread([a = analyzer] {
                EXPECT_TRUE(dud::test::eventually([&] { return a->receivedStream().size() >= 4096; }));
                a->holdInput(false);
            });
        }
        const auto [writeError, readError] = exchange(streamer);
        // Destroying a std::thread that is still joinable ends the program, so it is joined before
        // the checks and only if it was started.
        if (release.joinable())
            release.join();
        EXPECT_FALSE(writeError) << writeError.message();
        EXPECT_FALSE(readError) << readError.message();
        EXPECT_TRUE(streamer.streamEnded());
        EXPECT_TRUE(analyzer->receivedStream() == requests);
        // 3000 option records and the stop record.
        EXPECT_EQ(analyzer->log(SimUsbLogEntry::Kind::Record).size(), 3001u);
        EXPECT_EQ(analyzer->ignoredRecords(), 0u);
    }
}

TEST_F(StreamingTest, ReadRepliesRepeatsTimedOutReadsAndLosesOnlyACutRecord)
{
    attachHb6382();
    // The first read times out before anything is delivered; the reader has to issue it again and
    // not report an error.
    analyzer->faults().add({.target = FaultRule::Target::BulkIn,
                            .when = FaultRule::When::Nth,
                            .n = 1,
                            .action = FaultRule::Action::TimeOut});
    // 148 bytes are two whole 64-byte records and 20 bytes of the third. The cut record cannot be
    // completed, and the reader must find its place again at point 3.
    analyzer->faults().add({.target = FaultRule::Target::BulkIn,
                            .when = FaultRule::When::Nth,
                            .n = 2,
                            .action = FaultRule::Action::Short,
                            .bytes = 2 * 64 + 20});
    auto replies = dataRecords(*analyzer, 0, 5);
    const auto end = analyzer->endReply();
    replies.insert(replies.end(), end.begin(), end.end());
    analyzer->queueReplies(replies);
    CountingClient client;
    // No requests are set, so the writing half has nothing to send and ends without an error.
    Streamer streamer(deviceObject.get(), &client);
    const auto [writeError, readError] = exchange(streamer);
    EXPECT_FALSE(writeError);
    EXPECT_FALSE(readError);
    // Points 0 and 1 in the cut read, point 2 lost, then 3 and 4.
    EXPECT_EQ(client.indexes, (std::vector<std::uint32_t>{0, 1, 3, 4}));
}

TEST_F(StreamingTest, RequestStopEndsBothHalvesAndTheExchangeFoldsItToCancelled)
{
    attachHb6382();
    // The stream has 1001 * 32 = 32032 bytes and the held input takes 1024, so the exchange cannot
    // end by itself: only the stop ends it.
    analyzer->setInputCapacity(1024);
    analyzer->holdInput(true);
    const auto requests = requestStream(1000);
    CountingClient client;
    Streamer streamer(deviceObject.get(), &client);
    streamer.setRequests(requests);
    // Stopped once the held input is full and the writes wait for room.
    std::thread stopper([&] {
        EXPECT_TRUE(dud::test::eventually([&] { return analyzer->receivedStream().size() >= 1024; }));
        // Posted to the analyzer's thread, where the streamer is running, instead of being called
        // from this one.
        asio::post(analyzerThread.context, [&] { streamer.requestStop(); });
    });
    const auto [writeError, readError] = exchange(streamer);
    stopper.join();
    // Each half reports the stop as an I/O error; folding turns the pair into the single code that
    // callers see for a cancelled measurement.
    EXPECT_EQ(writeError, ioError(3));
    EXPECT_EQ(readError, ioError(3));
    EXPECT_EQ(foldExchangeResult(writeError, readError), vnaError(1));
    EXPECT_FALSE(streamer.isBusy());

    // A second exchange while one runs is refused at once; the one under way ends normally.
    analyzer->holdInput(false);
    // The stopped exchange got only part of the stream across, so the requests are set again for
    // the new one.
    streamer.setRequests(requests);
    const auto [first, second] =
        analyzerThread.run([&]() -> asio::awaitable<std::pair<std::error_code, std::error_code>> {
            streamer.prepare(io.get());
            // The left exchange starts first and occupies the streamer, so the right one is
            // refused. The refusal is returned and not thrown; an exception would make && cancel
            // the exchange under way.
            auto [a, b] = co_await (runStreamExchange(&streamer, 0) && runStreamExchange(&streamer, 0));
            co_return std::make_pair(a, b);
        }());
    EXPECT_FALSE(first) << first.message();
    EXPECT_EQ(second, makeGeneralErrorCode(6));
}

TEST(StreamExchange, FoldsTheTwoOutcomes)
{
    // Columns are write error, read error and expected result. A stop seen by the reader wins over
    // a write error (first row), a read error alone is passed on (second), and when both fail
    // otherwise the write error is reported (third).
    const std::vector<std::tuple<std::error_code, std::error_code, std::error_code>> table{
        {usbError(2), ioError(3), vnaError(1)},
        {{}, ioError(2), ioError(2)},
        {usbError(10), ioError(2), usbError(10)},
        {{}, {}, {}},
    };
    for (const auto& [write, read, expected] : table)
        EXPECT_EQ(foldExchangeResult(write, read), expected) << write.message() << " / " << read.message();
}

// A read error that comes with bytes: the bytes are dropped.
struct ErrorWithBytesIo : IVnaIO
{
    std::vector<std::uint8_t> bytes;
    asio::awaitable<std::error_code> resetStream(std::uint16_t) override { co_return std::error_code{}; }
    asio::awaitable<TransferResult> write(std::span<const std::uint8_t> d) override
    {
        co_return TransferResult{{}, static_cast<std::uint32_t>(d.size())};
    }
    asio::awaitable<TransferResult> read(std::span<std::uint8_t> buffer) override
    {
        // The stored bytes must fit into the caller's buffer, as no size is checked; the test
        // stores three records.
        std::copy(bytes.begin(), bytes.end(), buffer.begin());
        // Error and byte count are returned together, the combination under test.
        co_return TransferResult{ioError(1), static_cast<std::uint32_t>(bytes.size())};
    }
    asio::awaitable<std::error_code> controlRequest(const ControlRequest&) override
    {
        co_return std::error_code{};
    }
    asio::awaitable<std::error_code> open() override { co_return std::error_code{}; }
    asio::awaitable<void> close() override { co_return; }
    void setEventHandler(std::function<void(Event)>) override {}
};

// An instrument whose marker echo never comes (or whose resets keep timing out, or which takes no
// request): the cleaner gives up with the time-out, resetting the stream once more after its silent
// reads, instead of waiting for ever.
TEST_F(StreamingTest, StreamCleanerGivesUpOnASilentStream)
{
    struct Case
    {
        const char* name;
        FaultRule fault;
        // Expected number of reset requests, followed by the number of marker records that reach
        // the instrument.
        std::size_t resets;
        std::size_t markers;
    };
    // In the first case the marker arrives but its echo is dropped: one reset at the start, one
    // after the silent reads. In the second no reset gets through, so the cleaner uses up its
    // allowed time-outs and sends no marker. In the third the resets work but the marker cannot be
    // written, so none is logged.
    const std::vector<Case> cases{
        {"no marker echo",
         {.target = FaultRule::Target::RequestRecord,
          .code = 0xFB,
          .when = FaultRule::When::Every,
          .action = FaultRule::Action::Drop},
         2,
         1},
        {"every reset times out",
         {.target = FaultRule::Target::Control,
          .code = 0x06,
          .when = FaultRule::When::Every,
          .action = FaultRule::Action::TimeOut},
         std::size_t(StreamCleaner::kResetTimeouts),
         0},
        {"every write times out",
         {.target = FaultRule::Target::BulkOut,
          .when = FaultRule::When::Every,
          .action = FaultRule::Action::TimeOut},
         2,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        attachHb6382();
        // Added after the attach, since the rule belongs to the analyzer just created.
        analyzer->faults().add(c.fault);
        StreamCleaner cleaner(deviceObject->createReplyParser());
        const auto error = analyzerThread.run(cleaner.clean(io.get(), deviceObject->requestBuilder()));
        // All three cases end in the same time-out code, whichever step kept failing.
        EXPECT_EQ(error, ioError(2)) << error.message();
        EXPECT_EQ(controls(0x06), c.resets);
        EXPECT_EQ(analyzer->log(SimUsbLogEntry::Kind::Record).size(), c.markers);
    }
}

TEST_F(StreamingTest, AReadErrorDropsItsBytesAndRecordsWithoutClientAreDropped)
{
    attachHb6382();
    ErrorWithBytesIo failing;
    // These are well-formed records that would count as three points if they were parsed, so zero
    // points shows that they were dropped.
    failing.bytes = dataRecords(*analyzer, 0, 3);
    CountingClient client;
    Streamer streamer(deviceObject.get(), &client);
    const auto error = analyzerThread.run([&]() -> asio::awaitable<std::error_code> {
        // Only the reading half is run, on the failing channel in place of the fixture's.
        streamer.prepare(&failing);
        co_return co_await streamer.readReplies();
    }());
    EXPECT_EQ(error, ioError(1));
    EXPECT_EQ(client.points, 0);

    // Built from a parser alone and without a client: the records have nobody to go to, but they
    // must still be parsed for the end reply to be recognised.
    Streamer orphan(std::make_unique<S2ReplyStreamParser>(), nullptr);
    auto replies = dataRecords(*analyzer, 0, 3);
    const auto end = analyzer->endReply();
    replies.insert(replies.end(), end.begin(), end.end());
    analyzer->queueReplies(replies);
    const auto orphanError = analyzerThread.run([&]() -> asio::awaitable<std::error_code> {
        orphan.prepare(io.get());
        co_return co_await orphan.readReplies();
    }());
    EXPECT_FALSE(orphanError);
    EXPECT_TRUE(orphan.streamEnded());
}

TEST_F(StreamingTest, StreamCleanerEndsOnItsOwnTag)
{
    struct Case
    {
        const char* name;
        std::function<void(SimAnalyzer&)> arrange;
        // Expected reset requests, counting those that timed out.
        std::size_t resets;
    };
    const std::vector<Case> cases{
        {"plain", [](SimAnalyzer&) {}, 1},
        {"stray leading bytes are dropped",
         [](SimAnalyzer& a) {
             // Ten foreign bytes in the second read push what follows off its record boundary, so
             // the cleaner has to look for the marker instead of expecting it at a fixed place.
             a.faults().add({.target = FaultRule::Target::BulkIn,
                             .when = FaultRule::When::Nth,
                             .n = 2,
                             .action = FaultRule::Action::Garble,
                             .data = std::vector<std::uint8_t>(10, 0xEE)});
         },
         1},
        {"timed-out resets are retried",
         [](SimAnalyzer& a) {
             // The first two resets time out and the third goes through, which makes the three
             // expected below.
             a.faults().add({.target = FaultRule::Target::Control,
                             .code = 0x06,
                             .when = FaultRule::When::Nth,
                             .n = 1,
                             .action = FaultRule::Action::TimeOut});
             a.faults().add({.target = FaultRule::Target::Control,
                             .code = 0x06,
                             .when = FaultRule::When::Nth,
                             .n = 2,
                             .action = FaultRule::Action::TimeOut});
         },
         3},
        {"replies of a stopped run and a stale echo are skipped",
         [](SimAnalyzer& a) {
             // Forty old data records with an old marker echo after the twentieth, at byte 64 * 20
             // = 1280. The echo has tag 0, so a cleaner that accepted any echo would end there and
             // leave twenty old records in the stream.
             auto stale = dataRecords(a, 0, 40);
             const auto echo = a.markerReply(0x0000);
             stale.insert(stale.begin() + 64 * 20, echo.begin(), echo.end());
             a.replay(stale, 20, false);
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        attachHb6382();
        c.arrange(*analyzer);
        StreamCleaner cleaner(deviceObject->createReplyParser());
        const auto error = analyzerThread.run(cleaner.clean(io.get(), deviceObject->requestBuilder()));
        EXPECT_FALSE(error) << error.message();
        EXPECT_EQ(controls(0x06), c.resets);
        const auto records = analyzer->log(SimUsbLogEntry::Kind::Record);
        // An assertion that ends the test, because the next lines index the first record. Retried
        // resets do not send the marker again, so one record is expected in every case.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].data[0], 0xFB); // one marker request
        EXPECT_EQ(records[0].data[1], 0xFF);
    }
}

} // namespace
