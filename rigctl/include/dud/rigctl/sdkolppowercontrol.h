// The source-power settings of an Olp analyzer over the SDK's Olp power control; every setter that
// reaches the control announces itself by its signal.
#pragma once

#include <QObject>

#include <dud/devices/reacquiringcontrol.h>

#include <sdk/olppowercontrol.h>

#include <cstdint>
#include <vector>

namespace dud::devices::service {

// Presents the analyzer's source power as Qt settings. The reacquiring handle is the only data
// member, so no setting is cached here. Thirteen setters pair with the thirteen change signals;
// the signals carry no value, so a slot has to call the matching getter.
class SdkOlpPowerControl : public QObject
{
    Q_OBJECT
public:
    // Same values as the SDK's; a value outside an enumeration converts to 0 both ways.
    enum class AmpGain : std::int32_t
    {
        Low = 0,
        High = 1
    };
    enum class AttenuationMode : std::int32_t
    {
        Separate = 0,
        Common = 1
    };
    enum class CommonAttenuationMode : std::int32_t
    {
        Table = 0,
        Manual = 1
    };
    enum class DiscreteAttenuatorMode : std::int32_t
    {
        Auto = 0,
        Manual = 1
    };
    // With four values, 0 to 3, an SDK value of 4 reads as Table and can't be told from a real 0.
    enum class StepAttenuatorMode : std::int32_t
    {
        Table = 0,
        Manual1 = 1,
        Manual2 = 2,
        Manual3 = 3
    };
    enum class SyntPowerMode : std::int32_t
    {
        Table = 0,
        Manual = 1
    };

    // Takes no QObject parent, so whoever creates the object must delete it unless setParent() is
    // called later.
    explicit SdkOlpPowerControl(ReacquiringControl<sdk::service::IOlpPowerControl> control);

    unsigned char loPower() const;
    unsigned char rfPower() const;
    // The parameter is an unsigned char, so a larger int wraps before it gets here: 300 arrives as
    // 44. Check the code against minPowerCode() and maxPowerCode() while it is still an int.
    void setLoPower(unsigned char code);
    void setRfPower(unsigned char code);
    unsigned char minPowerCode() const;
    unsigned char maxPowerCode() const;
    void setSyntPowerMode(SyntPowerMode mode);
    SyntPowerMode syntPowerMode() const;
    void setAttenuationMode(AttenuationMode mode);
    AttenuationMode attenuationMode() const;
    void setAttenuationStep(int step);
    int attenuationStep() const;
    void setStepAttenuatorMode(StepAttenuatorMode mode);
    StepAttenuatorMode stepAttenuatorMode() const;
    int defaultAttenuationStep() const;
    void enableDiscreteAttenuator(bool on);
    bool discreteAttenuatorEnabled() const;
    void setDiscreteAttenuatorMode(DiscreteAttenuatorMode mode);
    DiscreteAttenuatorMode discreteAttenuatorMode() const;
    void setCommonAttenuationMode(CommonAttenuationMode mode);
    CommonAttenuationMode commonAttenuationMode() const;
    void setCommonAttenuationStep(int step);
    int commonAttenuationStep() const;
    void setAmpTPort2(AmpGain gain);
    AmpGain ampTPort2() const;
    void setAmpRPort1(AmpGain gain);
    AmpGain ampRPort1() const;
    void setAmpTPort1(AmpGain gain);
    AmpGain ampTPort1() const;
    // No signal for the code lists.
    void setRfPowerCodes(const std::vector<unsigned char>& codes);
    // Neither code list has a getter here, so a caller that needs the codes later must keep its
    // own copy.
    void setLoPowerCodes(const std::vector<unsigned char>& codes);
    // Emits all thirteen signals in declaration order.
    void reset();

signals:
    // reset() emits this too, so the signal doesn't prove that the value differs from the one read
    // before.
    void loPowerChanged();
    void rfPowerChanged();
    void syntPowerModeChanged();
    void attenuationStepChanged();
    void stepAttenuatorModeChanged();
    void discreteAttenuatorEnabledChanged();
    void discreteAttenuatorModeChanged();
    void attenuationModeChanged();
    void commonAttenuationModeChanged();
    void commonAttenuationStepChanged();
    void ampTPort1Changed();
    void ampTPort2Changed();
    void ampRPort1Changed();

private:
    // Only declared here, so calls to it must be compiled where its definition is visible. A Qt
    // signal is an ordinary member function, which lets `changed` name the signal that belongs to
    // the action.
    template <class Action> void set(Action action, void (SdkOlpPowerControl::*changed)());

    ReacquiringControl<sdk::service::IOlpPowerControl> m_control;
};

} // namespace dud::devices::service
