// The device object of the Ravuvi analyzers: by model group its synthesizer, power module, request builder
// (S2 for two ports, S4 otherwise) and connector set, the HDR threshold provider when the model has HDR,
// and the reply parser by port count.
#pragma once

#include <sdk/vnausbdevice.h>

namespace sdk {

class VnaUsbDeviceRavuvi : public VnaUsbDevice
{
public:
    VnaUsbDeviceRavuvi(const DeviceSpec* spec, asio::any_io_executor executor);
    ~VnaUsbDeviceRavuvi() override;

    std::shared_ptr<IVnaControl> requestControl(Key key, IVnaIO* io) override;
    // Stores the I/O like the base, without marking every connector setting changed.
    void setIo(IVnaIO* io) override;
    std::unique_ptr<IStreamReplyParser> createReplyParser() override;

    static constexpr double kHdrFirstThresholdDb = -30.0;
    static constexpr double kHdrSecondThresholdDb = -26.0;
};

} // namespace sdk
