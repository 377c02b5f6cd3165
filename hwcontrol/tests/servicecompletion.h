// Waits for the one call of the callback of an asynchronous service-control operation.
#pragma once

#include <atomic>
#include <future>
#include <tuple>

namespace sdk::testing {

// Waits for the one call of an asynchronous operation's callback.
template <typename... Args> class Completion
{
public:
    auto callback()
    {
        return [this](Args... args) {
            ++calls;
            m_promise.set_value(std::tuple<Args...>(std::move(args)...));
        };
    }
    std::tuple<Args...> wait() { return m_future.get(); }
    std::atomic<int> calls = 0;

private:
    std::promise<std::tuple<Args...>> m_promise;
    std::future<std::tuple<Args...>> m_future = m_promise.get_future();
};

} // namespace sdk::testing
