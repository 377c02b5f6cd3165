// The power-module service control of the Vi4817 on a simulated vi4817: ranges of the codes and
// attenuations, the pattern and DDS settings, the power tables, the notifications, and the DAC code that
// reaches the instrument in a point record.
#include "servicecontrol_fixture.h"
#include "simfamily_fixture.h"

#include <dud/devices/simusb/simvi4817.h>

#include <sdk/familypowermodules.h>
#include <sdk/streamrequestbuilder.h>
#include <sdk/vi4817powermodulecontrol.h>

#include <cmath>
#include <functional>
#include <limits>

namespace sdk::testing {
namespace {

using dud::devices::simusb::SimVi4817;
using service::IVi4817PowerModuleControl;

// Runs the power-module service control against a simulated instrument on the fixture's bus.
// Setters on the control change the device's power module and notify a counting analyzer, which
// the device reaches through the stop-measure handle. Building a one-point plan takes pending
// changes, and sending its point record lets a test see what the instrument decoded. Direct work
// on the device mostly goes through the analyzer thread, while the control is called from the
// test's own thread.
class Vi4817PowerModuleControlTest : public SimFamilyTest
{
protected:
    void SetUp() override
    {
        SimFamilyTest::SetUp();
        sim = SimVi4817::create(4817);
        attach(sim);
        // The handle is given to the device before the control is requested, so that the control's
        // first change can already be counted.
        analyzerThread.call([this] {
            device->setModulesContext(&handle);
            return 0;
        });
        control = controlOf<IVi4817PowerModuleControl>(service::kVi4817PowerModuleControlKey, nullptr);
        ASSERT_TRUE(control);
    }
    void TearDown() override
    {
        // The test's reference to the control is dropped before the base fixture takes its own
        // objects down.
        control.reset();
        SimFamilyTest::TearDown();
    }
    // A sweep of one point takes the pending changes; then nothing is pending.
    void settle()
    {
        analyzerThread.call([this] {
            servicePlan(*device, {1e9});
            return 0;
        });
        // Taking the count also resets it, so notifications raised before this point do not reach
        // the next check.
        vna.take();
    }
    // Sends the point record of f as a sweep does; the point the instrument decoded.
    std::optional<SimVi4817::Point> sweepPoint(double f)
    {
        std::vector<std::uint8_t> bytes;
        // The plan and the span over the request end with this lambda, so the bytes are copied out
        // here and written afterwards.
        analyzerThread.call([this, f, &bytes] {
            const SweepPlan plan = servicePlan(*device, {f});
            const RequestSpan r = device->requestBuilder()->pointRequest({0, 0, 0, 0, &plan});
            bytes.assign(r.begin(), r.end());
            return 0;
        });
        const auto written = analyzerThread.run(noting->write(bytes));
        EXPECT_FALSE(written.error);
        // The simulator must have handled the record before it is read; otherwise lastPoint could
        // still be the previous point, or empty.
        bus.sync();
        return sim->received().lastPoint;
    }

