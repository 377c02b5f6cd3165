// The observer lists of the library: the most recently added observer is notified first, removing takes
// out every equal entry, an observer added twice is notified twice. Not thread-safe: each list lives on
// one thread.
#pragma once
#include <forward_list>
#include <vector>

namespace sdk::powersensors {

template <typename Observer> class ObserverList
{
public:
    void add(Observer* observer) { m_list.push_front(observer); }
    void remove(Observer* observer) { m_list.remove(observer); }
    bool empty() const { return m_list.empty(); }
    // Calls f on every observer; an observer may change the list from inside its notification.
    template <typename F> void notify(F&& f) const
    {
        const std::vector<Observer*> snapshot(m_list.begin(), m_list.end());
        for (Observer* observer : snapshot)
            f(observer);
    }

private:
    std::forward_list<Observer*> m_list;
};

} // namespace sdk::powersensors
