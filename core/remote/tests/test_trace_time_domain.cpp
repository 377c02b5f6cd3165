// Time-domain transform and gating commands on the simulated analyzer.
#include "trace_groups_fixture.h"

#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/remote/reply_formats.h>
#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/core/traces/itrace.h>

#include <QByteArray>

#include <cmath>
#include <numbers>

namespace {

using namespace trace_groups_test;

// Checks time-domain transform and gating commands by comparing their replies with the state held
// by the trace's data trace. Settings go in as command text, and the expected text is mostly built
// from the data trace's getters with the reply formatters, so limits or adjustments made by the
// trace are accepted as they are. Other tests cover the order of errors when the feature is off,
// and a full run from written source data to a transformed peak. A sweep has to come first
// wherever a command needs data or a frequency axis.
TEST_F(TraceGroupsTest, TransformSettingsAnswerAsTheTraceHoldsThem)
{
    ASSERT_TRUE(sweep(101, 100e6, 2e9));
    // Window, type and stimulus are views of one choice. TIME LPAS selects the LPST window, BPAS
    // reads as stimulus NONE, and stimulus IMP leads to the LPIM window. A word valid for one view
    // is refused by another: LPAS is no window and LPST is no type.
    run({
        {"CALC:TRAN:TIME:STAT?", "0", {}},
        {"CALC:TRAN:TIME:WIND LPIMpulse", nullptr, {}},
        {"CALC:TRAC1:TRAN:TIME:WIND?", "LPIM", {}},
        {"CALC:TRAN:TIME:WIND LPAS", nullptr, {-220}},
        {"CALC:TRAN:TIME:WIND LPIMP", nullptr, {-220}},
        {"CALC:TRAN:TIME LPAS", nullptr, {}},
        {"CALC:TRAN:TIME:WIND?", "LPST", {}},
        {"CALC:TRAN:TIME:TYPE?", "LPAS", {}},
        {"CALC:TRAN:TIME:TYPE LPST", nullptr, {-220}},
        {"CALC:TRAN:TIME BPAS", nullptr, {}},
        {"CALC:TRAN:TIME:STIM?", "NONE", {}},
        {"CALC:TRAN:TIME:STIM IMP", nullptr, {}},
        {"CALC:TRAN:TIME:WIND?", "LPIM", {}},
        {"CALC:TRAN:TIME:STIM?", "IMP", {}},
        {"CALC:TRAN:TIME:REFL:TYPE OWAY", nullptr, {}},
        {"CALC:TRAN:TIME:REFL:TYPE?", "OWAY", {}},
        {"CALC:TRAN:TIME:UNIT DIST", nullptr, {}},
        {"CALC:TRAN:TIME:UNIT?", "DIST", {}},
        {"CALC:TRAN:TIME:UNIT SEC", nullptr, {}},
        {"CALC:TRAN:TIME:UNIT?", "SEC", {}},
        {"CALC:TRAN:TIME:EXTR:DC ON", nullptr, {}},
        {"CALC:TRAC1:TRAN:TIME:EXTR:DC?", "1", {}},
        {"CALC:TRAC2:TRAN:TIME:STAT?", nullptr, {202}},
        {"CALC2:TRAN:TIME:STAT?", nullptr, {201}},
    });
    EXPECT_EQ(host.distanceUnit, units::UnitType::Meter);
    // Feet is stored as the host's distance unit, while the query just tells distance from seconds
    // and so answers DIST.
    run({{"CALC:TRAN:TIME:UNIT FEET", nullptr, {}}, {"CALC:TRAN:TIME:UNIT?", "DIST", {}}});
    EXPECT_EQ(host.distanceUnit, units::UnitType::Feet);

    // Impulse width and step rise time are one setting; both make the window user-defined.
    ITrace* data = trace()->dataTrace();
    run({{"CALC:TRAN:TIME:KBES 7", nullptr, {}}});
    EXPECT_EQ(data->timeDomainWindowShape(), trace::TimeDomainWindowShape::UserDefined);
    // The expected text comes from the trace and not from the 7 that was sent, so it stays right
    // if the trace adjusts the number.
    EXPECT_EQ(ask("CALC:TRAN:TIME:KBES?"), formatReal(data->timeDomainKaiserBeta()));
    run({{"CALC:TRAN:TIME:IMP:WIDT 1E-9", nullptr, {}}});
    // The width is written under one name and read under the other, which would fail if they were
    // stored apart.
    EXPECT_EQ(ask("CALC:TRAN:TIME:STEP:RTIM?"), formatReal(data->timeDomainImpulseWidth()));
    EXPECT_EQ(ask("CALC:TRAN:TIME:IMP:WIDT?"), ask("CALC:TRAC1:TRAN:TIME:STEP:RTIM?"));

    // Start and stop go to the trace, which keeps them within its range.
    run({{"CALC:TRAN:TIME:STAR -1E-9", nullptr, {}}, {"CALC:TRAN:TIME:STOP 5E-9", nullptr, {}}});
    EXPECT_EQ(ask("CALC:TRAN:TIME:STAR?"), formatReal(data->timeDomainStart()));
    EXPECT_EQ(ask("CALC:TRAN:TIME:SPAN?"), formatReal(data->timeDomainSpan()));
    EXPECT_EQ(ask("CALC:TRAN:TIME:CENT?"), formatReal(data->timeDomainCenter()));

    // The harmonic grid changes the channel's sweep; the trace number is not looked up.
    auto* stimulus = dynamic_cast<BaseFrequencyStimulus*>(channel()->stimulusKeeper()->currentStimulus());
    ASSERT_NE(stimulus, nullptr);
    // Trace 99 does not exist, yet the command must succeed because it acts on the channel.
    run({{"CALC1:TRAC99:TRAN:TIME:LPFR", nullptr, {}}});
    EXPECT_TRUE(dud::test::waitFor([&] {
        // On a harmonic grid the start equals the step, so with 101 points the stop is 101 times
        // the start. Before the command the ratio is 2e9 / 100e6 = 20, so the wait cannot succeed
        // on the old sweep.
        return std::abs(stimulus->stopFrequency() / stimulus->startFrequency() - 101) < 1e-6;
    })) << stimulus->startFrequency()
        << " " << stimulus->stopFrequency();
}

TEST_F(TraceGroupsTest, WithoutTheFeatureEveryCommandFailsFirst)
{
    host.timeDomain = false;
    // The keyword is parsed before the feature is looked at: FOO gives -220, while well-formed
    // commands and queries give -310.
    run({
        {"CALC:TRAN:TIME:STAT?", nullptr, {-310}},
        {"CALC:TRAN:TIME:STAT ON", nullptr, {-310}},
        {"CALC:FILT:TIME:STAT?", nullptr, {-310}},
        {"CALC:TRAN:TIME:WIND FOO", nullptr, {-220}},
    });
    // Clearing the setting is not the same as false: the error is now 200 instead of -310, and it
    // is the same whether the row names channel 99, trace 99 or neither.
    host.timeDomain.reset();
    run({
        {"CALC99:TRAN:TIME:STAT?", nullptr, {200}},
        {"CALC:TRAC99:FILT:GATE:TIME:SPAN 1", nullptr, {200}},
        {"CALC:TRAN:TIME:LPFR", nullptr, {200}},
    });
    // The refused STAT ON must not have switched the transform on before failing.
    EXPECT_FALSE(trace()->dataTrace()->timeDomainModeEnabled());
}

TEST_F(TraceGroupsTest, GateSettings)
{
    ASSERT_TRUE(sweep(101, 100e6, 2e9));
    ITrace* data = trace()->dataTrace();
    // FILT:TIME and FILT:GATE:TIME reach the same gate. WIDER is refused, and the rows after it
    // still run on the trace with the shape WIDE.
    run({
        {"CALC:FILT:TIME NOTC", nullptr, {}},
        {"CALC:TRAC1:FILT:GATE:TIME?", "NOTC", {}},
        {"CALC:FILT:TIME:SHAP WIDE", nullptr, {}},
        {"CALC:FILT:TIME:SHAP?", "WIDE", {}},
        {"CALC:FILT:TIME:SHAP WIDER", nullptr, {-220}},
        {"CALC:FILT:TIME:STAR 1E-9", nullptr, {}},
        {"CALC:FILT:TIME:STOP 3E-9", nullptr, {}},
        {"CALC:FILT:TIME:STAT ON", nullptr, {}},
    });
    EXPECT_EQ(ask("CALC:FILT:TIME:STAR?"), formatReal(data->gatingStart()));
    EXPECT_EQ(ask("CALC:FILT:TIME:STOP?"), formatReal(data->gatingStop()));
    EXPECT_EQ(ask("CALC:FILT:TIME:CENT?"), formatReal(data->gatingCenter()));
    EXPECT_EQ(ask("CALC:TRAC1:FILT:TIME:SPAN?"), formatReal(data->gatingSpan()));
    // The trace holds a bool, which the integer formatter turns into 0 or 1 as the reply has it.
    EXPECT_EQ(ask("CALC:FILT:TIME:STAT?"), formatInteger(data->gatingModeEnabled()));
    // The queries above are sent with ask, outside a table, so their errors have to be checked
    // here.
    EXPECT_TRUE(client.errors().empty());
}

// A delay line written as source data: its impulse stands at the line's delay.
TEST_F(TraceGroupsTest, TransformFindsTheImpulseOfADelayLine)
{
    constexpr int points = 201;
    constexpr double delay = 3e-9;
    // 201 points from 10 MHz to 2.01 GHz are 10 MHz apart. The transform therefore repeats after 1
    // / 10 MHz = 100 ns, far beyond the 3 ns delay and the 10 ns window.
    ASSERT_TRUE(sweep(points, 10e6, 2.01e9));
    // Linear magnitude is chosen so that the largest formatted value marks the impulse.
    run({{"CALC:PAR1:DEF 'S21'", nullptr, {}}, {"CALC:FORM MLIN", nullptr, {}}});
    // The phases are computed from the analyzer's own axis, so they fit the points the data is
    // written to. This must be read before the transform turns the axis into time.
    const std::vector<double> frequencies = numbers(ask("CALC:DATA:XAX?"));
    ASSERT_EQ(frequencies.size(), static_cast<std::size_t>(points));
    std::string line = "CALC:DATA:SDAT ";
    for (int i = 0; i < points; ++i) {
        // A pure delay turns the phase in proportion to frequency: at 10 MHz it is -2 * pi * 0.03,
        // about -0.19 rad, and at 2.01 GHz about six full turns.
        const double phase = -2 * std::numbers::pi * frequencies[i] * delay;
        // A point adds its real and imaginary part; the comma is left out before the first point.
        line += (i ? "," : "") + formatReal(std::cos(phase)) + "," + formatReal(std::sin(phase));
    }
    // The table holds just a pointer into the string, so line must stay alive and unchanged while
    // it runs.
    run({
        {line.c_str(), nullptr, {}},
        {"CALC:TRAN:TIME BPAS", nullptr, {}},
        {"CALC:TRAN:TIME:REFL:TYPE RTR", nullptr, {}},
        {"CALC:TRAN:TIME:STAT ON", nullptr, {}},
        {"CALC:TRAN:TIME:STAR 0", nullptr, {}},
        {"CALC:TRAN:TIME:STOP 10E-9", nullptr, {}},
        {"CALC:TRAN:TIME:STAT?", "1", {}},
    });
    // Declared outside the wait so that the failure message can show the last peak found; 0 means
    // no complete reply was seen.
    double peakTime = 0;
    ASSERT_TRUE(dud::test::waitFor([&] {
        const std::vector<double> times = numbers(ask("CALC:DATA:XAX?"));
        const std::vector<double> values = numbers(ask("CALC:DATA:FDAT?"));
        // Skips replies from before the transform has settled. FDAT has two numbers per point, so
        // its length must be twice that of the axis. An axis still in hertz ends at 2.01e9, far
        // above the limit of 11e-9, which leaves 1 ns beyond the requested stop.
        if (times.empty() || values.size() != 2 * times.size() || times.back() > 11e-9)
            return false;
        std::size_t best = 0;
        // Only the even elements are compared, since the first number of a pair is the magnitude.
        for (std::size_t i = 0; i < times.size(); ++i)
            if (values[2 * i] > values[2 * best])
                best = i;
        peakTime = times[best];
        return std::abs(peakTime - delay) < 0.1e-9;
    })) << "impulse at "
        << peakTime;
}

} // namespace
