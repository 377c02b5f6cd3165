/*
 * Passes the power, DAC and gain settings of a VU371 through to the SDK's power control and
 * uploads its receiver correction and power calibration tables. No setting is cached here: getters
 * go through queryControl with a fallback value, setters through applyToControl, and both work on
 * m_control. The lambdas given to these helpers are where the SDK interface is touched, so
 * conversions between the public types and the SDK's belong inside them. A fallback such as 0 or
 * an empty vector looks just like a real reading, so a getter's result does not prove that a
 * control is present.
 */
#include <dud/rigctl/controlcall.h>
#include <dud/rigctl/sdkvu371powercontrol.h>

#include <span>

namespace dud::devices::service {

using Vu371PowerSdk = sdk::service::IWD371PowerControl;

SdkVu371PowerControl::SdkVu371PowerControl(ReacquiringControl<Vu371PowerSdk> control)
    : m_control(std::move(control))
{}

SdkVu371PowerControl::SdkVu371PowerControl(const SdkVu371PowerControl& other) : m_control(other.m_control) {}

// other.m_control is an lvalue here, so it is copied and the source object keeps a control of its
// own after the move.
SdkVu371PowerControl::SdkVu371PowerControl(SdkVu371PowerControl&& other) : m_control(other.m_control) {}

SdkVu371PowerControl::~SdkVu371PowerControl() = default;

unsigned char SdkVu371PowerControl::maxPowerValue() const
{
    // The cast gives the lambda the same result type as the fallback; the other numeric getters
    // follow this pattern.
    return queryControl(m_control, static_cast<unsigned char>(0),
                        [](const Vu371PowerSdk& c) { return static_cast<unsigned char>(c.maxPowerValue()); });
}

SdkVu371PowerControl::ControlMode SdkVu371PowerControl::powerControlMode() const
{
    // The mode crosses by its number, through std::int32_t, with no table between the two enums.
    // Both must give the same number to the same mode; renumbering one alone would still compile.
    return queryControl(m_control, ControlMode(0), [](const Vu371PowerSdk& c) {
        return ControlMode(std::int32_t(c.powerControlMode()));
    });
}

void SdkVu371PowerControl::setPowerControlMode(ControlMode v)
{
    // Inverse of the conversion in powerControlMode(), with the same dependence on equal
    // numbering.
    applyToControl(m_control, [v](Vu371PowerSdk& c) {
        c.setPowerControlMode(Vu371PowerSdk::ControlMode(std::int32_t(v)));
    });
}

unsigned char SdkVu371PowerControl::loPower() const
{
    return queryControl(m_control, static_cast<unsigned char>(0),
                        [](const Vu371PowerSdk& c) { return static_cast<unsigned char>(c.loPower()); });
}

// The value goes to the SDK as given; it is not compared with maxPowerValue() here.
void SdkVu371PowerControl::setLoPower(unsigned char v)
{
    applyToControl(m_control, [v](Vu371PowerSdk& c) { c.setLoPower(v); });
}

unsigned char SdkVu371PowerControl::rfPower() const
{
    return queryControl(m_control, static_cast<unsigned char>(0),
                        [](const Vu371PowerSdk& c) { return static_cast<unsigned char>(c.rfPower()); });
}

void SdkVu371PowerControl::setRfPower(unsigned char v)
{
    applyToControl(m_control, [v](Vu371PowerSdk& c) { c.setRfPower(v); });
}

unsigned short SdkVu371PowerControl::maxDacValue() const
{
    return queryControl(m_control, static_cast<unsigned short>(0),
                        [](const Vu371PowerSdk& c) { return static_cast<unsigned short>(c.maxDacValue()); });
}

SdkVu371PowerControl::ControlMode SdkVu371PowerControl::dacControlMode() const
{
    return queryControl(m_control, ControlMode(0),
                        [](const Vu371PowerSdk& c) { return ControlMode(std::int32_t(c.dacControlMode())); });
}

void SdkVu371PowerControl::setDacControlMode(ControlMode v)
{
    applyToControl(m_control, [v](Vu371PowerSdk& c) {
        c.setDacControlMode(Vu371PowerSdk::ControlMode(std::int32_t(v)));
    });
}

bool SdkVu371PowerControl::isDacModeUnion() const
{
    // Reduces the SDK's mode to two cases: Union reads as true, any other mode and the fallback as
    // false.
    return queryControl(m_control, bool(false), [](const Vu371PowerSdk& c) {
        return bool(c.dacMode() == Vu371PowerSdk::DacMode::Union);
    });
}

void SdkVu371PowerControl::setDacModeUnion(bool v)
{
    applyToControl(m_control, [v](Vu371PowerSdk& c) {
        c.setDacMode(v ? Vu371PowerSdk::DacMode::Union : Vu371PowerSdk::DacMode::Separate);
    });
}

unsigned short SdkVu371PowerControl::unionDac() const
{
    return queryControl(m_control, static_cast<unsigned short>(0),
                        [](const Vu371PowerSdk& c) { return static_cast<unsigned short>(c.unionDac()); });
}

// Writes the value only; the DAC mode is chosen separately through setDacModeUnion().
void SdkVu371PowerControl::setUnionDac(unsigned short v)
{
    applyToControl(m_control, [v](Vu371PowerSdk& c) { c.setUnionDac(v); });
}

unsigned short SdkVu371PowerControl::dacA() const
{
    return queryControl(m_control, static_cast<unsigned short>(0),
                        [](const Vu371PowerSdk& c) { return static_cast<unsigned short>(c.dacA()); });
}

void SdkVu371PowerControl::setDacA(unsigned short v)
{
    applyToControl(m_control, [v](Vu371PowerSdk& c) { c.setDacA(v); });
}

unsigned short SdkVu371PowerControl::dacB() const
{
    return queryControl(m_control, static_cast<unsigned short>(0),
                        [](const Vu371PowerSdk& c) { return static_cast<unsigned short>(c.dacB()); });
}

void SdkVu371PowerControl::setDacB(unsigned short v)
{
    applyToControl(m_control, [v](Vu371PowerSdk& c) { c.setDacB(v); });
}

std::vector<unsigned char> SdkVu371PowerControl::availableGains() const
{
    // With the empty vector as fallback, a caller that picks an entry has to cope with there being
    // none.
    return queryControl(m_control, std::vector<unsigned char>{},
                        [](const Vu371PowerSdk& c) { return c.availableGains(); });
}

unsigned char SdkVu371PowerControl::referenceGain() const
{
    return queryControl(m_control, static_cast<unsigned char>(0),
                        [](const Vu371PowerSdk& c) { return static_cast<unsigned char>(c.referenceGain()); });
}

void SdkVu371PowerControl::setReferenceGain(unsigned char v)
{
    applyToControl(m_control, [v](Vu371PowerSdk& c) { c.setReferenceGain(v); });
}

unsigned char SdkVu371PowerControl::signalGain() const
{
    return queryControl(m_control, static_cast<unsigned char>(0),
                        [](const Vu371PowerSdk& c) { return static_cast<unsigned char>(c.signalGain()); });
}

void SdkVu371PowerControl::setSignalGain(unsigned char v)
{
    applyToControl(m_control, [v](Vu371PowerSdk& c) { c.setSignalGain(v); });
}

void SdkVu371PowerControl::assignReceiverCorrectionTable(std::vector<unsigned char> v)
{
    // Captured by reference so that std::move can hand over the buffer: a by-value capture would
    // be const in this lambda and the move would turn into a copy. The reference is to a
    // parameter, so the lambda has to run before this method returns.
    applyToControl(m_control, [&v](Vu371PowerSdk& c) { c.assignReceiverCorrectionTable(std::move(v)); });
}

void SdkVu371PowerControl::assignPowerCalibrationTable(std::vector<unsigned char> v)
{
    // Captured by reference for the same reason as the receiver table above.
    applyToControl(m_control, [&v](Vu371PowerSdk& c) { c.assignPowerCalibrationTable(std::move(v)); });
}

} // namespace dud::devices::service
