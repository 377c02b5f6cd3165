// The processing stages of a trace: phase offset and electrical delay, parameter conversion,
// smoothing and trace hold.
#include <dud/core/stages/conversionstage.h>
#include <dud/core/stages/phasestages.h>
#include <dud/core/stages/smoothingstage.h>
#include <dud/core/stages/traceholdstage.h>
#include <dud/core/stages/traceimpedances.h>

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
// Speed of light in metres per second; 1 ns corresponds to 0.299792458 m.
constexpr double c0 = 299792458.0;

// Compares the real and imaginary parts separately. A NaN in either fails the comparison, so
// expected NaN values are tested with std::isnan instead.
void expectNear(Complex actual, Complex expected, double tolerance = 1e-9)
{
    EXPECT_NEAR(actual.real(), expected.real(), tolerance);
    EXPECT_NEAR(actual.imag(), expected.imag(), tolerance);
}

TEST(ElectricalDelay, DelayAndDistanceMoveTogether)
{
    TraceDataElectricalDelayStage stage;
    QSignalSpy delayChanged(&stage, &TraceDataElectricalDelayStage::electricalDelayChanged);
    stage.requestSetElectricalDelay(1e-9);
    EXPECT_DOUBLE_EQ(stage.electricalDelayDistance(), 0.299792458);
    EXPECT_EQ(delayChanged.count(), 1);

    stage.requestSetElectricalDelayVelocityFactor(0.5);
    EXPECT_DOUBLE_EQ(stage.electricalDelay(), 1e-9) << "a velocity factor keeps the delay";
    EXPECT_DOUBLE_EQ(stage.electricalDelayDistance(), 0.5 * 0.299792458);
    // With the factor 0.5 a distance of 1 m is a delay of 1 / (0.5 · c0), about 6.67 ns: setting
    // the distance moves the delay, while setting the factor moves the distance.
    stage.requestSetElectricalDelayDistance(1);
    EXPECT_DOUBLE_EQ(stage.electricalDelay(), 1 / (0.5 * c0));

    // The factor goes back to 1 so that the distance expected below is simply delay times c0. The
    // delay of 20 s is limited to 10 s, and the distance follows the limited value.
    stage.requestSetElectricalDelayVelocityFactor(1);
    stage.requestSetElectricalDelay(20);
    EXPECT_EQ(stage.electricalDelay(), 10);
    EXPECT_DOUBLE_EQ(stage.electricalDelayDistance(), 10 * c0);
    // The lower limit of 1e-6 keeps the factor above zero, which matters because a distance is
    // divided by it to get the delay. The upper limit is 1, the speed in vacuum.
    stage.requestSetElectricalDelayVelocityFactor(0);
    EXPECT_EQ(stage.electricalDelayVelocityFactor(), 1e-6);
    stage.requestSetElectricalDelayVelocityFactor(2);
    EXPECT_EQ(stage.electricalDelayVelocityFactor(), 1.0);
    stage.requestSetElectricalDelayWGCutoff(1e9);
    EXPECT_EQ(stage.electricalDelayWGCutoff(), 0) << "no data bound: the cutoff limit is 0";

    // Recall applies the distance with the velocity factor that was current before.
    QTemporaryDir dir;
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    settings.setValue("electrical_delay_value", 0.0);
    settings.setValue("electrical_delay_distance", 10.0);
    settings.setValue("electrical_delay_velocity_factor", 0.5);
    TraceDataElectricalDelayStage recalled;
    recalled.recall(settings);
    EXPECT_DOUBLE_EQ(recalled.electricalDelayDistance(), 10.0);
    EXPECT_DOUBLE_EQ(recalled.electricalDelayVelocityFactor(), 0.5);
    recalled.save(settings);
    TraceDataElectricalDelayStage copy;
    copy.copyTraceStageSettings(recalled);
    EXPECT_DOUBLE_EQ(copy.electricalDelay(), recalled.electricalDelay());
    EXPECT_DOUBLE_EQ(copy.electricalDelayDistance(), 10.0);
}

