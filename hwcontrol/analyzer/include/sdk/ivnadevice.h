// The model-specific analyzer device object: its modules, reply parsers and controls.
#pragma once

#include <sdk/devicetraits.h>
#include <sdk/idevicebinder.h>
#include <sdk/ivnacontrol.h>

#include <asio/awaitable.hpp>

#include <memory>
#include <system_error>
#include <vector>

namespace sdk {

class AbstractSynthesizer;
class AdcLinearizator;
class FactoryCorrectionControlImpl;
class IConnectors;
class IHdrThresholdProvider;
class IPowerModule;
class IStreamReplyParser;
class IStreamRequestBuilder;
class ITemperatureObserver;
class ITemperatureReader;
class ITemperatureRequester;
class IVnaBinaryMemory;
class IVnaIO;
struct StopMeasureHandle;

class IVnaDevice
{
public:
    struct TemperatureSources
    {
        std::unique_ptr<ITemperatureReader> reader;
        std::unique_ptr<ITemperatureRequester> requester;
    };

    virtual ~IVnaDevice() = default;
    virtual asio::awaitable<std::vector<std::error_code>> readConfig(IVnaBinaryMemory* memory) = 0;
    virtual asio::awaitable<std::error_code> calibrateVco(IVnaIO* io) = 0;
    virtual std::unique_ptr<IDeviceBinder> createBinder(IVnaIO* io) = 0;
    virtual const DeviceCapabilities* capabilities() const = 0;
    virtual std::unique_ptr<IVnaControl> createExclusiveControl(Key key) = 0;
    virtual std::shared_ptr<IVnaControl> requestControl(Key key, IVnaIO* io) = 0;
    virtual void setIo(IVnaIO* io) = 0;
    virtual IStreamRequestBuilder* requestBuilder() = 0;
    virtual std::unique_ptr<IStreamReplyParser> createReplyParser() = 0;
    virtual TemperatureSources createTemperatureSources(ITemperatureObserver* observer) = 0;
    virtual IConnectors* connectors() = 0;
    virtual AdcLinearizator* adcLinearizator() = 0;
    virtual AbstractSynthesizer* synthesizer() = 0;
    virtual IPowerModule* powerModule() = 0;
    virtual const DeviceSpec* deviceSpec() const = 0;
    virtual IHdrThresholdProvider* hdrThresholdProvider() = 0;
    virtual FactoryCorrectionControlImpl* factoryCorrectionControl() = 0;
    virtual void updateAvailableCorrections() = 0;
    virtual void setPowerModuleMode(std::uint8_t mode) = 0;
    virtual void setConnectorsContext(StopMeasureHandle* handle) = 0;
    virtual void setModulesContext(StopMeasureHandle* handle) = 0;
    // Whether the module data was read from the instrument.
    virtual bool stateFlag() const = 0;
};

// Control keys served by every analyzer device.
inline constexpr Key kTestControlKey = 0x6ca0c493a28d21eaULL;
inline constexpr Key kFactoryCorrectionControlKey = 0xc425cf06760ca2b4ULL;
inline constexpr Key kExternalTriggerControlKey = 0xd4adefba140bd447ULL;
inline constexpr Key kTemperatureControlKey = 0xddcecfebdb4f5570ULL;

} // namespace sdk
