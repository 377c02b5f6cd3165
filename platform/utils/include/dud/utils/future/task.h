// Lazy coroutine tasks over QFuture.
//
// A Task<T> is created suspended and runs on start(). It publishes its end through future():
// a value, a stored exception, or canceled. Inside the coroutine, `co_await qfuture` suspends
// until the future has finished and resumes on the thread of the task's context object: the
// first QObject among the coroutine's arguments (for a member function of a QObject, the
// object itself), or else the thread that started the task. `co_await awaitOn(context, f)`
// names the context explicitly. On resume a canceled or unfinished future raises
// CanceledError and a future carrying an exception rethrows it. Awaiting a child Task starts
// it and ties it to this task's stop token.
//
// cancel() requests a stop: the await in progress cancels its future and wakes up with
// CanceledError. Destroying or replacing an unfinished Task cancels it the same way; when the
// context object is destroyed the coroutine is destroyed and the future ends canceled.
//
// Task handles are used on one thread (the owner's); the futures may be finished anywhere.
//
// Compiler note (GCC 12.2, Debian 12): a coroutine with co_await inside the condition of an
// if, while or switch statement is miscompiled (the body never runs). Await into a local first:
//     const auto v = co_await f;  if (v ...)     or     if (const auto v = co_await f; v ...)
#pragma once

