// Every error a solver names is reached by a calibration that should fail, and a failed solve
// returns only the error code.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <expected>
#include <functional>
#include <map>
#include <numbers>
#include <random>

#include <netcalc/calibration/adapterremoval.h>
#include <netcalc/calibration/fullcalibrations.h>
#include <netcalc/calibration/responsecalibrations.h>
#include <netcalc/calibration/unknownthrucalibration.h>

#include "synthetic.h"

namespace {

using namespace dud;
using namespace dud::test;
using namespace dud::calibration;

class FailureBench
{
public:
    FailureBench() : analyzer(linearFrequencies(1e9, 3e9, 11))
    {
        pool.setFrequencies(std::make_shared<Frequencies>(analyzer.frequencies()));
        pool.setImpedanceProvider(std::make_unique<FixedImpedance>());
    }

    int n() const { return analyzer.pointCount(); }

    void onePort(int port, ClassType type, const vna::cstd::IOnePortDefinition& standard,
                 utils::Segment span = {}, bool degenerate = false)
    {
        if (!span.isValid())
            span = utils::Segment(0, n());
        ComplexList values;
        for (int i = span.begin(); i <= span.end(); ++i)
            values.append(degenerate ? Complex(0.3, 0.1)
                                     : analyzer.measureReflection(
                                           port, i, standard.reflection(analyzer.frequency(i), 50)));
        pool.setOnePortStandard(port, type, &standard, span, std::move(values));
    }

    void sol(int port)
    {
        onePort(port, ClassType::Short, kit.shortStandard);
        onePort(port, ClassType::Open, kit.openStandard);
        onePort(port, ClassType::Load, kit.loadStandard);
    }

    // direction: 2 both, 1 forward only
    void thru(int p, int q, bool receivers = true, int columns = 2)
    {
        ThruGrids g = measureThru(analyzer, p, q, [&](int i) {
            return fromScattering(kit.thruStandard.scattering(analyzer.frequency(i), 50));
        });
        if (columns == 1) {
            ReadingGrid s(2, 1);
            s(0, 0) = g.s(0, 0);
            s(1, 0) = g.s(1, 0);
            pool.setTwoPortStandard(p, q, &kit.thruStandard, utils::Segment(0, n()), std::move(s));
        } else if (receivers) {
            pool.setTwoPortStandard(p, q, &kit.thruStandard, utils::Segment(0, n()), std::move(g.t),
                                    std::move(g.r), std::move(g.s));
        } else {
            pool.setTwoPortStandard(p, q, &kit.thruStandard, utils::Segment(0, n()), std::move(g.s));
        }
    }

    void unknown(int p, int q)
    {
        ThruGrids g = measureThru(analyzer, p, q, [&](int i) { return unknownThru(analyzer.frequency(i)); });
        pool.setUnknownThruStandard(p, q, std::move(g.t), std::move(g.r), std::move(g.s));
    }

