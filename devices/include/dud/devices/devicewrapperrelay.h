// Shared part of the device wrappers: a watcher whose notifications arrive on the wrapper's
// worker thread, whatever thread the device reports them from.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace dud::devices::details {

template <class Observer> struct RelayObservers
{
    std::recursive_mutex mutex;
    std::vector<Observer*> observers;

    // Calls every observer still registered (adding or removing inside a call is allowed).
    void deliver(const std::function<void(Observer&)>& call)
    {
        const std::lock_guard lock(mutex);
        const std::vector<Observer*> copy = observers;
        for (Observer* observer : copy) {
            if (std::ranges::find(observers, observer) != observers.end()) {
                call(*observer);
            }
        }
    }
};

// Watcher over the device's own watcher: it observes the device and posts each notification to
// the activity's thread; after the watcher or the activity is gone nothing is delivered.
template <class Watcher, class Observer, class Activity>
class RelayWatcherBase : public Watcher, protected Observer
{
public:
    RelayWatcherBase(std::unique_ptr<Watcher> inner, std::weak_ptr<Activity> activity)
        : m_inner(std::move(inner)), m_activity(std::move(activity)),
          m_observers(std::make_shared<RelayObservers<Observer>>())
    {}
    ~RelayWatcherBase() override { stop(); }

    // Registers with the device's watcher; called once the derived relay is complete.
    void start()
    {
        if (m_inner) {
            m_inner->addObserver(this);
        }
    }
    // Ends the device's watcher (the derived relay calls it first thing in its destructor, so no
    // notification reaches a relay being destroyed).
    void stop()
    {
        if (m_inner) {
            m_inner->removeObserver(this);
            m_inner.reset();
        }
        const std::lock_guard lock(m_observers->mutex);
        m_observers->observers.clear();
    }

    void addObserver(Observer* observer) override
    {
        const std::lock_guard lock(m_observers->mutex);
        if (observer && std::ranges::find(m_observers->observers, observer) == m_observers->observers.end()) {
            m_observers->observers.push_back(observer);
        }
    }
    void removeObserver(Observer* observer) override
    {
        const std::lock_guard lock(m_observers->mutex);
        std::erase(m_observers->observers, observer);
    }

protected:
    void post(std::function<void(Observer&)> call)
    {
        const std::shared_ptr<Activity> activity = m_activity.lock();
        if (!activity) {
            return;
        }
        auto job = [observers = m_observers, call = std::move(call)] { observers->deliver(call); };
        if constexpr (requires { activity->isWorkerThread(); }) {
            if (activity->isWorkerThread()) {
                job();
                return;
            }
        }
        activity->run(std::move(job));
    }

private:
    std::unique_ptr<Watcher> m_inner;
    std::weak_ptr<Activity> m_activity;
    std::shared_ptr<RelayObservers<Observer>> m_observers;
};

} // namespace dud::devices::details
