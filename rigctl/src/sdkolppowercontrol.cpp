/*
 * Exposes the power, attenuator and amplifier settings of the SDK's OLP control as getters,
 * setters and Qt change signals. Setters go through set(), which locks the control, applies the
 * change and then sends the matching signal; getters go through queryControl with a zero or false
 * fallback. Enum values pass through olpEnumValue in both directions, so a value outside the known
 * range becomes 0 instead of an undefined enumerator. No setting is cached here, so a read shows
 * the SDK's state.
 */
#include <dud/rigctl/controlcall.h>
#include <dud/rigctl/sdkolppowercontrol.h>

namespace dud::devices::service {

namespace {

using OlpPowerSdk = sdk::service::IOlpPowerControl;

// The same value when it lies in [0, last], else 0.
template <class To, class From> To olpEnumValue(From value, int last)
{
    const auto raw = static_cast<std::int64_t>(value);
    return raw >= 0 && raw <= last ? static_cast<To>(raw) : static_cast<To>(0);
}

} // namespace

SdkOlpPowerControl::SdkOlpPowerControl(ReacquiringControl<OlpPowerSdk> control)
    : m_control(std::move(control))
{}

// Signals are ordinary member functions, so the one to send comes in as a member pointer; null
// means that none is sent. Without a control neither the action nor the signal happens.
template <class Action> void SdkOlpPowerControl::set(Action action, void (SdkOlpPowerControl::*changed)())
{
    const auto locked = m_control.lock();
    if (!locked)
        return;
    // The action runs before the signal, so a slot that reads the setting back finds the new
    // value. The signal is also sent when the value set equals the old one.
    action(*locked.control);
    if (changed)
        (this->*changed)();
}

// The result 0 is both a possible code and the answer without a control, so it does not prove that
// a control is there.
unsigned char SdkOlpPowerControl::loPower() const
{
    return queryControl(m_control, static_cast<unsigned char>(0),
                        [](const OlpPowerSdk& c) { return c.loPower(); });
}

unsigned char SdkOlpPowerControl::rfPower() const
{
    // The fallback is cast to unsigned char so that it has the same type as the code the lambda
    // returns; a plain 0 would be an int.
    return queryControl(m_control, static_cast<unsigned char>(0),
                        [](const OlpPowerSdk& c) { return c.rfPower(); });
}

void SdkOlpPowerControl::setLoPower(unsigned char code)
{
    set([code](OlpPowerSdk& c) { c.setLoPower(code); }, &SdkOlpPowerControl::loPowerChanged);
}

void SdkOlpPowerControl::setRfPower(unsigned char code)
{
    set([code](OlpPowerSdk& c) { c.setRfPower(code); }, &SdkOlpPowerControl::rfPowerChanged);
}

// Without a control this and maxPowerCode() both give 0, so a range built from them then shrinks
// to the single code 0.
unsigned char SdkOlpPowerControl::minPowerCode() const
{
    return queryControl(m_control, static_cast<unsigned char>(0),
                        [](const OlpPowerSdk& c) { return c.minPowerCode(); });
}

unsigned char SdkOlpPowerControl::maxPowerCode() const
{
    return queryControl(m_control, static_cast<unsigned char>(0),
                        [](const OlpPowerSdk& c) { return c.maxPowerCode(); });
}

// The SDK takes this mode as a plain 32-bit integer. The limit 1 is the highest enumerator passed
// on, so it has to be raised here and in the getter if the enum grows.
void SdkOlpPowerControl::setSyntPowerMode(SyntPowerMode mode)
{
    set([mode](OlpPowerSdk& c) { c.setSyntPowerMode(olpEnumValue<std::int32_t>(mode, 1)); },
        &SdkOlpPowerControl::syntPowerModeChanged);
}

SdkOlpPowerControl::SyntPowerMode SdkOlpPowerControl::syntPowerMode() const
{
    // The limit here must equal the setter's; a lower one would make a mode that was set read back
    // as 0.
    return queryControl(m_control, SyntPowerMode(0), [](const OlpPowerSdk& c) {
        return olpEnumValue<SyntPowerMode>(c.syntPowerMode(), 1);
    });
}

// Like the synthesizer mode, this one travels as an integer, with 0 and 1 as the values passed on.
void SdkOlpPowerControl::setAttenuationMode(AttenuationMode mode)
{
    set([mode](OlpPowerSdk& c) { c.setAttenuationMode(olpEnumValue<std::int32_t>(mode, 1)); },
        &SdkOlpPowerControl::attenuationModeChanged);
}

SdkOlpPowerControl::AttenuationMode SdkOlpPowerControl::attenuationMode() const
{
    return queryControl(m_control, AttenuationMode(0), [](const OlpPowerSdk& c) {
        return olpEnumValue<AttenuationMode>(c.attenuationMode(), 1);
    });
}

// Steps are plain numbers and go to the SDK unchanged; only enum settings are limited on the way.
void SdkOlpPowerControl::setAttenuationStep(int step)
{
    set([step](OlpPowerSdk& c) { c.setAttenuationStep(step); }, &SdkOlpPowerControl::attenuationStepChanged);
}

int SdkOlpPowerControl::attenuationStep() const
{
    return queryControl(m_control, 0, [](const OlpPowerSdk& c) { return int(c.attenuationStep()); });
}

// This mode has four values, so its limit is 3: 3 is passed on as it is, and 4 would become 0.
void SdkOlpPowerControl::setStepAttenuatorMode(StepAttenuatorMode mode)
{
    set([mode](
            OlpPowerSdk& c) { c.setStepAttenuatorMode(olpEnumValue<sdk::fy::StepAttenuatorMode>(mode, 3)); },
        &SdkOlpPowerControl::stepAttenuatorModeChanged);
}

SdkOlpPowerControl::StepAttenuatorMode SdkOlpPowerControl::stepAttenuatorMode() const
{
    return queryControl(m_control, StepAttenuatorMode(0), [](const OlpPowerSdk& c) {
        return olpEnumValue<StepAttenuatorMode>(c.stepAttenuatorMode(), 3);
    });
}

// Has no setter or change signal in this class; it is read from the SDK each time.
int SdkOlpPowerControl::defaultAttenuationStep() const
{
    return queryControl(m_control, 0, [](const OlpPowerSdk& c) { return int(c.defaultAttenuationStep()); });
}

// The switch and the attenuator's mode are separate settings with a signal each; changing one here
// does not announce the other.
void SdkOlpPowerControl::enableDiscreteAttenuator(bool on)
{
    set([on](OlpPowerSdk& c) { c.enableDiscreteAttenuator(on); },
        &SdkOlpPowerControl::discreteAttenuatorEnabledChanged);
}

bool SdkOlpPowerControl::discreteAttenuatorEnabled() const
{
    return queryControl(m_control, false, [](const OlpPowerSdk& c) { return c.discreteAttenuatorEnabled(); });
}

void SdkOlpPowerControl::setDiscreteAttenuatorMode(DiscreteAttenuatorMode mode)
{
    set(
        [mode](OlpPowerSdk& c) {
            c.setDiscreteAttenuatorMode(olpEnumValue<sdk::fy::DiscreteAttenuatorMode>(mode, 1));
        },
        &SdkOlpPowerControl::discreteAttenuatorModeChanged);
}

SdkOlpPowerControl::DiscreteAttenuatorMode SdkOlpPowerControl::discreteAttenuatorMode() const
{
    // The fallback is the enumerator with value 0, the same one that an unknown SDK value turns
    // into.
    return queryControl(m_control, DiscreteAttenuatorMode(0), [](const OlpPowerSdk& c) {
        return olpEnumValue<DiscreteAttenuatorMode>(c.discreteAttenuatorMode(), 1);
    });
}

// The common attenuation has its own mode and step beside the general ones, so a listener needs
// its signals as well as those.
void SdkOlpPowerControl::setCommonAttenuationMode(CommonAttenuationMode mode)
{
    set(
        [mode](OlpPowerSdk& c) {
            c.setCommonAttenuationMode(olpEnumValue<sdk::fy::CommonAttenuationMode>(mode, 1));
        },
        &SdkOlpPowerControl::commonAttenuationModeChanged);
}

SdkOlpPowerControl::CommonAttenuationMode SdkOlpPowerControl::commonAttenuationMode() const
{
    return queryControl(m_control, CommonAttenuationMode(0), [](const OlpPowerSdk& c) {
        return olpEnumValue<CommonAttenuationMode>(c.commonAttenuationMode(), 1);
    });
}

void SdkOlpPowerControl::setCommonAttenuationStep(int step)
{
    set([step](OlpPowerSdk& c) { c.setCommonAttenuationStep(step); },
        &SdkOlpPowerControl::commonAttenuationStepChanged);
}

int SdkOlpPowerControl::commonAttenuationStep() const
{
    return queryControl(m_control, 0, [](const OlpPowerSdk& c) { return int(c.commonAttenuationStep()); });
}

// The three amplifier setters follow one pattern: the gain is converted to the SDK's enum by
// number, so the values 0 and 1 must mean the same in both enums.
void SdkOlpPowerControl::setAmpTPort2(AmpGain gain)
{
    set([gain](OlpPowerSdk& c) { c.setAmpTPort2(olpEnumValue<sdk::fy::AmpADA4896_2>(gain, 1)); },
        &SdkOlpPowerControl::ampTPort2Changed);
}

SdkOlpPowerControl::AmpGain SdkOlpPowerControl::ampTPort2() const
{
    return queryControl(m_control, AmpGain(0),
                        [](const OlpPowerSdk& c) { return olpEnumValue<AmpGain>(c.ampTPort2(), 1); });
}

void SdkOlpPowerControl::setAmpRPort1(AmpGain gain)
{
    set([gain](OlpPowerSdk& c) { c.setAmpRPort1(olpEnumValue<sdk::fy::AmpADA4896_2>(gain, 1)); },
        &SdkOlpPowerControl::ampRPort1Changed);
}

SdkOlpPowerControl::AmpGain SdkOlpPowerControl::ampRPort1() const
{
    // Converted by number, as in the setter, so a gain of 1 that was set reads back as 1.
    return queryControl(m_control, AmpGain(0),
                        [](const OlpPowerSdk& c) { return olpEnumValue<AmpGain>(c.ampRPort1(), 1); });
}

void SdkOlpPowerControl::setAmpTPort1(AmpGain gain)
{
    set([gain](OlpPowerSdk& c) { c.setAmpTPort1(olpEnumValue<sdk::fy::AmpADA4896_2>(gain, 1)); },
        &SdkOlpPowerControl::ampTPort1Changed);
}

SdkOlpPowerControl::AmpGain SdkOlpPowerControl::ampTPort1() const
{
    return queryControl(m_control, AmpGain(0),
                        [](const OlpPowerSdk& c) { return olpEnumValue<AmpGain>(c.ampTPort1(), 1); });
}

// The codes are captured by reference without a copy, because set() runs the action before it
// returns. No signal belongs to the code tables, hence the null pointer.
void SdkOlpPowerControl::setRfPowerCodes(const std::vector<unsigned char>& codes)
{
    set([&codes](OlpPowerSdk& c) { c.setRfPowerCodes(codes); }, nullptr);
}

void SdkOlpPowerControl::setLoPowerCodes(const std::vector<unsigned char>& codes)
{
    set([&codes](OlpPowerSdk& c) { c.setLoPowerCodes(codes); }, nullptr);
}

// Does not use set(), which can send one signal only, while a reset may touch all the settings.
void SdkOlpPowerControl::reset()
{
    const auto locked = m_control.lock();
    if (!locked)
        return;
    // The reset comes before the signals so that slots reading back get the values after it.
    locked->reset();
    // The signals below cover each setting whose setter announces a change, 13 in all. A new
    // setting with a signal has to be added here too, or its listeners keep showing the value from
    // before the reset.
    emit loPowerChanged();
    emit rfPowerChanged();
    emit syntPowerModeChanged();
    emit attenuationStepChanged();
    emit stepAttenuatorModeChanged();
    emit discreteAttenuatorEnabledChanged();
    emit discreteAttenuatorModeChanged();
    emit attenuationModeChanged();
    emit commonAttenuationModeChanged();
    emit commonAttenuationStepChanged();
    emit ampTPort1Changed();
    emit ampTPort2Changed();
    emit ampRPort1Changed();
}

} // namespace dud::devices::service

#include <dud/rigctl/moc_sdkolppowercontrol.cpp>