#include <dud/not_null.h>
#include <dud/utils/future/canceled_error.h>

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThread>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace dud::utils::future {

template <class T>
class Task;

// Tag: `co_await getStopToken()` yields the running task's stop token.
struct GetStopToken
{
};
inline GetStopToken getStopToken()
{
    return {};
}

template <class U>
struct AwaitOn
{
    QObject* context;
    QFuture<U> future;
};

// Awaits `future`, resuming on the thread of `context`.
template <class U>
AwaitOn<U> awaitOn(QObject* context, QFuture<U> future)
{
    return {context, std::move(future)};
}

namespace details {

// What the frame and its awaiters need of the state, whatever the result type.
struct TaskStateBase : std::enable_shared_from_this<TaskStateBase>
{
    std::stop_source stop;
    std::coroutine_handle<> handle; // null once the frame is gone
    bool started = false;
    bool running = false; // inside resume()
    QPointer<QObject> context;
    bool hasContext = false;
    std::unique_ptr<QObject> ownContext; // the starting thread, when no context was given
    QMetaObject::Connection contextDestroyed;

    virtual ~TaskStateBase()
    {
        QObject::disconnect(contextDestroyed);
        if (ownContext && ownContext->thread() != QThread::currentThread())
            ownContext.release()->deleteLater();
    }

    QObject* resumeContext() const { return hasContext ? context.data() : ownContext.get(); }

    // Resumes the frame; the state stays alive even if the frame ends and drops it.
    void resume()
    {
        if (!handle)
            return;
        const auto keep = shared_from_this();
        running = true;
        handle.resume(); // may destroy the frame (final_suspend never suspends)
        running = false;
    }

    void destroyFrame()
    {
        if (auto h = std::exchange(handle, nullptr))
            h.destroy(); // the promise's destructor ends the future canceled
    }
};

// The state a Task handle shares with its coroutine frame.
template <class T>
struct TaskState : TaskStateBase
{
    QPromise<T> promise;
    QFuture<T> future = promise.future();
    std::unique_ptr<QFutureWatcher<T>> cancelWatcher; // a cancel through the future stops the task

    ~TaskState() override
    {
        if (cancelWatcher && cancelWatcher->thread() != QThread::currentThread())
            cancelWatcher.release()->deleteLater();
    }
};

template <class D>
struct IsQPointer : std::false_type
{
};
template <class O>
struct IsQPointer<QPointer<O>> : std::true_type
{
};
template <class D>
struct IsNotNull : std::false_type
{
};
template <class P>
struct IsNotNull<dud::not_null<P>> : std::true_type
{
};

template <class U>
U takeResult(QFuture<U>& future)
{
    if constexpr (std::is_copy_constructible_v<U>)
        return future.result();
    else
        return future.takeResult();
}

// Raises what a finished or woken await must raise; returns normally only for a finished,
// not canceled future.
template <class U>
void checkFuture(QFuture<U>& future)
{
    if (!future.isFinished())
        throw CanceledError();
    future.waitForFinished(); // rethrows a stored exception
    if (future.isCanceled())
        throw CanceledError();
}

// Awaits one QFuture: resumes through a watcher living on the context's thread, or through a
// posted wake-up when a stop is requested.
template <class U>
class FutureAwaiter
{
public:
    FutureAwaiter(TaskStateBase* state, QObject* context, QFuture<U> future, std::function<void()> onStop = {})
        : m_state(state), m_context(context), m_future(std::move(future)), m_token(state->stop.get_token()),
          m_onStop(std::move(onStop))
    {
    }
    FutureAwaiter(FutureAwaiter&&) = default;

    bool await_ready()
    {
        if (m_token.stop_requested()) {
            stopAction();
            return true;
        }
        return m_future.isFinished() || !m_context;
    }

    void await_suspend(std::coroutine_handle<> handle)
    {
        m_handle = handle;
        m_watcher = std::make_unique<QFutureWatcher<U>>();
        m_stopCallback.emplace(m_token, StopFn{this});
        QObject::connect(m_watcher.get(), &QFutureWatcherBase::finished, m_context.data(), [this] { resumeOnce(); });
        m_watcher->setFuture(m_future);
        // Last: from here on the context's thread may resume the coroutine.
        if (m_watcher->thread() != m_context->thread())
            m_watcher->moveToThread(m_context->thread());
    }

    U await_resume()
    {
        m_stopCallback.reset();
        checkFuture(m_future);
        if constexpr (!std::is_void_v<U>) {
            if (m_future.resultCount() == 0)
                throw CanceledError();
            return takeResult(m_future);
        }
    }

private:
    struct StopFn
    {
        FutureAwaiter* self;
        void operator()() const
        {
            self->stopAction();
            // Wake on the context's thread; dropped when the watcher is gone by then.
            QMetaObject::invokeMethod(self->m_watcher.get(), [s = self] { s->resumeOnce(); }, Qt::QueuedConnection);
        }
    };

    void stopAction()
    {
        if (m_onStop)
            m_onStop();
        m_future.cancel();
    }

    void resumeOnce()
    {
        if (m_resumed)
            return;
        m_resumed = true;
        m_watcher->disconnect();
        m_state->resume(); // `this` may be gone afterwards
    }

    TaskStateBase* m_state;
    QPointer<QObject> m_context;
    QFuture<U> m_future;
    std::stop_token m_token;
    std::function<void()> m_onStop;
    std::coroutine_handle<> m_handle; // kept for debugging; resumption goes through the state
    bool m_resumed = false;
    std::unique_ptr<QFutureWatcher<U>> m_watcher;
    std::optional<std::stop_callback<StopFn>> m_stopCallback; // destroyed before the watcher
};

template <class T>
class PromiseBase
{
public:
    PromiseBase() : m_state(std::make_shared<TaskState<T>>()) {}

    template <class... Args>
    explicit PromiseBase(Args&&... args) : PromiseBase()
    {
        (findContext(args), ...);
    }

    ~PromiseBase()
    {
        // The frame is going: a frame destroyed before it completed ends the future canceled.
        m_state->handle = nullptr;
        QObject::disconnect(m_state->contextDestroyed);
        if (!m_state->future.isFinished()) {
            m_state->promise.start();
            if (!m_completed)
                m_state->future.cancel();
            m_state->promise.finish();
        }
    }

    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept
    {
        m_completed = true;
        return {};
    }
    void unhandled_exception() { m_state->promise.setException(std::current_exception()); }

    template <class U>
    FutureAwaiter<U> await_transform(QFuture<U> future)
    {
        return FutureAwaiter<U>(m_state.get(), awaitContext(), std::move(future));
    }
    template <class U>
    FutureAwaiter<U> await_transform(AwaitOn<U> on)
    {
        return FutureAwaiter<U>(m_state.get(), on.context, std::move(on.future));
    }
    template <class U>
    FutureAwaiter<U> await_transform(Task<U>& child)
    {
        child.start();
        auto childState = child.m_state;
        return FutureAwaiter<U>(m_state.get(), awaitContext(), child.future(),
                                [childState] { Task<U>::cancelState(childState); });
    }
    template <class U>
    FutureAwaiter<U> await_transform(Task<U>&& child)
    {
        // The child's frame lives on through its shared state after this temporary is gone.
        return await_transform(child);
    }
    auto await_transform(GetStopToken)
    {
        struct Ready
        {
            std::stop_token token;
            bool await_ready() const noexcept { return true; }
            void await_suspend(std::coroutine_handle<>) const noexcept {}
            std::stop_token await_resume() const noexcept { return token; }
        };
        return Ready{m_state->stop.get_token()};
    }

    std::shared_ptr<TaskState<T>> state() const { return m_state; }

protected:
    std::shared_ptr<TaskState<T>> m_state;

private:
    template <class A>
    void findContext(A& arg)
    {
        if (m_state->hasContext)
            return;
        using D = std::remove_cvref_t<A>;
        if constexpr (std::is_pointer_v<D> && std::is_base_of_v<QObject, std::remove_cv_t<std::remove_pointer_t<D>>>) {
            setContext(const_cast<QObject*>(static_cast<const QObject*>(arg)));
        } else if constexpr (std::is_base_of_v<QObject, D>) {
            setContext(const_cast<QObject*>(static_cast<const QObject*>(&arg)));
        } else if constexpr (IsQPointer<D>::value) {
            setContext(const_cast<QObject*>(static_cast<const QObject*>(arg.data())));
        } else if constexpr (IsNotNull<D>::value) {
            using P = std::remove_cv_t<std::remove_pointer_t<decltype(arg.get())>>;
            if constexpr (std::is_base_of_v<QObject, P>)
                setContext(const_cast<QObject*>(static_cast<const QObject*>(arg.get())));
        }
    }

    void setContext(QObject* context)
    {
        if (!context)
            return;
        m_state->context = context;
        m_state->hasContext = true;
    }

    QObject* awaitContext() const { return m_state->resumeContext(); }

    bool m_completed = false;
};

template <class T>
class Promise : public PromiseBase<T>
{
public:
    using PromiseBase<T>::PromiseBase;
    Task<T> get_return_object();
    template <class U = T>
    void return_value(U&& value)
    {
        this->m_state->promise.addResult(std::forward<U>(value));
    }
};

template <>
class Promise<void> : public PromiseBase<void>
{
public:
    using PromiseBase<void>::PromiseBase;
    Task<void> get_return_object();
    void return_void() {}
};

} // namespace details

template <class T>
class Task
{
public:
    using promise_type = details::Promise<T>;
    using value_type = T;

    Task() = default;
    Task(Task&& other) noexcept : m_state(std::move(other.m_state)) {}
    Task& operator=(Task&& other) noexcept
    {
        if (this != &other) {
            cancelUnfinished();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { cancelUnfinished(); }

    bool isValid() const { return m_state != nullptr; }
    bool isStarted() const { return m_state && m_state->started; }
    bool isFinished() const { return m_state && m_state->future.isFinished(); }

    // An empty task's future is canceled.
    QFuture<T> future() const
    {
        if (!m_state) {
            QPromise<T> p;
            p.start();
            p.future().cancel();
            p.finish();
            return p.future();
        }
        return m_state->future;
    }
    std::stop_token stopToken() const { return m_state ? m_state->stop.get_token() : std::stop_token(); }

    // Runs the coroutine up to its first suspension; later calls do nothing. A task stopped
    // before it started ends canceled without running.
    void start()
    {
        if (!m_state || m_state->started)
            return;
        startState(m_state);
    }

    void cancel()
    {
        if (m_state)
            cancelState(m_state);
    }

private:
    template <class>
    friend class details::PromiseBase;
    friend class details::Promise<T>;

    explicit Task(std::shared_ptr<details::TaskState<T>> state) : m_state(std::move(state)) {}

    void cancelUnfinished()
    {
        if (m_state && !m_state->future.isFinished())
            cancelState(m_state);
    }

    static void startState(const std::shared_ptr<details::TaskState<T>>& state)
    {
        if (state->started)
            return;
        state->started = true;
        if (!state->handle)
            return;
        if (state->stop.stop_requested() || state->future.isCanceled() || (state->hasContext && !state->context)) {
            state->destroyFrame();
            return;
        }
        state->promise.start();
        if (!state->hasContext)
            state->ownContext = std::make_unique<QObject>();
        else
            state->contextDestroyed = QObject::connect(state->context.data(), &QObject::destroyed,
                                                       [weak = std::weak_ptr(state)] {
                                                           if (auto s = weak.lock()) {
                                                               s->stop.request_stop();
                                                               if (!s->running)
                                                                   s->destroyFrame();
                                                           }
                                                       });
        // A cancel through the future (by whoever holds it) stops the task too.
        state->cancelWatcher = std::make_unique<QFutureWatcher<T>>();
        QObject::connect(state->cancelWatcher.get(), &QFutureWatcherBase::canceled,
                         [weak = std::weak_ptr(state)] {
                             if (auto s = weak.lock())
                                 s->stop.request_stop();
                         });
        // The watcher stays on the owner's thread, which outlives the task's frame.
        state->cancelWatcher->setFuture(state->future);
        state->resume();
    }

    static void cancelState(const std::shared_ptr<details::TaskState<T>>& state)
    {
        state->stop.request_stop();
        if (!state->future.isCanceled())
            state->future.cancel();
        if (!state->started) {
            // Never ran: end now so that nobody waits for a start that will not come.
            state->started = true;
            state->destroyFrame();
        }
    }

    std::shared_ptr<details::TaskState<T>> m_state;
};

namespace details {

template <class T>
Task<T> Promise<T>::get_return_object()
{
    this->m_state->handle = std::coroutine_handle<Promise<T>>::from_promise(*this);
    return Task<T>(this->m_state);
}

inline Task<void> Promise<void>::get_return_object()
{
    m_state->handle = std::coroutine_handle<Promise<void>>::from_promise(*this);
    return Task<void>(m_state);
}

} // namespace details

} // namespace dud::utils::future
