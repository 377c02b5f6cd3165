// The registry of service-control factories: one entry per control kind, keyed by the device layer's
// identifier. The service-control library fills it; the device layer calls the factories per analyzer.
#pragma once

#include <dud/devices/reacquiringcontrol.h>

#include <sdk/ivnacontrol.h>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace dud::devices {

class ControlRegistry
{
public:
    struct ControlEntryBase
    {
        std::uint64_t key = 0;
        // Takes an std::any that holds the analyzer pointer; empty result when no control was made.
        std::function<std::any(std::any)> create;
    };

    template <class Vna> struct ControlEntry
    {
        std::uint64_t key = 0;
        std::function<std::any(Vna*)> create;

        // Consumes the typed factory. An argument that does not hold exactly a `Vna*` gives an empty result.
        operator ControlEntryBase() &&
        {
            return ControlEntryBase{key, [typed = std::move(create)](std::any argument) -> std::any {
                                        try {
                                            return typed(std::any_cast<Vna*>(argument));
                                        } catch (const std::bad_any_cast&) {
                                            return {};
                                        }
                                    }};
        }
    };

    // Keeps a copy of the entry; an entry with a key already held replaces the older one in lookups.
    void addEntry(const ControlEntryBase& entry);
    // Every entry in the order added.
    std::vector<ControlEntryBase> entries() const;
    // The entry last added with the key; null create when none.
    ControlEntryBase entry(std::uint64_t key) const;

private:
    mutable std::mutex m_mutex;
    std::vector<ControlEntryBase> m_entries;
};

// The factory of one control kind: asks the analyzer for the control by its SDK key and wraps it in a
// wrapper that re-acquires the control after a reconnection. Empty result when the analyzer has no such
// control or keeps no owner of it.
template <class Vna, class SdkIface, class Public, class Wrapper, class KeyType>
auto makeCreateFunction(KeyType key)
{
    return [key](Vna* vna) -> std::any {
        std::weak_ptr<sdk::IVnaControl> probe;
        {
            auto control = vna->control(key);
            if (!control)
                return {};
            probe = control;
        }
        if (probe.expired())
            return {};
        ReacquiringControl<SdkIface> reacquiring(
            [vna, key] { return sdk::ControlHandle<SdkIface>(vna->control(key)); });
        std::shared_ptr<Public> wrapper = std::make_shared<Wrapper>(std::move(reacquiring));
        return wrapper;
    };
}

} // namespace dud::devices
