// The USB identity under which the analyzer presents itself, the identities it can be given instead,
// and the write of one of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dud::devices::service {

class IUsbIdControl
{
public:
    struct UsbId
    {
        std::uint16_t vendorId = 0;
        std::uint16_t productId = 0;
        std::uint16_t bcdDevice = 0;
        std::string modelName;
        std::int32_t hardwareRevision = 1;
        double minFrequency = 0.0;
        double maxFrequency = 0.0;
    };

    IUsbIdControl() = default;
    IUsbIdControl(const IUsbIdControl&) = default;
    IUsbIdControl& operator=(const IUsbIdControl&) = default;
    virtual ~IUsbIdControl() {}

    virtual UsbId usbId() = 0;
    virtual std::vector<UsbId> compatibleUsbIds() = 0;
    // Only the three ids are written.
    virtual bool writeUsbId(const UsbId& id) = 0;
};

} // namespace dud::devices::service