    SyntheticAnalyzer analyzer;
    CalibrationDataPool pool;
    Kit kit;
    vna::cstd::LoadMatchedModel secondShort, secondOpen;
};

template <typename T> CalibrationErrors errorOf(const std::expected<T, CalibrationErrors>& result)
{
    return result ? CalibrationErrors(-1) : result.error();
}

struct FailureCase
{
    const char* name;
    CalibrationErrors expected;
    std::function<CalibrationErrors(FailureBench&)> run;
};

const std::vector<int> twoPorts{0, 1};
const std::vector<int> threePorts{0, 1, 2};
const std::vector<int> fourPorts{0, 1, 2, 3};

const FailureCase failureCases[] = {
    {"one-port without standards", OnePortNotMeasured,
     [](FailureBench& b) {
         vna::ErrorTerms terms(twoPorts, b.n());
         return errorOf(calculateFullOnePortAndFill(1, b.pool, terms));
     }},
    {"one-port without load class", StandardDataNotMeasured,
     [](FailureBench& b) {
         b.onePort(0, ClassType::Short, b.kit.shortStandard);
         b.onePort(0, ClassType::Open, b.kit.openStandard);
         return errorOf(calculateFullTwoPort(0, 1, b.pool));
     }},
    {"load over part of the sweep", StandardDataNotMeasured,
     [](FailureBench& b) {
         b.onePort(0, ClassType::Short, b.kit.shortStandard);
         b.onePort(0, ClassType::Open, b.kit.openStandard);
         b.onePort(0, ClassType::Load, b.kit.loadStandard, utils::Segment(0, 5));
         vna::ErrorTerms terms(twoPorts, b.n());
         return errorOf(calculateFullOnePortAndFill(0, b.pool, terms));
     }},
    {"load stored with the wrong number of values", StandardDataNotMeasured,
     [](FailureBench& b) {
         b.onePort(0, ClassType::Short, b.kit.shortStandard);
         b.onePort(0, ClassType::Open, b.kit.openStandard);
         b.pool.setOnePortStandard(0, ClassType::Load, &b.kit.loadStandard, utils::Segment(0, b.n()),
                                   ComplexList(b.n() - 1));
         vna::ErrorTerms terms(twoPorts, b.n());
         return errorOf(calculateFullOnePortAndFill(0, b.pool, terms));
     }},
    {"adapter terms of another point count", MissingTerms,
     [](FailureBench& b) {
         b.sol(0);
         vna::ErrorTerms terms(twoPorts, b.n() + 1);
         return errorOf(calculateAdapterRemovalInsertForFN(0, twoPorts, terms, b.pool));
     }},
    // Every standard read one and the same value: named as standards that measured alike.
    {"degenerate standards", StandardsAlike,
     [](FailureBench& b) {
         b.onePort(0, ClassType::Short, b.kit.shortStandard, {}, true);
         b.onePort(0, ClassType::Open, b.kit.openStandard, {}, true);
         b.onePort(0, ClassType::Load, b.kit.loadStandard, {}, true);
         vna::ErrorTerms terms(twoPorts, b.n());
         return errorOf(calculateFullOnePortAndFill(0, b.pool, terms));
     }},
    {"two shorts and an open, no load", NotEnoughReflectStandards,
     [](FailureBench& b) {
         b.pool.setAdvancedMode(true);
         b.onePort(0, ClassType::Short, b.kit.shortStandard);
         b.onePort(0, ClassType::Short, b.secondShort);
         b.onePort(0, ClassType::Open, b.kit.openStandard);
         b.onePort(0, ClassType::Load, b.kit.loadStandard, utils::Segment(0, 5));
         vna::ErrorTerms terms(twoPorts, b.n());
         return errorOf(calculateFullOnePortAndFill(0, b.pool, terms));
     }},
    {"open-short with only the open", StandardDataNotMeasured,
     [](FailureBench& b) {
         b.onePort(0, ClassType::Open, b.kit.openStandard);
         return errorOf(calculateReflectionNormalization(0, b.pool, OpenShort));
     }},
    {"transmission with only the reverse direction", ThruNotMeasured,
     [](FailureBench& b) {
         b.thru(1, 0, true, 1);
         return errorOf(calculateTransmissionNormalization(1, 0, b.pool));
     }},
    {"transmission without thru", ThruNotMeasured,
     [](FailureBench& b) { return errorOf(calculateTransmissionNormalization(1, 0, b.pool)); }},
    {"N-port thru measured one way", ThruDataNotMeasured,
     [](FailureBench& b) {
         for (int p : threePorts)
             b.sol(p);
         b.thru(0, 1);
         b.thru(0, 2);
         b.thru(1, 2, true, 1);
         return errorOf(calculateFullNPort(threePorts, b.pool));
     }},
    {"quick SOLT without receiver data", ThruDataNotMeasured,
     [](FailureBench& b) {
         b.sol(1);
         b.thru(0, 1, false);
         const int others[] = {0};
         return errorOf(calculateQuickSolt(1, others, b.pool));
     }},
    {"two-port terms without one-port terms", MissingTerms,
     [](FailureBench& b) {
         b.thru(0, 1);
         vna::ErrorTerms terms(twoPorts, b.n());
         return errorOf(calculateTwoPortTermsAndFill(0, 1, b.pool, terms));
     }},
    {"unknown thru without one-port terms", MissingTerms,
     [](FailureBench& b) {
         b.unknown(0, 1);
         vna::ErrorTerms terms(twoPorts, b.n());
         return errorOf(solveUnknownThru(0, 1, b.pool, terms));
     }},
    {"multiport with an isolated port", NotAllThruMeasured,
     [](FailureBench& b) {
         for (int p : fourPorts)
             b.sol(p);
         b.thru(0, 1);
         b.thru(1, 2);
         return errorOf(calculateFullMultiport(fourPorts, b.pool));
     }},
    {"multiport over no ports", NotAllThruMeasured,
     [](FailureBench& b) { return errorOf(calculateFullMultiport({}, b.pool)); }},
    {"multiport restoring over an unknown thru", ActualOnUnknownThru,
     [](FailureBench& b) {
         b.sol(0);
         b.unknown(0, 1);
         return errorOf(calculateFullMultiport(twoPorts, b.pool));
     }},
    {"N-port over no ports", OnePortNotMeasured,
     [](FailureBench& b) { return errorOf(calculateFullNPort({}, b.pool)); }},
    {"SOLR over no ports", OnePortNotMeasured,
     [](FailureBench& b) { return errorOf(calculateSOLR({}, b.pool)); }},
    {"adapter ER with one port", AdapterNeedsTwoPorts,
     [](FailureBench& b) {
         b.sol(0);
         vna::ErrorTerms terms = b.analyzer.truth(twoPorts);
         const int one[] = {0};
         return errorOf(calculateAdapterRemovalInsertForER(0, one, terms, b.pool));
     }},
    {"adapter ER port not listed", AdaptedPortNotInList,
     [](FailureBench& b) {
         vna::ErrorTerms terms = b.analyzer.truth(threePorts);
         return errorOf(calculateAdapterRemovalInsertForER(2, twoPorts, terms, b.pool));
     }},
    {"adapter FN port not listed", AdaptedPortNotInList,
     [](FailureBench& b) {
         vna::ErrorTerms terms = b.analyzer.truth(threePorts);
         return errorOf(calculateAdapterRemovalInsertForFN(2, twoPorts, terms, b.pool));
     }},
    {"adapter cutoff above the sweep", InternalMathFault,
     [](FailureBench& b) {
         b.sol(0);
         vna::ErrorTerms terms = b.analyzer.truth(twoPorts);
         return errorOf(calculateAdapterRemovalInsertForFN(0, twoPorts, terms, b.pool, 100e-12, 2e9));
     }},
    {"adapter ER without transmission terms", MissingTerms,
     [](FailureBench& b) {
         b.sol(0);
         vna::ErrorTerms terms(twoPorts, b.n());
         const vna::ErrorTerms truth = b.analyzer.truth(twoPorts);
         terms.setEdTerm(0, truth.ed(0));
         terms.setEsTerm(0, truth.es(0));
         terms.setErTerm(0, truth.er(0));
         return errorOf(calculateAdapterRemovalInsertForER(0, twoPorts, terms, b.pool));
     }},
    {"adapter with a zero denominator", DivisionByZero,
     [](FailureBench& b) {
         // A load match that makes 1 - s11 El vanish (it does not enter the characterization).
         b.sol(0);
         vna::ErrorTerms terms = b.analyzer.truth(twoPorts);
         const auto adapter = calculateAdapterRemovalInsertForFN(0, twoPorts, terms, b.pool);
         if (!adapter)
             return adapter.error();
         vna::ErrorTerms::TermList el(b.n());
         for (int i = 0; i < b.n(); ++i)
             el[i] = 1.0 / adapter->second.s11[i];
         terms.setElTerm(0, 1, el);
         return errorOf(calculateAdapterRemovalInsertForFN(0, twoPorts, terms, b.pool));
     }},
};

TEST(CalibrationFailures, EachNamedErrorIsReached)
{
    for (const FailureCase& c : failureCases) {
        SCOPED_TRACE(c.name);
        FailureBench bench;
        EXPECT_EQ(int(c.run(bench)), int(c.expected)) << calibrationErrorText(c.expected).toStdString();
    }
}

// Short, open and load told apart from their readings' noise: genuine readings over coarse to
// dense sweeps, behind test cables of no to long delay, exact or with noise, scaled as an
// attenuated port reads them, give the port's terms; readings in which two or all three standards
// measured the same thing (ports cabled to something else) are refused as alike with the noise
// on as well as off, whatever their scale.
TEST(CalibrationFailures, StandardsToldApartFromTheirNoise)
{
    const double pi = std::numbers::pi;
    const Kit kit;
    struct Sweep
    {
        double start, stop;
        int points;
    };
    const Sweep sweeps[] = {{1e9, 3e9, 11}, {10e6, 20e9, 201}, {300e3, 8.5e9, 1601}};
    enum class Connected
    {
        Each,        // every standard as asked
        All,         // every standard read the same reflection
        OpenAsShort, // the open read the short
    };
    int cases = 0;
    for (const Sweep& sweep : sweeps)
        for (const double cable : {0.0, 2e-9, 10e-9})
            for (const double noise : {0.0, 1e-4, 1e-3})
                for (const double scale : {1.0, 1e-3})
                    for (const Connected connected :
                         {Connected::Each, Connected::All, Connected::OpenAsShort}) {
                        ++cases;
                        SyntheticAnalyzer analyzer(linearFrequencies(sweep.start, sweep.stop, sweep.points));
                        CalibrationDataPool pool;
                        pool.setFrequencies(std::make_shared<Frequencies>(analyzer.frequencies()));
                        pool.setImpedanceProvider(std::make_unique<FixedImpedance>());
                        std::mt19937 random{unsigned(cases)};
                        std::normal_distribution<double> normal(0.0, 1.0);
                        const int n = analyzer.pointCount();
                        const auto reading = [&](int i, Complex gamma) {
                            // Behind the cable, the reading with noise relative to it and a floor.
                            const double f = analyzer.frequency(i);
                            const Complex cabled = gamma * std::polar(1.0, -4.0 * pi * f * cable);
                            const Complex value = analyzer.measureReflection(0, i, cabled);
                            return scale *
                                   (value * Complex(1.0 + noise * normal(random), noise * normal(random)) +
                                    0.1 * noise * Complex(normal(random), normal(random)));
                        };
                        const std::pair<ClassType, const vna::cstd::IOnePortDefinition*> standards[] = {
                            {ClassType::Short, &kit.shortStandard},
                            {ClassType::Open, &kit.openStandard},
                            {ClassType::Load, &kit.loadStandard}};
                        for (const auto& [type, standard] : standards) {
                            ComplexList values;
                            for (int i = 0; i < n; ++i) {
                                const double f = analyzer.frequency(i);
                                Complex gamma = standard->reflection(f, 50);
                                if (connected == Connected::All)
                                    gamma = 0.3 * std::polar(1.0, -2.0 * pi * f * 1e-9); // a module's port
                                else if (connected == Connected::OpenAsShort && type == ClassType::Open)
                                    gamma = kit.shortStandard.reflection(f, 50);
                                values.append(reading(i, gamma));
                            }
                            pool.setOnePortStandard(0, type, standard, utils::Segment(0, n),
                                                    std::move(values));
                        }
                        const int ports[] = {0};
                        vna::ErrorTerms terms(ports, n);
                        const auto solved = calculateFullOnePortAndFill(0, pool, terms);
                        const std::string name = std::to_string(sweep.points) + " points, cable " +
                                                 std::to_string(cable * 1e9) + " ns, noise " +
                                                 std::to_string(noise) + ", scale " + std::to_string(scale) +
                                                 ", connected " + std::to_string(int(connected));
                        if (connected != Connected::Each) {
                            EXPECT_EQ(solved, std::unexpected(StandardsAlike)) << name;
                            continue;
                        }
                        ASSERT_TRUE(solved)
                            << name << ": " << calibrationErrorText(solved.error()).toStdString();
                        // The terms correct a reading of the open behind the cable back to the
                        // open's definition: the reference plane is the standards' end of the cable.
                        for (int i = 0; i < n; ++i) {
                            const double f = analyzer.frequency(i);
                            const Complex open = kit.openStandard.reflection(f, 50);
                            const Complex m =
                                scale * analyzer.measureReflection(
                                            0, i, open * std::polar(1.0, -4.0 * pi * f * cable));
                            const Complex corrected =
                                (m - terms.ed(0)[i]) /
                                (terms.er(0)[i] + terms.es(0)[i] * (m - terms.ed(0)[i]));
                            EXPECT_LT(std::abs(corrected - open), noise > 0.0 ? 0.05 : 1e-9)
                                << name << ", point " << i;
                        }
                    }
    EXPECT_EQ(cases, 162);
}

// What a port reads in the tables of alike standards: each standard as asked, or, with nothing
// connected or every standard read on a load, the same reflection each time.
enum class Connected
{
    Each,    // every standard as asked
    Nothing, // the port open to the air: directivity and noise
    Load,    // every standard read a load
};

using OnePortStandards = std::vector<std::pair<ClassType, const vna::cstd::IOnePortDefinition*>>;

// A pool of port 0 over `f` that holds each standard as `read` gives the reflection the port sees.
CalibrationDataPool poolOfReadings(const std::vector<double>& f, const OnePortStandards& standards,
                                   Connected connected, const Kit& kit,
                                   const std::function<Complex(double, Complex)>& read)
{
    CalibrationDataPool pool;
    pool.setFrequencies(std::make_shared<Frequencies>(f));
    pool.setImpedanceProvider(std::make_unique<FixedImpedance>());
    for (const auto& [type, standard] : standards) {
        ComplexList values;
        for (const double x : f) {
            Complex gamma = standard->reflection(x, 50);
            if (connected == Connected::Nothing)
                gamma = 0.0;
            else if (connected == Connected::Load)
                gamma = kit.loadStandard.reflection(x, 50);
            values.append(read(x, gamma));
        }
        pool.setOnePortStandard(0, type, standard, utils::Segment(0, int(f.size())), std::move(values));
    }
    return pool;
}

// The tally of a table of alike standards: genuine standards are accepted and correct each standard
// to its definition within the noise; the others are refused as alike.
struct AlikeTally
{
    int cases = 0, accepted = 0, refused = 0;
    std::vector<std::string> faults;

