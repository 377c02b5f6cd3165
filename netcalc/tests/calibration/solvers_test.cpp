// Every calibration type against a synthetic analyzer: the solver recovers the error terms of
// the boxes and the matching correction recovers the DUT.

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include <netcalc/calibration/errortermarithmetic.h>
#include <netcalc/calibration/fullcalibrations.h>
#include <netcalc/calibration/responsecalibrations.h>
#include <netcalc/calibration/unknownthrucalibration.h>
#include <netcalc/corrections/enhancedresponsecorrection.h>
#include <netcalc/corrections/fullmultiportcorrection.h>
#include <netcalc/corrections/fulloneportcorrection.h>
#include <netcalc/corrections/fulltwoportcorrection.h>
#include <netcalc/corrections/reflectionnormalizationcorrection.h>
#include <netcalc/corrections/transmissionnormalizationcorrection.h>
#include <netcalc/standards/databased.h>

#include "synthetic.h"

namespace {

using namespace dud;
using namespace dud::test;
using calibration::CalibrationDataPool;
using calibration::ClassType;

// Picks the path a case takes through the fixture: solve() uses it to choose which standards to
// measure and which solver to call, and the two expect methods use it to choose which terms and
// outputs must match. A new enumerator needs its own branch in solve(). In the two expect methods
// it would fall into the default branches, which demand that each term and each S-parameter of the
// full matrix be exact.
enum class CalType
{
    FullOnePort,
    ReflectionOpen,
    ReflectionShort,
    ReflectionShortLoad,
    ReflectionOpenShort,
    Transmission,
    EnhancedResponse,
    FullTwoPort,
    FullNPort,
    QuickSolt,
    Multiport,
    MultiportUnknownThru,
    Solr,
};

// The defined thru: the kit's symmetric line, or a thru whose two ends differ, stored from its first
// port or from its last (its port 1 then faces the higher port number).
enum class ThruKind
{
    Symmetric,
    Asymmetric,
    AsymmetricFromLastPort,
};

// One row of the test table. The thru member comes last and has a default, so rows that use the
// kit's line can leave it out.
struct CalCase
{
    // Becomes the test's suffix, so it must be unique in the table and hold only letters, digits
    // and underscores, as GoogleTest requires.
    const char* name;
    CalType type;
    int ports;
    BoxKind kind;
    ThruKind thru = ThruKind::Symmetric;
};

// Upper bound on the relative error, used for both the solved terms and the corrected DUT. The
// comparison is strict.
constexpr double solverTolerance = 1e-9;

// GoogleTest builds a new fixture for each case, so the pool starts empty and holds only the
// standards that solve() measures for that case.
class CalibrationCase : public ::testing::TestWithParam<CalCase>
{
protected:
    // The analyzer has to be built first: the pool's frequency axis, n() and the asymmetric thru
    // all take their points from it.
    void SetUp() override
    {
        const CalCase& c = GetParam();
        analyzer = std::make_unique<SyntheticAnalyzer>(linearFrequencies(100e6, 8.5e9, 41), c.kind);
        pool.setFrequencies(std::make_shared<Frequencies>(analyzer->frequencies()));
        // The same 50 ohm is passed to reflection() and scattering() when the standards are
        // simulated, so the solver and the simulated measurement describe each standard against
        // one impedance.
        pool.setImpedanceProvider(std::make_unique<FixedImpedance>(50.0));
        ports.resize(std::size_t(c.ports));
        // Ports are numbered from zero without gaps: a case with three ports gets {0, 1, 2}. Later
        // code relies on this when it takes a difference of port numbers as a distance along the
        // thru chain.
        std::iota(ports.begin(), ports.end(), 0);
        // The two middle lists are equal, so their order does not matter. The ends are told apart
        // by the first and last lists, which differ in magnitude (0.02 against 0.07), delay and
        // phase. A solver that mixed up the ends would therefore miss the tolerance.
        std::vector<std::vector<Complex>> lists(4);
        for (const double f : analyzer->frequencies()) {
            const double w = 2.0 * std::numbers::pi * f;
            const Complex j{0.0, 1.0};
            lists[0].push_back(0.02 * std::exp(-j * w * 40e-12));
            // The 120 ps delay makes the phase depend on frequency: about 0.075 rad at 100 MHz and
            // 6.4 rad at 8.5 GHz.
            lists[1].push_back(0.9 * std::exp(-j * w * 120e-12));
            lists[2].push_back(0.9 * std::exp(-j * w * 120e-12));
            // The 0.5 * j term sits inside the exponent, so it adds a fixed phase of 0.5 rad and
            // leaves the magnitude at 0.07.
            lists[3].push_back(0.07 * std::exp(-j * w * 80e-12 + 0.5 * j));
        }
        asymmetricThru = std::make_unique<vna::cstd::TwoPortDatabased>(analyzer->frequencies(), lists);
    }

