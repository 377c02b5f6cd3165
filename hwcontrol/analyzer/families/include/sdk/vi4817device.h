// The Vi4817 ("vi4817"): its binder, and its device object as far as binding and its connector set use it.
#pragma once

#include <sdk/idevicebinder.h>
#include <sdk/replyparser.h>
#include <sdk/vnafilememory.h>
#include <sdk/vnausbdevice.h>

#include <string>
#include <unordered_map>

namespace sdk {

class Vi4817Synthesizer;
namespace service {
class PotentiometersControlImpl;
class Vi4817PowerModuleControlImpl;
class Vi4817SynthesisControlImpl;
class Vi4817LoLeakageControlImpl;
class FileMemoryControl;
class FileMemorySystemTermsControl;
} // namespace service

namespace service::calibrations {
class ReceiverCalibrationController;
}
namespace corrections::io {
struct SystemTerms;
}

class Vi4817VnaUsbDevice : public VnaUsbDevice
{
public:
    Vi4817VnaUsbDevice(const DeviceSpec* spec, asio::any_io_executor executor);

    std::unique_ptr<IDeviceBinder> createBinder(IVnaIO* io) override;
    std::unique_ptr<IStreamReplyParser> createReplyParser() override;
    // A control-request temperature requester every 1000 ms and no stream reader.
    TemperatureSources createTemperatureSources(ITemperatureObserver* observer) override;
    // The temperature control reports the highest sensor; the file-memory and system-terms controls work on
    // the instrument's file memory.
    std::shared_ptr<IVnaControl> requestControl(Key key, IVnaIO* io) override;
    // Also hands the I/O to the potentiometers control and gives the file-memory and system-terms controls a
    // file memory over it.
    void setIo(IVnaIO* io) override;
    // What the instrument supports of the power module's corrections, and the VCO tables (0x20) once the
    // synthesizer holds one.
    void updateAvailableCorrections() override;

    static constexpr std::int64_t kTemperatureIntervalMs = 1000;
    // The points of the factory system terms, one segment over the model's range.
    static constexpr int kSystemTermsPoints = 1601;
    // The two sensors, by index of the temperature request: their keys and names.
    static constexpr std::uint64_t kSensorKeys[2] = {kTemperatureSensorRf, kTemperatureSensorLo};
    static const std::unordered_map<std::uint64_t, std::string>& sensorNames();


private:
    // The system-terms control's callback: the stored table becomes the power module's system terms.
    void onSystemTermsStored(corrections::io::SystemTerms terms);

    // Lives as long as the device: the system-terms control's callback checks it.
    std::shared_ptr<const int> m_alive = std::make_shared<const int>(0);
    std::shared_ptr<service::PotentiometersControlImpl> m_potentiometersControl;
    std::shared_ptr<service::Vi4817PowerModuleControlImpl> m_powerModuleControl;
    std::shared_ptr<service::Vi4817SynthesisControlImpl> m_synthesisControl;
    std::shared_ptr<service::Vi4817LoLeakageControlImpl> m_loLeakageControl;
    std::shared_ptr<service::calibrations::ReceiverCalibrationController> m_receiverCalibration;
    std::shared_ptr<service::FileMemoryControl> m_fileMemoryControl;
    std::shared_ptr<service::FileMemorySystemTermsControl> m_systemTermsControl;
};

class Vi4817Binder : public IDeviceBinder
{
public:
    Vi4817Binder(Vi4817VnaUsbDevice* device, IVnaIO* io, std::unique_ptr<IVnaFileMemory> memory);
    // Cleans the streams, writes the connector records, reads the power module's configuration (a failure
    // is reported as "vna_memory" error 1 and binding goes on), calibrates the VCOs; a power module of
    // another kind ends binding with std::errc::not_supported after the connector records.
    asio::awaitable<std::vector<std::error_code>> bind() override;
    // Succeeds at once; nothing is written to the instrument.
    asio::awaitable<std::error_code> resetControl() override;

private:
    Vi4817VnaUsbDevice* m_device;
    IVnaIO* m_io;
    std::unique_ptr<IVnaFileMemory> m_memory;
};

} // namespace sdk
