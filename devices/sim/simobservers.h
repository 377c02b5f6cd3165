// Observer lists of the simulated accessories: watchers register here; notifications go over a
// copy of the list and skip observers removed meanwhile, so adding or removing from inside a
// notification is safe.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace dud::devices::sim {

// The hub must be held by a shared_ptr, or shared_from_this() throws in createWatcher(). Each
// watcher shares ownership, so the list and its mutex outlive the last watcher.
template <class Watcher, class Observer>
class ObserverHub : public std::enable_shared_from_this<ObserverHub<Watcher, Observer>>
{
public:
    class WatcherImpl : public Watcher
    {
    public:
        explicit WatcherImpl(std::shared_ptr<ObserverHub> hub) : m_hub(std::move(hub)) {}
        ~WatcherImpl() override
        {
            const std::lock_guard lock(m_hub->m_mutex);
            // Drops what this watcher registered; entries of other watchers for the same observer
            // stay.
            std::erase_if(m_hub->m_entries, [this](const Entry& e) { return e.watcher == this; });
        }
        void addObserver(Observer* observer) override
        {
            const std::lock_guard lock(m_hub->m_mutex);
            // Duplicates are kept: an observer added twice is called twice per notification, and
            // one removeObserver() drops both entries.
            m_hub->m_entries.push_back({this, observer});
        }
        void removeObserver(Observer* observer) override
        {
            const std::lock_guard lock(m_hub->m_mutex);
            std::erase_if(m_hub->m_entries,
                          [&](const Entry& e) { return e.watcher == this && e.observer == observer; });
        }

    private:
        std::shared_ptr<ObserverHub> m_hub;
    };

    std::unique_ptr<Watcher> createWatcher()
    {
        return std::make_unique<WatcherImpl>(this->shared_from_this());
    }

    void notify(const std::function<void(Observer&)>& call)
    {
        // Held through the callbacks, so a removal on another thread waits until the round ends.
        // Observers added during the round are first called in the next one.
        const std::lock_guard lock(m_mutex);
        const std::vector<Entry> copy = m_entries;
        for (const Entry& entry : copy) {
            const bool present = std::ranges::any_of(m_entries, [&](const Entry& e) {
                return e.watcher == entry.watcher && e.observer == entry.observer;
            });
            if (present) {
                call(*entry.observer);
            }
        }
    }

private:
    struct Entry
    {
        // Compared only as an identity, never dereferenced.
        const void* watcher;
        Observer* observer;
    };
    // Recursive because a callback may add or remove observers on the thread that already holds
    // it; a plain mutex would deadlock there.
    std::recursive_mutex m_mutex;
    std::vector<Entry> m_entries;
};

} // namespace dud::devices::sim
