/*
 * Checks how marker formats turn a trace's complex values into read-outs with units, and back. A
 * test sets values on an output, builds a format on it and asks for the read-out at a position,
 * which is either one point or a pair of points with an abscissa between them. The resistance and
 * conductance formats also need frequency points and impedances, because they derive an equivalent
 * inductance or capacitance. The last test covers the cache, which hands out a format once its
 * inputs are complete and keeps it while they stay the same.
 */
#include "markers_support.h"

#include <dud/core/collections/traceformat.h>
#include <dud/core/markers/markerformat.h>
#include <dud/core/markers/markerformatcache.h>
#include <dud/core/stages/traceimpedances.h>
#include <netcalc/network/ifrequencypoints.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

using namespace dud;
using core::IMarkerFormat;
using units::Unit;
using units::UnitType;
using Complex = std::complex<double>;

namespace {

constexpr double TwoPi = 2.0 * std::numbers::pi;

// Frequency points held in a plain vector. The index isn't checked, so a caller has to stay within
// 0 to size() - 1.
class Frequencies : public vna::IFrequencyPoints
{
public:
    explicit Frequencies(std::vector<double> values) : m_values(std::move(values)) {}
    int size() const override { return static_cast<int>(m_values.size()); }
    double at(int index) const override { return m_values[static_cast<std::size_t>(index)]; }

private:
    std::vector<double> m_values;
};

// A position exactly on point i, with x as its abscissa. Positions between points are written out
// in the tests with a pair of indexes.
IMarkerFormat::Position at(int i, double x)
{
    return {i, x};
}

// Gives the reflection a wanted impedance would show, so a test can start from ohms. For z = 50 -
// 50j this is -50j / (100 - 50j) = 0.2 - 0.4j. It must not be called with z = -z0, where the
// divisor is zero.
Complex reflectionOf(Complex z, double z0 = 50.0)
{
    return (z - z0) / (z + z0);
}

void expectUnits(const QList<Unit>& actual, const QList<Unit>& expected)
{
    // The lengths are asserted because the loop indexes both lists. The assertion leaves only this
    // helper, so the calling test goes on with its next check.
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype k = 0; k < actual.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(actual[k].unitType(), expected[k].unitType());
        // The tolerance is 1e-9 for expected values up to 1 and grows with larger ones: 50 is
        // compared to within 5e-8.
        EXPECT_NEAR(actual[k].value(), expected[k].value(),
                    1e-9 * std::max(1.0, std::abs(expected[k].value())));
    }
}

// One point per case at 1 GHz, Z0 = 50 Ω.
class ImmittanceTest : public ::testing::Test
{
protected:
    // Replaces the single value on each call, so several reads in one test don't depend on each
    // other.
    QList<Unit> read(const IMarkerFormat& format, Complex gamma)
    {
        output.setValues({gamma});
        return format.format(at(0, 1e9));
    }

    // The formats keep to what is declared above them: they are built from the addresses of the
    // output, the frequencies and the impedances, so these have to come first.
    test::TestOutput output{{1e9}};
    Frequencies frequencies{{1e9}};
    core::TraceImpedances impedances;
    core::RjxMarkerFormat rjx{&output, &frequencies, &impedances};
    core::GjbMarkerFormat gjb{&output, &frequencies, &impedances};
};

// The sign of the reactance picks the element. -50 Ω reads as a capacitance, 1 / (50 * 2π * 1e9),
// about 3.18 pF, and +50 Ω as an inductance, 50 / (2π * 1e9), about 7.96 nH. No reactance reads as
// 0 H. A reflection of 1 has no finite impedance and reads as zeros instead of infinities.
TEST_F(ImmittanceTest, ResistanceAndReactanceWithEquivalentElement)
{
    const double w = TwoPi * 1e9;
    expectUnits(read(rjx, 0.0), {{50, UnitType::Ohm}, {0, UnitType::Ohm}, {0, UnitType::Henry}});
    expectUnits(read(rjx, 1.0), {{0, UnitType::Ohm}, {0, UnitType::Ohm}, {0, UnitType::Henry}});
    expectUnits(read(rjx, -1.0), {{0, UnitType::Ohm}, {0, UnitType::Ohm}, {0, UnitType::Henry}});
    expectUnits(read(rjx, reflectionOf({50, -50})),
                {{50, UnitType::Ohm}, {-50, UnitType::Ohm}, {1.0 / (50 * w), UnitType::Farad}});
    expectUnits(read(rjx, reflectionOf({50, 50})),
                {{50, UnitType::Ohm}, {50, UnitType::Ohm}, {50 / w, UnitType::Henry}});
}