    int n() const { return analyzer->pointCount(); }

    // Simulates one standard on one port: the ideal reflection at each frequency goes through the
    // analyzer's model of that port, and the raw result is stored under the given class. The
    // standard is passed on by address, so it must be a fixture member and not a temporary.
    void measureOnePort(int port, ClassType type, const vna::cstd::IOnePortDefinition& standard)
    {
        ComplexList values(n());
        for (int i = 0; i < n(); ++i)
            values[i] =
                analyzer->measureReflection(port, i, standard.reflection(analyzer->frequency(i), 50.0));
        pool.setOnePortStandard(port, type, &standard, utils::Segment(0, n()), std::move(values));
    }

    // Three known reflections give three equations per frequency, enough for the three one-port
    // unknowns Ed, Es and Er.
    void measureSol(int port)
    {
        measureOnePort(port, ClassType::Short, kit.shortStandard);
        measureOnePort(port, ClassType::Open, kit.openStandard);
        measureOnePort(port, ClassType::Load, kit.loadStandard);
    }

    // Measures the thru that the case names and stores it with its definition. Callers pass the
    // lower port first, which is what makes the swap below put the thru's port 1 on the higher
    // port. With withReceivers false only the s grids are stored, as the FullTwoPort and FullNPort
    // cases do; otherwise the t and r grids are stored too.
    void measureDefinedThru(int p, int q, bool withReceivers = true)
    {
        const ThruKind kind = GetParam().thru;
        // The cast gives both branches of the conditional one base type, so the result binds as a
        // reference to the existing object and the address stored below stays valid after this
        // method returns.
        const vna::cstd::ITwoPortDefinition& standard =
            kind == ThruKind::Symmetric ? static_cast<const vna::cstd::ITwoPortDefinition&>(kit.thruStandard)
                                        : *asymmetricThru;
        // The swap comes before both the measurement and the storing, so the two agree. For ports
        // 0 and 1 the thru is measured and stored as the pair (1, 0).
        if (kind == ThruKind::AsymmetricFromLastPort)
            std::swap(p, q);
        ThruGrids grids = measureThru(*analyzer, p, q, [&](int i) {
            return fromScattering(standard.scattering(analyzer->frequency(i), 50.0));
        });
        if (withReceivers)
            pool.setTwoPortStandard(p, q, &standard, utils::Segment(0, n()), std::move(grids.t),
                                    std::move(grids.r), std::move(grids.s));
        else
            pool.setTwoPortStandard(p, q, &standard, utils::Segment(0, n()), std::move(grids.s));
    }

    // No definition is handed to the pool here, only raw grids, so the solver has to work without
    // knowing the thru's scattering.
    void measureUnknownThru(int p, int q)
    {
        ThruGrids grids =
            measureThru(*analyzer, p, q, [&](int i) { return unknownThru(analyzer->frequency(i)); });
        pool.setUnknownThruStandard(p, q, std::move(grids.t), std::move(grids.r), std::move(grids.s));
    }

