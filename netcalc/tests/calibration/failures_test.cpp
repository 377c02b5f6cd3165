// Every error a solver names is reached by a calibration that should fail, and a failed solve
// returns only the error code.

#include <gtest/gtest.h>

#include <functional>

#include <netcalc/calibration/adapterremoval.h>
#include <netcalc/calibration/fullcalibrations.h>
#include <netcalc/calibration/responsecalibrations.h>
#include <netcalc/calibration/unknownthrucalibration.h>

#include "synthetic.h"

namespace {

using namespace dud;
using namespace dud::test;
using namespace dud::calibration;

class Bench
{
public:
    Bench() : analyzer(linearFrequencies(1e9, 3e9, 11))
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
    std::function<CalibrationErrors(Bench&)> run;
};

const std::vector<int> twoPorts{0, 1};
const std::vector<int> threePorts{0, 1, 2};
const std::vector<int> fourPorts{0, 1, 2, 3};

const FailureCase failureCases[] = {
    {"one-port without standards", OnePortNotMeasured,
     [](Bench& b) {
         vna::ErrorTerms terms(twoPorts, b.n());
         return errorOf(calculateFullOnePortAndFill(1, b.pool, terms));
     }},
    {"one-port without load class", StandardDataNotMeasured,
     [](Bench& b) {
         b.onePort(0, ClassType::Short, b.kit.shortStandard);
         b.onePort(0, ClassType::Open, b.kit.openStandard);
         return errorOf(calculateFullTwoPort(0, 1, b.pool));
     }},
    {"load over part of the sweep", StandardDataNotMeasured,
     [](Bench& b) {
         b.onePort(0, ClassType::Short, b.kit.shortStandard);
         b.onePort(0, ClassType::Open, b.kit.openStandard);
         b.onePort(0, ClassType::Load, b.kit.loadStandard, utils::Segment(0, 5));
         vna::ErrorTerms terms(twoPorts, b.n());
         return errorOf(calculateFullOnePortAndFill(0, b.pool, terms));
     }},
    {"load stored with the wrong number of values", StandardDataNotMeasured,
     [](Bench& b) {
         b.onePort(0, ClassType::Short, b.kit.shortStandard);
         b.onePort(0, ClassType::Open, b.kit.openStandard);
         b.pool.setOnePortStandard(0, ClassType::Load, &b.kit.loadStandard, utils::Segment(0, b.n()),
                                   ComplexList(b.n() - 1));
         vna::ErrorTerms terms(twoPorts, b.n());
         return errorOf(calculateFullOnePortAndFill(0, b.pool, terms));
     }},
    {"adapter terms of another point count", MissingTerms,
     [](Bench& b) {
         b.sol(0);
         vna::ErrorTerms terms(twoPorts, b.n() + 1);
         return errorOf(calculateAdapterRemovalInsertForFN(0, twoPorts, terms, b.pool));
     }},
    {"degenerate standards", DivisionByZero,
     [](Bench& b) {
         b.onePort(0, ClassType::Short, b.kit.shortStandard, {}, true);
         b.onePort(0, ClassType::Open, b.kit.openStandard, {}, true);
         b.onePort(0, ClassType::Load, b.kit.loadStandard, {}, true);
         vna::ErrorTerms terms(twoPorts, b.n());
         return errorOf(calculateFullOnePortAndFill(0, b.pool, terms));
     }},
    {"two shorts and an open, no load", NotEnoughReflectStandards,
     [](Bench& b) {
         b.pool.setAdvancedMode(true);
         b.onePort(0, ClassType::Short, b.kit.shortStandard);
         b.onePort(0, ClassType::Short, b.secondShort);
         b.onePort(0, ClassType::Open, b.kit.openStandard);
         b.onePort(0, ClassType::Load, b.kit.loadStandard, utils::Segment(0, 5));
         vna::ErrorTerms terms(twoPorts, b.n());
         return errorOf(calculateFullOnePortAndFill(0, b.pool, terms));
     }},
    {"open-short with only the open", StandardDataNotMeasured,
     [](Bench& b) {
         b.onePort(0, ClassType::Open, b.kit.openStandard);
         return errorOf(calculateReflectionNormalization(0, b.pool, OpenShort));
     }},
    {"transmission with only the reverse direction", ThruNotMeasured,
     [](Bench& b) {
         b.thru(1, 0, true, 1);
         return errorOf(calculateTransmissionNormalization(1, 0, b.pool));
     }},
    {"transmission without thru", ThruNotMeasured,
     [](Bench& b) { return errorOf(calculateTransmissionNormalization(1, 0, b.pool)); }},
    {"N-port thru measured one way", ThruDataNotMeasured,
     [](Bench& b) {
         for (int p : threePorts)
             b.sol(p);
         b.thru(0, 1);
         b.thru(0, 2);
         b.thru(1, 2, true, 1);
         return errorOf(calculateFullNPort(threePorts, b.pool));
     }},
    {"quick SOLT without receiver data", ThruDataNotMeasured,
     [](Bench& b) {
         b.sol(1);
         b.thru(0, 1, false);
         const int others[] = {0};
         return errorOf(calculateQuickSolt(1, others, b.pool));
     }},
    {"two-port terms without one-port terms", MissingTerms,
     [](Bench& b) {
         b.thru(0, 1);
         vna::ErrorTerms terms(twoPorts, b.n());
         return errorOf(calculateTwoPortTermsAndFill(0, 1, b.pool, terms));
     }},
    {"unknown thru without one-port terms", MissingTerms,
     [](Bench& b) {
         b.unknown(0, 1);
         vna::ErrorTerms terms(twoPorts, b.n());
         return errorOf(solveUnknownThru(0, 1, b.pool, terms));
     }},
    {"multiport with an isolated port", NotAllThruMeasured,
     [](Bench& b) {
         for (int p : fourPorts)
             b.sol(p);
         b.thru(0, 1);
         b.thru(1, 2);
         return errorOf(calculateFullMultiport(fourPorts, b.pool));
     }},
    {"multiport over no ports", NotAllThruMeasured,
     [](Bench& b) { return errorOf(calculateFullMultiport({}, b.pool)); }},
    {"multiport restoring over an unknown thru", ActualOnUnknownThru,
     [](Bench& b) {
         b.sol(0);
         b.unknown(0, 1);
         return errorOf(calculateFullMultiport(twoPorts, b.pool));
     }},
    {"N-port over no ports", OnePortNotMeasured,
     [](Bench& b) { return errorOf(calculateFullNPort({}, b.pool)); }},
    {"SOLR over no ports", OnePortNotMeasured, [](Bench& b) { return errorOf(calculateSOLR({}, b.pool)); }},
    {"adapter ER with one port", AdapterNeedsTwoPorts,
     [](Bench& b) {
         b.sol(0);
         vna::ErrorTerms terms = b.analyzer.truth(twoPorts);
         const int one[] = {0};
         return errorOf(calculateAdapterRemovalInsertForER(0, one, terms, b.pool));
     }},
    {"adapter ER port not listed", AdaptedPortNotInList,
     [](Bench& b) {
         vna::ErrorTerms terms = b.analyzer.truth(threePorts);
         return errorOf(calculateAdapterRemovalInsertForER(2, twoPorts, terms, b.pool));
     }},
    {"adapter FN port not listed", AdaptedPortNotInList,
     [](Bench& b) {
         vna::ErrorTerms terms = b.analyzer.truth(threePorts);
         return errorOf(calculateAdapterRemovalInsertForFN(2, twoPorts, terms, b.pool));
     }},
    {"adapter cutoff above the sweep", InternalMathFault,
     [](Bench& b) {
         b.sol(0);
         vna::ErrorTerms terms = b.analyzer.truth(twoPorts);
         return errorOf(calculateAdapterRemovalInsertForFN(0, twoPorts, terms, b.pool, 100e-12, 2e9));
     }},
    {"adapter ER without transmission terms", MissingTerms,
     [](Bench& b) {
         b.sol(0);
         vna::ErrorTerms terms(twoPorts, b.n());
         const vna::ErrorTerms truth = b.analyzer.truth(twoPorts);
         terms.setEdTerm(0, truth.ed(0));
         terms.setEsTerm(0, truth.es(0));
         terms.setErTerm(0, truth.er(0));
         return errorOf(calculateAdapterRemovalInsertForER(0, twoPorts, terms, b.pool));
     }},
    {"adapter with a zero denominator", DivisionByZero,
     [](Bench& b) {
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
        Bench bench;
        EXPECT_EQ(int(c.run(bench)), int(c.expected)) << calibrationErrorText(c.expected).toStdString();
    }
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
