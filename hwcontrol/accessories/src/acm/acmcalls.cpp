// The callback operations of the calibration-module device: each queues its procedure with its callback.
#include <sdk/acmdevice.h>

namespace sdk {

// ---- callback operations ----

void AcmDevice::portState(std::uint8_t port, Callback<AcmPortState>&& callback)
{
    m_calls->call<AcmPortState>(
        [this, port]() -> asio::awaitable<Expected<AcmPortState>> { co_return portStateNow(port); },
        std::move(callback));
}

void AcmDevice::portStates(Callback<std::map<std::uint8_t, AcmPortState>&&>&& callback)
{
    m_calls->call<std::map<std::uint8_t, AcmPortState>>(
        [this]() -> asio::awaitable<Expected<std::map<std::uint8_t, AcmPortState>>> {
            co_return portStatesNow();
        },
        std::move(callback));
}

void AcmDevice::setState(std::uint8_t port, AcmPortState state, Completion&& callback)
{
    m_calls->call([this, port, state] { return switchToState(port, state); }, std::move(callback));
}

void AcmDevice::setThru(std::uint8_t portA, std::uint8_t portB, Completion&& callback)
{
    m_calls->call([this, portA, portB] { return switchToThru(portA, portB); }, std::move(callback));
}

void AcmDevice::setCheck(Completion&& callback)
{
    m_calls->call([this] { return switchToCheck(); }, std::move(callback));
}

void AcmDevice::setComplexState(const std::map<std::uint8_t, AcmPortState>& states, Completion&& callback)
{
    m_calls->call([this, states] { return switchToComplexState(states); }, std::move(callback));
}

void AcmDevice::isThermocompensationAvailable(Callback<bool>&& callback)
{
    m_calls->call<bool>([this] { return thermocompensationAvailable(); }, std::move(callback));
}

void AcmDevice::characterizationInfo(AcmCharacterizationSelector which,
                                     Callback<AcmCharacterizationInfo&&>&& callback)
{
    m_calls->call<AcmCharacterizationInfo>([this, which] { return readCharacterizationInfo(which); },
                                           std::move(callback));
}

void AcmDevice::thermocompensationInfo(Callback<AcmThermocompensationInfo&&>&& callback)
{
    m_calls->call<AcmThermocompensationInfo>([this] { return readThermocompensationInfo(); },
                                             std::move(callback));
}

void AcmDevice::currentTemperature(Callback<double>&& callback)
{
    m_calls->call<double>([this] { return readCurrentTemperature(); }, std::move(callback));
}

void AcmDevice::reflectStd(AcmCharacterizationSelector which, std::uint8_t port, AcmPortState state,
                           StdMode mode, Callback<AcmPoints&&>&& callback)
{
    m_calls->call<AcmPoints>(
        [this, which, port, state, mode] { return readReflectStd(which, port, state, mode); },
        std::move(callback));
}

void AcmDevice::thruStd(AcmCharacterizationSelector which, std::uint8_t portA, std::uint8_t portB,
                        StdMode mode, Callback<AcmStandardSet&&>&& callback)
{
    m_calls->call<AcmStandardSet>(
        [this, which, portA, portB, mode] { return readThruStd(which, portA, portB, mode); },
        std::move(callback));
}

void AcmDevice::checkStd(AcmCharacterizationSelector which, StdMode mode,
                         Callback<AcmStandardSet&&>&& callback)
{
    m_calls->call<AcmStandardSet>([this, which, mode] { return readCheckStd(which, mode); },
                                  std::move(callback));
}

void AcmDevice::writeCharacterization(AcmUserData slot, AcmCharacterization data,
                                      std::function<void(unsigned int, unsigned int)>&& progress,
                                      Completion&& callback)
{
    auto shared = std::make_shared<const AcmCharacterization>(std::move(data));
    m_calls->call(
        [this, slot, shared, progress = std::move(progress)]() -> asio::awaitable<std::error_code> {
            co_return co_await writeUserCharacterization(slot, *shared, progress);
        },
        std::move(callback));
}

void AcmDevice::eraseCharacterization(AcmUserData slot, Completion&& callback)
{
    m_calls->call([this, slot] { return eraseUserCharacterization(slot); }, std::move(callback));
}

} // namespace sdk
