// The record of one analyzer model, revision and USB identity: its limits and capabilities.
#pragma once

#include <sdk/model.h>
#include <sdk/receiverconfig.h>

#include <cstdint>
#include <span>

namespace sdk {

// A firmware image: constant bytes of the library; size 0 = no image.
struct ImageData
{
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;

    friend bool operator==(const ImageData&, const ImageData&) = default;
};

// USB identity as the device descriptor reports it.
struct UsbIds
{
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t release = 0;

    friend bool operator==(const UsbIds&, const UsbIds&) = default;
};

struct DeviceSpec
{
    ImageData firmwareImage;
    ImageData preloadImage1;
    ImageData preloadImage2;
    Model model;
    std::int32_t hardwareRevision = 0;
    std::uint32_t auxLimit = 0;
    double intermediateFrequency = 0.0;
    double minFrequency = 0.0;
    double maxFrequency = 0.0;
    double minPower = 0.0;
    double maxPower = 0.0;
    double defaultPower = 0.0;
    double defaultIfbw = 0.0;
    std::span<const double> ifbwValues;
    std::uint32_t maxPoints = 0;
    std::uint32_t memoryTop = 0;
    double auxStep1 = 0.0;
    double frequencyTolerance = 0.0;
    double auxStep2 = 0.0;
    std::uint32_t portCount = 0;
    double delayResolution = 0.0;
    double auxDelay = 0.0;
    double maxDelay = 0.0;
    const char* displayName = nullptr;
    std::uint32_t auxCount = 0;
    double impedance = 50.0;
    ReceiverConfig receiverConfig;
    std::span<const double> powerLevels;
    UsbIds usbIdsBeforeFirmware;
    UsbIds usbIdsAfterFirmware;
    std::uint16_t outEndpoint = 6;
    std::uint16_t inEndpoint = 0x85;
    bool detectable = true;
};

// Equal in every field from the images through the power levels; USB fields do not count.
bool operator==(const DeviceSpec& a, const DeviceSpec& b);

} // namespace sdk
