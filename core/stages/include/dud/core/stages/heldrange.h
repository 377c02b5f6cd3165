// A time or distance range read from a saved state, kept as it was saved until the recall has
// ended: a trace is recalled into a channel whose recalled sweep reaches its stages only
// afterwards, at times in steps (points, then start; a sweep type, then its table), and a range
// clamped to a sweep met on the way would lose what was saved.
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
    // The held edges, let go.
    std::optional<std::pair<double, double>> take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_range, std::nullopt);
    }
    // The held edges carried into another unit.
    template <class Convert>
    void convert(const Convert& toNewUnit)
    {
        std::lock_guard lock(m_mutex);
        if (m_range)
            m_range = std::pair(toNewUnit(m_range->first), toNewUnit(m_range->second));
    }

    // Gives the held edges to `set` (which keeps them within the stage's alias-free range). False
    // when nothing is held: the caller goes on as it would without a recall.
    template <class Set>
    bool applyTo(const Set& set)
    {
        std::optional<std::pair<double, double>> range;
        {
            std::lock_guard lock(m_mutex);
            range = m_range;
        }
        if (!range)
            return false;
        set(range->first, range->second);
        return true;
    }

private:
    mutable std::mutex m_mutex;
    std::optional<std::pair<double, double>> m_range;
};

} // namespace dud::core
