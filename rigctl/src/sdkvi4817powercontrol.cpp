/*
 * Forwards power-module settings to an SDK control: modes, DAC and DDS codes, attenuation and a
 * calibration table. Setters wrap their argument in a callback for applyToControl, getters pass
 * queryControl a default and a reading callback, and no value is cached in between. Enumerations
 * cross over as 32-bit numbers, so both sides must number their modes alike; the step attenuator
 * mode is the exception and is renumbered in both directions. Setters return nothing, so reading
 * back is the way to learn what the control holds.
 */
#include <dud/rigctl/controlcall.h>
#include <dud/rigctl/sdkvi4817powercontrol.h>

namespace dud::devices::service {

namespace {

using Vi4817PowerSdk = sdk::service::IVi4817PowerModuleControl;

// Manual and Table trade places between the two numberings; every other value is kept.
std::int32_t swappedStepAttenuatorMode(std::int32_t value)
{
    // This mapping is its own inverse: 3 becomes 4, and 4 becomes 3 again, so one function serves
    // both the setter and the getter. Both tests look at the original value, so a 3 that became 4
    // is not turned back.
    return value == 3 ? 4 : value == 4 ? 3 : value;
}

} // namespace

SdkVi4817PowerControl::SdkVi4817PowerControl(ReacquiringControl<Vi4817PowerSdk> control)
    : m_control(std::move(control))
{}

SdkVi4817PowerControl::SdkVi4817PowerControl(const SdkVi4817PowerControl& other) : m_control(other.m_control)
{}

// Copies the handle, since other is an lvalue here, and leaves the source with its own.
SdkVi4817PowerControl::SdkVi4817PowerControl(SdkVi4817PowerControl&& other) : m_control(other.m_control) {}

SdkVi4817PowerControl::~SdkVi4817PowerControl() = default;

void SdkVi4817PowerControl::setDacMode(DacMode value)
{
    // The number is passed on unchecked, so a new DacMode enumerator needs the same number in
    // sdk::vi4817::DacMode.
    applyToControl(m_control,
                   [value](Vi4817PowerSdk& c) { c.setDacMode(sdk::vi4817::DacMode(std::int32_t(value))); });
}

// The default is whichever mode has the number 0, which a caller cannot tell from a control that
// really reports that mode.
SdkVi4817PowerControl::DacMode SdkVi4817PowerControl::dacMode() const
{
    return queryControl(m_control, DacMode(0),
                        [](const Vi4817PowerSdk& c) { return DacMode(std::int32_t(c.dacMode())); });
}

void SdkVi4817PowerControl::setPowerMode(PowerMode value)
{
    applyToControl(m_control, [value](Vi4817PowerSdk& c) {
        c.setPowerMode(sdk::vi4817::PowerMode(std::int32_t(value)));
    });
}

SdkVi4817PowerControl::PowerMode SdkVi4817PowerControl::powerMode() const
{
    return queryControl(m_control, PowerMode(0),
                        [](const Vi4817PowerSdk& c) { return PowerMode(std::int32_t(c.powerMode())); });
}

void SdkVi4817PowerControl::setStepAttenuatorMode(StepAttenuatorMode value)
{
    applyToControl(m_control, [value](Vi4817PowerSdk& c) {
        // The swap sits between the conversion to a number and the cast to the SDK type. Casting
        // straight across, as the other modes do, would send 3 where the SDK numbering needs 4,
        // and so pick the wrong one of the two modes.
        c.setStepAttenuatorMode(
            sdk::vi4817::StepAttenuatorMode(swappedStepAttenuatorMode(std::int32_t(value))));
    });
}

SdkVi4817PowerControl::StepAttenuatorMode SdkVi4817PowerControl::stepAttenuatorMode() const
{
    // An SDK reading of 4 comes back as 3, undoing what the setter did. The default 0 does not go
    // through the swap, which would leave it at 0 anyway.
    return queryControl(m_control, StepAttenuatorMode(0), [](const Vi4817PowerSdk& c) {
        return StepAttenuatorMode(swappedStepAttenuatorMode(std::int32_t(c.stepAttenuatorMode())));
    });
}

void SdkVi4817PowerControl::setDiscreteAttenuatorMode(DiscreteAttenuatorMode value)
{
    applyToControl(m_control, [value](Vi4817PowerSdk& c) {
        c.setDiscreteAttenuatorMode(sdk::vi4817::DiscreteAttenuatorMode(std::int32_t(value)));
    });
}

SdkVi4817PowerControl::DiscreteAttenuatorMode SdkVi4817PowerControl::discreteAttenuatorMode() const
{
    return queryControl(m_control, DiscreteAttenuatorMode(0), [](const Vi4817PowerSdk& c) {
        return DiscreteAttenuatorMode(std::int32_t(c.discreteAttenuatorMode()));
    });
}

void SdkVi4817PowerControl::setPowerConstant(PowerConstant value)
{
    applyToControl(m_control, [value](Vi4817PowerSdk& c) {
        c.setPowerConstant(sdk::vi4817::PowerConstant(std::int32_t(value)));
    });
}

SdkVi4817PowerControl::PowerConstant SdkVi4817PowerControl::powerConstant() const
{
    return queryControl(m_control, PowerConstant(0), [](const Vi4817PowerSdk& c) {
        return PowerConstant(std::int32_t(c.powerConstant()));
    });
}

void SdkVi4817PowerControl::setRfDac(unsigned short value)
{
    applyToControl(m_control, [value](Vi4817PowerSdk& c) { c.setRfDac(value); });
}

unsigned short SdkVi4817PowerControl::rfDac() const
{
    // A plain 0 would be an int; the cast gives the default the same type as the callback's
    // result.
    return queryControl(m_control, static_cast<unsigned short>(0),
                        [](const Vi4817PowerSdk& c) { return static_cast<unsigned short>(c.rfDac()); });
}

void SdkVi4817PowerControl::setSplitDac(unsigned short value)
{
    applyToControl(m_control, [value](Vi4817PowerSdk& c) { c.setSplitDac(value); });
}

unsigned short SdkVi4817PowerControl::splitDac() const
{
    return queryControl(m_control, static_cast<unsigned short>(0),
                        [](const Vi4817PowerSdk& c) { return static_cast<unsigned short>(c.splitDac()); });
}

void SdkVi4817PowerControl::setSplitDds(unsigned short value)
{
    applyToControl(m_control, [value](Vi4817PowerSdk& c) { c.setSplitDds(value); });
}

unsigned short SdkVi4817PowerControl::splitDds() const
{
    return queryControl(m_control, static_cast<unsigned short>(0),
                        [](const Vi4817PowerSdk& c) { return static_cast<unsigned short>(c.splitDds()); });
}

void SdkVi4817PowerControl::setAttenuationDb(double value)
{
    // The value goes through unrounded and unclamped; no range is enforced here.
    applyToControl(m_control, [value](Vi4817PowerSdk& c) { c.setAttenuationDb(value); });
}

double SdkVi4817PowerControl::attenuationDb() const
{
    return queryControl(m_control, 0.0, [](const Vi4817PowerSdk& c) { return c.attenuationDb(); });
}

// Separate from setAttenuationDb(): neither setter calls the other, and nothing here converts
// between steps and decibels.
void SdkVi4817PowerControl::setAttenuationStep(unsigned short value)
{
    applyToControl(m_control, [value](Vi4817PowerSdk& c) { c.setAttenuationStep(value); });
}

unsigned short SdkVi4817PowerControl::attenuationStep() const
{
    return queryControl(m_control, static_cast<unsigned short>(0), [](const Vi4817PowerSdk& c) {
        return static_cast<unsigned short>(c.attenuationStep());
    });
}

void SdkVi4817PowerControl::enableDiscreteAttenuator(bool value)
{
    // Sends the switch alone; the mode given to setDiscreteAttenuatorMode() is neither read nor
    // sent again.
    applyToControl(m_control, [value](Vi4817PowerSdk& c) { c.enableDiscreteAttenuator(value); });
}

bool SdkVi4817PowerControl::discreteAttenuatorEnabled() const
{
    return queryControl(m_control, false,
                        [](const Vi4817PowerSdk& c) { return c.discreteAttenuatorEnabled(); });
}

void SdkVi4817PowerControl::setSquarePatternStep(double value)
{
    applyToControl(m_control, [value](Vi4817PowerSdk& c) { c.setSquarePatternStep(value); });
}

double SdkVi4817PowerControl::squarePatternStep() const
{
    return queryControl(m_control, 0.0, [](const Vi4817PowerSdk& c) { return c.squarePatternStep(); });
}

void SdkVi4817PowerControl::setDdsCorrectionMode(DdsCorrectionMode value)
{
    applyToControl(m_control, [value](Vi4817PowerSdk& c) {
        c.setDdsCorrectionMode(sdk::vi4817::DdsCorrectionMode(std::int32_t(value)));
    });
}

SdkVi4817PowerControl::DdsCorrectionMode SdkVi4817PowerControl::ddsCorrectionMode() const
{
    return queryControl(m_control, DdsCorrectionMode(0), [](const Vi4817PowerSdk& c) {
        return DdsCorrectionMode(std::int32_t(c.ddsCorrectionMode()));
    });
}

void SdkVi4817PowerControl::enableDdsCorrection(bool value)
{
    // As with the discrete attenuator, the switch and its mode are two independent calls, and
    // their order is left to the caller.
    applyToControl(m_control, [value](Vi4817PowerSdk& c) { c.enableDdsCorrection(value); });
}

bool SdkVi4817PowerControl::ddsCorrectionEnabled() const
{
    return queryControl(m_control, false, [](const Vi4817PowerSdk& c) { return c.ddsCorrectionEnabled(); });
}

void SdkVi4817PowerControl::assignPowerCalibrationTable(std::vector<unsigned char> table)
{
    // table is captured by reference because a by-value capture would be const in this lambda, and
    // std::move could then not give the buffer away. The callback therefore has to run before this
    // method returns, and a second run could find the vector already emptied.
    applyToControl(m_control,
                   [&table](Vi4817PowerSdk& c) { c.assignPowerCalibrationTable(std::move(table)); });
}

} // namespace dud::devices::service
