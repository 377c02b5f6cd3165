// The device object of the Pelvar analyzers: modules by model ("hb9382"; the 5471, 8725 and 9253 models;
// "tyc7293" and "hb7293"), the Pelvar connector set and the HDR thresholds of -25 dB and -21 dB.
#pragma once

#include <sdk/vnausbdevice.h>

namespace sdk {

class VnaUsbDevicePelvar : public VnaUsbDevice
{
public:
    VnaUsbDevicePelvar(const DeviceSpec* spec, asio::any_io_executor executor);

    // The temperature control names the sensors "RF" and "LO"; every other key is the base device's.
    std::shared_ptr<IVnaControl> requestControl(Key key, IVnaIO* io) override;
    std::unique_ptr<IStreamReplyParser> createReplyParser() override;

    static constexpr double kHdrFirstThresholdDb = -25.0;
    static constexpr double kHdrSecondThresholdDb = -21.0;
};

std::unique_ptr<IConnectors> createPelvarConnectors(asio::any_io_executor executor);

} // namespace sdk
