// The service-control wrappers of one analyzer object: made on first request from the registry's
// factories, told when the analyzer releases its controls and when it has new ones, and destroyed
// before the analyzer object.
#pragma once

#include <dud/devices/controlregistry.h>
#include <dud/devices/icontrollifecycleobserver.h>

#include <sdk/ivna.h>

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace dud::devices {

class AnalyzerControls
{
public:
    // The analyzer object's control lookup hands out its AnalyzerControls under this identifier.
    static constexpr const char* interfaceId = "dud.devices.AnalyzerControls";

    // The analyzer must outlive this object; the registry is read on every first request.
    AnalyzerControls(const ControlRegistry& registry, sdk::IVna* vna);
    ~AnalyzerControls();
    AnalyzerControls(const AnalyzerControls&) = delete;
    AnalyzerControls& operator=(const AnalyzerControls&) = delete;

    // The wrapper of the control kind, made once per analyzer; null when the analyzer offers no such
    // control, the registry has no entry for the key or the wrapper is not held as `Public`.
    template <class Public> std::shared_ptr<Public> control(std::uint64_t key)
    {
        std::shared_ptr<std::any> made = wrapper(key);
        if (!made)
            return nullptr;
        const auto* held = std::any_cast<std::shared_ptr<Public>>(made.get());
        if (!held)
            return nullptr;
        if constexpr (std::is_polymorphic_v<Public>) {
            if (auto* observer = dynamic_cast<IControlLifecycleObserver*>(held->get()))
                watch(key, observer);
        }
        return *held;
    }

    // The analyzer's control state; each wrapper that observes the lifecycle hears one notification per
    // transition, in the order the states come. The analyzer object calls it on the analyzer's own thread,
    // where the wrappers' calls into the analyzer run at once, so the controls about to be released can
    // still be reached; from another thread a call waits for the analyzer's thread.
    void controlStateChanged(sdk::IVna::ControlState state);
    // Destroys every wrapper.
    void clear();

private:
    std::shared_ptr<std::any> wrapper(std::uint64_t key);
    void watch(std::uint64_t key, IControlLifecycleObserver* observer);
    // Each observer with its wrapper, kept alive while it is told.
    std::vector<std::pair<std::shared_ptr<std::any>, IControlLifecycleObserver*>> observers() const;

    const ControlRegistry& m_registry;
    sdk::IVna* m_vna;
    mutable std::mutex m_mutex;
    std::map<std::uint64_t, std::shared_ptr<std::any>> m_wrappers;
    std::map<std::uint64_t, IControlLifecycleObserver*> m_observers;
    bool m_released = false;
};

} // namespace dud::devices
