#include <sdk/devicespec.h>
#include <sdk/errorcategories.h>
#include <sdk/vnausbdeviceravuvi.h>

namespace sdk {

namespace {

bool isS2(const DeviceSpec* spec)
{
    return spec && spec->portCount == 2;
}

} // namespace

VnaUsbDeviceRavuvi::VnaUsbDeviceRavuvi(const DeviceSpec* spec, asio::any_io_executor executor)
    : m_spec(spec), m_executor(std::move(executor))
{
    if (isS2(spec))
        m_builder = std::make_unique<BaseStreamRequestBuilder<S2RavuviRequest>>();
    else
        m_builder = std::make_unique<BaseStreamRequestBuilder<S4RavuviRequest>>();
}

VnaUsbDeviceRavuvi::~VnaUsbDeviceRavuvi() = default;

// The module readers do not exist yet: nothing is read, and the caller hears so.
asio::awaitable<std::vector<std::error_code>> VnaUsbDeviceRavuvi::readConfig(IVnaBinaryMemory*)
{
    co_return std::vector<std::error_code>{makeGeneralErrorCode(5)};
}

// The synthesizer that owns the calibration does not exist yet: refused, never reported as done.
asio::awaitable<std::error_code> VnaUsbDeviceRavuvi::calibrateVco(IVnaIO*)
{
    co_return makeGeneralErrorCode(5);
}

std::unique_ptr<IDeviceBinder> VnaUsbDeviceRavuvi::createBinder(IVnaIO*)
{
    return nullptr;
}

std::unique_ptr<IVnaControl> VnaUsbDeviceRavuvi::createExclusiveControl(Key)
{
    return nullptr;
}

std::shared_ptr<IVnaControl> VnaUsbDeviceRavuvi::requestControl(Key key, IVnaIO*)
{
    if (key == kTemperatureControlKey) {
        if (!m_temperatureControl)
            m_temperatureControl = std::make_shared<TemperatureControl>();
        return m_temperatureControl;
    }
    return nullptr;
}

std::unique_ptr<IStreamReplyParser> VnaUsbDeviceRavuvi::createReplyParser()
{
    if (isS2(m_spec))
        return std::make_unique<S2ReplyStreamParser>();
    return std::make_unique<S4ReplyStreamParser>();
}

IVnaDevice::TemperatureSources VnaUsbDeviceRavuvi::createTemperatureSources(ITemperatureObserver* observer)
{
    TemperatureSources sources;
    sources.reader = std::make_unique<StreamTemperatureReader>(createReplyParser(), observer);
    return sources;
}

} // namespace sdk
