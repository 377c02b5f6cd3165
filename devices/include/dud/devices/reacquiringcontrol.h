// A control reference that outlives the control: when the analyzer has released the control, the next
// lock asks the analyzer for it again.
#pragma once

#include <sdk/controlhandle.h>

#include <functional>
#include <mutex>
#include <utility>

namespace dud::devices {

template <class I> class ReacquiringControl
{
public:
    using Handle = sdk::ControlHandle<I>;
    using Locked = typename Handle::Locked;
    using Acquire = std::function<Handle()>;

    explicit ReacquiringControl(Acquire acquire) : m_acquire(std::move(acquire))
    {
        if (m_acquire)
            m_cachedHandle = m_acquire();
    }
    ReacquiringControl(const ReacquiringControl& other)
        : m_acquire(other.m_acquire), m_cachedHandle(other.handle())
    {}
    // The other keeps its handle but never re-acquires.
    ReacquiringControl(ReacquiringControl&& other)
        : m_acquire(std::exchange(other.m_acquire, Acquire{})), m_cachedHandle(other.handle())
    {}
    ReacquiringControl& operator=(const ReacquiringControl&) = delete;
    ReacquiringControl& operator=(ReacquiringControl&&) = delete;
    ~ReacquiringControl() = default;

    Handle handle() const
    {
        std::lock_guard guard(m_mutex);
        return m_cachedHandle;
    }

    // The control for one call; empty when the analyzer has none now. The mutex is never held while the
    // analyzer is asked.
    Locked lock() const
    {
        Locked locked = handle().lock();
        if (locked || !m_acquire)
            return locked;
        Handle fresh = m_acquire();
        locked = fresh.lock();
        std::lock_guard guard(m_mutex);
        m_cachedHandle = std::move(fresh);
        return locked;
    }

private:
    Acquire m_acquire;
    mutable Handle m_cachedHandle;
    mutable std::mutex m_mutex;
};

} // namespace dud::devices
