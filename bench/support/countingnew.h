// Counts the allocations of a benchmark program: include it in the program's one source file (it
// replaces the global operator new and delete). `allocationCount()` counts every thread's, or only the
// calling thread's while it has switched counting on with `countThisThreadOnly(true)`.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace benchsupport {

inline std::atomic<std::uint64_t> g_allocations{0};
inline std::atomic<bool> g_threadOnly{false};
inline thread_local bool t_counting = false;

// From now on only the allocations a thread makes while it has switched counting on are counted.
inline void countThisThreadOnly(bool on)
{
    g_threadOnly = true;
    t_counting = on;
}

inline std::uint64_t allocationCount()
{
    return g_allocations.load();
}

// The allocations the calling thread makes from construction until `perItem`, which ends the count and
// divides it by the items of the measured loop (0 without items).
class ThreadAllocationCount
{
public:
    ThreadAllocationCount()
    {
        countThisThreadOnly(true);
        m_before = allocationCount();
    }
    double perItem(std::uint64_t items)
    {
        const std::uint64_t allocations = allocationCount() - m_before;
        countThisThreadOnly(false);
        return items ? static_cast<double>(allocations) / static_cast<double>(items) : 0.0;
    }

private:
    std::uint64_t m_before = 0;
};

} // namespace benchsupport

// The replacements pair malloc with free; GCC cannot see that through the inlined library calls.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    if (!benchsupport::g_threadOnly.load(std::memory_order_relaxed) || benchsupport::t_counting)
        benchsupport::g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
