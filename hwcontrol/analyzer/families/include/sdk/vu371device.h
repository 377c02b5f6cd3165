// The device object of the VU371 ("zuvi371"): its own modules, binder, temperature requester and seven
// service controls, and the small functions of its modules.
#pragma once

#include <sdk/errorterms.h>
#include <sdk/idevicebinder.h>
#include <sdk/vnafilememory.h>
#include <sdk/vnausbdevice.h>

#include <expected>
#include <optional>
#include <span>
#include <unordered_map>

namespace sdk {

class SynthesizerVU371;
class VU371ReflectPowerModule;

namespace corrections::io {
struct SystemTerms;
}

namespace service {
class VU371PowerControlImpl;
class VU371SynthesisControlImpl;
class FileMemoryControl;
class FileMemorySystemTermsControl;
class PotentiometersControlImpl;
namespace calibrations {
class ReceiverCalibrationController;
class CVAPowerCalibrationController;
} // namespace calibrations
} // namespace service

class VU371VnaUsbDevice : public VnaUsbDevice
{
public:
    VU371VnaUsbDevice(const DeviceSpec* spec, asio::any_io_executor executor);
    ~VU371VnaUsbDevice() override;

    // Null for a model other than zuvi371.
    std::unique_ptr<IDeviceBinder> createBinder(IVnaIO* io) override;
    std::shared_ptr<IVnaControl> requestControl(Key key, IVnaIO* io) override;
    void setIo(IVnaIO* io) override;
    std::unique_ptr<IStreamReplyParser> createReplyParser() override;
    // The stream reader and a requester that asks for a temperature record every 1000 ms.
    TemperatureSources createTemperatureSources(ITemperatureObserver* observer) override;
    void updateAvailableCorrections() override;
    void setPowerModuleMode(std::uint8_t mode) override;

    service::VU371PowerControlImpl* powerControl();
    std::unique_ptr<IVnaFileMemory> createFileMemory() const { return makeFileMemory(io()); }
    SynthesizerVU371* vu371Synthesizer() const { return m_vu371Synthesizer; }
    VU371ReflectPowerModule* vu371PowerModule() const { return m_vu371PowerModule; }
    // Runs the power control's union DAC setting on the device executor and waits for it.
    std::expected<void, std::error_code> runOnPowerControl(std::uint32_t value);

    static constexpr std::int64_t kTemperatureIntervalMs = 1000;
    static constexpr int kSystemTermsPoints = 1601;

private:
    // The table the system-terms control stored: the power module's corrections use it from now on.
    void onTermsCorrection(corrections::io::SystemTerms stored);

    // Lives as long as the device: the system-terms control's callback checks it.
    std::shared_ptr<const int> m_alive = std::make_shared<const int>(0);
    SynthesizerVU371* m_vu371Synthesizer = nullptr;
    VU371ReflectPowerModule* m_vu371PowerModule = nullptr;
    std::shared_ptr<service::VU371PowerControlImpl> m_powerControl;
    std::shared_ptr<service::VU371SynthesisControlImpl> m_synthesisControl;
    std::shared_ptr<service::FileMemoryControl> m_fileMemoryControl;
    std::shared_ptr<service::FileMemorySystemTermsControl> m_systemTermsControl;
    std::shared_ptr<service::PotentiometersControlImpl> m_potentiometersControl;
    std::shared_ptr<service::calibrations::ReceiverCalibrationController> m_receiverCalibration;
    std::shared_ptr<service::calibrations::CVAPowerCalibrationController> m_cvaPowerCalibration;
};

class VU371DeviceBinder : public IDeviceBinder
{
public:
    VU371DeviceBinder(VU371VnaUsbDevice* device, IVnaIO* io, std::unique_ptr<IVnaFileMemory> memory);
    // Cleans the streams, reads the power module's configuration (a failure is reported as "vna_memory"
    // error 1 and binding goes on), calibrates the VCOs, then refreshes the factory corrections.
    asio::awaitable<std::vector<std::error_code>> bind() override;
    // Writes the one-byte control request with 0.
    asio::awaitable<std::error_code> resetControl() override;

private:
    VU371VnaUsbDevice* m_device;
    IVnaIO* m_io;
    std::unique_ptr<IVnaFileMemory> m_memory;
};

bool approximatelyEqual(double a, double b, double eps);

namespace vu371 {

// Step 0 to 17 -> (first, second) codes of the union DAC.
const std::unordered_map<std::uint8_t, std::pair<std::uint16_t, std::uint16_t>>& codePairTable();
// 0 for 11.7 MHz, 1 for 14.05 MHz, 2 for 16.55 MHz, 3 for any other frequency.
std::uint8_t ifIndex(double frequency);
// False for 1.28 GHz / 13, true for any other frequency.
bool referenceSelector(double frequency);
// second << 16 | first, interpolated over the table for a code of 0 to 4095 (above taken as 4095).
std::uint32_t interpolateCodePair(std::uint16_t code);

// A code table of packed 11-byte points sorted by frequency: the frequency (double) at the given offset,
// the 16-bit code at byte 9.
struct CodeTableView
{
    std::span<const std::uint8_t> bytes;
    std::size_t size() const { return bytes.size() / kPointSize; }
    double frequency(std::size_t i, std::size_t offset) const;
    std::uint16_t code(std::size_t i) const;
    static constexpr std::size_t kPointSize = 11;
};
// A table of the blob when its length is a multiple of 11; none otherwise.
std::optional<std::vector<std::uint8_t>> makeCodeTable(std::span<const std::uint8_t> blob);
// The code at the frequency, linear between the two points around it, the end codes beyond; 0 for an empty
// table.
double interpolateTableCode(double frequency, CodeTableView table, std::size_t offset = 0);

} // namespace vu371
} // namespace sdk
