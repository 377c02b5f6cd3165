// Calls of a measurement onto its executor: waited for (inline on the executor's own thread), or queued.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <exception>
#include <future>
#include <stdexcept>
#include <type_traits>

namespace sdk {

inline bool runsOn(const asio::any_io_executor& executor)
{
    const auto* target = executor.target<asio::io_context::executor_type>();
    return target && target->running_in_this_thread();
}

// Runs f on the executor and waits; a standard exception reaches the caller as std::runtime_error with
// the same message.
template <typename F>
auto callAndWait(const asio::any_io_executor& executor, F&& f) -> std::invoke_result_t<F>
{
    using Result = std::invoke_result_t<F>;
    auto guarded = [&f]() -> Result {
        try {
            return f();
        } catch (const std::exception& e) {
            throw std::runtime_error(e.what());
        }
    };
    if (runsOn(executor))
        return guarded();
    std::packaged_task<Result()> task(guarded);
    auto result = task.get_future();
    asio::post(executor, [&task] { task(); });
    return result.get();
}

} // namespace sdk