TEST_F(ImmittanceTest, ConductanceAndSusceptanceWithEquivalentElement)
{
    const double w = TwoPi * 1e9;
    expectUnits(read(gjb, 0.0), {{0.02, UnitType::Siemens}, {0, UnitType::Siemens}, {0, UnitType::Farad}});
    expectUnits(read(gjb, -1.0), {{0, UnitType::Siemens}, {0, UnitType::Siemens}, {0, UnitType::Farad}});
    expectUnits(read(gjb, 1.0), {{0, UnitType::Siemens}, {0, UnitType::Siemens}, {0, UnitType::Farad}});
    // Y = 0.02 - 0.01j: B < 0 reads as an inductance.
    expectUnits(read(gjb, reflectionOf(1.0 / Complex(0.02, -0.01))),
                {{0.02, UnitType::Siemens}, {-0.01, UnitType::Siemens}, {1.0 / (0.01 * w), UnitType::Henry}});
    expectUnits(read(gjb, reflectionOf(1.0 / Complex(0.02, 0.01))),
                {{0.02, UnitType::Siemens}, {0.01, UnitType::Siemens}, {0.01 / w, UnitType::Farad}});
}

// The differences cancel to zero, so the element unit is the one for zero: henry for the
// reactance, farad for the susceptance.
TEST_F(ImmittanceTest, RelativeToItselfIsZero)
{
    output.setValues({reflectionOf({30, 20})});
    expectUnits(rjx.relativeFormat(at(0, 1e9), at(0, 1e9)),
                {{0, UnitType::Ohm}, {0, UnitType::Ohm}, {0, UnitType::Henry}});
    expectUnits(gjb.relativeFormat(at(0, 1e9), at(0, 1e9)),
                {{0, UnitType::Siemens}, {0, UnitType::Siemens}, {0, UnitType::Farad}});
}

TEST_F(ImmittanceTest, FrequencyBetweenPointsFollowsTheAbscissa)
{
    test::TestOutput power({-10.0, 0.0}, UnitType::DecibelMilliwatt);
    Frequencies twoFrequencies({1e9, 2e9});
    core::RjxMarkerFormat format(&power, &twoFrequencies, &impedances);
    // The abscissa is a power, so the frequency has to come from the place between the points:
    // -2.5 lies 75 % of the way from -10 to 0, which gives 1 + 0.75 * 1 = 1.75 GHz. An index past
    // the last frequency gives 0.
    EXPECT_DOUBLE_EQ(format.frequencyAt({std::pair(0, 1), -2.5}), 1.75e9);
    EXPECT_DOUBLE_EQ(format.frequencyAt({1, 0.0}), 2e9);
    EXPECT_DOUBLE_EQ(format.frequencyAt({5, 0.0}), 0.0);
}

struct UnitCase
{
    UnitType outputUnit;
    Complex value;
    QList<Unit> phaseLin;
    QList<Unit> phaseLog;
};

