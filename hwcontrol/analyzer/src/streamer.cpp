#include <sdk/errorcategories.h>
#include <sdk/ivnadevice.h>
#include <sdk/ivnaio.h>
#include <sdk/streamer.h>
#include <sdk/streamrequestbuilder.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <random>
#include <vector>

namespace sdk {

namespace {

bool isTimeout(const std::error_code& e)
{
    return e == makeIoErrorCode(2);
}

} // namespace

Streamer::Streamer(IVnaDevice* device, IStreamReplyParser::Observer* client)
    : Streamer(device->createReplyParser(), client)
{}

Streamer::Streamer(std::unique_ptr<IStreamReplyParser> parser, IStreamReplyParser::Observer* client)
    : m_parser(std::move(parser)), m_client(client)
{
    m_parser->setObserver(this);
}

Streamer::~Streamer() = default;

void Streamer::prepare(IVnaIO* io)
{
    m_io = io;
    m_streamEnd = false;
    m_stopRequested = false;
}

void Streamer::setRequests(std::span<const std::uint8_t> requests)
{
    m_requests = requests;
    m_sentCursor = 0;
}

asio::awaitable<std::error_code> Streamer::readReplies()
{
    std::vector<std::uint8_t> buffer(32 * m_parser->recordSize(), 0);
    m_reading = true;
    std::error_code error;
    while (!error && !m_streamEnd && !m_stopRequested) {
        const auto [e, n] = co_await m_io->read(buffer);
        if (n > 0 && !m_stopRequested && (!e || isTimeout(e)))
            m_parser->parse(std::span(buffer).first(std::min<std::size_t>(n, buffer.size())));
        if (!isTimeout(e))
            error = e;
    }
    m_reading = false;
    if (!m_stopRequested || error)
        co_return error;
    co_return makeIoErrorCode(3);
}

asio::awaitable<std::error_code> Streamer::writeRequests()
{
    m_writing = true;
    std::error_code error;
    std::span<const std::uint8_t> piece;
    for (;;) {
        if (error)
            break;
        if (m_stopRequested) {
            error = makeIoErrorCode(3);
            break;
        }
        if (piece.empty()) {
            const std::size_t start = std::min(m_sentCursor, m_requests.size());
            const std::size_t length = std::min(m_chunkSize, m_requests.size() - start);
            m_sentCursor = start + length;
            if (length == 0)
                break;
            piece = m_requests.subspan(start, length);
        }
        const auto [e, n] = co_await m_io->write(piece);
        const std::size_t moved = std::min<std::size_t>(n, piece.size());
        if (isTimeout(e)) {
            piece = piece.subspan(moved);
            continue;
        }
        if (e == makeIoErrorCode(3)) {
            m_stopRequested = true;
            error = e;
            break;
        }
        if (e || moved != piece.size()) {
            piece = piece.subspan(moved);
            error = e;
            continue;
        }
        piece = {};
    }
    m_writing = false;
    co_return error;
}

void Streamer::onStreamEnd()
{
    m_streamEnd = true;
}

void Streamer::onMarker(std::uint16_t) {}

// Records reaching a Streamer without client are dropped.
void Streamer::onChunkBegin(std::span<const std::uint8_t> chunk)
{
    if (m_client)
        m_client->onChunkBegin(chunk);
}

void Streamer::onTemperatures(const TemperatureReadings& readings)
{
    if (m_client)
        m_client->onTemperatures(readings);
}

void Streamer::onPointData(std::uint8_t port, std::uint8_t subIndex, std::uint32_t point,
                           const std::uint8_t* samples, const std::uint16_t* levels, std::uint32_t word1,
                           std::uint32_t word2)
{
    if (m_client)
        m_client->onPointData(port, subIndex, point, samples, levels, word1, word2);
}

void Streamer::onPointStatus(const PointStatus& status)
{
    if (m_client)
        m_client->onPointStatus(status);
}

void Streamer::onChunkEnd()
{
    if (m_client)
        m_client->onChunkEnd();
}

StreamCleaner::StreamCleaner(std::unique_ptr<IStreamReplyParser> parser) : m_parser(std::move(parser))
{
    m_parser->setObserver(this);
}

void StreamCleaner::onMarker(std::uint16_t marker)
{
    m_markerSeen = true;
    m_marker = marker;
}

asio::awaitable<std::error_code> StreamCleaner::clean(IVnaIO* io, IStreamRequestBuilder* builder,
                                                      int refusedWrites, bool stopFirst, int resetTimeouts)
{
    using namespace asio::experimental::awaitable_operators;
    std::random_device device;
    std::mt19937 generator(device());
    const auto tag = static_cast<std::uint16_t>(generator());

    for (int timeouts = 0;;) {
        const auto error = co_await io->resetStream(tag);
        if (!isTimeout(error)) {
            if (error)
                co_return error;
            break;
        }
        if (++timeouts >= resetTimeouts)
            co_return error;
    }
    std::vector<std::uint8_t> request;
    if (stopFirst) {
        const RequestSpan stop = builder->stopRequest();
        request.assign(stop.begin(), stop.end());
    }
    const RequestSpan marker = builder->markerRequest(tag);
    request.insert(request.end(), marker.begin(), marker.end());
    const std::size_t recordSize = m_parser->recordSize();
    std::vector<std::uint8_t> buffer(32 * recordSize, 0);
    // Reads in a row that timed out without a byte. The reads start with the marker's write, so that an
    // instrument that takes no requests costs one write time-out, with the silent reads within it.
    int silent = 0;

    auto writer = [&]() -> asio::awaitable<std::error_code> {
        std::size_t written = 0;
        // Writes in a row that timed out without moving a byte.
        int refused = 0;
        while (written < request.size()) {
            const auto [e, n] = co_await io->write(std::span(request).subspan(written));
            const std::size_t moved = std::min<std::size_t>(n, request.size() - written);
            written += moved;
            if (e && !isTimeout(e))
                co_return e;
            if (moved > 0)
                refused = 0;
            else if (isTimeout(e) && ++refused >= refusedWrites)
                co_return e; // the instrument takes no requests: the caller hears of the time-out
        }
        co_return std::error_code{};
    };
    auto reader = [&]() -> asio::awaitable<std::error_code> {
        for (;;) {
            const auto [e, n] = co_await io->read(buffer);
            if (e && !isTimeout(e))
                co_return e;
            if (n == 0) {
                if (isTimeout(e) && ++silent >= kSilentReads) {
                    // The echo is not coming: the replies queued so far are dropped and the caller hears
                    // of the time-out.
                    co_await io->resetStream(tag);
                    co_return e;
                }
                continue;
            }
            silent = 0;
            const std::size_t count = std::min<std::size_t>(n, buffer.size());
            const std::size_t stray = count % recordSize;
            if (count - stray >= recordSize)
                m_parser->parse(std::span(buffer).subspan(stray, count - stray));
            if (m_markerSeen && m_marker == tag)
                co_return std::error_code{};
        }
    };
    const auto [writeError, readError] = co_await (writer() && reader());
    if (writeError)
        co_return writeError;
    co_return readError;
}

} // namespace sdk
