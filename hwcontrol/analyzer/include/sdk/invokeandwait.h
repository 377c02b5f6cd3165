// The synchronous-call mechanism of the device objects: run a function on an executor and wait for it.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/dispatch.hpp>

#include <future>
#include <type_traits>

namespace sdk {

// Runs f on the executor's thread and returns its result (or rethrows its exception). A caller already
// running on that thread runs f at once.
template <typename F>
auto invokeAndWait(const asio::any_io_executor& executor, F&& f) -> std::invoke_result_t<F>
{
    using Result = std::invoke_result_t<F>;
    std::packaged_task<Result()> task(std::forward<F>(f));
    auto result = task.get_future();
    asio::dispatch(executor, [&task] { task(); });
    return result.get();
}

} // namespace sdk
