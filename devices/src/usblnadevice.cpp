/*
 * Turns the callback-style operations of the SDK's amplifier unit into calls that block and return
 * a `Result`. Commands and temperature readings go through two helpers, which wait for the answer,
 * translate its error code and report a failure to the log and the watchers. State changes take a
 * separate path: the relay observes the unit, maps its states and passes real changes to the hub
 * that the watchers come from. The relay must be registered only while it and the hub exist, which
 * fixes the order of teardown.
 */
#include "usblnadevice.h"

#include "sdkanswer.h"
#include "simobservers.h"

#include <sdk/errorcategories.h>

#include <QtGlobal>

#include <atomic>

namespace dud::devices {

// Held through a shared pointer by both the device and its relay.
class UsbLnaDevice::Hub : public sim::ObserverHub<IWatcher, IWatcher::IObserver>
{
};

namespace {

ILna::ConnectionState connectionStateOf(sdk::ILna::State state)
{
    switch (state) {
    case sdk::ILna::State::Detached:
        return ILna::ConnectionState::Unavailable;
    case sdk::ILna::State::Attached:
        return ILna::ConnectionState::Available;
    case sdk::ILna::State::Connecting:
        return ILna::ConnectionState::Connecting;
    case sdk::ILna::State::Connected:
    // A busy unit still counts as connected, so going from Connected to Busy and back is no change
    // for the watchers.
    case sdk::ILna::State::Busy:
        return ILna::ConnectionState::Connected;
    }
    // Reached only for a value outside the enumerators above.
    return ILna::ConnectionState::Unavailable;
}

} // namespace

// Hands the SDK unit's state changes to the layer's watchers (on the unit's thread).
class UsbLnaDevice::Relay : public sdk::ILna::Observer
{
public:
    explicit Relay(std::shared_ptr<Hub> hub) : m_hub(std::move(hub)) {}

