// What a service-control wrapper hears when its analyzer releases its controls and makes new ones.
#pragma once

namespace dud::devices {

class IControlLifecycleObserver
{
public:
    virtual ~IControlLifecycleObserver() = default;
    // The old control can still be locked during the call.
    virtual void onControlsAboutToBeReleased() = 0;
    // The next lock reaches the new control.
    virtual void onControlsAvailable() = 0;
};

} // namespace dud::devices

#define DudControlLifecycleObserver_iid "IControlLifecycleObserver"

#include <QtPlugin>
Q_DECLARE_INTERFACE(dud::devices::IControlLifecycleObserver, DudControlLifecycleObserver_iid)
