// Turns an SDK operation that reports its end through a completion callback into a blocking call.
#pragma once

#include <atomic>
#include <future>
#include <memory>
#include <utility>

namespace dud::devices::service {

// The shared end of one call: the promise lives as long as any copy of the completion, so a late
// completion never writes into a promise that is gone. When the SDK drops every copy of the completion
// without calling it (its executor stopped first), the call ends with `failure`.
template <class Result> class CompletionBridge
{
public:
    explicit CompletionBridge(Result failure)
        : m_state(std::make_shared<State>(std::move(failure))), m_future(m_state->promise.get_future())
    {}

    // A completion for the SDK: `convert(args...)` makes the result from what the SDK reports.
    template <class Convert> auto completion(Convert convert)
    {
        auto guard = std::make_shared<Guard>(m_state);
        return [guard, convert = std::move(convert)](auto&&... args) {
            guard->state->set(convert(std::forward<decltype(args)>(args)...));
        };
    }

    // Waits until the completion has run or has been dropped.
    Result wait() { return m_future.get(); }

private:
    struct State
    {
        explicit State(Result f) : failure(std::move(f)) {}
        void set(Result value)
        {
            if (!done.exchange(true))
                promise.set_value(std::move(value));
        }
        std::promise<Result> promise;
        std::atomic<bool> done{false};
        Result failure;
    };
    struct Guard
    {
        explicit Guard(std::shared_ptr<State> s) : state(std::move(s)) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { state->set(state->failure); }
        std::shared_ptr<State> state;
    };

    std::shared_ptr<State> m_state;
    std::future<Result> m_future;
};

} // namespace dud::devices::service
