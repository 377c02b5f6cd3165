// A value kept with its mutex, and the lock that gives access to it.
#pragma once

#include <mutex>
#include <utility>

namespace dud::utils {

// Holds the mutex for its lifetime; moving it moves the lock ownership.
template <class T, class Mutex = std::recursive_mutex>
class RGuard
{
public:
    RGuard(T& value, Mutex& mutex) : m_lock(mutex), m_value(&value) {}
    // Adopts the caller's lock as it is, held or not; ownsLock() tells which.
    RGuard(T& value, std::unique_lock<Mutex> lock) : m_lock(std::move(lock)), m_value(&value) {}
    // The source is left with a null pointer and no lock, so it must not be dereferenced
    // afterwards.
    RGuard(RGuard&& other) noexcept : m_lock(std::move(other.m_lock)), m_value(std::exchange(other.m_value, nullptr)) {}
    RGuard& operator=(RGuard&& other) noexcept
    {
        // Releases a mutex this guard already held before taking over the other's.
        m_lock = std::move(other.m_lock);
        m_value = std::exchange(other.m_value, nullptr);
        return *this;
    }
    RGuard(const RGuard&) = delete;
    RGuard& operator=(const RGuard&) = delete;

    T* get() const { return m_value; }
    T* operator->() const { return m_value; }
    T& operator*() const { return *m_value; }
    bool ownsLock() const { return m_lock.owns_lock(); }

private:
    std::unique_lock<Mutex> m_lock;
    T* m_value;
};

// The value is reached through the guard that lock() returns, so references taken from it must not
// outlive that guard. With the default recursive mutex, a thread holding one guard can lock again.
template <class T, class Mutex = std::recursive_mutex>
class Guarded
{
public:
    Guarded() = default;
    template <class... Args>
    explicit Guarded(std::in_place_t, Args&&... args) : m_value(std::forward<Args>(args)...)
    {
    }
    explicit Guarded(T value) : m_value(std::move(value)) {}

    RGuard<T, Mutex> lock() { return RGuard<T, Mutex>(m_value, m_mutex); }
    RGuard<const T, Mutex> lock() const { return RGuard<const T, Mutex>(m_value, m_mutex); }
    Mutex& mutex() const { return m_mutex; }

private:
    T m_value{};
    // Mutable so that the const lock() can acquire it.
    mutable Mutex m_mutex;
};

} // namespace dud::utils