    // Solves the calibration the case names.
    std::expected<vna::ErrorTerms, calibration::CalibrationErrors> solve()
    {
        // Each branch first fills the pool with just the standards its type needs and then calls
        // the solver, which reads them from the pool.
        const CalCase& c = GetParam();
        switch (c.type) {
        case CalType::FullOnePort: {
            for (const int p : ports)
                measureSol(p);
            vna::ErrorTerms terms(ports, n());
            // All ports write into the same terms object. The first port that fails ends the loop,
            // and its error is returned in place of the partly filled terms.
            for (const int p : ports)
                if (auto r = calibration::calculateFullOnePortAndFill(p, pool, terms); !r)
                    return std::unexpected(r.error());
            return terms;
        }
        case CalType::ReflectionOpen:
            measureOnePort(0, ClassType::Open, kit.openStandard);
            return calibration::calculateReflectionNormalization(0, pool, calibration::Open);
        case CalType::ReflectionShort:
            measureOnePort(0, ClassType::Short, kit.shortStandard);
            return calibration::calculateReflectionNormalization(0, pool, calibration::Short);
        case CalType::ReflectionShortLoad:
            measureOnePort(0, ClassType::Short, kit.shortStandard);
            measureOnePort(0, ClassType::Load, kit.loadStandard);
            // The requested type is the same as for the short alone. The difference is the load
            // already in the pool, and for this case expectTermsRecovered() also checks Ed.
            return calibration::calculateReflectionNormalization(0, pool, calibration::Short);
        case CalType::ReflectionOpenShort:
            measureOnePort(0, ClassType::Short, kit.shortStandard);
            measureOnePort(0, ClassType::Open, kit.openStandard);
            return calibration::calculateReflectionNormalization(0, pool, calibration::OpenShort);
        case CalType::Transmission:
            measureDefinedThru(0, 1);
            // The receiving port comes first and the driving port second, matching et(1, 0) and
            // S21.
            return calibration::calculateTransmissionNormalization(1, 0, pool);
        case CalType::EnhancedResponse: {
            measureSol(0);
            // Port 0 is the only source, so thrus fan out from it. With four ports they are 0-1,
            // 0-2 and 0-3, and the receiving list is {1, 2, 3}.
            for (std::size_t k = 1; k < ports.size(); ++k)
                measureDefinedThru(0, ports[k]);
            const std::vector<int> receiving(ports.begin() + 1, ports.end());
            return calibration::calculateEnhancedResponse(0, receiving, pool);
        }
        case CalType::FullTwoPort:
            measureSol(0);
            measureSol(1);
            measureDefinedThru(0, 1, false);
            return calibration::calculateFullTwoPort(0, 1, pool);
        case CalType::FullNPort:
            for (const int p : ports)
                measureSol(p);
            // Each unordered pair is measured once, since b starts above a: three thrus for three
            // ports, six for four.
            for (std::size_t a = 0; a < ports.size(); ++a)
                for (std::size_t b = a + 1; b < ports.size(); ++b)
                    measureDefinedThru(ports[a], ports[b], false);
            return calibration::calculateFullNPort(ports, pool);
        case CalType::QuickSolt: {
            // Only the last port gets one-port standards; the rest are reached through thrus. With
            // three ports, port 2 is calibrated, the others are {0, 1}, and the thrus are 0-1, 0-2
            // and 1-2.
            const int calibrated = ports.back();
            measureSol(calibrated);
            for (std::size_t a = 0; a < ports.size(); ++a)
                for (std::size_t b = a + 1; b < ports.size(); ++b)
                    measureDefinedThru(ports[a], ports[b]);
            const std::vector<int> others(ports.begin(), ports.end() - 1);
            return calibration::calculateQuickSolt(calibrated, others, pool);
        }
        case CalType::Multiport:
            // Standards on every other port; a chain of defined thrus.
            for (std::size_t k = 0; k < ports.size(); k += 2)
                measureSol(ports[k]);
            for (std::size_t k = 0; k + 1 < ports.size(); ++k)
                measureDefinedThru(ports[k], ports[k + 1]);
            return calibration::calculateFullMultiport(ports, pool);
        case CalType::MultiportUnknownThru:
            // Standards on every port; the chain alternates unknown and defined thrus.
            for (const int p : ports)
                measureSol(p);
            for (std::size_t k = 0; k + 1 < ports.size(); ++k) {
                // With four ports, 0-1 and 2-3 are unknown and 1-2 is defined. With two ports the
                // single thru is unknown.
                if (k % 2 == 0)
                    measureUnknownThru(ports[k], ports[k + 1]);
                else
                    measureDefinedThru(ports[k], ports[k + 1]);
            }
            return calibration::calculateFullMultiport(ports, pool);
        case CalType::Solr:
            for (const int p : ports)
                measureSol(p);
            // Only neighbours are joined, so from three ports on some pairs have no thru: 0-2 with
            // three ports, and 0-2, 0-3 and 1-3 with four.
            for (std::size_t k = 0; k + 1 < ports.size(); ++k)
                measureUnknownThru(ports[k], ports[k + 1]);
            return calibration::calculateSOLR(ports, pool);
        }
        // Each enumerator returns inside the switch, so this is reached only for a value outside
        // the enum.
        return std::unexpected(calibration::UnknownError);
    }

