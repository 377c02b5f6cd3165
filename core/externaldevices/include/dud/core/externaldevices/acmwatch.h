// An observer's subscription to one module's notifications: it asks the module for its watcher,
// registers the observer once the watcher arrives (on the context's thread) and then runs onReady;
// it unregisters the observer before it lets the watcher go.
#pragma once

#include <dud/core/externaldevices/acmdevice.h>

#include <QObject>

#include <functional>
#include <memory>

namespace dud::core {

class AcmWatch
{
public:
    using Observer = devices::IAcmDevice::IWatcher::IObserver;

    AcmWatch() = default;
    AcmWatch(const AcmWatch&) = delete;
    AcmWatch& operator=(const AcmWatch&) = delete;
    ~AcmWatch() { stop(); }

    void start(AcmDeviceAssociation device, QObject* context, Observer* observer,
               std::function<void()> onReady);
    void stop();

private:
    Observer* m_observer = nullptr;
    std::unique_ptr<devices::IAcmDevice::IWatcher> m_watcher;
};

} // namespace dud::core
