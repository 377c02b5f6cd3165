/*
 * Lists potentiometers and reads or writes their values through an SDK control, turning the SDK's
 * callback-style calls into ones that return a result. Each operation first locks the reacquiring
 * control and gives up at once if that fails. Reads and writes then hand the SDK a completion made
 * by a CompletionBridge and return what wait() yields. Failures of these calls are folded into the
 * single code Error::Failed, while the listing answers with an empty vector.
 */
#include <dud/rigctl/completionbridge.h>
#include <dud/rigctl/sdkpotentiometerscontrol.h>

namespace dud::devices::service {

SdkPotentiometersControl::SdkPotentiometersControl(
    ReacquiringControl<sdk::service::IPotentiometersControl> control)
    : m_control(std::move(control))
{}

// Both copy the reacquiring control: a moved-from wrapper still works.
SdkPotentiometersControl::SdkPotentiometersControl(const SdkPotentiometersControl& other)
    : IPotentiometersControl(other), m_control(other.m_control)
{}

SdkPotentiometersControl::SdkPotentiometersControl(SdkPotentiometersControl&& other)
    : IPotentiometersControl(other), m_control(other.m_control)
{}

SdkPotentiometersControl::~SdkPotentiometersControl() = default;

std::vector<PotentiometerInfo> SdkPotentiometersControl::potentiometers() const
{
    // An empty result means either that the control could not be locked or that it lists nothing.
    const auto locked = m_control.lock();
    if (!locked)
        return {};
    const auto list = locked->potentiometers();
    std::vector<PotentiometerInfo> out;
    out.reserve(list.size());
    // The name may be null, and building a std::string from a null pointer is undefined, so null
    // becomes an empty name. The text is copied, which keeps the result independent of the SDK's
    // list.
    for (const auto& p : list)
        out.push_back(
            PotentiometerInfo{p.name ? std::string(p.name) : std::string(), p.minValue, p.maxValue});
    return out;
}

std::expected<int, IPotentiometersControl::Error>
SdkPotentiometersControl::readFromEeprom(unsigned long long index)
{
    using Result = std::expected<int, Error>;
    const auto locked = m_control.lock();
    if (!locked)
        return std::unexpected(Error::Failed);
    // locked is declared before the bridge, so it is destroyed after it and stays held until
    // wait() has returned.
    CompletionBridge<Result> bridge(std::unexpected(Error::Failed));
    locked->readFromEeprom(std::size_t(index),
                           bridge.completion([](int value, std::error_code error) -> Result {
                               if (error)
                                   return std::unexpected(Error::Failed);
                               return value;
                           }));
    return bridge.wait();
}

namespace {

// Common path of both writes: call receives the SDK control and the completion, and picks which
// SDK method to start. Locking, error mapping and waiting therefore stay the same for RAM and
// EEPROM.
template <class Call>
std::expected<void, IPotentiometersControl::Error>
potentiometerWrite(const ReacquiringControl<sdk::service::IPotentiometersControl>& control, Call call)
{
    using Result = std::expected<void, IPotentiometersControl::Error>;
    const auto locked = control.lock();
    if (!locked)
        return std::unexpected(IPotentiometersControl::Error::Failed);
    CompletionBridge<Result> bridge(std::unexpected(IPotentiometersControl::Error::Failed));
    call(*locked.control, bridge.completion([](std::error_code error) -> Result {
        if (error)
            return std::unexpected(IPotentiometersControl::Error::Failed);
        return {};
    }));
    return bridge.wait();
}

} // namespace

std::expected<void, IPotentiometersControl::Error>
SdkPotentiometersControl::writeToRam(unsigned long long index, int value)
{
    return potentiometerWrite(m_control, [index, value](auto& sdkControl, auto completion) {
        sdkControl.writeToRam(std::size_t(index), value, std::move(completion));
    });
}

std::expected<void, IPotentiometersControl::Error>
SdkPotentiometersControl::writeToEeprom(unsigned long long index, int value)
{
    return potentiometerWrite(m_control, [index, value](auto& sdkControl, auto completion) {
        sdkControl.writeToEeprom(std::size_t(index), value, std::move(completion));
    });
}

} // namespace dud::devices::service