    std::shared_ptr<SimVi4817> sim;
    // Declared before the handle, which keeps its address; members are destroyed in reverse order,
    // so the handle goes first.
    CountingVna vna;
    StopMeasureHandle handle{&vna};
    std::shared_ptr<IVi4817PowerModuleControl> control;
};

// A new control starts with each mode at its default, zero codes and the DDS correction switched
// on. Requesting it again gives the same object, and neither that nor reading the values notifies
// the analyzer.
TEST_F(Vi4817PowerModuleControlTest, FreshValues)
{
    auto& c = *control;
    EXPECT_TRUE(c.isAvailable());
    EXPECT_EQ(analyzerThread.call([this] { return device->requestControl(service::kVi4817PowerModuleControlKey, nullptr); }),
              control);
    EXPECT_EQ(c.dacMode(), vi4817::DacMode::Default);
    EXPECT_EQ(c.powerMode(), vi4817::PowerMode::Default);
    EXPECT_EQ(c.stepAttenuatorMode(), vi4817::StepAttenuatorMode::Default);
    EXPECT_EQ(c.discreteAttenuatorMode(), vi4817::DiscreteAttenuatorMode::Default);
    EXPECT_EQ(c.powerConstant(), vi4817::PowerConstant::Constant0);
    EXPECT_EQ(c.ddsCorrectionMode(), vi4817::DdsCorrectionMode::Default);
    EXPECT_TRUE(c.ddsCorrectionEnabled());
    EXPECT_EQ(c.rfDac(), 0);
    EXPECT_EQ(c.splitDac(), 0);
    EXPECT_EQ(c.splitDds(), 0);
    EXPECT_EQ(c.attenuationDb(), 0.0);
    EXPECT_EQ(c.attenuationStep(), 0);
    EXPECT_FALSE(c.discreteAttenuatorEnabled());
    EXPECT_EQ(c.squarePatternStep(), 0.0);
    EXPECT_EQ(vna.take(), 0);
}

TEST_F(Vi4817PowerModuleControlTest, RangesAndNotifications)
{
    auto& c = *control;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::function<void()> set;
        // Codes, flags and modes are all read back as double, so one comparison serves every case.
        std::function<double()> get;
        double expected;
        int notifications;
    };
    // The cases share one control and build on each other: 16384 is refused and must leave the
    // 16383 of the case before. 10.25 dB is 20.5 steps and rounds to 21. 1e6 + 1e-14 is the same
    // double as 1e6, so it counts as no change.
    const std::vector<Case> cases{
        {"rf dac 16383", [&] { c.setRfDac(16383); }, [&] { return double(c.rfDac()); }, 16383, 1},
        {"rf dac 16384", [&] { c.setRfDac(16384); }, [&] { return double(c.rfDac()); }, 16383, 0},
        {"rf dac same", [&] { c.setRfDac(16383); }, [&] { return double(c.rfDac()); }, 16383, 0},
        {"split dac 4095", [&] { c.setSplitDac(4095); }, [&] { return double(c.splitDac()); }, 4095, 1},
        {"split dac 4096", [&] { c.setSplitDac(4096); }, [&] { return double(c.splitDac()); }, 4095, 0},
        {"split dds 16384", [&] { c.setSplitDds(16384); }, [&] { return double(c.splitDds()); }, 0, 0},
        {"split dds 100", [&] { c.setSplitDds(100); }, [&] { return double(c.splitDds()); }, 100, 1},
        {"31.5 dB", [&] { c.setAttenuationDb(31.5); }, [&] { return c.attenuationDb(); }, 31.5, 1},
        {"31.6 dB", [&] { c.setAttenuationDb(31.6); }, [&] { return c.attenuationDb(); }, 31.5, 0},
        {"-0.5 dB", [&] { c.setAttenuationDb(-0.5); }, [&] { return c.attenuationDb(); }, 31.5, 0},
        {"NaN dB", [&] { c.setAttenuationDb(nan); }, [&] { return c.attenuationDb(); }, 31.5, 0},
        {"10.25 dB", [&] { c.setAttenuationDb(10.25); }, [&] { return double(c.attenuationStep()); }, 21, 1},
        {"step 63", [&] { c.setAttenuationStep(63); }, [&] { return c.attenuationDb(); }, 31.5, 1},
        {"step 64", [&] { c.setAttenuationStep(64); }, [&] { return c.attenuationDb(); }, 31.5, 0},
        {"square 0", [&] { c.setSquarePatternStep(0); }, [&] { return c.squarePatternStep(); }, 0, 0},
        {"square -1", [&] { c.setSquarePatternStep(-1); }, [&] { return c.squarePatternStep(); }, 0, 0},
        {"square 1e6", [&] { c.setSquarePatternStep(1e6); }, [&] { return c.squarePatternStep(); }, 1e6, 1},
        {"square 1e6 + 1e-14", [&] { c.setSquarePatternStep(1e6 + 1e-14); }, [&] { return c.squarePatternStep(); },
         1e6, 0},
        {"discrete on", [&] { c.enableDiscreteAttenuator(true); },
         [&] { return double(c.discreteAttenuatorEnabled()); }, 1, 1},
        {"dds correction off", [&] { c.enableDdsCorrection(false); },
         [&] { return double(c.ddsCorrectionEnabled()); }, 0, 1},
        {"dds correction manual", [&] { c.setDdsCorrectionMode(vi4817::DdsCorrectionMode::Manual); },
         [&] { return double(c.ddsCorrectionMode()); }, 1, 1},
        {"power constant 2", [&] { c.setPowerConstant(vi4817::PowerConstant::Constant2); },
         [&] { return double(c.powerConstant()); }, 2, 1},
        {"power mode constant", [&] { c.setPowerMode(vi4817::PowerMode::Constant); },
         [&] { return double(c.powerMode()); }, 1, 1},
        {"discrete mode 7", [&] { c.setDiscreteAttenuatorMode(vi4817::DiscreteAttenuatorMode(7)); },
         [&] { return double(c.discreteAttenuatorMode()); }, 7, 1},
        {"dac mode split", [&] { c.setDacMode(vi4817::DacMode::Split); }, [&] { return double(c.dacMode()); }, 2,
         1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case needs a state with nothing pending, because a pending change makes even a
        // refused value notify, as the end of this test shows.
        settle();
        k.set();
        EXPECT_EQ(k.get(), k.expected);
        EXPECT_EQ(vna.take(), k.notifications);
    }
    // While a change is pending, a refused value raises the notification again.
    c.setRfDac(5);
    EXPECT_EQ(vna.take(), 1);
    // The change to 5 has not been taken by a sweep, so the notification comes from that and not
    // from 20000, which is refused.
    c.setRfDac(20000);
    EXPECT_EQ(vna.take(), 1);
    EXPECT_EQ(c.rfDac(), 5);
}

TEST_F(Vi4817PowerModuleControlTest, TriangleRunsOnWhenItsModeIsSetAgain)
{
    auto& c = *control;
    c.setStepAttenuatorMode(vi4817::StepAttenuatorMode::Triangle);
    EXPECT_EQ(c.stepAttenuatorMode(), vi4817::StepAttenuatorMode::Triangle);
    // Reads the pattern straight from the power module, on the analyzer thread. Each call with a
    // new frequency moves the triangle on by 0.5 dB, so the calls below depend on their order.
    const auto triangle = [this](double f) {
        return analyzerThread.call([this, f] {
            auto* module = dynamic_cast<Vi4817PowerModule*>(device->powerModule());
            return module->settings().pattern().ramp(f);
        });
    };
    EXPECT_EQ(triangle(1e9), 0.5);
    EXPECT_EQ(triangle(2e9), 1.0);
    c.setStepAttenuatorMode(vi4817::StepAttenuatorMode::Triangle);
    // The third step, 1.5, shows that setting the mode already in force kept the position; a
    // restart would give 0.5.
    EXPECT_EQ(triangle(3e9), 1.5);
    c.setStepAttenuatorMode(vi4817::StepAttenuatorMode::Square);
    c.setStepAttenuatorMode(vi4817::StepAttenuatorMode::Triangle);
    // Going through the square mode restarts the triangle, so the first step comes again.
    EXPECT_EQ(triangle(4e9), 0.5);
}

TEST_F(Vi4817PowerModuleControlTest, PowerTablesReturnNormallyAndNotify)
{
    auto& c = *control;
    // Lengths 14 and 20 are not whole 13-byte entries, yet the call returns normally and notifies
    // once, just as for 0 and 13. The caller cannot tell a refused table from the notification.
    for (std::size_t length : {0u, 13u, 14u, 20u}) {
        SCOPED_TRACE(length);
        settle();
        c.assignPowerCalibrationTable(std::vector<std::uint8_t>(length, 0));
        EXPECT_EQ(vna.take(), 1);
    }
}

TEST_F(Vi4817PowerModuleControlTest, ManualDacCodeReachesTheInstrument)
{
    auto& c = *control;
    c.setDacMode(vi4817::DacMode::Manual);
    // Covers the top of the 14-bit range and then a small code, so a value left from an earlier
    // point would show.
    for (std::uint16_t code : {std::uint16_t(1234), std::uint16_t(16383), std::uint16_t(7)}) {
        SCOPED_TRACE(code);
        c.setRfDac(code);
        // 2 GHz lies above the DDS range, so the manual code is sent as it is, without being
        // scaled by the compensation.
        const auto point = sweepPoint(2e9);
        ASSERT_TRUE(point);
        EXPECT_EQ(point->dacCode, code);
    }
}

} // namespace
} // namespace sdk::testing
