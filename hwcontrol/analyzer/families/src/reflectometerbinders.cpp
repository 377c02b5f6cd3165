#include <sdk/commondevicebinder.h>
#include <sdk/devicespec.h>
#include <sdk/errorcategories.h>
#include <sdk/factorycorrectioncontrol.h>
#include <sdk/familybindingsteps.h>
#include <sdk/ivnaio.h>
#include <sdk/reflectometerbinders.h>
#include <sdk/replyparser.h>
#include <sdk/sleepfor.h>
#include <sdk/streamer.h>
#include <sdk/streamrequestbuilder.h>
#include <sdk/timescale.h>
#include <sdk/vnausbdevicereflectometer.h>

#include <cmath>

namespace sdk {

namespace {

using Errors = std::vector<std::error_code>;

asio::awaitable<std::error_code> writeStart(VnaUsbDeviceReflectometer* device, IVnaIO* io)
{
    const RequestSpan start = device->requestBuilder()->startRequest();
    const std::vector<std::uint8_t> bytes(start.begin(), start.end());
    co_return (co_await io->write(bytes)).error;
}

void refreshFactoryCorrections(VnaUsbDeviceReflectometer* device)
{
    // What the configuration reads loaded, never more.
    device->updateAvailableCorrections();
}

bool sendsControlCommand(const DeviceSpec* spec)
{
    return spec->hardwareRevision == 3 && (spec->model == Model("zek29") || spec->model == Model("zek625"));
}

} // namespace

asio::awaitable<std::error_code> sleepForSeconds(std::int64_t seconds)
{
    co_return co_await sleepFor(scaledWait(seconds * 1000).count());
}

// --- ReflectometerDeviceBinder ------------------------------------------------------------------------

ReflectometerDeviceBinder::ReflectometerDeviceBinder(VnaUsbDeviceReflectometer* device, IVnaIO* io,
                                                     std::unique_ptr<BaseReflectControlUsbIo> control)
    : m_device(device), m_io(io), m_control(std::move(control)),
      m_memory(std::make_unique<VnaBinaryMemory>(io))
{}

ReflectometerDeviceBinder::~ReflectometerDeviceBinder() = default;

asio::awaitable<std::vector<std::error_code>> ReflectometerDeviceBinder::bind()
{
    if (const auto error = co_await cleanStreams(m_device, m_io))
        co_return Errors{error};
    if (IConnectors* connectors = m_device->connectors()) {
        if (const auto error = co_await bindConnectorFunctions(connectors, m_io))
            co_return Errors{error};
    }
    if (const auto error = co_await m_control->setSwitchState(false))
        co_return Errors{error};
    if (const auto error = co_await sleepFor(scaledWait(kPauseAfterSwitchMs).count()))
        co_return Errors{error};
    Errors errors = co_await m_device->readConfig(m_memory.get());
    if (sendsControlCommand(m_device->deviceSpec())) {
        if (const auto error = co_await sendControlCommand(*m_control))
            co_return Errors{error};
    }
    if (const auto error = co_await writeStart(m_device, m_io))
        co_return Errors{error};
    refreshFactoryCorrections(m_device);
    co_return errors;
}

asio::awaitable<std::error_code> ReflectometerDeviceBinder::resetControl()
{
    co_return co_await m_control->setSwitchState(true);
}

// --- H703DeviceBinder ---------------------------------------------------------------------------------

H703DeviceBinder::H703DeviceBinder(VnaUsbDeviceReflectometer* device, IVnaIO* io,
                                   std::unique_ptr<BaseReflectControlUsbIo> control)
    : m_device(device), m_io(io), m_control(std::move(control)),
      m_memory(std::make_unique<VnaBinaryMemory>(io))
{}

H703DeviceBinder::~H703DeviceBinder() = default;

asio::awaitable<std::vector<std::error_code>> H703DeviceBinder::bind()
{
    if (const auto error = co_await cleanStreams(m_device, m_io))
        co_return Errors{error};
    if (const auto error = co_await bindConnectorFunctions(m_device->connectors(), m_io))
        co_return Errors{error};
    if (const auto error = co_await m_control->setSwitchState(false))
        co_return Errors{error};
    if (const auto error =
            co_await sleepFor(scaledWait(ReflectometerDeviceBinder::kPauseAfterSwitchMs).count()))
        co_return Errors{error};
    Errors errors = co_await m_device->readConfig(m_memory.get());
    if (const auto error = co_await sendControlCommand(*m_control))
        co_return Errors{error};
    // Outside the temperature window, or without a temperature, the VCOs are not calibrated.
    const std::optional<float> temperature = co_await measureTemperature();
    if (temperature && vcoCalibrationAllowed(*temperature)) {
        if (const auto error = co_await m_device->calibrateVco(m_io))
            co_return Errors{error};
    }
    if (const auto error = co_await writeStart(m_device, m_io))
        co_return Errors{error};
    refreshFactoryCorrections(m_device);
    co_return errors;
}

asio::awaitable<std::error_code> H703DeviceBinder::resetControl()
{
    co_return co_await m_control->setSwitchState(true);
}

asio::awaitable<std::optional<float>> H703DeviceBinder::measureTemperature()
{
    m_reader = std::make_unique<StreamTemperatureReader>(m_device->createReplyParser(), this);
    for (int attempt = 0; attempt < kTemperatureAttempts; ++attempt) {
        if (co_await sleepForSeconds(1))
            co_return std::nullopt;
        const std::error_code error = co_await m_reader->read(m_io);
        if (error && error != makeIoErrorCode(2))
            co_return std::nullopt;
        if (m_meanTemperature)
            co_return m_meanTemperature;
    }
    co_return std::nullopt;
}

void H703DeviceBinder::onTemperatures(const TemperatureReadings& readings)
{
    if (readings.empty())
        return;
    float sum = 0.0f;
    for (const auto& [key, celsius] : readings)
        sum += celsius;
    m_meanTemperature = sum / static_cast<float>(readings.size());
}

bool H703DeviceBinder::vcoCalibrationAllowed(float temperature) const
{
    const DeviceSpec* spec = m_device->deviceSpec();
    if (spec->model == Model("zek703") && spec->hardwareRevision == 3)
        return true;
    return temperature >= kLowestVcoTemperature && temperature <= kHighestVcoTemperature;
}

} // namespace sdk
