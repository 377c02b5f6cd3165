// An asio context with a thread of its own, for tests that run coroutines and calls on it
// (hwcontrol, devices/sim/usb).
#pragma once

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_future.hpp>

#include <future>
#include <thread>

namespace dud::test {

struct Worker
{
    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
    std::thread thread{[this] { context.run(); }};
    ~Worker()
    {
        work.reset();
        context.stop();
        thread.join();
    }
    // Runs a coroutine on the thread and waits for its result.
    template <typename T> T run(asio::awaitable<T> a)
    {
        return asio::co_spawn(context, std::move(a), asio::use_future).get();
    }
    // Runs f on the thread and waits for its result.
    template <typename F> auto call(F f)
    {
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto future = task.get_future();
        asio::post(context, [&task] { task(); });
        return future.get();
    }
};

} // namespace dud::test
