#include <sdk/sleepfor.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace sdk {

asio::awaitable<std::error_code> sleepFor(std::int64_t ms)
{
    if (ms <= 0)
        co_return std::error_code{};
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(ms));
    const auto [error] = co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    co_return error;
}

} // namespace sdk