TEST(ElectricalDelay, RotatesByFrequencyInCoaxAndWaveguide)
{
    const int n = 5;
    // All inputs are 1, so the output is the rotation itself. The five points lie at 1, 1.5, 2,
    // 2.5 and 3 GHz.
    const ListSource source(QList<Complex>(n, Complex(1, 0)), abscissaOf(n, 1e9, 3e9));
    auto delay = std::make_shared<TraceDataElectricalDelayStage>();
    StageChain chain(source, {delay});
    // The bound abscissa raises the cutoff limit from 0 to 2 GHz, which lets the cutoff of 1.5 GHz
    // below be accepted as it is.
    EXPECT_EQ(delay->wgCutoffLimit(), 2e9);

    // At 3 GHz this delay would turn the phase by about 0.0019 rad. The comparison that follows is
    // exact, so even that small a rotation would fail it.
    delay->requestSetElectricalDelay(1e-13);
    chain.runAll();
    EXPECT_EQ(chain.output(), source.values) << "a delay within 1e-12 s changes nothing";

    const double tau = 0.3e-9;
    delay->requestSetElectricalDelay(tau);
    chain.runAll();
    const QList<Complex> coaxial = chain.output();
    // The delay turns the phase forwards: 0.3 ns gives 0.3 of a turn at 1 GHz and 0.9 of a turn at
    // 3 GHz.
    for (int i = 0; i < n; ++i)
        expectNear(coaxial[i], std::polar(1.0, 2 * pi * source.axis->at(i) * tau));

    // The cutoff is still 0 here, and a waveguide without a cutoff must behave exactly like a
    // coaxial line.
    delay->requestSetElectricalDelayMedia(trace::ElectricalDelayMedia::Waveguide);
    chain.runAll();
    for (int i = 0; i < n; ++i)
        expectNear(chain.output()[i], coaxial[i]);

    // Point 0 at 1 GHz does not propagate and becomes NaN. At 3 GHz the phase shrinks by sqrt(1 -
    // 0.5²), about 0.866, so 0.9 of a turn becomes about 0.78.
    delay->requestSetElectricalDelayWGCutoff(1.5e9);
    chain.runAll();
    const QList<Complex> guided = chain.output();
    EXPECT_TRUE(std::isnan(guided[0].real())) << "below the cutoff";
    const double f = source.axis->at(4);
    expectNear(guided[4], std::polar(1.0, 2 * pi * f * tau * std::sqrt(1 - std::pow(1.5e9 / f, 2))));

    // Only up to the abscissa's last point.
    delay->requestSetElectricalDelayMedia(trace::ElectricalDelayMedia::Coaxial);
    // The segment asks for points 3 to 12, but the abscissa ends at 4. Point 4 still held its
    // waveguide value, so finding the coaxial one shows that the valid part was computed again.
    chain.run(utils::Segment(3, 10));
    expectNear(chain.output()[4], coaxial[4]);
}

TEST(PhaseOffset, TurnsEveryPointAndSaves)
{
    const ListSource source({{1, 0}, {0, 2}}, abscissaOf(2));
    auto offset = std::make_shared<TraceDataPhaseOffsetStage>();
    StageChain chain(source, {offset});
    // The offset is limited to 360 degrees and not wrapped: 400 becomes 360, not 40.
    offset->requestSetPhaseOffset(400);
    EXPECT_EQ(offset->phaseOffset(), 360);
    offset->requestSetPhaseOffset(90);
    chain.runAll();
    // A positive offset turns backwards, the opposite sense to the electrical delay: 90 degrees
    // multiply by -i, so 1 becomes -i and 2i becomes 2.
    expectNear(chain.output()[0], {0, -1});
    expectNear(chain.output()[1], {2, 0});

    QTemporaryDir dir;
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    offset->save(settings);
    TraceDataPhaseOffsetStage recalled;
    recalled.recall(settings);
    EXPECT_EQ(recalled.phaseOffset(), 90);
}

struct ConversionCase
{
    trace::SParameterConversionTypes type;
    Complex z;
    Complex expected;
};

