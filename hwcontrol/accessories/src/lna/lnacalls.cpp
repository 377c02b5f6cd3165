// The callback operations of the amplifier device: each queues its procedure with its callback.
#include <sdk/lnadevice.h>

#include <sdk/errorcategories.h>

namespace sdk {

// ---- callback operations ----

void LnaDevice::preset(Completion&& callback)
{
    m_calls->call([this] { return settled(presetProcedure()); }, std::move(callback));
}

void LnaDevice::switchFilterForFrequency(double frequency, Completion&& callback)
{
    // The choice is made on the device thread, when the call's turn comes, against the filters and the
    // selection as they are then.
    m_calls->call(
        [this, frequency]() -> asio::awaitable<std::error_code> {
            const std::optional<double> chosen = filterForFrequency(m_info.filterFrequencies, frequency);
            if (!chosen)
                co_return makeLnaErrorCode(LnaError::FilterNotFound);
            if (m_currentFilterFrequency == chosen)
                co_return std::error_code{};
            co_return co_await settled(switchFilterProcedure(*chosen));
        },
        std::move(callback));
}

void LnaDevice::switchFilterFrequency(double frequency, Completion&& callback)
{
    m_calls->call([this, frequency] { return settled(switchFilterProcedure(frequency)); },
                  std::move(callback));
}

void LnaDevice::switchGain(int gain, Completion&& callback)
{
    m_calls->call([this, gain] { return settled(switchGainProcedure(gain)); }, std::move(callback));
}

void LnaDevice::setExternalPower(bool on, Completion&& callback)
{
    m_calls->call([this, on] { return settled(setExternalPowerProcedure(on)); }, std::move(callback));
}

void LnaDevice::externalTemperature(TemperatureCallback&& callback)
{
    m_calls->call<double>(
        [this]() -> asio::awaitable<std::expected<double, std::error_code>> {
            std::shared_ptr<ILnaUsbIO> io = m_io;
            if (!io)
                co_return std::unexpected(makeGeneralErrorCode(4));
            co_return co_await io->readExternalTemperature();
        },
        std::move(callback));
}

void LnaDevice::internalTemperature(TemperatureCallback&& callback)
{
    m_calls->call<double>(
        [this]() -> asio::awaitable<std::expected<double, std::error_code>> {
            std::shared_ptr<ILnaUsbIO> io = m_io;
            if (!io)
                co_return std::unexpected(makeGeneralErrorCode(4));
            co_return co_await io->readInternalTemperature();
        },
        std::move(callback));
}

} // namespace sdk
