// Hands the instrument SDK's arrivals and departures (analyzers, calibration modules, amplifiers) to a Qt
// object's thread: the SDK calls its observers on the manager's I/O thread, the device layer's lists live
// on the GUI thread.
#pragma once

#include <sdk/devicemanager.h>

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <utility>

namespace dud::devices {

class QueuedUsbObserver : public sdk::DeviceManager::Observer
{
public:
    using Notify = std::function<void(const sdk::DeviceInfoPtr&)>;

    // `arrived` and `left` run on `context`'s thread.
    QueuedUsbObserver(QObject* context, Notify arrived, Notify left)
        : m_context(context), m_arrived(std::move(arrived)), m_left(std::move(left))
    {}
    void deviceArrived(const sdk::DeviceInfoPtr& info) override { post(m_arrived, info); }
    void deviceChanged(const sdk::DeviceInfoPtr&, const sdk::DeviceInfoPtr&) override {}
    void deviceLeft(const sdk::DeviceInfoPtr& info) override { post(m_left, info); }

private:
    void post(const Notify& notify, const sdk::DeviceInfoPtr& info)
    {
        if (!info)
            return;
        QMetaObject::invokeMethod(
            m_context, [notify, info] { notify(info); }, Qt::QueuedConnection);
    }

    QObject* m_context;
    Notify m_arrived;
    Notify m_left;
};

} // namespace dud::devices