    // Compares one term point by point. A failed ASSERT returns from this helper alone: the
    // remaining points of the term are skipped, but the caller goes on to the next term.
    void expectTerm(const char* what, const ComplexList& got, const ComplexList& want)
    {
        SCOPED_TRACE(what);
        // The sizes are checked first because the loop indexes both lists with the same i.
        ASSERT_EQ(got.size(), want.size());
        for (qsizetype i = 0; i < got.size(); ++i)
            ASSERT_LT(relativeError(got[i], want[i]), solverTolerance)
                << "point " << i << " got " << got[i].real() << "," << got[i].imag() << " want "
                << want[i].real() << "," << want[i].imag();
    }

    // The terms that this calibration type determines exactly equal the boxes' twelve terms.
    void expectTermsRecovered(const vna::ErrorTerms& terms)
    {
        const CalCase& c = GetParam();
        const vna::ErrorTerms truth = analyzer->truth(ports);
        switch (c.type) {
        case CalType::ReflectionOpen:
        case CalType::ReflectionShort:
        case CalType::ReflectionOpenShort:
            expectTerm("Er", terms.er(0), truth.er(0));
            return;
        // The load adds Ed to what the short gives, so two terms are checked here instead of one.
        case CalType::ReflectionShortLoad:
            expectTerm("Ed", terms.ed(0), truth.ed(0));
            expectTerm("Er", terms.er(0), truth.er(0));
            return;
        case CalType::Transmission:
            expectTerm("Et", terms.et(1, 0), truth.et(1, 0));
            return;
        case CalType::EnhancedResponse:
            expectTerm("Ed", terms.ed(0), truth.ed(0));
            expectTerm("Es", terms.es(0), truth.es(0));
            expectTerm("Er", terms.er(0), truth.er(0));
            for (std::size_t k = 1; k < ports.size(); ++k)
                expectTerm("Et", terms.et(ports[k], 0), truth.et(ports[k], 0));
            return;
        default:
            break;
        }
        for (const int p : ports) {
            SCOPED_TRACE(testing::Message() << "port " << p);
            expectTerm("Ed", terms.ed(p), truth.ed(p));
            expectTerm("Es", terms.es(p), truth.es(p));
            expectTerm("Er", terms.er(p), truth.er(p));
            // One-port calibration has no terms between ports, so the pair loop is skipped.
            if (c.type == CalType::FullOnePort)
                continue;
            // Both orders of a pair are visited, with q receiving and p driving, because Et and El
            // belong to a direction.
            for (const int q : ports) {
                if (q == p)
                    continue;
                // Port numbers are consecutive, so a difference above 1 means that the chain has
                // no direct thru for the pair. The solver must leave such pairs without terms,
                // rather than with guessed ones.
                if (c.type == CalType::Solr && std::abs(q - p) > 1) {
                    // Only neighbouring ports are joined by an unknown thru.
                    EXPECT_FALSE(terms.hasEtTerm(q, p));
                    EXPECT_FALSE(terms.hasElTerm(q, p));
                    continue;
                }
                SCOPED_TRACE(testing::Message() << "pair (" << q << ", " << p << ")");
                expectTerm("Et", terms.et(q, p), truth.et(q, p));
                expectTerm("El", terms.el(q, p), truth.el(q, p));
            }
        }
    }

