/*
 * Drives one power sensor over a VISA session with text commands. open() connects and selects the
 * unit; measure() and zero() then clear old errors, send their commands and ask for errors again,
 * so that a reported error belongs to the call that returns it. Failures travel back as
 * std::expected values, with session codes narrowed by mapped() to those of the sensor interface.
 * Observers hear of the state changes made by open() and close().
 */
#include <sdk/powersensors/visapowersensor.h>

#include <sdk/visa/ieee.h>

#include <charconv>
#include <cmath>
#include <optional>

namespace sdk::powersensors {

namespace {

using Error = IPowerSensor::ErrorCode;

// Keeps apart the two causes a caller can tell from the rest; any other session error, a timeout
// for instance, becomes Failed.
Error mapped(sdk::visa::ErrorCode code)
{
    switch (code) {
    case sdk::visa::ErrorCode::NotConnected:
        return Error::NotConnected;
    case sdk::visa::ErrorCode::Locked:
        return Error::Locked;
    default:
        return Error::Failed;
    }
}

std::string_view afterBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                             text.front() == '\r' || text.front() == '\v' || text.front() == '\f'))
        text.remove_prefix(1);
    return text;
}

// The leading decimal integer of a text (blanks and a sign before it, anything after it); none when the
// text does not begin with one or it is out of range.
std::optional<int> leadingInteger(std::string_view text)
{
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are removed first: "
    // +0" is read as 0, and "-5" as -5.
    text = afterBlanks(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{})
        return std::nullopt;
    return value;
}

// The leading decimal number of a text, read without the locale.
std::optional<double> leadingNumber(std::string_view text)
{
    text = afterBlanks(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // std::from_chars also reads "inf" and "nan" without an error, so the value itself has to be
    // tested.
    if (error != std::errc{} || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

// Fixed notation keeps the exponent out of the command, and std::to_chars ignores the locale: 1e9
// gives "FREQ 1000000000.000000".
std::string frequencyCommand(double frequency)
{
    char buffer[64];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, frequency, std::chars_format::fixed, 6);
    return "FREQ " + (error == std::errc{} ? std::string(buffer, end) : std::string("0.000000"));
}

VisaPowerSensor::VisaPowerSensor(PowerSensorInfo info, std::string resource)
    : m_info(std::move(info)), m_resource(std::move(resource))
{}

// Stores the new state before telling the observers. Setting the state that is already held tells
// nobody.
void VisaPowerSensor::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    m_observers.notify([state](IObserver* o) { o->onStateChanged(state); });
}

std::expected<void, Error> VisaPowerSensor::open()
{
    if (auto opened = m_session.open(m_resource); !opened)
        return std::unexpected(mapped(opened.error()));
    if (auto prepared = prepare(); !prepared)
        return prepared;
    // Announced last, so observers see Connected only after the session is open and prepared.
    setState(State::Connected);
    return {};
}

std::expected<void, Error> VisaPowerSensor::prepare()
{
    if (!sdk::visa::IEEE::clearStatus(m_session))
        return std::unexpected(Error::Failed);
    // measure() returns the fetched number without converting it, so the unit has to be settled
    // here.
    if (!m_session.write("UNIT:POWer W"))
        return std::unexpected(Error::Failed);
    return {};
}

std::expected<void, Error> VisaPowerSensor::close()
{
    if (auto closed = m_session.close(); !closed)
        return std::unexpected(mapped(closed.error()));
    setState(State::ReadyForConnect);
    return {};
}

std::expected<bool, Error> VisaPowerSensor::isOpen()
{
    const auto open = m_session.isOpen();
    if (!open)
        return std::unexpected(mapped(open.error()));
    return *open;
}

// Runs before a command so that checkErrors() after it does not report leftovers. The text of the
// drained list is discarded.
std::expected<void, Error> VisaPowerSensor::clearErrorQueue()
{
    if (auto drained = m_session.query("SYSTem:SERRor:LIST:ALL?", 0.01); !drained)
        return std::unexpected(mapped(drained.error()));
    if (auto cleared = sdk::visa::IEEE::clearStatus(m_session); !cleared)
        return std::unexpected(mapped(cleared.error()));
    return {};
}

std::expected<VisaPowerSensor::SystemError, Error> VisaPowerSensor::readSystemError(double timeout)
{
    const auto reply = m_session.query("SYSTem:SERRor?", timeout);
    if (!reply)
        return std::unexpected(mapped(reply.error()));
    const std::size_t comma = reply->find(',');
    if (comma == std::string::npos)
        return std::unexpected(Error::Failed);
    const auto code = leadingInteger(std::string_view(*reply).substr(0, comma));
    if (!code)
        return std::unexpected(Error::Failed);
    // The message ends at the second comma, or at the end of the reply if there is none. For the
    // reply -5,"bad",x the commas are at 2 and 8, so the code is -5 and the message is the 8 - 2 -
    // 1 = 5 characters "bad", quotes included.
    const std::size_t next = reply->find(',', comma + 1);
    return SystemError{*code, reply->substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1)};
}

