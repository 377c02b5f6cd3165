// The write observers of the FY calibration wrappers: one adapter per observer of the device layer,
// registered with the SDK control while the control is there and put on the new control when the
// analyzer has made one. The registry lock is never held while the SDK is called.
#pragma once

#include <dud/devices/reacquiringcontrol.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dud::devices::service {

// The code of a failed flash write as the device layer hears it: 0 to 3 unchanged, any other as 0.
constexpr std::int32_t reportedCalibrationWriteCode(int code)
{
    return code >= 0 && code <= 3 ? code : 0;
}

// Forwards the SDK's write reports to one observer, synchronously, on the thread the SDK reports on.
template <class SdkObserver, class Observer> class WriteObserverAdapter : public SdkObserver
{
public:
    explicit WriteObserverAdapter(Observer* observer) : m_observer(observer) {}

    void onWriteStarted() override { m_observer->onWriteStarted(); }
    void onWriteProgress(unsigned percent) override { m_observer->onWriteProgress(percent); }
    void onWriteFinished() override { m_observer->onWriteFinished(); }
    void onWriteFailed(int code) override { m_observer->onWriteFailed(reportedCalibrationWriteCode(code)); }

    Observer* observer() const { return m_observer; }

private:
    Observer* m_observer;
};

template <class SdkControl, class Observer, class Adapter> class WriteObserverRegistry
{
public:
    using Control = ReacquiringControl<SdkControl>;

    // A null or already registered observer changes nothing.
    void add(const Control& control, Observer* observer)
    {
        if (!observer)
            return;
        Adapter* adapter = nullptr;
        {
            std::lock_guard guard(m_mutex);
            if (m_entries.contains(observer))
                return;
            Entry& entry = m_entries[observer];
            entry.adapter = std::make_unique<Adapter>(observer);
            entry.attached = true;
            adapter = entry.adapter.get();
        }
        if (const auto locked = control.lock()) {
            locked->addObserver(adapter);
            std::lock_guard guard(m_mutex);
            if (const auto found = m_entries.find(observer); found != m_entries.end())
                found->second.attachedTo = locked.owner;
            return;
        }
        std::lock_guard guard(m_mutex);
        if (const auto found = m_entries.find(observer); found != m_entries.end())
            found->second.attached = false;
    }

    void remove(const Control& control, Observer* observer)
    {
        std::unique_ptr<Adapter> adapter;
        {
            std::lock_guard guard(m_mutex);
            const auto found = m_entries.find(observer);
            if (found == m_entries.end())
                return;
            adapter = std::move(found->second.adapter);
            m_entries.erase(found);
        }
        if (const auto locked = control.lock())
            locked->removeObserver(adapter.get());
    }

    void detachAll(const Control& control)
    {
        const auto locked = control.lock();
        if (!locked)
            return;
        std::vector<Adapter*> detached;
        {
            std::lock_guard guard(m_mutex);
            for (auto& [observer, entry] : m_entries) {
                if (entry.attached) {
                    entry.attached = false;
                    entry.attachedTo.reset();
                    detached.push_back(entry.adapter.get());
                }
            }
        }
        for (Adapter* adapter : detached)
            locked->removeObserver(adapter);
    }

    // Also attaches an adapter whose control went away without being announced: it is attached to
    // nothing that is still there.
    void attachAll(const Control& control)
    {
        const auto locked = control.lock();
        if (!locked)
            return;
        std::vector<Adapter*> attached;
        {
            std::lock_guard guard(m_mutex);
            for (auto& [observer, entry] : m_entries) {
                if (entry.attached && isAttachedTo(entry, locked.owner.get()))
                    continue;
                entry.attached = true;
                entry.attachedTo = locked.owner;
                attached.push_back(entry.adapter.get());
            }
        }
        for (Adapter* adapter : attached)
            locked->addObserver(adapter);
    }

    // Takes every attached adapter off the control before the adapters go, so the control never reports
    // to a freed one. Never throws: an analyzer that can no longer be asked keeps no control either.
    void release(const Control& control) noexcept
    {
        try {
            std::vector<Adapter*> attached;
            {
                std::lock_guard guard(m_mutex);
                for (auto& [observer, entry] : m_entries) {
                    if (entry.attached && !entry.attachedTo.expired())
                        attached.push_back(entry.adapter.get());
                }
            }
            if (attached.empty())
                return;
            if (const auto locked = control.lock()) {
                for (Adapter* adapter : attached)
                    locked->removeObserver(adapter);
            }
        } catch (const std::exception&) {
            // The control went with its analyzer.
        }
    }

private:
    struct Entry
    {
        std::unique_ptr<Adapter> adapter;
        bool attached = false;
        // The control the adapter was registered with.
        std::weak_ptr<SdkControl> attachedTo;
    };

    static bool isAttachedTo(const Entry& entry, const SdkControl* control)
    {
        const auto current = entry.attachedTo.lock();
        return current && current.get() == control;
    }

    mutable std::mutex m_mutex;
    std::unordered_map<Observer*, Entry> m_entries;
};

} // namespace dud::devices::service