TEST(Conversion, FormulasAndZeroRules)
{
    using T = trace::SParameterConversionTypes;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The numbers follow from 50 ohm at both ports. A series element with S = 0.5 gives 100 · (1 -
    // 0.5) / 0.5 = 100 ohm, a shunt element 2 · (1 - 0.5) / (0.5 · 50) = 0.04 S. Where a
    // conversion would divide by zero, as for the impedance of a reflection of 1, the result is 0.
    // The inverse of a value as small as 1e-13 is NaN instead.
    const ConversionCase cases[] = {
        {T::ReflectionMeasurementImpedance, {0, 0}, {50, 0}},
        {T::ReflectionMeasurementAdmittance, {0, 0}, {0.02, 0}},
        {T::ReflectionMeasurementImpedance, {1, 0}, {0, 0}},
        {T::ReflectionMeasurementAdmittance, {1, 0}, {0, 0}},
        {T::TransmissionMeasurementImpedance, {1, 0}, {0, 0}},
        {T::TransmissionMeasurementAdmittance, {1, 0}, {0, 0}},
        {T::TransmissionMeasurementImpedance, {0.5, 0}, {100, 0}},
        {T::TransmissionMeasurementAdmittance, {0.5, 0}, {0.01, 0}},
        {T::InverseParameter, {0.5, 0}, {2, 0}},
        {T::InverseParameter, {1e-13, 0}, {nan, nan}},
        {T::TransmissionShuntMeasurementAdmittance, {0.5, 0}, {0.04, 0}},
        {T::TransmissionShuntMeasurementImpedance, {0.5, 0}, {25, 0}},
        {T::ParameterComplexConjugate, {0.3, -0.4}, {0.3, 0.4}},
    };
    // The impedances are left at their defaults and shared by all cases, as the stages only read
    // them here.
    TraceImpedances impedances;
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        const ListSource source({c.z}, abscissaOf(1));
        auto stage = std::make_shared<ConversionStage>(&impedances);
        StageChain chain(source, {stage});
        // The type is set while the stage is still disabled, so the first run shows that a chosen
        // type alone converts nothing.
        stage->requestSetType(c.type);
        chain.runAll();
        EXPECT_EQ(chain.output()[0], c.z) << "a disabled stage converts nothing";
        stage->requestSetEnabled(true);
        chain.runAll();
        const Complex result = chain.output()[0];
        // NaN never equals itself, so the NaN case needs a check of its own.
        if (std::isnan(c.expected.real())) {
            EXPECT_TRUE(std::isnan(result.real()) && std::isnan(result.imag()));
        } else {
            expectNear(result, c.expected);
        }
    }
}

TEST(Conversion, ImpedanceChangesAndSettings)
{
    using T = trace::SParameterConversionTypes;
    TraceImpedances impedances;
    ConversionStage stage(&impedances);
    QSignalSpy recalculate(&stage, &ConversionStage::requestRecalculate);
    // This change also makes the later step back to 50 ohm a real change, which the first counted
    // signal depends on.
    impedances.setActiveImpedance({75, 0});
    EXPECT_EQ(recalculate.count(), 0) << "disabled";
    stage.setEnabled(true);
    impedances.setActiveImpedance({50, 0});
    impedances.setTestImpedance({75, 0});
    EXPECT_EQ(recalculate.count(), 1) << "reflection depends on the active port only";
    // The count goes from 1 to 3 through the two impedance changes below, so setting the type does
    // not ask for a recalculation by itself. A transmission conversion depends on both ports,
    // hence one request for each.
    stage.setType(T::TransmissionMeasurementImpedance);
    impedances.setTestImpedance({50, 0});
    impedances.setActiveImpedance({75, 0});
    EXPECT_EQ(recalculate.count(), 3);
    // The complex conjugate uses no impedance, so a change of one must not trigger a needless
    // recalculation.
    stage.setType(T::ParameterComplexConjugate);
    impedances.setActiveImpedance({50, 0});
    EXPECT_EQ(recalculate.count(), 3);

    ConversionStage source(&impedances);
    source.setEnabled(true);
    source.setType(T::TransmissionMeasurementAdmittance);
    ConversionStage copy(&impedances);
    copy.copyTraceStageSettings(source);
    EXPECT_EQ(copy.type(), T::TransmissionMeasurementAdmittance);
    EXPECT_FALSE(copy.isEnabled()) << "the enabled state is not copied";

    QTemporaryDir dir;
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    ConversionStage recalled(&impedances);
    // Recalling from empty settings gives a disabled stage with the reflection impedance as its
    // type.
    recalled.recall(settings);
    EXPECT_FALSE(recalled.isEnabled());
    EXPECT_EQ(recalled.type(), T::ReflectionMeasurementImpedance);
    // Saving stores the enabled state, although copying leaves it out: the stage recalled from
    // these settings is enabled, the copy above is not.
    source.save(settings);
    recalled.recall(settings);
    EXPECT_EQ(recalled.type(), T::TransmissionMeasurementAdmittance);
    settings.setValue("conversion_type", 42);
    recalled.recall(settings);
    EXPECT_TRUE(recalled.isEnabled());
    EXPECT_EQ(recalled.type(), T::ReflectionMeasurementImpedance) << "an unknown type falls back to type 0";
}

