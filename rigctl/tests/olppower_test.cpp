// The Olp power wrapper over the SDK control of a simulated olp7364: one signal per setter call that reached
// the control, the thirteen signals of a reset, none without a control or for the code lists.
#include "analyzer_fixture.h"

#include <dud/rigctl/sdkolppowercontrol.h>

#include <string>
#include <vector>

namespace {

using namespace dud::devices;
using namespace dud::devices::service;
using rigctl_test::SimulatedAnalyzer;

// Records the signals of the power wrapper by name, in order of emission, and compares whole
// sequences, so that an extra, lost or misplaced signal fails. The fixture makes the wrapper from
// the registry, then connects its signals to one list, which a test clears before it starts a new
// sequence. A signal follows a setter call that reaches the control, whether or not the value
// changes. The last test has no control and expects silence and default values.
class OlpPowerOnOlp7364 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(analyzer.plugAndConnect());
        // The registry hands this control out as the wrapper class itself; std::any_cast needs
        // that exact type and throws on another.
        power = std::any_cast<std::shared_ptr<SdkOlpPowerControl>>(
            rigctl_test::makeControl(analyzer.registry, servicecontrols::keys::olpPower, analyzer.vna.get()));
        ASSERT_TRUE(power);
        connectAll();
    }
    void connectAll()
    {
        using P = SdkOlpPowerControl;
        const std::vector<std::pair<void (P::*)(), const char*>> signalList{
            {&P::loPowerChanged, "loPowerChanged"},
            {&P::rfPowerChanged, "rfPowerChanged"},
            {&P::syntPowerModeChanged, "syntPowerModeChanged"},
            {&P::attenuationStepChanged, "attenuationStepChanged"},
            {&P::stepAttenuatorModeChanged, "stepAttenuatorModeChanged"},
            {&P::discreteAttenuatorEnabledChanged, "discreteAttenuatorEnabledChanged"},
            {&P::discreteAttenuatorModeChanged, "discreteAttenuatorModeChanged"},
            {&P::attenuationModeChanged, "attenuationModeChanged"},
            {&P::commonAttenuationModeChanged, "commonAttenuationModeChanged"},
            {&P::commonAttenuationStepChanged, "commonAttenuationStepChanged"},
            {&P::ampTPort1Changed, "ampTPort1Changed"},
            {&P::ampTPort2Changed, "ampTPort2Changed"},
            {&P::ampRPort1Changed, "ampRPort1Changed"},
        };
        // With receiver in the emitting thread the lambda runs inside the setter call, so emitted
        // is complete when the setter returns. The name is copied into the lambda, and receiver as
        // context ends the connections when it is destroyed.
        for (const auto& [signal, name] : signalList)
            QObject::connect(power.get(), signal, &receiver,
                             [this, n = std::string(name)] { emitted.push_back(n); });
    }

    SimulatedAnalyzer analyzer{"olp7364"};
    std::shared_ptr<SdkOlpPowerControl> power;
    QObject receiver;
    std::vector<std::string> emitted;
};

TEST_F(OlpPowerOnOlp7364, EachSetterEmitsItsSignalOnceEvenForAnIgnoredCode)
{
    power->setLoPower(power->loPower());
    power->setLoPower(power->loPower());
    // The first two calls write back the code just read and this one passes 64, yet each gives one
    // signal: the wrapper reports the call, not a change of value.
    power->setLoPower(64);
    EXPECT_EQ(emitted, (std::vector<std::string>{"loPowerChanged", "loPowerChanged", "loPowerChanged"}));
    emitted.clear();
    // Setting the code lists has no signal, so the record cleared above must stay empty.
    power->setRfPowerCodes({1, 2, 3});
    power->setLoPowerCodes({4, 5});
    EXPECT_TRUE(emitted.empty());
    power->setAmpRPort1(SdkOlpPowerControl::AmpGain::High);
    EXPECT_EQ(power->ampRPort1(), SdkOlpPowerControl::AmpGain::High);
    power->setStepAttenuatorMode(SdkOlpPowerControl::StepAttenuatorMode::Manual2);
    EXPECT_EQ(power->stepAttenuatorMode(), SdkOlpPowerControl::StepAttenuatorMode::Manual2);
    // A gain outside the enumeration reaches the SDK as the gain of value 0.
    power->setAmpTPort1(SdkOlpPowerControl::AmpGain(7));
    EXPECT_EQ(power->ampTPort1(), SdkOlpPowerControl::AmpGain::Low);
    // Three setters, three names in call order; the getters between them add none.
    EXPECT_EQ(emitted, (std::vector<std::string>{"ampRPort1Changed", "stepAttenuatorModeChanged",
                                                 "ampTPort1Changed"}));
}

TEST_F(OlpPowerOnOlp7364, ResetEmitsTheThirteenSignalsInOrder)
{
    power->reset();
    EXPECT_EQ(emitted,
              (std::vector<std::string>{"loPowerChanged", "rfPowerChanged", "syntPowerModeChanged",
                                        "attenuationStepChanged", "stepAttenuatorModeChanged",
                                        "discreteAttenuatorEnabledChanged", "discreteAttenuatorModeChanged",
                                        "attenuationModeChanged", "commonAttenuationModeChanged",
                                        "commonAttenuationStepChanged", "ampTPort1Changed",
                                        "ampTPort2Changed", "ampRPort1Changed"}));
}

TEST(OlpPowerWrapper, WithoutControlNothingIsEmittedAndGettersGiveDefaults)
{
    SdkOlpPowerControl power(ReacquiringControl<sdk::service::IOlpPowerControl>(
        [] { return sdk::ControlHandle<sdk::service::IOlpPowerControl>(); }));
    int signalCount = 0;
    QObject::connect(&power, &SdkOlpPowerControl::ampRPort1Changed, [&] { ++signalCount; });
    QObject::connect(&power, &SdkOlpPowerControl::loPowerChanged, [&] { ++signalCount; });
    power.setAmpRPort1(SdkOlpPowerControl::AmpGain::High);
    power.setLoPower(3);
    power.reset();
    // With a control the count would be 4: one from each setter and both signals again from
    // reset().
    EXPECT_EQ(signalCount, 0);
    // High and 3 were set above, yet the defaults come back: the wrapper keeps no value of its
    // own.
    EXPECT_EQ(power.ampRPort1(), SdkOlpPowerControl::AmpGain::Low);
    EXPECT_EQ(power.loPower(), 0);
    EXPECT_EQ(power.stepAttenuatorMode(), SdkOlpPowerControl::StepAttenuatorMode::Table);
}

} // namespace
