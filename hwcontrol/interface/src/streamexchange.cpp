#include <sdk/errorcategories.h>
#include <sdk/streamer.h>
#include <sdk/streamexchange.h>

#include <asio/experimental/awaitable_operators.hpp>

namespace sdk {

asio::awaitable<std::error_code> runStreamExchange(Streamer* streamer, std::uint64_t /*expected*/)
{
    using namespace asio::experimental::awaitable_operators;
    if (streamer->isBusy())
        co_return makeGeneralErrorCode(6);
    // The expected amount of reply data ends the read through the stream's end record; the Streamer keeps
    // its I/O from the previous prepare.
    streamer->prepare(streamer->io());
    // Requests that end with an error end the reading too: no reply would ever close the stream.
    auto writes = [streamer]() -> asio::awaitable<std::error_code> {
        const std::error_code error = co_await streamer->writeRequests();
        if (error)
            streamer->requestStop();
        co_return error;
    };
    const auto [writeError, readError] = co_await (writes() && streamer->readReplies());
    // The reading was ended by the failed write: the write's error is the outcome.
    if (writeError && writeError != makeIoErrorCode(3))
        co_return writeError;
    co_return foldExchangeResult(writeError, readError);
}

std::error_code foldExchangeResult(const std::error_code& writeError, const std::error_code& readError)
{
    const std::error_code cancelled = makeIoErrorCode(3);
    if (writeError == cancelled || readError == cancelled)
        return {1, get_vna_category()};
    return writeError ? writeError : readError;
}

} // namespace sdk