    // Whether a solve is accepted from genuine standards, its corrections to be checked next.
    template <typename Solved>
    bool acceptedGenuine(const std::string& name, Connected connected, const Solved& solved)
    {
        if (connected != Connected::Each) {
            if (solved || solved.error() != StandardsAlike)
                faults.push_back(name + ": not refused as alike");
            else
                ++refused;
            return false;
        }
        if (!solved) {
            faults.push_back(name + ": refused (" + calibrationErrorText(solved.error()).toStdString() + ")");
            return false;
        }
        ++accepted;
        return true;
    }

    void checkCorrected(const std::string& name, int point, Complex corrected, Complex want, double noise)
    {
        if (!(std::abs(corrected - want) < 20.0 * noise))
            faults.push_back(name + ": point " + std::to_string(point) + " corrected " +
                             std::to_string(std::abs(corrected - want)) + " off");
    }

    void expectCounts(int acceptedCases, int refusedCases) const
    {
        std::string list;
        for (const auto& fault : faults)
            list += fault + "\n";
        EXPECT_TRUE(faults.empty()) << faults.size() << " of " << cases << ":\n" << list;
        EXPECT_EQ(accepted, acceptedCases);
        EXPECT_EQ(refused, refusedCases);
    }
};

// A port whose directivity is small or large, its readings with noise of 1e-4 to 2e-2 (as large as a
// small directivity and twice it), sweeps of 2 to 11 and of 201 points, each case drawn four times:
// genuine short, open and load give terms that correct the open and the short to their definitions
// within the noise; readings made of the directivity and the noise alone (nothing connected, or every
// standard read the same load) are refused as alike, whether the noise can be estimated from the
// sweep or not, and where the noise is as large as the readings themselves.
TEST(CalibrationFailures, StandardsAlikeRefusedAtAnyNoiseAndPointCount)
{
    const double pi = std::numbers::pi;
    const Kit kit;
    const OnePortStandards standards = {{ClassType::Short, &kit.shortStandard},
                                        {ClassType::Open, &kit.openStandard},
                                        {ClassType::Load, &kit.loadStandard}};
    AlikeTally tally;
    for (const int points : {2, 3, 4, 5, 8, 11, 201})
        for (const double directivity : {0.01, 0.02, 0.05, 0.2})
            for (const double noise : {1e-4, 1e-3, 3e-3, 1e-2, 2e-2})
                for (const Connected connected : {Connected::Each, Connected::Nothing, Connected::Load})
                    for (int draw = 0; draw < 4; ++draw) {
                        ++tally.cases;
                        const std::vector<double> f = linearFrequencies(1e9, 6e9, points);
                        std::mt19937 random{unsigned(tally.cases)};
                        std::normal_distribution<double> normal(0.0, noise / std::numbers::sqrt2);
                        // The port's terms: a directivity of the given size and a tracking of about 0.7.
                        const auto ed = [&](double x) {
                            return directivity * std::polar(1.0, 1.3 - 2.0 * pi * x * 0.2e-9);
                        };
                        const auto er = [&](double x) {
                            return std::polar(0.7 - 0.01 * x / 1e9, -2.0 * pi * x * 0.5e-9);
                        };
                        const auto es = [&](double x) {
                            return 0.1 * std::polar(1.0, 0.4 - 2.0 * pi * x * 0.3e-9);
                        };
                        const auto truth = [&](double x, Complex gamma) {
                            return ed(x) + er(x) * gamma / (1.0 - es(x) * gamma);
                        };
                        const CalibrationDataPool pool =
                            poolOfReadings(f, standards, connected, kit, [&](double x, Complex gamma) {
                                return truth(x, gamma) + Complex(normal(random), normal(random));
                            });
                        const int ports[] = {0};
                        vna::ErrorTerms terms(ports, points);
                        const auto solved = calculateFullOnePortAndFill(0, pool, terms);
                        const std::string name =
                            std::to_string(points) + " points, directivity " + std::to_string(directivity) +
                            ", noise " + std::to_string(noise) + ", connected " +
                            std::to_string(int(connected)) + ", draw " + std::to_string(draw);
                        if (!tally.acceptedGenuine(name, connected, solved))
                            continue;
                        for (int i = 0; i < points; ++i)
                            for (const auto& [type, standard] : standards) {
                                const Complex want = standard->reflection(f[std::size_t(i)], 50);
                                const Complex m = truth(f[std::size_t(i)], want);
                                const Complex corrected =
                                    (m - terms.ed(0)[i]) /
                                    (terms.er(0)[i] + terms.es(0)[i] * (m - terms.ed(0)[i]));
                                tally.checkCorrected(name, i, corrected, want, noise);
                            }
                    }
    tally.expectCounts(560, 1120);
}

// The normalizations of two standards (open and short, open and load, short and load) on a port whose
// directivity is small or large, its readings with noise of 1e-4 to 2e-2, sweeps of 2 to 11 and of 201
// points, each case drawn four times: the genuine standards give a tracking (and, with a load, a
// directivity) that corrects each standard to its definition within the noise; readings made of the
// directivity and the noise alone (nothing connected, or both standards read the same load), whose
// difference is noise, are refused as alike rather than taken for a tracking.
TEST(CalibrationFailures, NormalizationStandardsAlikeRefusedAtAnyNoiseAndPointCount)
{
    const double pi = std::numbers::pi;
    const Kit kit;
    struct Method
    {
        const char* name;
        ReflectionNormalizationType type;
        OnePortStandards standards;
    };
    const Method methods[] = {
        {"open and short",
         OpenShort,
         {{ClassType::Open, &kit.openStandard}, {ClassType::Short, &kit.shortStandard}}},
        {"open and load", Open, {{ClassType::Open, &kit.openStandard}, {ClassType::Load, &kit.loadStandard}}},
        {"short and load",
         Short,
         {{ClassType::Short, &kit.shortStandard}, {ClassType::Load, &kit.loadStandard}}},
    };
    AlikeTally tally;
    for (const Method& method : methods)
        for (const int points : {2, 3, 4, 5, 8, 11, 201})
            for (const double directivity : {0.01, 0.05, 0.2})
                for (const double noise : {1e-4, 1e-3, 1e-2, 2e-2})
                    for (const Connected connected : {Connected::Each, Connected::Nothing, Connected::Load})
                        for (int draw = 0; draw < 4; ++draw) {
                            ++tally.cases;
                            const std::vector<double> f = linearFrequencies(1e9, 6e9, points);
                            std::mt19937 random{unsigned(tally.cases)};
                            std::normal_distribution<double> normal(0.0, noise / std::numbers::sqrt2);
                            // A matched source: the terms a normalization solves are all the port has.
                            const auto ed = [&](double x) {
                                return directivity * std::polar(1.0, 1.3 - 2.0 * pi * x * 0.2e-9);
                            };
                            const auto er = [&](double x) {
                                return std::polar(0.7 - 0.01 * x / 1e9, -2.0 * pi * x * 0.5e-9);
                            };
                            const bool withLoad = method.type != OpenShort;
                            const auto truth = [&](double x, Complex gamma) {
                                return (withLoad ? ed(x) : Complex(0.0)) + er(x) * gamma;
                            };
                            const CalibrationDataPool pool = poolOfReadings(
                                f, method.standards, connected, kit, [&](double x, Complex gamma) {
                                    return truth(x, gamma) + Complex(normal(random), normal(random));
                                });
                            const auto solved = calculateReflectionNormalization(0, pool, method.type);
                            const std::string name =
                                std::string(method.name) + ", " + std::to_string(points) +
                                " points, directivity " + std::to_string(directivity) + ", noise " +
                                std::to_string(noise) + ", connected " + std::to_string(int(connected)) +
                                ", draw " + std::to_string(draw);
                            if (!tally.acceptedGenuine(name, connected, solved))
                                continue;
                            for (int i = 0; i < points; ++i)
                                for (const auto& [type, standard] : method.standards) {
                                    const double x = f[std::size_t(i)];
                                    const Complex want = standard->reflection(x, 50);
                                    const Complex d = withLoad ? solved->ed(0)[i] : Complex(0.0);
                                    tally.checkCorrected(name, i, (truth(x, want) - d) / solved->er(0)[i],
                                                         want, noise);
                                }
                        }
    tally.expectCounts(1008, 2016);
}

// The ways a port's standards are solved in the tables below: short, open and load, or a
// normalization of two standards.
struct StandardsMethod
{
    const char* name;
    bool full; // short, open and load; else a normalization of `type`
    ReflectionNormalizationType type;
    OnePortStandards standards;
};

std::vector<StandardsMethod> standardsMethods(const Kit& kit)
{
    return {
        {"short, open and load",
         true,
         Short,
         {{ClassType::Short, &kit.shortStandard},
          {ClassType::Open, &kit.openStandard},
          {ClassType::Load, &kit.loadStandard}}},
        {"open and short",
         false,
         OpenShort,
         {{ClassType::Open, &kit.openStandard}, {ClassType::Short, &kit.shortStandard}}},
        {"open and load",
         false,
         Open,
         {{ClassType::Open, &kit.openStandard}, {ClassType::Load, &kit.loadStandard}}},
        {"short and load",
         false,
         Short,
         {{ClassType::Short, &kit.shortStandard}, {ClassType::Load, &kit.loadStandard}}},
    };
}

// The terms a method solves from a pool, as (directivity, tracking, source match) at each point.
std::expected<std::vector<std::array<Complex, 3>>, CalibrationErrors>
solveStandards(const StandardsMethod& method, const CalibrationDataPool& pool)
{
    const int n = pool.pointCount();
    std::vector<std::array<Complex, 3>> terms(std::size_t(n), std::array<Complex, 3>{});
    if (method.full) {
        const int ports[] = {0};
        vna::ErrorTerms solved(ports, n);
        if (auto done = calculateFullOnePortAndFill(0, pool, solved); !done)
            return std::unexpected(done.error());
        for (int i = 0; i < n; ++i)
            terms[std::size_t(i)] = {solved.ed(0)[i], solved.er(0)[i], solved.es(0)[i]};
        return terms;
    }
    const auto solved = calculateReflectionNormalization(0, pool, method.type);
    if (!solved)
        return std::unexpected(solved.error());
    const bool withLoad = method.type != OpenShort;
    for (int i = 0; i < n; ++i)
        terms[std::size_t(i)] = {withLoad ? solved->ed(0)[i] : Complex(0.0), solved->er(0)[i], Complex(0.0)};
    return terms;
}

// Genuine standards behind a loss: a port whose directivity is small or large, then a pad or a lossy
// cable that brings the reflection tracking down to 0.05 to 0.02 (-26 to -34 dB) and leaves a source
// match of a few hundredths, its readings with a noise of 1e-5 to 2e-4, sweeps of 1 to 11 and of 201
// points, each case drawn twice. From four points on, where the noise is estimated, every set (its
// differences stand about 70 noise deviations or more apart) is accepted and corrects each standard to its
// definition within its noise. Over one to three points there is no noise to judge by: the sets whose
// readings differ by less than the floor at some point are refused, those that differ by more at every
// point are accepted, and those within the noise of the floor go either way.
TEST(CalibrationFailures, GenuineStandardsBehindLossToldApartWhereTheNoiseIsEstimated)
{
    const double pi = std::numbers::pi;
    const Kit kit;
    constexpr double floor = 0.05;
    int cases = 0, accepted = 0, refusedBelowFloor = 0, atTheFloor = 0;
    std::vector<std::string> faults;
    for (const StandardsMethod& method : standardsMethods(kit))
        for (const int points : {1, 2, 3, 4, 5, 6, 8, 11, 201})
            for (const double tracking : {0.02, 0.03, 0.04, 0.05})
                for (const double directivity : {0.01, 0.1})
                    for (const double noise : {1e-5, 1e-4, 2e-4})
                        for (int draw = 0; draw < 2; ++draw) {
                            ++cases;
                            const std::vector<double> f = linearFrequencies(1e9, 6e9, points);
                            std::mt19937 random{unsigned(cases)};
                            std::normal_distribution<double> normal(0.0, noise / std::numbers::sqrt2);
                            // An open-short normalization solves no directivity: the port has none.
                            const bool withDirectivity = method.full || method.type != OpenShort;
                            const auto ed = [&](double x) {
                                return withDirectivity
                                           ? directivity * std::polar(1.0, 1.3 - 2.0 * pi * x * 0.2e-9)
                                           : Complex(0.0);
                            };
                            const auto er = [&](double x) {
                                return std::polar(tracking * (1.0 - 0.01 * x / 1e9), -2.0 * pi * x * 2.5e-9);
                            };
                            // A normalization takes the source as matched; short, open and load solve it.
                            const auto es = [&](double x) {
                                return method.full ? 0.03 * std::polar(1.0, 0.4 - 2.0 * pi * x * 0.6e-9)
                                                   : Complex(0.0);
                            };
                            const auto truth = [&](double x, Complex gamma) {
                                return ed(x) + er(x) * gamma / (1.0 - es(x) * gamma);
                            };
                            const CalibrationDataPool pool = poolOfReadings(
                                f, method.standards, Connected::Each, kit, [&](double x, Complex gamma) {
                                    return truth(x, gamma) + Complex(normal(random), normal(random));
                                });
                            const auto solved = solveStandards(method, pool);
                            const std::string name = std::string(method.name) + ", " +
                                                     std::to_string(points) + " points, tracking " +
                                                     std::to_string(tracking) + ", directivity " +
                                                     std::to_string(directivity) + ", noise " +
                                                     std::to_string(noise) + ", draw " + std::to_string(draw);
                            if (points < 4) {
                                // The least of the noiseless differences of the readings over the sweep.
                                double least = 1e300;
                                for (const double x : f)
                                    for (std::size_t k = 0; k < method.standards.size(); ++k)
                                        for (std::size_t l = k + 1; l < method.standards.size(); ++l)
                                            least = std::min(
                                                least,
                                                std::abs(
                                                    truth(x, method.standards[k].second->reflection(x, 50)) -
                                                    truth(x, method.standards[l].second->reflection(x, 50))));
                                if (std::abs(least - floor) < 10.0 * noise) {
                                    ++atTheFloor;
                                    continue;
                                }
                                if (least < floor) {
                                    if (solved || solved.error() != StandardsAlike)
                                        faults.push_back(name + ": below the floor, not refused as alike");
                                    else
                                        ++refusedBelowFloor;
                                    continue;
                                }
                            }
                            if (!solved) {
                                faults.push_back(name + ": refused (" +
                                                 calibrationErrorText(solved.error()).toStdString() + ")");
                                continue;
                            }
                            ++accepted;
                            for (int i = 0; i < points; ++i)
                                for (const auto& [type, standard] : method.standards) {
                                    const double x = f[std::size_t(i)];
                                    const Complex want = standard->reflection(x, 50);
                                    const auto [d, r, s] = (*solved)[std::size_t(i)];
                                    const Complex m = truth(x, want) - d;
                                    const Complex corrected = m / (r + s * m);
                                    if (!(std::abs(corrected - want) < 20.0 * noise / tracking))
                                        faults.push_back(name + ": point " + std::to_string(i) +
                                                         " corrected " +
                                                         std::to_string(std::abs(corrected - want)) + " off");
                                }
                        }
    std::string list;
    for (const auto& fault : faults)
        list += fault + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " of " << cases << ":\n" << list;
    EXPECT_EQ(cases, 1728);
    // From four points on every set: 4 methods, 6 point counts, 4 trackings, 2 directivities, 3
    // noises, 2 draws.
    EXPECT_GE(accepted, 1152);
    EXPECT_GT(refusedBelowFloor, 0);
    ::testing::Test::RecordProperty("accepted", accepted);
    ::testing::Test::RecordProperty("refused below the floor at one to three points", refusedBelowFloor);
    ::testing::Test::RecordProperty("at the floor at one to three points", atTheFloor);
}

// The budget of the rule, drawn many times: a port with nothing connected, every standard reading
// its directivity and a noise, over 1 to 12 and 20 points. Readings whose noise is far below the floor
// (1e-3, 1e-2) are refused at every point count, whether the noise can be estimated or not, within the
// rule's chance of 1e-5 a pair of readings over the 31,200 such sets drawn (300 of each). Readings as noisy
// as 0.1 and 0.3 (which differ by the floor and by a good part of the readings by chance) are refused from
// four points on within the rule's budget for them (7e-3 at four points, 1e-3 at five, 2e-4 at six, 3e-5 at
// seven, 3e-6 at eight, 1e-5 from nine on); over one to three points there is no noise to judge them by, and
// the floor they pass lets most of them through: their count is recorded, beyond the budget.
TEST(CalibrationFailures, StandardsAlikeAcceptedWithinTheBudget)
{
    const Kit kit;
    const auto budget = [](int points, double noise) {
        if (noise < 0.02)
            return 1e-5;
        constexpr std::array<double, 5> fewPoints{7e-3, 1e-3, 2e-4, 3e-5, 3e-6};
        return points >= 4 && points < 9 ? fewPoints[std::size_t(points - 4)] : 1e-5;
    };
    // The tally of each class of sets that one budget holds: readings far below the floor at any point
    // count; noisy readings at four, five, six, seven and eight points; noisy readings from nine on.
    struct Class
    {
        int sets = 0, accepted = 0;
        double expected = 0.0;
    };
    std::map<std::string, Class> classes;
    int cases = 0, fewPointsNoisyAccepted = 0;
    for (const StandardsMethod& method : standardsMethods(kit))
        for (const int points : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 20})
            for (const double noise : {1e-3, 1e-2, 0.1, 0.3}) {
                constexpr int draws = 300;
                int accepted = 0;
                for (int draw = 0; draw < draws; ++draw) {
                    ++cases;
                    const std::vector<double> f = linearFrequencies(1e9, 6e9, points);
                    std::mt19937 random{unsigned(cases)};
                    std::normal_distribution<double> normal(0.0, noise / std::numbers::sqrt2);
                    const CalibrationDataPool pool =
                        poolOfReadings(f, method.standards, Connected::Nothing, kit, [&](double x, Complex) {
                            return 0.05 * std::polar(1.0, 1.3 - 2.0 * std::numbers::pi * x * 0.2e-9) +
                                   Complex(normal(random), normal(random));
                        });
                    const auto solved = solveStandards(method, pool);
                    if (solved || solved.error() != StandardsAlike)
                        ++accepted;
                }
                if (points < 4 && noise > 0.02) {
                    fewPointsNoisyAccepted += accepted;
                    continue;
                }
                Class& tally = classes[noise < 0.02 ? std::string("far below the floor")
                                       : points < 9 ? "noisy, " + std::to_string(points) + " points"
                                                    : std::string("noisy, 9 points or more")];
                tally.sets += draws;
                tally.accepted += accepted;
                tally.expected += budget(points, noise) * draws;
            }
    for (const auto& [name, tally] : classes) {
        SCOPED_TRACE(name);
        // Within the budget, allowing for the spread of a count of rare events.
        EXPECT_LE(tally.accepted, tally.expected + 3.0 * std::sqrt(tally.expected) + 1.0)
            << tally.sets << " sets";
        ::testing::Test::RecordProperty("alike accepted, " + name,
                                        std::to_string(tally.accepted) + " of " + std::to_string(tally.sets));
    }
    EXPECT_EQ(classes.at("far below the floor").sets, 4 * 13 * 2 * 300);
    EXPECT_EQ(cases, 4 * 13 * 4 * 300);
    ::testing::Test::RecordProperty("noisy alike sets accepted at one to three points",
                                    fewPointsNoisyAccepted);
}

TEST(CalibrationFailures, ErrorTexts)
{
    EXPECT_EQ(calibrationErrorText(ThruNotMeasured), "Requested thru not measured");
    EXPECT_EQ(calibrationErrorText(CalibrationErrors(42)), "Unknown error");
    EXPECT_EQ(calibrationErrorText(UnknownError), "Unknown error");
    EXPECT_TRUE(calibrationErrorText(InvalidConfiguration).contains(QChar(0x00A0)));
    EXPECT_EQ(calibrationErrorText(InvalidConfiguration),
              QString("Invalid configuration.") + QChar(0x00A0) +
                  "Please make sure the DUT gender is selected correctly and check the cal kit definition");
}

} // namespace
