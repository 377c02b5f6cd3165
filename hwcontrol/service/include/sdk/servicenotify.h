// How a power or synthesis control tells the analyzer that its settings changed, so that a running
// measurement picks them up. They run on the device thread, inside the work of a setter.
//
// A control offers `changeNotifier()` (the settings-changed handle, possibly null) and, for the two
// conditional forms, `powerModule()` (a module with `hasPendingChanges()`) or `synthesisSettings()`
// (a settings record with a `changed` mark or a `hasChanged()` query).
#pragma once

#include <sdk/ivna.h>

namespace sdk::service {

// Raises the control's settings-changed handle when it has one.
template <typename Control> void notifySettingsChanged(const Control& control)
{
    if (const StopMeasureHandle* handle = control.changeNotifier())
        handle->stopMeasure();
}

// Raises the handle when the control's power module has changes that a sweep has not applied yet.
template <typename Control> void notifyIfPowerChanged(const Control& control)
{
    const auto* module = control.powerModule();
    if (module && module->hasPendingChanges())
        notifySettingsChanged(control);
}

// Raises the handle when the control's synthesizer settings carry their changed mark.
template <typename Control> void notifyIfSynthesisChanged(const Control& control)
{
    const auto* settings = control.synthesisSettings();
    if (!settings)
        return;
    bool changed = false;
    if constexpr (requires { settings->hasChanged(); })
        changed = settings->hasChanged();
    else
        changed = settings->changed;
    if (changed)
        notifySettingsChanged(control);
}

} // namespace sdk::service
