// The device objects of the FY-type analyzers: `VnaUsbDeviceFy` for tav8623, gok3168, kesh7364, kesh4817,
// kesh3168, kesh8725 and olp7364, `VnaUsbDeviceVedEvar` for jom7364 and jom4817. Both assemble the model's
// synthesizer, power module, request builder and VCO calibrator, bind through the FY binder and hand out
// the family's service controls by key from one table.
#pragma once

#include <sdk/encodercontrol.h>
#include <sdk/fy/fyvcocalibrator.h>
#include <sdk/fy/fyvcotables.h>
#include <sdk/vnausbdevice.h>

#include <map>
#include <memory>
#include <span>

namespace sdk {

class FyConnectors;
class FySynthesizer;
class FyPowerModule;
class OlpSynthesizer;

// The settle-time unit of every FY-type model: 100 ns per settle count.
inline constexpr double kFySettleTick = 1e-7;

// One band sweep of the FY VCO calibration over the device's streams: the setup block and the point records
// of the synthesizer's settings (calibration mode and band as the calibrator set them), the stop request
// last, and the reply parser in VCO mode; the answer is the capacitor code of every point. A point without
// its status record is "general" error 6.
asio::awaitable<std::expected<std::vector<std::uint8_t>, std::error_code>>
measureFyVcoSweep(IVnaDevice* device, IVnaIO* io, const FyVcoSweep& sweep);

class FyFamilyDevice;
namespace service {
class WriteQueue;
}

// One service control that the FY devices hand out by key: whether the VedEvar device knows it, when the
// device offers it, how it is made and how it takes a new I/O. A key whose class does not exist yet has no
// maker and yields an empty pointer, as a key whose condition fails; nothing is cached for it.
struct FyControlEntry
{
    Key key = 0;
    bool vedEvar = false;
    bool (*offered)(const FyFamilyDevice& device) = nullptr;
    std::shared_ptr<IVnaControl> (*make)(FyFamilyDevice& device, IVnaIO* io) = nullptr;
    void (*handIo)(IVnaControl& control, IVnaIO* io) = nullptr;
};

// What both FY device classes share: the modules by model, the binder, the VCO calibration over the
// streams and the control table.
class FyFamilyDevice : public VnaUsbDevice
{
public:
    ~FyFamilyDevice() override;

    std::unique_ptr<IDeviceBinder> createBinder(IVnaIO* io) override;
    // The cached control of the key, made on first request; keys outside the table go to the common device.
    std::shared_ptr<IVnaControl> requestControl(Key key, IVnaIO* io) override;
    // The common I/O, then each existing control of the table takes it.
    void setIo(IVnaIO* io) override;

    bool isVedEvar() const { return m_vedEvar; }
    bool isOlp() const;
    const FyBandTable& bandTable() const { return *m_bands; }
    FyPowerModule* fyPowerModule() const;
    FySynthesizer* fySynthesizer() const;
    OlpSynthesizer* olpSynthesizer() const;
    // The connector-event listener the owner set (null until then), for the controls that report changes.
    StopMeasureHandle* connectorsContext() const { return m_connectorsContext; }
    // The controls made so far, by key.
    const std::map<Key, std::shared_ptr<IVnaControl>>& controls() const { return m_controls; }
    // The one queue through which the device's FY service controls rewrite the calibration image.
    std::shared_ptr<service::WriteQueue> imageWriteQueue();

    // The table of the service controls of the family, one line a key.
    static std::span<const FyControlEntry> controlTable();

protected:
    FyFamilyDevice(const DeviceSpec* spec, asio::any_io_executor executor, bool vedEvar);
    // The modules of the model: synthesizer, power module, request builder, VCO calibrator.
    void assembleModules();

private:
    bool m_vedEvar;
    const FyBandTable* m_bands;
    std::map<Key, std::shared_ptr<IVnaControl>> m_controls;
    std::shared_ptr<service::WriteQueue> m_imageWrites;
};

class VnaUsbDeviceFy : public FyFamilyDevice, public IEncoderControl::Observer
{
public:
    // The modules and connectors for the seven models of the family; another model gets none.
    VnaUsbDeviceFy(const DeviceSpec* spec, asio::any_io_executor executor);

    // The FY parser for tav8623, the GOK parser for gok3168, the kesh models and olp7364; a model outside
    // that table gets none (the binder reports it as not supported).
    std::unique_ptr<IStreamReplyParser> createReplyParser() override;
    // The attenuators control (a new one each time) on kesh8725 and olp7364; nothing else.
    std::unique_ptr<IVnaControl> createExclusiveControl(Key key) override;

    // An encoder that became active or inactive: the trigger input follows it.
    void encoderStateChanged(bool active);
    // The encoder control's enable flag changed (device thread).
    void enabledChanged(bool enabled) override;
    FyConnectors* fyConnectors() const;
};

class VnaUsbDeviceVedEvar : public FyFamilyDevice
{
public:
    VnaUsbDeviceVedEvar(const DeviceSpec* spec, asio::any_io_executor executor);
    // Always the GOK parser.
    std::unique_ptr<IStreamReplyParser> createReplyParser() override;
};

} // namespace sdk
