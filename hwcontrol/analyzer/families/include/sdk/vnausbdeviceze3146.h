// The device object of the fourteen ZE3146 models (4 to 16 ports): modules by port count, the fixed HDR
// thresholds, and the system-terms, memory-operations and board-temperature controls.
#pragma once

#include <sdk/hdrthresholdprovider.h>
#include <sdk/vnausbdevice.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace sdk {

namespace service {
class R2I4SystemTermsControl;
class R2I4MemoryOperationsControlImpl;
} // namespace service

// Returns {1e-6, 1e-4, 1e-6, 1e-4} (-120 dB and -80 dB), each rounded to single precision.
class HdrThresholdProviderZE3146 : public IHdrThresholdProvider
{
public:
    HdrThresholds thresholds() const override;
};

namespace ze3146 {

// The seven 3146 models, then the seven 38xx models.
const std::vector<Model>& familyModels();
// Sensor key -> board name: "Synthesis Board", "Receiver Board 1" to "Receiver Board 4".
const std::unordered_map<std::uint64_t, std::string>& boardSensorNames();
inline constexpr std::uint64_t kSynthesisBoardSensor = 0xd418cd1623f31a3eULL;

// A freshly built module set; destroys what it still holds in reverse order.
struct ModuleSet
{
    std::unique_ptr<IPowerModule> powerModule;
    std::unique_ptr<AbstractSynthesizer> synthesizer;
    std::unique_ptr<IStreamRequestBuilder> requestBuilder;
    std::unique_ptr<IVcoCalibrator> vcoCalibrator;
    std::unique_ptr<IConnectors> connectors;
    std::unique_ptr<IHdrThresholdProvider> hdrThresholdProvider;
};

template <int N>
ModuleSet createModules(IVnaDevice* device, asio::any_io_executor executor,
                        const DeviceCapabilities* capabilities);
// The modules of the specification's port count; an empty set for a count outside 4, 6, ..., 16.
ModuleSet createModulesForPortCount(IVnaDevice* device, asio::any_io_executor executor,
                                    const DeviceCapabilities* capabilities);

} // namespace ze3146

class VnaUsbDeviceZe3146 : public VnaUsbDevice
{
public:
    VnaUsbDeviceZe3146(const DeviceSpec* spec, asio::any_io_executor executor);
    ~VnaUsbDeviceZe3146() override;

    std::shared_ptr<IVnaControl> requestControl(Key key, IVnaIO* io) override;
    // Stores the I/O like the base, without marking every connector setting changed, and hands it to the
    // memory-operations and system-terms controls that exist.
    void setIo(IVnaIO* io) override;
    std::unique_ptr<IStreamReplyParser> createReplyParser() override;

    static constexpr std::uint16_t kTermsLayout = 35;

private:
    std::shared_ptr<service::R2I4MemoryOperationsControlImpl> m_memoryOperationsControl;
    std::shared_ptr<service::R2I4SystemTermsControl> m_systemTermsControl;
};

} // namespace sdk
