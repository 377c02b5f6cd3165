// Waits for an SDK operation that answers through a callback: the caller's thread blocks until the
// answer or until a time-out; an answer that comes later is dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

namespace dud::devices {

// `start` gets a callback taking (value, error); nothing when no answer came in time.
template <class T, class Start>
std::optional<std::pair<T, std::error_code>> awaitSdkAnswer(Start start, std::chrono::steady_clock::duration timeout)
{
    struct Shared
    {
        std::promise<std::pair<T, std::error_code>> promise;
        std::atomic<bool> answered{false};
    };
    auto shared = std::make_shared<Shared>();
    auto future = shared->promise.get_future();
    start([shared](auto&& value, std::error_code error) {
        if (!shared->answered.exchange(true))
            shared->promise.set_value({T(std::forward<decltype(value)>(value)), error});
    });
    if (future.wait_for(timeout) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

// The same for an operation whose callback gets only an error.
template <class Start>
std::optional<std::error_code> awaitSdkCompletion(Start start, std::chrono::steady_clock::duration timeout)
{
    auto answer = awaitSdkAnswer<bool>(
        [&](auto callback) { start([callback](std::error_code error) { callback(true, error); }); }, timeout);
    if (!answer)
        return std::nullopt;
    return answer->second;
}

} // namespace dud::devices