    void stateChanged(sdk::ILna::State state) override
    {
        const ConnectionState mapped = connectionStateOf(state);
        // Storing and comparing in one atomic step drops repeats after mapping. The start value is
        // Unavailable, so a first report of Detached is not passed on, while a first Attached is.
        if (m_last.exchange(mapped) != mapped)
            m_hub->notify([mapped](IWatcher::IObserver& o) { o.connectionStateChanged(mapped); });
    }

private:
    std::shared_ptr<Hub> m_hub;
    std::atomic<ConnectionState> m_last{ConnectionState::Unavailable};
};

// The hub is declared before the relay in the class, so it exists when the relay takes its share
// of it. `lna` must not be null.
UsbLnaDevice::UsbLnaDevice(std::unique_ptr<sdk::ILna> lna)
    : m_lna(std::move(lna)), m_hub(std::make_shared<Hub>()), m_relay(std::make_unique<Relay>(m_hub))
{
    m_lna->addObserver(m_relay.get());
}

UsbLnaDevice::~UsbLnaDevice()
{
    // The unit must stop calling the relay before the relay is destroyed. Members go in reverse
    // order of declaration, which would destroy the relay and hub before the unit; the explicit
    // reset makes the unit go first.
    m_lna->removeObserver(m_relay.get());
    m_lna.reset();
}

ILna::ErrorCode UsbLnaDevice::errorCode(std::error_code error)
{
    // The number means an `LnaError` only within the SDK's lna category. An error of another
    // category, such as a transport's, becomes ReadFailed whatever its value.
    if (error.category() != sdk::get_lna_category())
        return ErrorCode::ReadFailed;
    switch (static_cast<sdk::LnaError>(error.value())) {
    case sdk::LnaError::GainNotFound:
        return ErrorCode::GainNotFound;
    case sdk::LnaError::ExternalSensorNotFound:
        return ErrorCode::ExternalSensorNotFound;
    case sdk::LnaError::NotConnected:
        return ErrorCode::NotConnected;
    case sdk::LnaError::Cancelled:
        return ErrorCode::Canceled;
    case sdk::LnaError::FilterNotFound:
        return ErrorCode::FilterNotFound;
    }
    return ErrorCode::Unknown;
}

void UsbLnaDevice::report(const char* what, const std::string& message) const
{
    const std::string text = modelName() + ": " + what + ": " + message;
    // The text is passed as an argument, not as the format, so a percent sign in a message is
    // printed as it is.
    qWarning("Amplifier unit %s", text.c_str());
    m_hub->notify([&text](IWatcher::IObserver& o) { o.errorOccurred(text); });
}

// `start` is given the callback and begins the operation. The result has two layers: an empty
// answer means the time ran out, and an answer that is present holds the error code, which may be
// zero for success.
template <class Start> ILna::Result<void> UsbLnaDevice::completion(const char* what, Start start) const
{
    const auto answer = awaitSdkCompletion(std::move(start), kAnswerTimeout);
    if (!answer) {
        report(what, "the unit did not answer");
        return std::unexpected(ErrorCode::ReadFailed);
    }
    // Tests the error code itself, not whether an answer came; that was settled above.
    if (*answer) {
        report(what, answer->message());
        return std::unexpected(errorCode(*answer));
    }
    return {};
}

template <class Start> ILna::Result<double> UsbLnaDevice::temperature(const char* what, Start start) const
{
    const auto answer = awaitSdkAnswer<double>(std::move(start), kAnswerTimeout);
    if (!answer) {
        report(what, "the unit did not answer");
        return std::unexpected(ErrorCode::ReadFailed);
    }
    // The answer pairs the reading with an error code, and the reading is used only when the code
    // is clear.
    if (answer->second) {
        report(what, answer->second.message());
        return std::unexpected(errorCode(answer->second));
    }
    return answer->first;
}

std::unique_ptr<ILna::IWatcher> UsbLnaDevice::createWatcher()
{
    return m_hub->createWatcher();
}

ILna::Result<void> UsbLnaDevice::connect()
{
    return completion("the connection failed",
                      [&](auto callback) { m_lna->connect(std::move(callback)); });
}

void UsbLnaDevice::disconnect()
{
    // Takes no callback, so unlike `connect()` no failure is returned or reported here.
    m_lna->disconnect();
}

ILna::ConnectionState UsbLnaDevice::connectionState() const
{
    // Asks the unit directly instead of using the relay's last value, so it does not depend on
    // which changes were already passed on.
    return connectionStateOf(m_lna->state());
}

std::string UsbLnaDevice::modelName() const
{
    return std::string(m_lna->deviceId().model);
}

int UsbLnaDevice::serialNumber() const
{
    return static_cast<int>(m_lna->deviceId().serialNumber);
}

ILna::Result<std::vector<int>> UsbLnaDevice::gains() const
{
    // No callback is awaited here. Without properties the caller gets NotConnected, and neither
    // the log nor the watchers are told; `filterFrequencies()` does the same.
    const auto properties = m_lna->properties();
    if (!properties)
        return std::unexpected(ErrorCode::NotConnected);
    return properties->gains;
}

ILna::Result<std::vector<double>> UsbLnaDevice::filterFrequencies() const
{
    const auto properties = m_lna->properties();
    if (!properties)
        return std::unexpected(ErrorCode::NotConnected);
    return properties->filterFrequencies;
}

ILna::Result<void> UsbLnaDevice::setGain(int gainDb)
{
    // The gain is not compared with `gains()` first: if the unit answers GainNotFound, the caller
    // gets the layer's code of that name.
    return completion("the gain cannot be set",
                      [&](auto callback) { m_lna->switchGain(gainDb, std::move(callback)); });
}

ILna::Result<void> UsbLnaDevice::setFilterForFrequency(double frequencyHz)
{
    return completion("the filter cannot be set", [&](auto callback) {
        m_lna->switchFilterForFrequency(frequencyHz, std::move(callback));
    });
}

ILna::Result<void> UsbLnaDevice::setExternalPower(bool on)
{
    return completion("the external power cannot be switched",
                      [&](auto callback) { m_lna->setExternalPower(on, std::move(callback)); });
}

ILna::Result<double> UsbLnaDevice::internalTemperature() const
{
    return temperature("the internal temperature cannot be read",
                       [&](auto callback) { m_lna->internalTemperature(std::move(callback)); });
}

ILna::Result<double> UsbLnaDevice::externalTemperature() const
{
    // A missing sensor is an ordinary failure here: ExternalSensorNotFound is returned, and each
    // such call also logs a warning and notifies the watchers.
    return temperature("the external temperature cannot be read",
                       [&](auto callback) { m_lna->externalTemperature(std::move(callback)); });
}

} // namespace dud::devices
