// The binders of the reflectometers: flush the streams, write the connector settings, switch the control
// state off, read the module data, the model's own steps, then the start record.
#pragma once

#include <sdk/idevicebinder.h>
#include <sdk/reflectcontrolusbio.h>
#include <sdk/temperature.h>
#include <sdk/vnabinarymemory.h>

#include <memory>
#include <optional>

namespace sdk {

class IVnaIO;
class VnaUsbDeviceReflectometer;

// Waits whole seconds on the SDK time scale; the timer's error (cancellation) or empty.
asio::awaitable<std::error_code> sleepForSeconds(std::int64_t seconds);

class ReflectometerDeviceBinder : public IDeviceBinder
{
public:
    ReflectometerDeviceBinder(VnaUsbDeviceReflectometer* device, IVnaIO* io,
                              std::unique_ptr<BaseReflectControlUsbIo> control);
    ~ReflectometerDeviceBinder() override;

    asio::awaitable<std::vector<std::error_code>> bind() override;
    // Switches the control state on.
    asio::awaitable<std::error_code> resetControl() override;

    BaseReflectControlUsbIo* controlIo() const { return m_control.get(); }

    static constexpr std::int64_t kPauseAfterSwitchMs = 300;

private:
    VnaUsbDeviceReflectometer* m_device;
    IVnaIO* m_io;
    std::unique_ptr<BaseReflectControlUsbIo> m_control;
    std::unique_ptr<IVnaBinaryMemory> m_memory;
};

// The zek703 and zuvi486d binder: it measures the instrument's temperature and calibrates the VCOs only
// within the temperature window (always on revision 3 of zek703).
class H703DeviceBinder : public IDeviceBinder, public ITemperatureObserver
{
public:
    H703DeviceBinder(VnaUsbDeviceReflectometer* device, IVnaIO* io,
                     std::unique_ptr<BaseReflectControlUsbIo> control);
    ~H703DeviceBinder() override;

    asio::awaitable<std::vector<std::error_code>> bind() override;
    asio::awaitable<std::error_code> resetControl() override;
    void onTemperatures(const TemperatureReadings& readings) override;

    // Up to ten reads one second apart until a temperature is reported; none after a read error other
    // than a time-out.
    asio::awaitable<std::optional<float>> measureTemperature();
    bool vcoCalibrationAllowed(float temperature) const;
    BaseReflectControlUsbIo* controlIo() const { return m_control.get(); }

    static constexpr int kTemperatureAttempts = 10;
    static constexpr float kLowestVcoTemperature = -10.0f;
    static constexpr float kHighestVcoTemperature = 39.0f;

private:
    std::unique_ptr<StreamTemperatureReader> m_reader;
    VnaUsbDeviceReflectometer* m_device;
    IVnaIO* m_io;
    std::unique_ptr<BaseReflectControlUsbIo> m_control;
    std::unique_ptr<IVnaBinaryMemory> m_memory;
    std::optional<float> m_meanTemperature;
};

} // namespace sdk
