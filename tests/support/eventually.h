// Waiting in tests on threads without an event loop (or for work of other threads that needs none
// of this one): polls for what the test checks, never for a time.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace dud::test {

// Polls until the condition holds; returns the condition. The limit is only reached when the
// condition never comes.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the pace of the polling
    }
    return true;
}

} // namespace dud::test