    // Measures a known DUT through the same boxes, corrects the raw data with the solved terms and
    // compares the result with the DUT itself. This also exercises the correction classes, which
    // the comparison of terms does not touch.
    void expectDutRecovered(const vna::ErrorTerms& terms)
    {
        const CalCase& c = GetParam();
        const int np = int(ports.size());
        const utils::Segment all(0, n());
        // The raw data is kept in two forms: the test and reference matrices for the multiport
        // correction, and their ratio for the corrections that work on normalized data.
        ListProvider test(np, n()), reference(np, n()), ratio(np, n()), output(np, n());
        for (int i = 0; i < n(); ++i) {
            Matrix t, r;
            analyzer->measure(ports, dut(np, analyzer->frequency(i)), i, t, r);
            for (int a = 0; a < np; ++a)
                for (int b = 0; b < np; ++b) {
                    test.list(a, b)[i] = t(a, b);
                    reference.list(a, b)[i] = r(a, b);
                    // Row a is the receiving port and column b the driving port, so each value is
                    // divided by the reference reading of the port that drives, r(b, b).
                    ratio.list(a, b)[i] = t(a, b) / r(b, b);
                }
        }
        // The label counts ports from one: a = 1, b = 0 prints S21. As in expectTerm(), a failed
        // ASSERT leaves only this lambda, so other outputs are still checked.
        const auto expectOutput = [&](int a, int b) {
            SCOPED_TRACE(testing::Message() << "S" << a + 1 << b + 1);
            for (int i = 0; i < n(); ++i)
                ASSERT_LT(relativeError(output.list(a, b)[i], dut(np, analyzer->frequency(i))(a, b)),
                          solverTolerance)
                    << "point " << i;
        };

        switch (c.type) {
        case CalType::FullOnePort:
        case CalType::ReflectionOpen:
        case CalType::ReflectionShort:
        case CalType::ReflectionShortLoad:
        case CalType::ReflectionOpenShort:
            for (const int p : ports) {
                // A one-port DUT per port: its reflection alone.
                ComplexList raw(n());
                // Only the diagonal element of the DUT is presented to the port, so nothing passes
                // between ports and a one-port correction can be exact.
                for (int i = 0; i < n(); ++i)
                    raw[i] = analyzer->measureReflection(p, i, dut(np, analyzer->frequency(i))(p, p));
                if (c.type == CalType::FullOnePort) {
                    vna::FullOnePortCorrection correction;
                    correction.setTerms(&terms);
                    ASSERT_TRUE(correction.apply(p, raw, all, output(p, p)));
                } else {
                    vna::ReflectionNormalizationCorrection correction;
                    correction.setTerms(&terms);
                    ASSERT_TRUE(correction.apply(p, raw, output(p, p)));
                }
                expectOutput(p, p);
            }
            return;
        case CalType::Transmission: {
            vna::TransmissionNormalizationCorrection correction;
            correction.setTerms(&terms);
            ASSERT_TRUE(correction.apply(1, 0, ratio(1, 0), output(1, 0)));
            // Tracking-only boxes add no mismatch: the corrected S21 is the DUT's.
            expectOutput(1, 0);
            return;
        }
        case CalType::EnhancedResponse: {
            vna::EnhancedResponseCorrection correction;
            correction.setTerms(&terms);
            ASSERT_TRUE(correction.apply(0, ports, ratio, &output));
            // Receivers are matched, so the source column is exact.
            for (const int p : ports)
                expectOutput(p, 0);
            return;
        }
        default:
            break;
        }
        // Two-port cases go through both correction classes. Both write to the same output, so the
        // two-port result has to be checked before the multiport correction below overwrites it.
        if (np == 2) {
            vna::FullTwoPortCorrection correction;
            correction.setTerms(&terms);
            ASSERT_TRUE(correction.apply(1, 0, ratio, all, &output));
            for (int a = 0; a < np; ++a)
                for (int b = 0; b < np; ++b)
                    expectOutput(a, b);
        }
        vna::FullMultiPortCorrection correction;
        correction.setTerms(&terms);
        // Takes the full test and reference matrices instead of the ratio, so the off-diagonal
        // reference readings are available to it as well.
        ASSERT_TRUE(correction.apply(ports, test, reference, all, &output));
        for (int a = 0; a < np; ++a)
            for (int b = 0; b < np; ++b)
                expectOutput(a, b);
    }

