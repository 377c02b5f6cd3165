// The common base of the analyzer families' device objects: the modules the family fills in, reading
// their configurations from the instrument, and the controls handed out by key.
#pragma once

#include <sdk/devicetraits.h>
#include <sdk/factorycorrectioncontrol.h>
#include <sdk/ivnadevice.h>

#include <asio/any_io_executor.hpp>

#include <memory>

namespace sdk {

class AnalyzerFlagHandle;
class ExternalTriggerControlImpl;
class TemperatureControl;
class TestControlImpl;
class IVcoCalibrator;

class VnaUsbDevice : public IVnaDevice
{
public:
    VnaUsbDevice(const DeviceSpec* spec, asio::any_io_executor executor);
    ~VnaUsbDevice() override;

    asio::awaitable<std::vector<std::error_code>> readConfig(IVnaBinaryMemory* memory) override;
    asio::awaitable<std::error_code> calibrateVco(IVnaIO* io) override;
    std::unique_ptr<IDeviceBinder> createBinder(IVnaIO* io) override;
    const DeviceCapabilities* capabilities() const override { return &m_capabilities; }
    std::unique_ptr<IVnaControl> createExclusiveControl(Key key) override;
    std::shared_ptr<IVnaControl> requestControl(Key key, IVnaIO* io) override;
    void setIo(IVnaIO* io) override;
    IStreamRequestBuilder* requestBuilder() override { return m_requestBuilder.get(); }
    TemperatureSources createTemperatureSources(ITemperatureObserver* observer) override;
    IConnectors* connectors() override { return m_connectors.get(); }
    AdcLinearizator* adcLinearizator() override { return m_adcLinearizator.get(); }
    AbstractSynthesizer* synthesizer() override { return m_synthesizer.get(); }
    IPowerModule* powerModule() override { return m_powerModule.get(); }
    const DeviceSpec* deviceSpec() const override { return m_capabilities.spec; }
    IHdrThresholdProvider* hdrThresholdProvider() override { return m_hdrThresholdProvider.get(); }
    FactoryCorrectionControlImpl* factoryCorrectionControl() override
    {
        return m_factoryCorrectionControl.get();
    }
    void updateAvailableCorrections() override;
    void setPowerModuleMode(std::uint8_t) override {}
    void setConnectorsContext(StopMeasureHandle* handle) override;
    void setModulesContext(StopMeasureHandle* handle) override { m_modulesContext = handle; }
    bool stateFlag() const override { return m_moduleDataLoaded; }

    // Stores the I/O and hands it to the external trigger and factory correction controls.
    void attachIo(IVnaIO* io);
    IVnaIO* io() const { return m_io; }
    TemperatureControl* temperatureControl() const { return m_temperatureControl.get(); }
    const asio::any_io_executor& executor() const { return m_executor; }
    // The handle through which the modules' service controls report changed settings (may be null).
    StopMeasureHandle* modulesContext() const { return m_modulesContext; }
    // The analyzer object's flag, for the controls that read and write it (may be null); set by the analyzer
    // object right after the modules' context.
    void setFlagHandle(AnalyzerFlagHandle* handle) { m_flagHandle = handle; }
    AnalyzerFlagHandle* flagHandle() const { return m_flagHandle; }

    // The factory corrections the model's traits allow: 0x0008, 0x0010, 0x0040 always, and 0x0001,
    // 0x0002, 0x0004, 0x0020 by the flags adcLinearizer, hdrMode, powerTableInMemory and traitJ.
    static CorrectionFlag supportedCorrections(const DeviceTraits& traits);

    // The corrections whose data come from each module's stored configuration.
    static constexpr CorrectionFlag kPowerModuleCorrections =
        CorrectionFlag::HighDynamicRange | CorrectionFlag::PowerTable | CorrectionFlag::PowerModule;
    static constexpr CorrectionFlag kSynthesizerCorrections = CorrectionFlag::TraitJ;
    static constexpr CorrectionFlag kAdcLinearizatorCorrections = CorrectionFlag::AdcLinearization;
    // The supported corrections whose module configurations were read by the last `readConfig`; none
    // before the first.
    CorrectionFlag loadedCorrections() const;
    // The mask without the power-table correction when the synthesizer's point settings carry no band code:
    // its band factors could not be applied.
    CorrectionFlag withoutUnusableBandFactors(CorrectionFlag mask) const;

protected:
    std::unique_ptr<AbstractSynthesizer> m_synthesizer;
    std::unique_ptr<AdcLinearizator> m_adcLinearizator;
    std::unique_ptr<IPowerModule> m_powerModule;
    std::unique_ptr<IStreamRequestBuilder> m_requestBuilder;
    std::unique_ptr<IVcoCalibrator> m_vcoCalibrator;
    std::unique_ptr<IConnectors> m_connectors;
    std::unique_ptr<IHdrThresholdProvider> m_hdrThresholdProvider;
    StopMeasureHandle* m_connectorsContext = nullptr;
    StopMeasureHandle* m_modulesContext = nullptr;
    AnalyzerFlagHandle* m_flagHandle = nullptr;
    IVnaIO* m_io = nullptr;
    DeviceCapabilities m_capabilities;
    asio::any_io_executor m_executor;
    std::shared_ptr<TestControlImpl> m_testControl;
    std::shared_ptr<ExternalTriggerControlImpl> m_externalTriggerControl;
    std::shared_ptr<FactoryCorrectionControlImpl> m_factoryCorrectionControl;
    std::shared_ptr<TemperatureControl> m_temperatureControl;
    bool m_moduleDataLoaded = false;
    bool m_configRead = false;
    CorrectionFlag m_unreadCorrections = CorrectionFlag::None;
};

// The VCO calibration of the families that calibrate their VCOs.
class IVcoCalibrator
{
public:
    virtual ~IVcoCalibrator() = default;
    virtual asio::awaitable<std::error_code> calibrate(IVnaIO* io) = 0;
};

} // namespace sdk
