// Adapter removal and insertion against an analyzer whose port 0 carries a known adapter.

#include <gtest/gtest.h>

#include <netcalc/calibration/adapterremoval.h>

#include "synthetic.h"

namespace {

using namespace dud;
using namespace dud::test;
using namespace dud::calibration;

// Builds the S-matrix of a reciprocal, slightly mismatched adapter at one frequency. Only the
// transmission depends on the delay argument; the two reflections keep their own fixed phases, so
// tests can change the length without touching s11 or s22.
Matrix adapter(double f, double delay)
{
    const Complex j{0.0, 1.0};
    const double w = 2.0 * std::numbers::pi * f;
    Matrix a(2);
    a(0, 0) = 0.03 * std::exp(-j * w * 10e-12);
    // The extra 0.5 rad and the different magnitude make the two ends unequal, so a result with
    // s11 and s22 swapped would not match.
    a(1, 1) = 0.02 * std::exp(-j * w * 15e-12 + 0.5 * j);
    a(1, 0) = a(0, 1) = 0.96 * std::exp(-j * w * delay);
    return a;
}

// Takes a frequency only to fit the std::function signature that prepare() expects.
Matrix idealAdapter(double)
{
    Matrix a(2);
    a(1, 0) = a(0, 1) = 1.0;
    return a;
}

class Adapter : public ::testing::Test
{
protected:
    // Sets up two analyzers on the same sweep: near without an adapter and far with the device on
    // port 0. The pool receives only port 0 reflections measured through the adapter. Tests then
    // pass near->truth() as the known terms and expect the calculation to arrive at far->truth().
    // Call it before expectAdapter(), which walks the frequencies of near.
    void prepare(std::function<Matrix(double)> device, std::vector<double> frequencies)
    {
        near = std::make_unique<SyntheticAnalyzer>(frequencies);
        far = std::make_unique<SyntheticAnalyzer>(frequencies);
        far->adapterOnPort0 = device;
        pool.setFrequencies(std::make_shared<Frequencies>(frequencies));
        pool.setImpedanceProvider(std::make_unique<FixedImpedance>());
        const auto store = [&](ClassType type, const vna::cstd::IOnePortDefinition& standard) {
            ComplexList values;
            for (int i = 0; i < far->pointCount(); ++i)
                values.append(far->measureReflection(0, i, standard.reflection(far->frequency(i), 50)));
            // The standard goes in by address; kit is a fixture member, so that address stays
            // valid through the whole test body.
            pool.setOnePortStandard(0, type, &standard, utils::Segment(0, far->pointCount()),
                                    std::move(values));
        };
        store(ClassType::Short, kit.shortStandard);
        store(ClassType::Open, kit.openStandard);
        store(ClassType::Load, kit.loadStandard);
    }

    static void expectList(const char* what, const ComplexList& got, const ComplexList& want)
    {
        SCOPED_TRACE(what);
        // A failed ASSERT leaves only this helper, which keeps the loop below from indexing past
        // the shorter list; the calling test continues.
        ASSERT_EQ(got.size(), want.size());
        for (qsizetype i = 0; i < got.size(); ++i)
            EXPECT_LT(relativeError(got[i], want[i]), 1e-9) << i;
    }

    // Recomputes the device at each sweep frequency and compares it with the extracted parameters,
    // point by point.
    void expectAdapter(const AdapterScatteringParams& params, const std::function<Matrix(double)>& device)
    {
        ComplexList s11, s21, s22;
        for (const double f : near->frequencies()) {
            const Matrix a = device(f);
            s11.append(a(0, 0));
            s21.append(a(1, 0));
            s22.append(a(1, 1));
        }
        expectList("s11", params.s11, s11);
        expectList("s21", params.s21, s21);
        // s12 is checked against the s21 list because the devices used here are reciprocal.
        expectList("s12", params.s12, s21);
        expectList("s22", params.s22, s22);
    }