    std::unique_ptr<SyntheticAnalyzer> analyzer;
    CalibrationDataPool pool;
    // Owns the standards whose addresses are given to the pool, so it has to stay in place while
    // the solver runs.
    Kit kit;
    // Built in SetUp() because it needs the analyzer's frequencies. It exists in each case but is
    // measured only when the case asks for an asymmetric thru.
    std::unique_ptr<vna::cstd::TwoPortDatabased> asymmetricThru;
    std::vector<int> ports;
};

// The order matters: the solved terms are compared before the fill calls change them, because the
// Solr check expects the pairs without a thru to be empty, while the DUT check needs those pairs
// completed.
TEST_P(CalibrationCase, SolverRecoversTermsAndCorrectionRecoversDut)
{
    auto terms = solve();
    // Must be an ASSERT, since the lines below dereference the result.
    ASSERT_TRUE(terms.has_value()) << calibration::calibrationErrorText(terms.error()).toStdString();
    expectTermsRecovered(*terms);
    // With two ports the only pair has its own thru, so nothing needs completing. With more ports
    // the filled terms are not compared with the truth directly; they are tested through the
    // corrected DUT.
    if (GetParam().type == CalType::Solr && ports.size() > 2) {
        // The pairs without a thru are completed as the multiport solver does.
        ASSERT_TRUE(calibration::calculateAveragedLoadMatchAndFill(ports, *terms));
        ASSERT_TRUE(calibration::calculateEtSimplifiedAndFill(ports, *terms));
    }
    expectDutRecovered(*terms);
}

// The DUT of a transmission or enhanced-response case has reflections; the boxes are chosen so
// that the simplified model is exact (no source match where it is ignored, matched receivers).
const CalCase cases[] = {
    {"FullOnePort1", CalType::FullOnePort, 1, BoxKind::Full},
    {"FullOnePort2", CalType::FullOnePort, 2, BoxKind::Full},
    {"FullOnePort3", CalType::FullOnePort, 3, BoxKind::Full},
    {"FullOnePort4", CalType::FullOnePort, 4, BoxKind::Full},
    {"ReflectionOpen", CalType::ReflectionOpen, 1, BoxKind::TrackingOnly},
    {"ReflectionShort", CalType::ReflectionShort, 1, BoxKind::TrackingOnly},
    {"ReflectionShortLoad", CalType::ReflectionShortLoad, 1, BoxKind::NoSourceMatch},
    {"ReflectionOpenShort", CalType::ReflectionOpenShort, 1, BoxKind::TrackingOnly},
    {"Transmission", CalType::Transmission, 2, BoxKind::TrackingOnly},
    {"EnhancedResponse2", CalType::EnhancedResponse, 2, BoxKind::MatchedReceivers},
    {"EnhancedResponse3", CalType::EnhancedResponse, 3, BoxKind::MatchedReceivers},
    {"EnhancedResponse4", CalType::EnhancedResponse, 4, BoxKind::MatchedReceivers},
    {"FullTwoPort", CalType::FullTwoPort, 2, BoxKind::Full},
    {"FullNPort2", CalType::FullNPort, 2, BoxKind::Full},
    {"FullNPort3", CalType::FullNPort, 3, BoxKind::Full},
    {"FullNPort4", CalType::FullNPort, 4, BoxKind::Full},
    {"QuickSolt2", CalType::QuickSolt, 2, BoxKind::Full},
    {"QuickSolt3", CalType::QuickSolt, 3, BoxKind::Full},
    {"QuickSolt4", CalType::QuickSolt, 4, BoxKind::Full},
    {"Multiport2", CalType::Multiport, 2, BoxKind::Full},
    {"Multiport3", CalType::Multiport, 3, BoxKind::Full},
    {"Multiport4", CalType::Multiport, 4, BoxKind::Full},
    {"MultiportUnknownThru2", CalType::MultiportUnknownThru, 2, BoxKind::Full},
    {"MultiportUnknownThru3", CalType::MultiportUnknownThru, 3, BoxKind::Full},
    {"MultiportUnknownThru4", CalType::MultiportUnknownThru, 4, BoxKind::Full},
    {"Solr2", CalType::Solr, 2, BoxKind::Full},
    {"Solr3", CalType::Solr, 3, BoxKind::Full},
    {"Solr4", CalType::Solr, 4, BoxKind::Full},
    // A thru whose ends differ: each direction sees the end it drives.
    {"FullTwoPortAsymmetricThru", CalType::FullTwoPort, 2, BoxKind::Full, ThruKind::Asymmetric},
    {"FullTwoPortAsymmetricThruFromPort2", CalType::FullTwoPort, 2, BoxKind::Full,
     ThruKind::AsymmetricFromLastPort},
    {"FullNPort3AsymmetricThru", CalType::FullNPort, 3, BoxKind::Full, ThruKind::Asymmetric},
    {"FullNPort4AsymmetricThruFromLastPort", CalType::FullNPort, 4, BoxKind::Full,
     ThruKind::AsymmetricFromLastPort},
    {"QuickSolt3AsymmetricThru", CalType::QuickSolt, 3, BoxKind::Full, ThruKind::Asymmetric},
    {"Multiport3AsymmetricThruFromLastPort", CalType::Multiport, 3, BoxKind::Full,
     ThruKind::AsymmetricFromLastPort},
};

// The lambda replaces GoogleTest's numeric suffix with the row's name, so a single case can be
// picked with a filter ending in, for example, /Solr3.
INSTANTIATE_TEST_SUITE_P(Types, CalibrationCase, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
