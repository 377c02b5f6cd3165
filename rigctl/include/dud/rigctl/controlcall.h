// The call rule of the wrappers: lock the control for one call; without a control, the default.
#pragma once

#include <dud/devices/reacquiringcontrol.h>

#include <utility>

namespace dud::devices::service {

// The query's answer, or `fallback` when the analyzer has no such control now.
template <class I, class R, class Query>
R queryControl(const ReacquiringControl<I>& control, R fallback, Query query)
{
    const auto locked = control.lock();
    if (!locked)
        return fallback;
    return query(*locked.control);
}

// Runs the action on the control; does nothing without one. True when it ran.
template <class I, class Action> bool applyToControl(const ReacquiringControl<I>& control, Action action)
{
    const auto locked = control.lock();
    if (!locked)
        return false;
    action(*locked.control);
    return true;
}

} // namespace dud::devices::service
