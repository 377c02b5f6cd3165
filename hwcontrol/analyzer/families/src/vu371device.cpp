#include <sdk/calibrations/cvapowercalibrationcontroller.h>
#include <sdk/calibrations/receivercalibrationcontroller.h>
#include <sdk/calibrations/receivercalibrationdeviceadaptors.h>
#include <sdk/calibrations/vu371cvapowercalibrationdeviceadaptor.h>
#include <sdk/devicespec.h>
#include <sdk/errorcategories.h>
#include <sdk/familybindingsteps.h>
#include <sdk/familycodes.h>
#include <sdk/familypowermodules.h>
#include <sdk/familyreplyparsers.h>
#include <sdk/familyrequestbuilders.h>
#include <sdk/familysynthesizers.h>
#include <sdk/ivna.h>
#include <sdk/ivnaio.h>
#include <sdk/nearlyequal.h>
#include <sdk/streamer.h>
#include <sdk/systemterms.h>
#include <sdk/temperature.h>
#include <sdk/vu371controls.h>
#include <sdk/vu371device.h>

#include <asio/dispatch.hpp>
#include <asio/post.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>

namespace sdk {

namespace {

bool isVU371(const DeviceSpec* spec)
{
    return spec && spec->model == Model("zuvi371");
}

} // namespace

VU371VnaUsbDevice::VU371VnaUsbDevice(const DeviceSpec* spec, asio::any_io_executor executor)
    : VnaUsbDevice(spec, std::move(executor))
{
    if (!isVU371(spec))
        return;
    auto synthesizer = std::make_unique<SynthesizerVU371>(spec);
    m_vu371Synthesizer = synthesizer.get();
    m_synthesizer = std::move(synthesizer);
    auto powerModule = std::make_unique<VU371ReflectPowerModule>();
    m_vu371PowerModule = powerModule.get();
    m_powerModule = std::move(powerModule);
    m_requestBuilder =
        std::make_unique<VU371RequestBuilder>(m_vu371PowerModule, m_vu371Synthesizer, &m_capabilities);
    m_vcoCalibrator = std::make_unique<VU371VcoCalibrator>(this, m_vu371Synthesizer);
}

VU371VnaUsbDevice::~VU371VnaUsbDevice()
{
    m_cvaPowerCalibration.reset();
    m_receiverCalibration.reset();
    m_potentiometersControl.reset();
    m_systemTermsControl.reset();
    m_fileMemoryControl.reset();
    m_synthesisControl.reset();
    m_powerControl.reset();
}

std::unique_ptr<IDeviceBinder> VU371VnaUsbDevice::createBinder(IVnaIO* io)
{
    if (!isVU371(deviceSpec()))
        return nullptr;
    return std::make_unique<VU371DeviceBinder>(this, io, makeFileMemory(io));
}

std::unique_ptr<IStreamReplyParser> VU371VnaUsbDevice::createReplyParser()
{
    if (!isVU371(deviceSpec()))
        return nullptr;
    return std::make_unique<VU371ReplyParser>();
}

IVnaDevice::TemperatureSources VU371VnaUsbDevice::createTemperatureSources(ITemperatureObserver* observer)
{
    if (!isVU371(deviceSpec()))
        return {};
    TemperatureSources sources = VnaUsbDevice::createTemperatureSources(observer);
    sources.requester =
        std::make_unique<BulkTemperatureRequester>(m_requestBuilder.get(), kTemperatureIntervalMs);
    return sources;
}

service::VU371PowerControlImpl* VU371VnaUsbDevice::powerControl()
{
    if (!m_powerControl)
        m_powerControl = std::make_shared<service::VU371PowerControlImpl>(m_executor, m_modulesContext,
                                                                          m_vu371PowerModule);
    return m_powerControl.get();
}

std::shared_ptr<IVnaControl> VU371VnaUsbDevice::requestControl(Key key, IVnaIO* io)
{
    using namespace service;
    switch (key) {
    case kSystemTermsControlKey:
        if (!m_systemTermsControl) {
            const DeviceSpec* spec = deviceSpec();
            FrequencyPlan plan{{{spec->minFrequency, spec->maxFrequency, kSystemTermsPoints}}};
            m_systemTermsControl = std::make_shared<FileMemorySystemTermsControl>(
                m_executor, makeFileMemory(io), TermsStorageOptions{}, std::move(plan),
                [this, alive = std::weak_ptr<const void>(m_alive)](corrections::io::SystemTerms terms) {
                    if (alive.lock())
                        onTermsCorrection(std::move(terms));
                });
        }
        return m_systemTermsControl;
    case kVU371PowerControlKey:
        powerControl();
        return m_powerControl;
    case kCvaPowerCalibrationKey:
        if (!m_cvaPowerCalibration)
            m_cvaPowerCalibration = std::make_shared<calibrations::CVAPowerCalibrationController>(
                std::vector<std::uint8_t>{0}, m_executor,
                std::make_unique<calibrations::VU371CVAPowerCalibrationDeviceAdaptor>(*this));
        return m_cvaPowerCalibration;
    case kVU371SynthesisControlKey:
        if (!m_synthesisControl)
            m_synthesisControl =
                std::make_shared<VU371SynthesisControlImpl>(m_executor, m_modulesContext, m_vu371Synthesizer);
        return m_synthesisControl;
    case kPotentiometersControlKey:
        if (!m_potentiometersControl)
            m_potentiometersControl =
                std::make_shared<PotentiometersControlImpl>(m_executor, io, kVU371Potentiometers);
        return m_potentiometersControl;
    case kReceiverCalibrationKey:
        if (!m_receiverCalibration)
            m_receiverCalibration = std::make_shared<calibrations::ReceiverCalibrationController>(
                std::vector<std::uint8_t>{0}, m_executor,
                std::make_unique<calibrations::VU371ReceiverCalibrationDeviceAdaptor>(this,
                                                                                     m_factoryCorrectionControl));
        return m_receiverCalibration;
    case kFileMemoryControlKey:
        if (!m_fileMemoryControl)
            m_fileMemoryControl = std::make_shared<FileMemoryControl>(m_executor, makeFileMemory(io));
        return m_fileMemoryControl;
    default:
        return VnaUsbDevice::requestControl(key, io);
    }
}

void VU371VnaUsbDevice::setIo(IVnaIO* io)
{
    attachIo(io);
    if (m_fileMemoryControl)
        m_fileMemoryControl->setFileMemory(makeFileMemory(io));
    if (m_systemTermsControl)
        m_systemTermsControl->setFileMemory(makeFileMemory(io));
    if (m_potentiometersControl)
        m_potentiometersControl->setIo(io);
}

void VU371VnaUsbDevice::onTermsCorrection(corrections::io::SystemTerms stored)
{
    if (!m_vu371PowerModule)
        return;
    m_vu371PowerModule->setSystemTerms(std::move(stored));
    // The factory-correction control hands the corrections anew to the measurement, whose next sweep takes
    // the new terms; a running sweep is stopped so that it plans again.
    updateAvailableCorrections();
    if (StopMeasureHandle* handle = modulesContext())
        handle->stopMeasure();
}

void VU371VnaUsbDevice::updateAvailableCorrections()
{
    std::uint16_t held = m_vu371PowerModule ? m_vu371PowerModule->dataFlags() : 0;
    if (m_vu371Synthesizer && !m_vu371Synthesizer->vcoTablesEmpty())
        held |= 32;
    const auto requested = static_cast<std::uint16_t>(m_factoryCorrectionControl->supportedCorrections());
    m_factoryCorrectionControl->setAvailableMask(static_cast<CorrectionFlag>(requested & held));
}

void VU371VnaUsbDevice::setPowerModuleMode(std::uint8_t mode)
{
    if (!m_vu371PowerModule)
        return;
    m_vu371PowerModule->setMode(mode);
    // The mode is 1 while the factory power correction is on: only then does the DAC control mode choose the
    // DAC words; off, the words of the power settings are sent. The next point picks its sources anew.
    m_vu371PowerModule->setPowerTableEnabled(mode != 0);
}

std::expected<void, std::error_code> VU371VnaUsbDevice::runOnPowerControl(std::uint32_t value)
{
    std::promise<std::expected<void, std::error_code>> promise;
    auto future = promise.get_future();
    asio::dispatch(m_executor, [this, value, &promise] {
        try {
            service::VU371PowerControlImpl* control = powerControl();
            if (!control) {
                promise.set_value(std::unexpected(makeGeneralErrorCode(5)));
                return;
            }
            control->setUnionDac(static_cast<std::uint16_t>(std::min<std::uint32_t>(value, 0xFFFF)));
            promise.set_value({});
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    });
    return future.get();
}

// --- VU371DeviceBinder --------------------------------------------------------------------------------

VU371DeviceBinder::VU371DeviceBinder(VU371VnaUsbDevice* device, IVnaIO* io,
                                     std::unique_ptr<IVnaFileMemory> memory)
    : m_device(device), m_io(io), m_memory(std::move(memory))
{}

asio::awaitable<std::vector<std::error_code>> VU371DeviceBinder::bind()
{
    if (const auto error = co_await cleanStreams(m_device, m_io))
        co_return std::vector<std::error_code>{error};
    const std::error_code configuration =
        co_await m_device->vu371PowerModule()->readConfiguration(m_memory.get());
    co_return co_await finishFileMemoryBinding(m_device, m_io, configuration);
}

asio::awaitable<std::error_code> VU371DeviceBinder::resetControl()
{
    const RequestSpan request = m_device->requestBuilder()->modeRequest(0);
    const std::vector<std::uint8_t> bytes(request.begin(), request.end());
    co_return (co_await m_io->write(bytes)).error;
}

// --- functions ----------------------------------------------------------------------------------------

bool approximatelyEqual(double a, double b, double eps)
{
    if (a == b)
        return true;
    return std::abs(a - b) <= eps * std::max({std::abs(a), std::abs(b), 1.0});
}

namespace vu371 {

const std::unordered_map<std::uint8_t, std::pair<std::uint16_t, std::uint16_t>>& codePairTable()
{
    return vu371DacTable();
}

std::uint8_t ifIndex(double frequency)
{
    if (approximatelyEqual(frequency, 11.7e6, 1e-12))
        return 0;
    if (approximatelyEqual(frequency, 14.05e6, 1e-12))
        return 1;
    if (approximatelyEqual(frequency, 16.55e6, 1e-12))
        return 2;
    return 3;
}

bool referenceSelector(double frequency)
{
    return !approximatelyEqual(frequency, 98461538.46153846, 1e-12);
}

std::uint32_t interpolateCodePair(std::uint16_t code)
{
    return vu371DacPair(code);
}

double CodeTableView::frequency(std::size_t i, std::size_t offset) const
{
    double f = 0;
    std::memcpy(&f, bytes.data() + i * kPointSize + offset, sizeof f);
    return f;
}

std::uint16_t CodeTableView::code(std::size_t i) const
{
    const std::uint8_t* p = bytes.data() + i * kPointSize + 9;
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::optional<std::vector<std::uint8_t>> makeCodeTable(std::span<const std::uint8_t> blob)
{
    if (blob.size() % CodeTableView::kPointSize != 0)
        return std::nullopt;
    return std::vector<std::uint8_t>(blob.begin(), blob.end());
}

double interpolateTableCode(double frequency, CodeTableView table, std::size_t offset)
{
    const std::size_t n = table.size();
    if (n == 0 || offset + sizeof(double) > 9)
        return 0.0;
    std::size_t lo = 0, hi = n;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (table.frequency(mid, offset) < frequency)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == n)
        return table.code(n - 1);
    const double f1 = table.frequency(lo, offset);
    if (lo == 0 || nearlyEqual1e13(f1, frequency))
        return table.code(lo);
    const double f0 = table.frequency(lo - 1, offset);
    const double t = nearlyEqual1e13(f0, f1) ? 0.0 : (frequency - f0) / (f1 - f0);
    return std::lerp(double(table.code(lo - 1)), double(table.code(lo)), t);
}

} // namespace vu371
} // namespace sdk