// The unit of the output decides how a magnitude reads. For |v| = 5, volts and watts read linearly
// as |v|² / 1000 = 0.025 W, while a plain value reads as 5. The logarithmic number is 20 *
// log10(5), about 13.98, in the three cases, and only its unit differs. The phase is in degrees
// throughout.
TEST(MarkerFormats, MagnitudeUnitsFollowTheOutput)
{
    const Complex v(3, 4); // |v| = 5, 53.13°
    const double phase = std::atan2(4.0, 3.0) * 180 / std::numbers::pi;
    const double db = 20 * std::log10(5.0);
    const UnitCase cases[] = {
        {UnitType::RawVolt,
         v,
         {{25.0 / 1000, UnitType::Watt}, {phase, UnitType::Degree}},
         {{db, UnitType::DecibelMilliwatt}, {phase, UnitType::Degree}}},
        {UnitType::Watt,
         v,
         {{25.0 / 1000, UnitType::Watt}, {phase, UnitType::Degree}},
         {{db, UnitType::Decibel}, {phase, UnitType::Degree}}},
        {UnitType::Plain,
         v,
         {{5, UnitType::Plain}, {phase, UnitType::Degree}},
         {{db, UnitType::Decibel}, {phase, UnitType::Degree}}},
    };
    for (const UnitCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.outputUnit));
        test::TestOutput output({1e9});
        output.setUnitType(c.outputUnit);
        output.setValues({c.value});
        expectUnits(core::PhaseLinAmplFormat(&output).format(at(0, 1e9)), c.phaseLin);
        expectUnits(core::PhaseLogAmplFormat(&output).format(at(0, 1e9)), c.phaseLog);
    }
}

TEST(MarkerFormats, RealReadsTheOutputUnitAndInterpolatesBetweenPoints)
{
    test::TestOutput output({1e9, 2e9});
    output.setUnitType(UnitType::Decibel);
    output.setReal({-10, -20});
    core::RealMarkerFormat real(&output);
    expectUnits(real.format({std::pair(0, 1), 1.5e9}), {{-15, UnitType::Decibel}});
    // The second position is the reference: -20 - (-10) = -10 dB.
    expectUnits(real.relativeFormat(at(1, 2e9), at(0, 1e9)), {{-10, UnitType::Decibel}});
    core::RealImagMarkerFormat reIm(&output);
    // Real and imaginary parts read as plain numbers even though the output is in decibels.
    expectUnits(reIm.format(at(0, 1e9)), {{-10, UnitType::Plain}, {0, UnitType::Plain}});
}

TEST(MarkerFormats, DegenerateDataReadsZero)
{
    test::LooseOutput output;
    output.axis = test::sweepAbscissa(std::vector<double>{1e9, 2e9});
    // Two points on the axis but one value, so the data don't fit the axis. Even point 0, which
    // has a value of 1, reads as zero. A magnitude of zero has no logarithm and reads as -300 dB.
    output.values = {1.0};
    expectUnits(core::RealMarkerFormat(&output).format(at(0, 1e9)), {{0, UnitType::Plain}});
    expectUnits(core::PhaseLogAmplFormat(&output).format(at(0, 1e9)),
                {{-300, UnitType::Decibel}, {0, UnitType::Degree}});
}

// Throws while it is being converted to an int, which is how the next test makes the construction
// of a pair fail.
struct Thrower
{
    operator int() const { throw std::runtime_error("no index"); }
};

