#include <sdk/devicespec.h>
#include <sdk/errorcategories.h>
#include <sdk/familypowermodules.h>
#include <sdk/familyreplyparsers.h>
#include <sdk/familyrequestbuilders.h>
#include <sdk/familysynthesizers.h>
#include <sdk/reflectconnectors.h>
#include <sdk/reflectometerbinders.h>
#include <sdk/vnausbdevicereflectometer.h>
#include <sdk/wd73synthesizer.h>

#include <stdexcept>

namespace sdk {

namespace {

bool isH703(Model model)
{
    return model == Model("zek703") || model == Model("zuvi486d");
}

bool isWd73(Model model)
{
    return model == Model("zuvi2") || model == Model("zuvi73");
}

} // namespace

VnaUsbDeviceReflectometer::VnaUsbDeviceReflectometer(const DeviceSpec* spec, asio::any_io_executor executor)
    : VnaUsbDevice(spec, std::move(executor))
{
    const Model model = spec->model;
    const std::int32_t revision = spec->hardwareRevision;
    if (model == Model("zek29")) {
        auto synthesizer = std::make_unique<SynthesizerH29>(&m_capabilities);
        const SynthesizerH29* h29 = synthesizer.get();
        m_synthesizer = std::move(synthesizer);
        switch (revision) {
        case 1:
            m_powerModule = std::make_unique<H29ReflectPowerModule<WD29PowerCalPoint, H17Header>>(spec);
            break;
        case 2:
            m_powerModule = std::make_unique<H29ReflectPowerModule<WD29PowerCalPoint, H29Header>>(spec);
            break;
        case 3:
            m_powerModule = std::make_unique<H29ReflectPowerModule<H29v2PowerCalPoint, H29Header>>(spec);
            break;
        default:
            throw std::runtime_error("Unsupported hardware revision for zek29");
        }
        m_requestBuilder =
            std::make_unique<H29RequestBuilder>(h29, m_powerModule.get(), &m_capabilities);
    } else if (isH703(model)) {
        auto synthesizer = std::make_unique<SynthesizerH703>();
        SynthesizerH703* applicable = synthesizer.get();
        m_synthesizer = std::move(synthesizer);
        m_powerModule = std::make_unique<H703ReflectPowerModule>(&m_capabilities);
        m_requestBuilder =
            std::make_unique<H703RequestBuilder>(applicable, m_powerModule.get(), &m_capabilities);
        m_vcoCalibrator = std::make_unique<H703VcoCalibrator>(this, applicable);
    } else if (model == Model("zek625")) {
        if (revision != 2 && revision != 3)
            throw std::runtime_error("Unsupported hardware revision for H625");
        m_powerModule = std::make_unique<H625ReflectPowerModule<H625PowerItem>>();
        auto synthesizer = std::make_unique<SynthesizerH625>(spec);
        const SynthesizerH625* h625 = synthesizer.get();
        m_synthesizer = std::move(synthesizer);
        m_requestBuilder = std::make_unique<H625RequestBuilder>(&m_capabilities, h625, m_powerModule.get());
    } else if (isWd73(model)) {
        auto synthesizer = std::make_unique<Wd73Synthesizer>(spec);
        const Wd73Synthesizer* wd73 = synthesizer.get();
        m_synthesizer = std::move(synthesizer);
        m_powerModule = std::make_unique<Wd73PowerModule>();
        m_requestBuilder = std::make_unique<Wd73RequestBuilder>(wd73, &m_capabilities);
    }
    if (!isWd73(model))
        m_connectors = std::make_unique<ReflectConnectors>(m_executor);
}

std::unique_ptr<IDeviceBinder> VnaUsbDeviceReflectometer::createBinder(IVnaIO* io)
{
    const Model model = deviceSpec()->model;
    if (isH703(model))
        return std::make_unique<H703DeviceBinder>(this, io, std::make_unique<ReflectometerControlUsbIo>(io));
    if (model == Model("zek625"))
        return std::make_unique<ReflectometerDeviceBinder>(
            this, io, std::make_unique<H625ControlUsbIo>(io, deviceSpec()));
    return std::make_unique<ReflectometerDeviceBinder>(this, io,
                                                       std::make_unique<ReflectometerControlUsbIo>(io));
}

std::unique_ptr<IStreamReplyParser> VnaUsbDeviceReflectometer::createReplyParser()
{
    if (isWd73(deviceSpec()->model))
        return std::make_unique<Wd73ReplyParser>();
    return std::make_unique<ReflectReplyStreamParser>();
}

// --- ReflectometerSerialReader ------------------------------------------------------------------------

ReflectometerSerialReader::ReflectometerSerialReader(std::unique_ptr<IVnaBinaryMemory> memory, Model model)
    : m_memory(std::move(memory)), m_model(model)
{}

std::uint32_t ReflectometerSerialReader::recordAddress(Model model)
{
    return isH703(model) || isWd73(model) ? 0x1000 : 0;
}

SerialNumberResult ReflectometerSerialReader::parseRecord(std::span<const std::uint8_t> record)
{
    std::array<std::uint8_t, kRecordSize> bytes{};
    std::copy_n(record.begin(), std::min(record.size(), bytes.size()), bytes.begin());
    if (bytes[0] != 'U')
        return std::unexpected(makeGeneralErrorCode(5));
    return std::uint32_t(bytes[5]) | std::uint32_t(bytes[6]) << 8 | std::uint32_t(bytes[7]) << 16 |
           std::uint32_t(bytes[8]) << 24;
}

asio::awaitable<SerialNumberResult> ReflectometerSerialReader::readSerialNumber()
{
    if (!m_memory)
        co_return std::unexpected(makeGeneralErrorCode(6));
    std::array<std::uint8_t, kRecordSize> record{};
    if (const auto error = co_await m_memory->read(recordAddress(m_model), record, nullptr))
        co_return std::unexpected(error);
    co_return parseRecord(record);
}

} // namespace sdk