    std::unique_ptr<SyntheticAnalyzer> near, far;
    CalibrationDataPool pool;
    Kit kit;
    const std::vector<int> ports{0, 1, 2};
};

TEST_F(Adapter, FullNPortTermsMoveToTheFarSide)
{
    // A long adapter: its transmission phase turns through several half turns over the sweep.
    const auto device = [](double f) { return adapter(f, 180e-12); };
    prepare(device, linearFrequencies(100e6, 9e9, 61));
    const vna::ErrorTerms given = near->truth(ports);
    const vna::ErrorTerms want = far->truth(ports);
    // With 180 ps the phase reaches 9 GHz * 180 ps = 1.62 turns, so principal roots alone would
    // give the wrong sign on part of the sweep. Both ways of settling the sign, a given delay and
    // continuity between points, have to reach the same terms.
    for (const bool withDelay : {false, true}) {
        SCOPED_TRACE(withDelay ? "delay given" : "continuity");
        const auto result = withDelay
                                ? calculateAdapterRemovalInsertForFN(0, ports, given, pool, 180e-12, 0.0)
                                : calculateAdapterRemovalInsertForFN(0, ports, given, pool);
        ASSERT_TRUE(result);
        expectAdapter(result->second, device);
        const vna::ErrorTerms& terms = result->first;
        expectList("Ed", terms.ed(0), want.ed(0));
        expectList("Es", terms.es(0), want.es(0));
        expectList("Er", terms.er(0), want.er(0));
        for (const int c : {1, 2}) {
            expectList("Et(c,0)", terms.et(c, 0), want.et(c, 0));
            expectList("Et(0,c)", terms.et(0, c), want.et(0, c));
            // El(0,c) is the match of port 0 while port c drives, so it moves with the adapter.
            // El(c,0) belongs to port c, which the adapter does not touch, and must equal the
            // given value.
            expectList("El(0,c)", terms.el(0, c), want.el(0, c));
            expectList("El(c,0) copied", terms.el(c, 0), given.el(c, 0));
        }
        expectList("untouched pair", terms.et(2, 1), given.et(2, 1));
    }
}

TEST_F(Adapter, EnhancedResponseTerms)
{
    const auto device = [](double f) { return adapter(f, 60e-12); };
    prepare(device, linearFrequencies(100e6, 9e9, 31));
    const vna::ErrorTerms given = near->truth(ports);
    const vna::ErrorTerms want = far->truth(ports);
    // Port 0 is the source here, so the terms checked against far are its own reflection terms and
    // the tracking from it to port 1.
    const auto result = calculateAdapterRemovalInsertForER(0, ports, given, pool, 60e-12, 0.0);
    ASSERT_TRUE(result);
    expectAdapter(result->second, device);
    const vna::ErrorTerms& terms = result->first;
    expectList("Ed", terms.ed(0), want.ed(0));
    expectList("Er", terms.er(0), want.er(0));
    expectList("Es", terms.es(0), want.es(0));
    expectList("Et(1,0)", terms.et(1, 0), want.et(1, 0));
    // Isolation is compared with the given terms, not with far: it is carried over unchanged.
    expectList("Ex(1,0)", terms.ex(1, 0), given.ex(1, 0));
    EXPECT_FALSE(terms.hasEdTerm(1)); // ER terms start empty
    EXPECT_FALSE(terms.hasEtTerm(0, 1));
}

TEST_F(Adapter, IdealAdapterKeepsTheTerms)
{
    prepare(idealAdapter, linearFrequencies(100e6, 9e9, 11));
    const vna::ErrorTerms given = near->truth(ports);
    // The port list names port 0 alone although the given terms cover three ports. Et(1,0) must
    // still be present in the result.
    const int one[] = {0};
    const auto result = calculateAdapterRemovalInsertForFN(0, one, given, pool);
    ASSERT_TRUE(result);
    for (int i = 0; i < 11; ++i) {
        // Absolute differences are used because the expected reflections are zero, where a
        // relative error has no meaning.
        EXPECT_LT(std::abs(result->second.s11[i]), 1e-12);
        EXPECT_LT(std::abs(result->second.s22[i]), 1e-12);
        EXPECT_LT(std::abs(result->second.s21[i] - 1.0), 1e-12);
    }
    expectList("Ed", result->first.ed(0), given.ed(0));
    expectList("Et copied", result->first.et(1, 0), given.et(1, 0));
}

TEST_F(Adapter, ContinuousWaveKeepsPrincipalRoots)
{
    // All points at one frequency: no phase line to fit, the principal roots stay.
    const auto device = [](double f) { return adapter(f, 400e-12); };
    // 5 GHz * 400 ps is exactly two turns, so the true s21 is +0.96 and has a positive real part,
    // as a principal square root does.
    prepare(device, std::vector<double>(5, 5e9));
    const vna::ErrorTerms given = near->truth(ports);
    const auto result = calculateAdapterRemovalInsertForFN(0, ports, given, pool, 0.0, 0.0);
    ASSERT_TRUE(result);
    for (const Complex value : result->second.s21)
        EXPECT_GE(value.real(), 0.0);
}

// Adapters with no delay given: the sign comes from the line through the unwrapped phase,
// fitted over f g (g the waveguide dispersion factor) so that its intercept is the phase at
// zero delay. Long adapters start far beyond a quarter turn in every case.
struct FitCase
{
    const char* name;
    double start;
    double stop;
    // Zero means no cutoff: the dispersion factor is then 1 and the phase is linear in frequency.
    double cutoff;
};

// Only WithParamInterface is added, since Adapter already brings in ::testing::Test; TestWithParam
// would add a second Test base.
class AdapterFit : public Adapter, public ::testing::WithParamInterface<FitCase>
{
};

TEST_P(AdapterFit, ZeroDelayFitFindsTheTransmissionSign)
{
    const FitCase& c = GetParam();
    for (const double delay : {60e-12, 120e-12, 180e-12, 250e-12}) {
        SCOPED_TRACE(delay);
        const auto device = [delay, cutoff = c.cutoff](double f) {
            // The zero-delay adapter supplies the reflections; its transmission is replaced two
            // lines below by one with dispersed phase.
            Matrix a = adapter(f, 0.0);
            // The sweep must stay above the cutoff for the root to be real. With a 6.557 GHz
            // cutoff g is about 0.11 at 6.6 GHz and 0.85 at 12.4 GHz, so the phase is far from
            // linear in f.
            const double g = cutoff == 0.0 ? 1.0 : std::sqrt(1.0 - (cutoff / f) * (cutoff / f));
            a(1, 0) = a(0, 1) = 0.96 * std::exp(Complex(0.0, -2.0 * std::numbers::pi * f * delay * g));
            return a;
        };
        // A fresh pool keeps standards stored for the previous delay out of this round.
        pool = CalibrationDataPool();
        prepare(device, linearFrequencies(c.start, c.stop, 201));
        const vna::ErrorTerms given = near->truth(ports);
        const auto fn = calculateAdapterRemovalInsertForFN(0, ports, given, pool, 0.0, c.cutoff);
        ASSERT_TRUE(fn);
        expectAdapter(fn->second, device);
        const auto er = calculateAdapterRemovalInsertForER(0, ports, given, pool, 0.0, c.cutoff);
        ASSERT_TRUE(er);
        expectAdapter(er->second, device);
    }
}

// The last argument turns the case name into the test name suffix, so names must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Bands, AdapterFit,
                         ::testing::Values(FitCase{"WR90", 8.2e9, 12.4e9, 6.557e9},
                                           FitCase{"WR90NearCutoff", 6.6e9, 12.4e9, 6.557e9},
                                           FitCase{"Coaxial", 3e9, 9e9, 0.0},
                                           FitCase{"CoaxialFromLow", 100e6, 9e9, 0.0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
