// The gating stage: a gate around one of two reflections keeps it alone (band-pass, notch,
// low-pass with a manual DC value), the gate's design sizes, and the range rules.
#include <dud/core/channels/channelstage.h>
#include <dud/core/stages/gatingstage.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "stage_support.h"

#include <cmath>
#include <numbers>

namespace {

using namespace dud;
using namespace dud::core;
using namespace dud::core::testing;
// Each delay sits in the middle of a gate used below, 0 to 4 ns or 4 to 8 ns, so it is 2 ns from
// either edge and clear of the gate's slopes.
constexpr double near = 2e-9;
constexpr double far = 6e-9;

// Two reflections, 2 ns and 6 ns away (round trip), on the grid f = n · 10 MHz.
QList<Complex> reflections(const vna::IAbscissa& axis, double nearGain, double farGain)
{
    // A gain of 0 drops that reflection, so the same function builds both the input of the stage
    // and the values expected after gating. Per 10 MHz step the near term turns by 10 MHz · 2 ns =
    // 0.02 of a turn, the far one by 0.06.
    QList<Complex> values;
    for (int i = 0; i < axis.size(); ++i) {
        const double f = axis.at(i);
        values.append(nearGain * std::polar(1.0, -2 * pi * f * near) +
                      farGain * std::polar(1.0, -2 * pi * f * far));
    }
    return values;
}

// start and stop are in seconds of round-trip time, because the stage under test is built with the
// units Time and RoundTrip.
struct GatingCase
{
    const char* name;
    vna::SelectionType type;
    double start, stop;
    bool lowpass;
    bool keepsNear; // else keeps the far reflection
};

TEST(Gating, GateKeepsOneOfTwoReflections)
{
    // A notch removes what lies inside its limits, so the notch around the far reflection expects
    // the near one, just as the band-pass around the near one does.
    const GatingCase cases[] = {
        {"band-pass around the near one", vna::SelectionType::Bandpass, 0, 4e-9, false, true},
        {"band-pass around the far one", vna::SelectionType::Bandpass, 4e-9, 8e-9, false, false},
        {"notch around the far one", vna::SelectionType::Notch, 4e-9, 8e-9, false, true},
        {"low-pass around the near one", vna::SelectionType::Bandpass, 0, 4e-9, true, true},
    };
    // The step is (4.01 - 0.01) GHz / 400 = 10 MHz, equal to the start frequency. The grid
    // continued downwards therefore meets 0 Hz exactly, where the low-pass case places its DC
    // value.
    const auto axis = abscissaOf(401, 10e6, 4.01e9);
    for (const GatingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Source, stage and chain are new for each case, so no gate limit or mode carries over
        // from the one before.
        const ListSource source(reflections(*axis, 0.5, 0.3), axis);
        auto gating =
            std::make_shared<TraceDataGatingStage>(vna::ValueDimension::Time, vna::ReflectionType::RoundTrip);
        StageChain chain(source, {gating});
        ASSERT_TRUE(gating->isStageAvailable());
        gating->requestSetGatingModeEnabled(true);
        gating->requestSetType(c.type);
        gating->requestSetStart(c.start);
        gating->requestSetStop(c.stop);
        gating->requestSetIsDutLowpass(c.lowpass);
        // With the DC setting off the manual value counts. At 0 Hz both exponentials are 1, so the
        // two gains add up to 0.5 + 0.3 = 0.8.
        gating->requestSetDCEnabled(false);
        gating->requestSetDCManualValue(0.8); // the true response at 0 Hz
        // The spy is attached after the settings are made, so its count covers the runs below and
        // nothing that a setter may have caused.
        QSignalSpy ready(gating.get(), &TraceStage::dataReady);
        // The first 200 of the 401 points are not enough: gating works across frequency, so a
        // point's result also depends on points that have not arrived yet.
        chain.run(utils::Segment(0, 200));
        EXPECT_EQ(ready.count(), 0) << "nothing before the sweep's last point";
        chain.runAll();
        // An assertion rather than an expectation, since the loop below indexes the output and
        // needs a finished sweep.
        ASSERT_EQ(ready.count(), 1);
        const QList<Complex> expected = c.keepsNear ? reflections(*axis, 0.5, 0) : reflections(*axis, 0, 0.3);
        const QList<Complex> gated = chain.output();
        double worst = 0;
        // The top of the band (and the bottom of a band-pass sweep) sees a truncated gate.
        const int margin = 60;
        // Points 60 to 340 are compared. The limit of 0.02 on the worst error is 4 % of the near
        // gain and about 7 % of the far one, so a reflection that was not removed fails clearly.
        for (int i = margin; i < 401 - margin; ++i)
            worst = std::max(worst, std::abs(gated[i] - expected[i]));
        EXPECT_LT(worst, 0.02);
    }
}

TEST(Gating, LowPassUsesTheManualDC)
{
    // Again a 10 MHz step from 10 MHz, 2 GHz / 200, so that 0 Hz lies on the continued grid.
    const auto axis = abscissaOf(201, 10e6, 2.01e9);
    const ListSource source(reflections(*axis, 0.5, 0.3), axis);
    auto gating =
        std::make_shared<TraceDataGatingStage>(vna::ValueDimension::Time, vna::ReflectionType::RoundTrip);
    StageChain chain(source, {gating});
    gating->requestSetGatingModeEnabled(true);
    gating->requestSetIsDutLowpass(true);
    gating->requestSetStart(0);
    gating->requestSetStop(4e-9);
    gating->requestSetDCEnabled(false);
    gating->requestSetDCManualValue(0.8);
    chain.runAll();
    const QList<Complex> right = chain.output();
    // The sweep and the gate stay the same for the second pass, so a difference in the output can
    // come only from the DC value. It is looked for in the first point, at 10 MHz, the one nearest
    // to 0 Hz.
    gating->requestSetDCManualValue(-5);
    chain.runAll();
    EXPECT_GT(std::abs(chain.output()[0] - right[0]), 0.1) << "another DC value, another result";
    // The manual value is limited to 1e8, and the getter returns the limited value.
    gating->requestSetDCManualValue(1e9);
    EXPECT_EQ(gating->DCManualValue(), 1e8);
}

TEST(Gating, DesignSizes)
{
    struct Case
    {
        vna::GatingWindowShape shape;
        int halfLength;
        int fftLength;
    };
    // Both rows agree with an FFT length that is the next power of two above points plus half
    // length: 401 + 401 = 802 gives 1024, and 401 + 88 = 489 gives 512.
    const Case cases[] = {{vna::GatingWindowShape::Normal, 401, 1024},
                          {vna::GatingWindowShape::Maximum, 88, 512}};
    const auto axis = abscissaOf(401, 10e6, 4.01e9);
    const ListSource source(reflections(*axis, 0.5, 0.3), axis);
    for (const Case& c : cases) {
        auto gating = std::make_shared<TraceDataGatingStage>();
        StageChain chain(source, {gating});
        gating->requestSetShape(c.shape);
        gating->requestSetGatingModeEnabled(true);
        // The sizes are read after a full run with gating on, when the gate has been designed for
        // this abscissa and shape.
        chain.runAll();
        EXPECT_EQ(gating->processor().halfLength(), c.halfLength);
        EXPECT_EQ(gating->processor().fftLength(), c.fftLength);
    }

    // A band-pass gate over one whole alias-free period with the rectangular kernel changes nothing.
    auto gating =
        std::make_shared<TraceDataGatingStage>(vna::ValueDimension::Time, vna::ReflectionType::RoundTrip);
    StageChain chain(source, {gating});
    gating->requestSetShape(vna::GatingWindowShape::Minimum);
    // Both limits lie inside the round-trip range of 401 / 4 GHz = 100.25 ns, so neither is
    // clamped and the span is exactly one period.
    gating->requestSetStart(-50e-9);
    gating->requestSetStop(50e-9); // (N - 1)/width = 100 ns
    gating->requestSetGatingModeEnabled(true);
    chain.runAll();
    // No margin is left out here: the first and last points must come back unchanged too.
    for (int i = 0; i < 401; ++i) {
        EXPECT_NEAR(chain.output()[i].real(), source.values[i].real(), 1e-9);
        EXPECT_NEAR(chain.output()[i].imag(), source.values[i].imag(), 1e-9);
    }
}

TEST(Gating, RangeRulesAndSettings)
{
    const auto axis = abscissaOf(201, 10e6, 2.01e9);
    const ListSource source(QList<Complex>(201, Complex(1, 0)), axis);
    auto gating = std::make_shared<TraceDataGatingStage>();
    StageChain chain(source, {gating});
    // 201 points over 2 GHz give 100.5 ns, and half of that, 50.25 ns, is the limit for one-way
    // time.
    const double m = 201 / 2e9 / 2; // one way
    EXPECT_NEAR(gating->gateMax(), m, 1e-20);
    EXPECT_NEAR(gating->stop(), m, 1e-20) << "a new input opens the whole range";
    gating->requestSetStart(-10e-9);
    gating->requestSetStop(10e-9);
    // A centre of 1 s is far out of range. The gate slides up to the limit instead of shrinking:
    // stop becomes 50.25 ns and start 30.25 ns, still 20 ns apart.
    gating->requestSetCenter(1); // keeps the span
    EXPECT_NEAR(gating->span(), 20e-9, 1e-18);
    EXPECT_NEAR(gating->stop(), m, 1e-18);

    // A unit change keeps the gate at the same time.
    const double startTime = gating->start();
    // The velocity factor is set while the unit is still time. After the change to distance the
    // start reads 30.25 ns · c · 0.5, about 4.53 m, with no factor of two because the type is one
    // way.
    gating->requestSetCableVelocityFactor(0.5);
    gating->requestSetUnit(vna::ValueDimension::Distance);
    EXPECT_NEAR(gating->start(), startTime * 299792458 * 0.5, 1e-6);
    // Round trip doubles the range: the gate stays; one way again re-clamps it.
    gating->requestSetUnit(vna::ValueDimension::Time);
    gating->requestSetReflectionType(vna::ReflectionType::RoundTrip);
    // 100.5 ns is accepted only because round trip is set. Going back to one way pulls the stop
    // down to 50.25 ns.
    gating->requestSetStop(2 * m);
    gating->requestSetReflectionType(vna::ReflectionType::OneWay);
    EXPECT_NEAR(gating->stop(), m, 1e-18);

    // Gating is switched on before saving so that the recalled stage can show that the mode is
    // stored.
    gating->requestSetGatingModeEnabled(true);
    gating->requestSetShape(static_cast<vna::GatingWindowShape>(9));
    EXPECT_EQ(gating->shape(), vna::GatingWindowShape::Normal) << "an unknown shape is refused";
    QTemporaryDir dir;
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    gating->save(settings);
    // The saved shape is overwritten with a number that names no shape. Recall must then end at
    // Normal while it still takes over the other keys.
    settings.setValue("shape", 7);
    TraceDataGatingStage recalled;
    recalled.recall(settings);
    EXPECT_TRUE(recalled.gatingModeEnabled());
    EXPECT_EQ(recalled.shape(), vna::GatingWindowShape::Normal);
    EXPECT_EQ(recalled.cableVelocityFactor(), 0.5);

    // A log sweep switches gating off.
    std::vector<double> logPoints;
    // The exponent runs from 0 to 3, so the eleven points span 1 MHz to 1 GHz with a constant
    // ratio of about 2 between neighbours.
    for (int i = 0; i < 11; ++i)
        logPoints.push_back(1e6 * std::pow(10.0, i * 0.3));
    chain.pipeline.handleEvent(std::make_shared<AbscissaChangedEvent>(
        std::make_shared<Abscissa>(logPoints, utils::Range<double>{1e6, 1e9},
                                   vna::DistributionType::Logarithmic, units::UnitType::Hertz)));
    EXPECT_FALSE(gating->isStageAvailable());
    EXPECT_FALSE(gating->gatingModeEnabled());
}

} // namespace
