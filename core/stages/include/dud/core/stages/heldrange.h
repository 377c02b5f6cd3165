// A time or distance range read from a saved state, kept as it was saved while the sweep the
// stage sees cannot hold it yet: a trace is recalled into a channel whose sweep reaches its stages
// only afterwards, and a range clamped to the sweep it met first would lose what was saved.
#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace dud::core {

class HeldRange
{
public:
    void hold(double start, double stop)
    {
        std::lock_guard lock(m_mutex);
        m_range = std::pair(start, stop);
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_range.reset();
    }
    // The held edges carried into another unit.
    template <class Convert>
    void convert(const Convert& toNewUnit)
    {
        std::lock_guard lock(m_mutex);
        if (m_range)
            m_range = std::pair(toNewUnit(m_range->first), toNewUnit(m_range->second));
    }

    // Gives the held edges to `set` (which keeps them within the stage's alias-free range) and
    // then lets them go once the stage's range is theirs whole, as `current` reads it. False
    // when nothing is held: the caller goes on as it would without a recall.
    template <class Set, class Current>
    bool applyTo(const Set& set, const Current& current)
    {
        std::optional<std::pair<double, double>> range;
        {
            std::lock_guard lock(m_mutex);
            range = m_range;
        }
        if (!range)
            return false;
        set(range->first, range->second);
        if (current() == *range)
            release();
        return true;
    }

private:
    mutable std::mutex m_mutex;
    std::optional<std::pair<double, double>> m_range;
};

} // namespace dud::core