// The smoothed value of point i by the definition: a raised-cosine window truncated at the ends.
QList<Complex> referenceSmoothing(const QList<Complex>& x, int h)
{
    // Computed directly from the definition, in time proportional to points times window width, to
    // serve as an independent check of the stage.
    QList<Complex> y(x.size());
    for (int i = 0; i < x.size(); ++i) {
        Complex sum;
        double weights = 0;
        for (int k = -h; k <= h; ++k) {
            // Neighbours beyond either end are left out, not taken as zero, so the window gets
            // narrower there.
            if (i + k < 0 || i + k >= x.size())
                continue;
            // Dividing by h + 1 and not by h keeps the outermost weights above zero. For h = 2 the
            // weights are 0.5, 1.5, 2, 1.5 and 0.5.
            const double w = 1 + std::cos(pi * k / (h + 1));
            sum += w * x[i + k];
            weights += w;
        }
        // Dividing by the weights really used keeps a constant trace constant up to its ends. For
        // h = 2 the first point has 2 + 1.5 + 0.5 = 4 in place of the full 6.
        y[i] = sum / weights;
    }
    return y;
}

TEST(Smoothing, SettingsAndWindow)
{
    TraceDataSmoothingStage stage;
    // The aperture is a percentage of the sweep with an upper limit of 20, and it is rounded to
    // two decimals: 2.346 becomes 2.35.
    stage.requestSetSmoothingAperture(25);
    EXPECT_EQ(stage.smoothingAperture(), 20);
    stage.requestSetSmoothingAperture(2.346);
    EXPECT_EQ(stage.smoothingAperture(), 2.35);
    stage.requestSetSmoothingAperture(1.5);
    QTemporaryDir dir;
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    stage.save(settings);
    TraceDataSmoothingStage recalled;
    recalled.recall(settings);
    EXPECT_EQ(recalled.smoothingAperture(), 1.5);
    // The half width 2 gives 2 · 2 + 1 = 5 weights, and they are not normalised: the middle one is
    // 2 and the sum 6.
    const std::vector<double> w = smoothingWeights(2);
    ASSERT_EQ(w.size(), 5u);
    EXPECT_NEAR(w[0], 0.5, 1e-12);
    EXPECT_NEAR(w[1], 1.5, 1e-12);
    EXPECT_NEAR(w[2], 2.0, 1e-12);
}

TEST(Smoothing, EqualsReferenceConvolution)
{
    struct Case
    {
        int points;
        double aperture;
        int halfWidth;
    };
    // h = 300 runs on the calling thread, h = 301 on the thread pool.
    const Case cases[] = {{201, 10, 10}, {6001, 10, 300}, {6021, 10, 301}, {11, 5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.halfWidth);
        QList<Complex> values;
        for (int i = 0; i < c.points; ++i)
            values.append(Complex(std::sin(i * 0.05) + (i % 7) * 0.1, std::cos(i * 0.031)));
        const ListSource source(values, abscissaOf(c.points));
        auto smoothing = std::make_shared<TraceDataSmoothingStage>();
        StageChain chain(source, {smoothing});
        smoothing->requestSetSmoothingModeEnabled(true);
        smoothing->requestSetSmoothingAperture(c.aperture);
        QSignalSpy ready(smoothing.get(), &TraceStage::dataReady);
        chain.runAll();
        const QList<Complex> expected = c.halfWidth == 0 ? values : referenceSmoothing(values, c.halfWidth);
        const QList<Complex> result = chain.output();
        ASSERT_EQ(result.size(), expected.size());
        for (int i = 0; i < c.points; ++i)
            expectNear(result[i], expected[i], 1e-12);
        // A whole sweep is reported by one signal, whichever thread did the work.
        ASSERT_EQ(ready.count(), 1);
    }
}

