// Drivers of the request and reply streams of one measurement, and the stream cleaner.
#pragma once

#include <sdk/replyparser.h>

#include <asio/awaitable.hpp>

#include <memory>
#include <system_error>

namespace sdk {

class IVnaDevice;
class IVnaIO;
class IStreamRequestBuilder;

class Streamer : public IStreamReplyParser::Observer
{
public:
    Streamer(IVnaDevice* device, IStreamReplyParser::Observer* client);
    // For a derived class that overrides every forwarding operation: the parser it is given.
    Streamer(std::unique_ptr<IStreamReplyParser> parser, IStreamReplyParser::Observer* client);
    ~Streamer() override;

    void prepare(IVnaIO* io);
    void setRequests(std::span<const std::uint8_t> requests);
    asio::awaitable<std::error_code> writeRequests();
    asio::awaitable<std::error_code> readReplies();
    void requestStop() { m_stopRequested = true; }
    bool isBusy() const { return m_reading || m_writing; }
    bool streamEnded() const { return m_streamEnd; }
    IVnaIO* io() const { return m_io; }

    void onChunkBegin(std::span<const std::uint8_t> chunk) override;
    void onStreamEnd() override;
    void onMarker(std::uint16_t marker) override;
    void onTemperatures(const TemperatureReadings& readings) override;
    void onPointData(std::uint8_t port, std::uint8_t subIndex, std::uint32_t point,
                     const std::uint8_t* samples, const std::uint16_t* levels, std::uint32_t word1,
                     std::uint32_t word2) override;
    void onPointStatus(const PointStatus& status) override;
    void onChunkEnd() override;

protected:
    IStreamReplyParser* parser() const { return m_parser.get(); }

private:
    IVnaIO* m_io = nullptr;
    bool m_reading = false;
    bool m_writing = false;
    bool m_streamEnd = false;
    bool m_stopRequested = false;
    std::span<const std::uint8_t> m_requests;
    std::size_t m_chunkSize = 0x4000;
    std::size_t m_sentCursor = 0;
    std::unique_ptr<IStreamReplyParser> m_parser;
    IStreamReplyParser::Observer* m_client = nullptr;
};

// Brings the reply stream into a known state: makes the analyzer echo a random marker and drops every
// reply that comes before the echo.
class StreamCleaner : public IStreamReplyParser::Observer
{
public:
    explicit StreamCleaner(std::unique_ptr<IStreamReplyParser> parser);
    // Ends with io error 2 (timed out) when the stream stays silent for this many reads in a row: the
    // stream is reset once more and the cleaner gives up (once its marker request is written), so that
    // an instrument whose marker echo never comes cannot hold its analyzer for ever.
    static constexpr int kSilentReads = 2;
    // Likewise when the stream reset times out this many times in a row.
    static constexpr int kResetTimeouts = 3;
    // Likewise when this many writes of the marker request in a row time out without moving a byte (20 s
    // at the I/O's write time-out): an instrument that takes no requests cannot hold its analyzer for ever
    // either, while one that is only busy for a while (a host link still being kept alive) is waited for.
    static constexpr int kRefusedWrites = 20;
    // After a stopped sweep the instrument was taking requests a moment ago: one write that moves no byte
    // within its time-out tells that it takes no more, and so does one stream reset that runs out, so that a
    // stop beside an instrument that stopped answering ends within one time-out of each.
    static constexpr int kRefusedWritesAfterStop = 1;
    static constexpr int kResetTimeoutsAfterStop = 1;
    // With `stopFirst`, a stop goes ahead of the marker: it ends a sweep the instrument still holds (an
    // arming of its trigger input among others), and its reply is dropped with the rest.
    asio::awaitable<std::error_code> clean(IVnaIO* io, IStreamRequestBuilder* builder,
                                           int refusedWrites = kRefusedWrites, bool stopFirst = false,
                                           int resetTimeouts = kResetTimeouts);
    void onMarker(std::uint16_t marker) override;

private:
    std::uint16_t m_marker = 0;
    bool m_markerSeen = false;
    std::unique_ptr<IStreamReplyParser> m_parser;
};

} // namespace sdk
