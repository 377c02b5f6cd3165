/*
 * Reads and writes USB identification records through the SDK memory control. Reads convert SDK
 * records to the application type under the lock, while a write waits for the SDK's completion and
 * reduces it to a bool. Without a control, reads give empty results and a write gives false.
 */
#include <dud/devices/sdkconversions.h>
#include <dud/rigctl/completionbridge.h>
#include <dud/rigctl/sdkmemoryusbid.h>

namespace dud::devices::service {

namespace {

// Filled by position. The model passes through prettyModelName, so the text may differ from what
// the SDK holds.
IUsbIdControl::UsbId fromSdkUsbId(const sdk::service::UsbId& id)
{
    return {id.vendorId,         id.productId,    id.release,     prettyModelName(id.model).toStdString(),
            id.hardwareRevision, id.minFrequency, id.maxFrequency};
}

} // namespace

SdkMemoryUsbId::SdkMemoryUsbId(ReacquiringControl<sdk::service::IMemoryUsbIdControl> control)
    : m_control(std::move(control))
{}

IUsbIdControl::UsbId SdkMemoryUsbId::usbId()
{
    const auto locked = m_control.lock();
    if (!locked)
        return {};
    return fromSdkUsbId(locked->usbId());
}

std::vector<IUsbIdControl::UsbId> SdkMemoryUsbId::compatibleUsbIds()
{
    const auto locked = m_control.lock();
    if (!locked)
        return {};
    const auto records = locked->supportedUsbIds();
    std::vector<UsbId> out;
    out.reserve(records.size());
    for (const auto& record : records)
        out.push_back(fromSdkUsbId(record));
    return out;
}

bool SdkMemoryUsbId::writeUsbId(const UsbId& id)
{
    const auto locked = m_control.lock();
    if (!locked)
        return false;
    // Just these three fields are taken from the caller; model, hardware revision and frequency
    // limits in id have no effect on the write.
    sdk::service::UsbId ids;
    ids.vendorId = id.vendorId;
    ids.productId = id.productId;
    ids.release = id.bcdDevice;
    CompletionBridge<bool> bridge(false);
    // An error value of 0 means success. The bridge starts with false, so a completion that is
    // never called counts as a failed write.
    locked->writeUsbIds(ids, bridge.completion([](std::error_code error) { return error.value() == 0; }));
    return bridge.wait();
}

} // namespace dud::devices::service