std::expected<bool, Error> VisaPowerSensor::hasSystemError(double timeout)
{
    const auto error = readSystemError(timeout);
    if (!error)
        return std::unexpected(error.error());
    return error->code != 0;
}

// True when the error queue or the IEEE status reports an error; an unexpected result means that
// one of the two could not be asked. The timeout applies to the queue query alone.
std::expected<bool, Error> VisaPowerSensor::checkErrors(double timeout)
{
    const auto system = hasSystemError(timeout);
    if (!system)
        return std::unexpected(system.error());
    const auto status = sdk::visa::IEEE::hasErrors(m_session);
    if (!status)
        return std::unexpected(mapped(status.error()));
    return *system || *status;
}

std::expected<void, Error> VisaPowerSensor::zero()
{
    if (auto cleared = clearErrorQueue(); !cleared)
        return cleared;
    if (auto written = m_session.write("CALibration:ZERO:AUTO ONCE"); !written)
        return std::unexpected(mapped(written.error()));
    // The long timeout leaves the instrument time to answer after zeroing, where measure() passes
    // 0. A check that fails and a check that finds an error both end as Failed.
    const auto errors = checkErrors(30.0);
    if (!errors || *errors)
        return std::unexpected(Error::Failed);
    return {};
}

std::expected<double, Error> VisaPowerSensor::measure(double frequency)
{
    if (auto cleared = clearErrorQueue(); !cleared)
        return std::unexpected(cleared.error());
    if (auto written = m_session.write(frequencyCommand(frequency)); !written)
        return std::unexpected(mapped(written.error()));
    if (auto written = m_session.write("INIT"); !written)
        return std::unexpected(mapped(written.error()));
    // The measurement must be complete before it is fetched, because the fetch below has a timeout
    // of only 0.01.
    if (auto done = sdk::visa::IEEE::opc(m_session, 10.0); !done)
        return std::unexpected(mapped(done.error()));
    const auto reply = m_session.query("FETC?", 0.01);
    if (!reply)
        return std::unexpected(mapped(reply.error()));
    // Checked before the reply is parsed, so a number that came along with an instrument error is
    // not returned as a reading.
    const auto errors = checkErrors(0.0);
    if (!errors || *errors)
        return std::unexpected(Error::Failed);
    const auto watts = leadingNumber(*reply);
    if (!watts)
        return std::unexpected(Error::Failed);
    return *watts;
}

std::expected<void, Error> VisaPowerSensor::addObserver(IObserver* observer)
{
    m_observers.add(observer);
    return {};
}

std::expected<void, Error> VisaPowerSensor::removeObserver(IObserver* observer)
{
    m_observers.remove(observer);
    return {};
}

} // namespace sdk::powersensors
