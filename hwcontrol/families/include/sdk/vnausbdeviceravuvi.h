// The device object of the Ravuvi analyzers, as far as the streams need it: the reply parser (S2 for two
// ports, S4 otherwise), the request builder of the same form, and the temperature sources and control.
// The modules, binder and the other controls come with the family's own device assembly.
#pragma once

#include <sdk/ivnadevice.h>
#include <sdk/streamrequestbuilder.h>
#include <sdk/temperature.h>

#include <asio/any_io_executor.hpp>

namespace sdk {

class VnaUsbDeviceRavuvi : public IVnaDevice
{
public:
    VnaUsbDeviceRavuvi(const DeviceSpec* spec, asio::any_io_executor executor);
    ~VnaUsbDeviceRavuvi() override;

    asio::awaitable<std::vector<std::error_code>> readConfig(IVnaBinaryMemory* memory) override;
    asio::awaitable<std::error_code> calibrateVco(IVnaIO* io) override;
    std::unique_ptr<IDeviceBinder> createBinder(IVnaIO* io) override;
    const DeviceCapabilities* capabilities() const override { return nullptr; }
    std::unique_ptr<IVnaControl> createExclusiveControl(Key key) override;
    std::shared_ptr<IVnaControl> requestControl(Key key, IVnaIO* io) override;
    void setIo(IVnaIO* io) override { m_io = io; }
    IStreamRequestBuilder* requestBuilder() override { return m_builder.get(); }
    std::unique_ptr<IStreamReplyParser> createReplyParser() override;
    TemperatureSources createTemperatureSources(ITemperatureObserver* observer) override;
    IConnectors* connectors() override { return nullptr; }
    AdcLinearizator* adcLinearizator() override { return nullptr; }
    AbstractSynthesizer* synthesizer() override { return nullptr; }
    IPowerModule* powerModule() override { return nullptr; }
    const DeviceSpec* deviceSpec() const override { return m_spec; }
    IHdrThresholdProvider* hdrThresholdProvider() override { return nullptr; }
    FactoryCorrectionControlImpl* factoryCorrectionControl() override { return nullptr; }
    void updateAvailableCorrections() override {}
    void setPowerModuleMode(std::uint8_t) override {}
    void setConnectorsContext(StopMeasureHandle*) override {}
    void setModulesContext(StopMeasureHandle*) override {}
    bool stateFlag() const override { return false; }

private:
    const DeviceSpec* m_spec;
    asio::any_io_executor m_executor;
    IVnaIO* m_io = nullptr;
    std::unique_ptr<IStreamRequestBuilder> m_builder;
    std::shared_ptr<TemperatureControl> m_temperatureControl;
};

} // namespace sdk