TEST(MarkerFormats, PositionWithoutIndexGivesNoReadOut)
{
    test::TestOutput output({1e9});
    Frequencies frequencies({1e9});
    core::TraceImpedances impedances;
    IMarkerFormat::Position empty;
    try {
        // emplace gives up the old index before the new pair is complete, so the exception can
        // leave the variant without any value. The standard only says that this may happen, so the
        // test asserts it before relying on it.
        empty.abscissaIndex.emplace<std::pair<int, int>>(Thrower{}, 0);
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(empty.abscissaIndex.valueless_by_exception());
    EXPECT_TRUE(core::RealMarkerFormat(&output).format(empty).isEmpty());
    // One position without an index is enough to leave a relative read-out empty, even when the
    // other is fine.
    EXPECT_TRUE(core::PhaseLinAmplFormat(&output).relativeFormat(at(0, 1e9), empty).isEmpty());
    EXPECT_TRUE(core::RjxMarkerFormat(&output, &frequencies, &impedances).format(empty).isEmpty());
}

// Sends the same data through each format and back. The values keep away from 0 and ±1, where a
// read-out of zeros would lose the original. The real format has to return the imaginary parts
// too, so its formatted data carry more than its read-out shows.
TEST(MarkerFormats, UnformatUndoesFormattedData)
{
    test::TestOutput output(test::range(4, 1e9, 1e9));
    output.setValues({{0.3, -0.2}, {-0.5, 0.1}, {0.01, 0.7}, {-0.2, -0.6}});
    Frequencies frequencies(test::range(4, 1e9, 1e9));
    core::TraceImpedances impedances;
    const core::RealMarkerFormat real(&output);
    const core::RealImagMarkerFormat reIm(&output);
    const core::PhaseLinAmplFormat lin(&output);
    const core::PhaseLogAmplFormat log(&output);
    const core::RjxMarkerFormat rjx(&output, &frequencies, &impedances);
    const core::GjbMarkerFormat gjb(&output, &frequencies, &impedances);
    const IMarkerFormat* formats[] = {&real, &reIm, &lin, &log, &rjx, &gjb};
    for (const IMarkerFormat* format : formats) {
        const QList<Complex> back = format->unformat(format->formattedData());
        ASSERT_EQ(back.size(), output.data().size());
        for (qsizetype i = 0; i < back.size(); ++i) {
            EXPECT_NEAR(back[i].real(), output.data()[i].real(), 1e-12);
            EXPECT_NEAR(back[i].imag(), output.data()[i].imag(), 1e-12);
        }
    }
}

TEST(MarkerFormats, UnformatOfMagnitudeAndPhase)
{
    test::TestOutput output({1e9});
    // Formatted data hold the magnitude in the real part and the phase in degrees in the imaginary
    // part: -20 dB at 90° is 0.1j, and 2 at 180° is -2.
    const QList<Complex> log = core::PhaseLogAmplFormat(&output).unformat({{0, 0}, {-20, 90}});
    EXPECT_NEAR(std::abs(log[0] - Complex(1, 0)), 0.0, 1e-12);
    EXPECT_NEAR(std::abs(log[1] - Complex(0, 0.1)), 0.0, 1e-12);
    const QList<Complex> lin = core::PhaseLinAmplFormat(&output).unformat({{0, 0}, {2, 180}});
    EXPECT_EQ(lin[0], Complex());
    EXPECT_NEAR(std::abs(lin[1] - Complex(-2, 0)), 0.0, 1e-12);
}

// Format cache

TEST(MarkerFormatCache, RebuildsOnlyAfterAChange)
{
    test::TestOutput output({1e9});
    Frequencies frequencies({1e9});
    core::TraceImpedances impedances;
    core::MarkerFormatCache cache;
    cache.setDataOutput(&output);
    EXPECT_EQ(cache.format(), nullptr); // no kind yet

    // Looks up which marker format belongs to a trace format. Several trace formats can share one,
    // as the logarithmic magnitude and the phase do below.
    const auto kindOf = [](core::trace::TraceFormat format) {
        return core::trace::traceFormatEntry(format)->markerFormat;
    };
    cache.setTraceFormat(kindOf(core::trace::TraceFormat::LogMag));
    const IMarkerFormat* real = cache.format();
    ASSERT_NE(dynamic_cast<const core::RealMarkerFormat*>(real), nullptr);
    // Neither setting the same output again nor switching to a trace format with the same marker
    // format may rebuild it. Comparing the pointers shows that the object stayed the same.
    cache.setDataOutput(&output);
    cache.setTraceFormat(kindOf(core::trace::TraceFormat::Phase));
    EXPECT_EQ(cache.format(), real);

    // The Smith formats need an output, impedances and frequencies, so the cache gives null until
    // the last of them is set, rather than a format built on missing inputs.
    cache.setImpedances(&impedances);
    cache.setTraceFormat(kindOf(core::trace::TraceFormat::SmithRjX));
    EXPECT_EQ(cache.format(), nullptr); // no frequency points yet
    cache.setFrequencies(&frequencies);
    const IMarkerFormat* rjx = cache.format();
    EXPECT_NE(dynamic_cast<const core::RjxMarkerFormat*>(rjx), nullptr);
    cache.setTraceFormat(kindOf(core::trace::TraceFormat::SmithGjB));
    const IMarkerFormat* gjb = cache.format();
    EXPECT_NE(dynamic_cast<const core::GjbMarkerFormat*>(gjb), nullptr);
    EXPECT_EQ(cache.format(), gjb);
}

} // namespace
