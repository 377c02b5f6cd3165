// The events that observers report from other threads, kept in order, and waits for them that end after a
// limit instead of hanging a test.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace dud::test {

class EventLog
{
public:
    void add(std::string event)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
        m_changed.notify_all();
    }
    std::size_t size() const
    {
        std::lock_guard lock(m_mutex);
        return m_events.size();
    }
    std::vector<std::string> all() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // Waits until there are `count` events (or the limit passes) and returns them all.
    std::vector<std::string> waitFor(std::size_t count,
                                     std::chrono::milliseconds limit = std::chrono::seconds(20)) const
    {
        return waitFrom(0, count, limit);
    }
    // Waits until `count` events have come after the first `from` (or the limit passes) and returns those.
    std::vector<std::string> waitFrom(std::size_t from, std::size_t count,
                                      std::chrono::milliseconds limit = std::chrono::seconds(20)) const
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, limit, [&] { return m_events.size() >= from + count; });
        const auto first = static_cast<std::ptrdiff_t>(std::min(from, m_events.size()));
        return std::vector<std::string>(m_events.begin() + first, m_events.end());
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

} // namespace dud::test