TEST(Smoothing, ChunkedSweepCompletesTheTail)
{
    QList<Complex> values;
    for (int i = 0; i < 201; ++i)
        values.append(Complex(i % 5, 0));
    const ListSource source(values, abscissaOf(201));
    auto smoothing = std::make_shared<TraceDataSmoothingStage>();
    StageChain chain(source, {smoothing});
    smoothing->requestSetSmoothingModeEnabled(true);
    smoothing->requestSetSmoothingAperture(10); // h = 10
    QSignalSpy ready(smoothing.get(), &TraceStage::dataReady);
    // With h = 10 even point 0 needs the points up to 10, and only 0 to 7 are there.
    chain.run(utils::Segment(0, 8));
    EXPECT_EQ(ready.count(), 0) << "too few points for the window";
    chain.run(utils::Segment(8, 92));
    ASSERT_EQ(ready.count(), 1);
    // Points 0 to 99 have arrived. Point 89 is the last whose window, reaching to 99, is complete,
    // so 90 points are ready.
    EXPECT_EQ(ready.at(0).at(0).value<utils::Segment>(), utils::Segment(0, 90));
    chain.run(utils::Segment(100, 101));
    // The end of the sweep frees the points that were waiting: 90 to 200 are 111 points, the last
    // ten of them smoothed with a window cut off at the end.
    EXPECT_EQ(ready.at(1).at(0).value<utils::Segment>(), utils::Segment(90, 111));
    const QList<Complex> expected = referenceSmoothing(values, 10);
    for (int i = 0; i < 201; ++i)
        expectNear(chain.output()[i], expected[i], 1e-12);
}

TEST(TraceHold, MaxAndMinHoldOverSweeps)
{
    using trace::TraceHoldMode;
    // The imaginary part 5 is there to show when it is lost: the first sweep keeps it, and the
    // first comparison with a held value sets it to 0.
    ListSource source({{1, 5}, {3, 0}, {2, 0}}, abscissaOf(3));
    auto hold = std::make_shared<TraceHoldStage>();
    StageChain chain(source, {hold});
    QSignalSpy modeChanged(hold.get(), &TraceHoldStage::modeChanged);
    hold->requestSetMode(TraceHoldMode::Max);
    EXPECT_EQ(modeChanged.count(), 1);
    chain.runAll();
    EXPECT_EQ(chain.output(), source.values) << "the first sweep after a reset is shown unchanged";

    // Point 0 keeps its old real part 1 because 0 is smaller, point 1 rises from 3 to 4, and point
    // 2 becomes NaN.
    source.values = {{0, 1}, {4, 0}, {std::nan(""), 0}};
    chain.runAll();
    EXPECT_EQ(chain.output()[0], Complex(1, 0)) << "the larger real part, imaginary part 0";
    EXPECT_EQ(chain.output()[1], Complex(4, 0));
    EXPECT_TRUE(std::isnan(chain.output()[2].real())) << "a NaN shows for its sweep";
    // Point 2 ends at 1 although it had held 2 before the NaN: the NaN wiped the older maximum,
    // and the next number is taken whatever its size.
    source.values = {{0, 0}, {0, 0}, {1, 0}};
    chain.runAll();
    EXPECT_EQ(chain.output(), (QList<Complex>{{1, 0}, {4, 0}, {1, 0}})) << "the next sweep replaces the NaN";

    // Switching to Min starts a new fill pass.
    hold->requestSetMode(TraceHoldMode::Min);
    source.values = {{5, 0}, {5, 0}, {5, 0}};
    chain.runAll();
    EXPECT_EQ(chain.output(), source.values);
    // Only point 1 falls below the held 5, so it alone changes.
    source.values = {{6, 0}, {2, 0}, {6, 0}};
    chain.runAll();
    EXPECT_EQ(chain.output(), (QList<Complex>{{5, 0}, {2, 0}, {5, 0}}));

    // A new abscissa restarts filling with its size.
    source.axis = abscissaOf(4);
    source.values = {{9, 0}, {9, 0}, {9, 0}, {9, 0}};
    chain.pipeline.handleEvent(std::make_shared<AbscissaChangedEvent>(source.axis));
    chain.runAll();
    EXPECT_EQ(chain.output(), source.values);

    TraceHoldStage copy;
    QSignalSpy copyChanged(&copy, &TraceHoldStage::modeChanged);
    // Copying the settings takes over the mode without a modeChanged signal, unlike
    // requestSetMode.
    copy.copyTraceStageSettings(*hold);
    EXPECT_EQ(copy.mode(), TraceHoldMode::Min);
    EXPECT_EQ(copyChanged.count(), 0);
    QTemporaryDir dir;
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    // The copy holds Min when it recalls the empty settings, so Off shows that a missing key
    // resets the mode.
    copy.recall(settings);
    EXPECT_EQ(copy.mode(), TraceHoldMode::Off) << "no key: off";
    hold->save(settings);
    copy.recall(settings);
    EXPECT_EQ(copy.mode(), TraceHoldMode::Min);
}

} // namespace
