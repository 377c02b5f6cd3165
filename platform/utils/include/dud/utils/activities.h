// Activities: where the calls of a device wrapper run. Each has
// `template <class F> auto run(F&&)` returning a future of F's result.
#pragma once

#include <dud/utils/association.h>
#include <dud/utils/futures.h>

#include <QFuture>
#include <QPromise>

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace dud::utils {

// The promise policy of an activity: the future type it returns and the promise behind it
// (start, addResult, setException, finish, future). A promise destroyed unfinished ends its
// future canceled.
struct QFuturePolicy
{
    template <class R> using future = QFuture<R>;
    template <class R> using promise = QPromise<R>;
};

namespace details {

// The policy's promise type when it names one, else QPromise (for policies whose future is
// QFuture).
template <class Policy, class R> struct PolicyPromise
{
    using type = QPromise<R>;
};
template <class Policy, class R>
requires requires
{
    typename Policy::template promise<R>;
}
struct PolicyPromise<Policy, R>
{
    using type = typename Policy::template promise<R>;
};

// Runs f and reports its outcome into the promise.
template <class R, class Promise, class F> void fulfil(Promise& promise, F& f)
{
    promise.start();
    try {
        if constexpr (std::is_void_v<R>)
            f();
        else
            promise.addResult(f());
    } catch (...) {
        promise.setException(std::current_exception());
    }
    promise.finish();
}

} // namespace details

// Runs the callable at once on the calling thread and returns a finished future, so that
// waiting on it never needs an event loop.
class QPassiveActivity
{
public:
    template <class F> auto run(F&& f) -> QFuture<std::invoke_result_t<F&>>
    {
        using R = std::invoke_result_t<F&>;
        QPromise<R> promise;
        auto future = promise.future();
        details::fulfil<R>(promise, f);
        return future;
    }
};

// Forwards to the associated activity; an empty or expired association gives a canceled future.
template <class A> class AssociationActivity
{
public:
    AssociationActivity() = default;
    explicit AssociationActivity(Association<A> activity) : m_activity(std::move(activity)) {}

    void setActivity(Association<A> activity) { m_activity = std::move(activity); }
    Association<A> activity() const { return m_activity; }

    template <class F> auto run(F&& f)
    {
        using Future = decltype(std::declval<A&>().run(std::forward<F>(f)));
        if (!m_activity)
            return Future(canceledFuture<std::invoke_result_t<F&>>());
        return m_activity->run(std::forward<F>(f));
    }

private:
    Association<A> m_activity;
};

// One worker thread running jobs one at a time in call order; a job whose future is canceled
// before it starts is not run. Destruction stops accepting,
// cancels the waiting jobs' futures, lets the running job finish and joins; destroyed from its
// own thread (inside a job) it detaches instead of joining itself.
template <class Policy = QFuturePolicy> class StdThreadActivity
{
    struct Job
    {
        virtual ~Job() = default;
        virtual void run() = 0;
    };

    template <class R, class F> struct JobImpl final : Job
    {
        explicit JobImpl(F&& function) : f(std::move(function)) {}
        ~JobImpl() override
        {
            if (!ran) {
                promise.start();
                promise.future().cancel();
                promise.finish();
            }
        }
        void run() override
        {
            ran = true;
            if (promise.isCanceled()) {
                // Canceled while it waited: the call is dropped, never run.
                promise.start();
                promise.finish();
                return;
            }
            details::fulfil<R>(promise, f);
        }
        F f;
        typename details::PolicyPromise<Policy, R>::type promise;
        bool ran = false;
    };

    struct Shared
    {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::unique_ptr<Job>> jobs;
        bool stopping = false;
    };

public:
    StdThreadActivity() : m_shared(std::make_shared<Shared>())
    {
        m_thread = std::thread([shared = m_shared] { loop(shared); });
        m_threadId = m_thread.get_id();
    }
    StdThreadActivity(const StdThreadActivity&) = delete;
    StdThreadActivity& operator=(const StdThreadActivity&) = delete;

    ~StdThreadActivity()
    {
        std::deque<std::unique_ptr<Job>> pending;
        {
            const std::lock_guard lock(m_shared->mutex);
            m_shared->stopping = true;
            pending = std::move(m_shared->jobs);
            m_shared->jobs.clear();
        }
        m_shared->wake.notify_all();
        pending.clear(); // their futures end canceled
        if (std::this_thread::get_id() == m_threadId)
            m_thread.detach();
        else if (m_thread.joinable())
            m_thread.join();
    }

    template <class F>
    auto run(F&& f) -> typename Policy::template future<std::invoke_result_t<std::decay_t<F>&>>
    {
        using R = std::invoke_result_t<std::decay_t<F>&>;
        auto job = std::make_unique<JobImpl<R, std::decay_t<F>>>(std::decay_t<F>(std::forward<F>(f)));
        auto future = job->promise.future();
        {
            const std::lock_guard lock(m_shared->mutex);
            if (!m_shared->stopping) {
                m_shared->jobs.push_back(std::move(job));
                m_shared->wake.notify_one();
            }
        }
        return future; // a refused job was destroyed above: its future is canceled
    }

    bool isWorkerThread() const { return std::this_thread::get_id() == m_threadId; }
    std::thread::id threadId() const { return m_threadId; }

private:
    static void loop(std::shared_ptr<Shared> shared)
    {
        for (;;) {
            std::unique_ptr<Job> job;
            {
                std::unique_lock lock(shared->mutex);
                shared->wake.wait(lock, [&] { return shared->stopping || !shared->jobs.empty(); });
                if (shared->stopping)
                    return;
                job = std::move(shared->jobs.front());
                shared->jobs.pop_front();
            }
            job->run();
        }
    }

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    std::thread::id m_threadId;
};

} // namespace dud::utils
