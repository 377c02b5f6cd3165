// A power sensor driven over an instrument session with SCPI: open and prepare, close, zero, read.
#pragma once
#include <sdk/powersensors/ipowersensor.h>
#include <sdk/powersensors/observerlist.h>
#include <sdk/visa/visasession.h>

namespace sdk::powersensors {

class VisaPowerSensor : public IPowerSensor
{
public:
    VisaPowerSensor(PowerSensorInfo info, std::string resource);

    PowerSensorInfo info() const override { return m_info; }
    State state() const override { return m_state; }
    std::expected<void, ErrorCode> open() override;
    std::expected<void, ErrorCode> close() override;
    std::expected<bool, ErrorCode> isOpen() override;
    std::expected<void, ErrorCode> zero() override;
    std::expected<double, ErrorCode> measure(double frequency) override;
    std::expected<void, ErrorCode> addObserver(IObserver* observer) override;
    std::expected<void, ErrorCode> removeObserver(IObserver* observer) override;
    virtual std::expected<void, ErrorCode> prepare();

private:
    struct SystemError
    {
        int code = 0;
        std::string text;
    };
    std::expected<void, ErrorCode> clearErrorQueue();
    std::expected<SystemError, ErrorCode> readSystemError(double timeout);
    std::expected<bool, ErrorCode> hasSystemError(double timeout);
    std::expected<bool, ErrorCode> checkErrors(double timeout);
    void setState(State state);

    State m_state = State::ReadyForConnect;
    PowerSensorInfo m_info;
    sdk::visa::VisaSession m_session;
    std::string m_resource;
    ObserverList<IObserver> m_observers;
};

// The "FREQ" command of a frequency: six decimals, always with a decimal point, whatever the locale.
std::string frequencyCommand(double frequency);

} // namespace sdk::powersensors
