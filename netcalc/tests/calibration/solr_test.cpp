// Unknown-thru details, advanced-mode one-port solves and the terms the response solvers leave
// out.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <netcalc/calibration/errortermarithmetic.h>
#include <netcalc/calibration/responsecalibrations.h>
#include <netcalc/calibration/unknownthrucalibration.h>

#include "synthetic.h"

namespace {

using namespace dud;
using namespace dud::test;
using namespace dud::calibration;

TEST(UnknownThru, RootsRunContinuouslyFromThePrincipalRoot)
{
    // Squares of a transmission whose phase turns through several half turns.
    QList<Complex> roots;
    std::vector<Complex> want;
    for (int i = 0; i < 60; ++i) {
        const Complex value = std::polar(0.9 - 0.002 * i, 0.2 - 0.25 * i);
        want.push_back(value);
        roots.append(std::sqrt(value * value)); // principal: real part not negative
    }
    makeRootsContinuous(roots);
    for (int i = 0; i < 60; ++i)
        EXPECT_LT(std::abs(roots[i] - want[std::size_t(i)]), 1e-12) << i;
    QList<Complex> empty;
    makeRootsContinuous(empty);
    EXPECT_TRUE(empty.isEmpty());
}

class Bench : public ::testing::Test
{
protected:
    Bench() : analyzer(linearFrequencies(100e6, 8e9, 31))
    {
        pool.setFrequencies(std::make_shared<Frequencies>(analyzer.frequencies()));
        pool.setImpedanceProvider(std::make_unique<FixedImpedance>());
    }

    void measure(int port, ClassType type, const vna::cstd::IOnePortDefinition& standard, utils::Segment span)
    {
        ComplexList values;
        for (int i = span.begin(); i <= span.end(); ++i)
            values.append(
                analyzer.measureReflection(port, i, standard.reflection(analyzer.frequency(i), 50)));
        pool.setOnePortStandard(port, type, &standard, span, std::move(values));
    }

    void expectTerms(const vna::ErrorTerms& terms, std::span<const int> ports, bool pairs)
    {
        const vna::ErrorTerms truth = analyzer.truth(ports);
        for (const int p : ports) {
            for (int i = 0; i < analyzer.pointCount(); ++i) {
                EXPECT_LT(relativeError(terms.ed(p)[i], truth.ed(p)[i]), 1e-9);
                EXPECT_LT(relativeError(terms.es(p)[i], truth.es(p)[i]), 1e-9);
                EXPECT_LT(relativeError(terms.er(p)[i], truth.er(p)[i]), 1e-9);
                for (const int q : ports) {
                    if (!pairs || q == p)
                        continue;
                    EXPECT_LT(relativeError(terms.et(q, p)[i], truth.et(q, p)[i]), 1e-9);
                    EXPECT_LT(relativeError(terms.el(q, p)[i], truth.el(q, p)[i]), 1e-9);
                }
            }
        }
    }

    int n() const { return analyzer.pointCount(); }

    SyntheticAnalyzer analyzer;
    CalibrationDataPool pool;
    Kit kit;
};

TEST_F(Bench, DefinedThruInASolrListIsSolvedAsUnknown)
{
    const int ports[] = {0, 1};
    for (const int p : ports) {
        measure(p, ClassType::Short, kit.shortStandard, utils::Segment(0, n()));
        measure(p, ClassType::Open, kit.openStandard, utils::Segment(0, n()));
        measure(p, ClassType::Load, kit.loadStandard, utils::Segment(0, n()));
    }
    // The stored definition is wrong on purpose: the unknown-thru solve does not read it.
    vna::cstd::FlushThruDefinition wrongDefinition;
    ThruGrids grids = measureThru(analyzer, 0, 1, [&](int i) { return unknownThru(analyzer.frequency(i)); });
    pool.setTwoPortStandard(0, 1, &wrongDefinition, utils::Segment(0, n()), std::move(grids.t),
                            std::move(grids.r), std::move(grids.s));
    const auto terms = calculateSOLR(ports, pool);
    ASSERT_TRUE(terms);
    expectTerms(*terms, ports, true);
}

TEST_F(Bench, AdvancedModeUsesEveryStandardAtAPoint)
{
    // Loads L1 over 0..15 and L2, L3 over 10..30: points 10..15 use three loads, the others
    // the standards that cover them; consistent data give the exact terms everywhere.
    pool.setAdvancedMode(true);
    vna::cstd::LoadArbitraryModel l2{
        std::make_unique<vna::cstd::CoaxialTract>(vna::cstd::CoaxialTractOffset{0, 20e-12, 50}), 75.0, 0.0};
    vna::cstd::LoadArbitraryModel l3{
        std::make_unique<vna::cstd::CoaxialTract>(vna::cstd::CoaxialTractOffset{0, 0, 50}), 30.0, 1e-9};
    measure(0, ClassType::Short, kit.shortStandard, utils::Segment(0, n()));
    measure(0, ClassType::Open, kit.openStandard, utils::Segment(0, n()));
    measure(0, ClassType::Load, kit.loadStandard, utils::Segment::fromFirstLast(0, 15));
    measure(0, ClassType::Load, l2, utils::Segment::fromFirstLast(10, 30));
    measure(0, ClassType::Load, l3, utils::Segment::fromFirstLast(10, 30));
    const auto loads = *pool.byPort(0)->loadClass();
    EXPECT_EQ(loads.standardsCountAtPoint(12), 3);
    EXPECT_EQ(loads.standardsCountAtPoint(20), 2);
    const int ports[] = {0};
    vna::ErrorTerms terms(ports, n());
    ASSERT_TRUE(calculateFullOnePortAndFill(0, pool, terms));
    expectTerms(terms, ports, false);
}

TEST_F(Bench, ReflectionNormalizationWithoutLoadHasNoDirectivity)
{
    measure(0, ClassType::Short, kit.shortStandard, utils::Segment(0, n()));
    auto terms = calculateReflectionNormalization(0, pool, Short);
    ASSERT_TRUE(terms);
    EXPECT_FALSE(terms->hasEdTerm(0));
    EXPECT_TRUE(terms->hasErTerm(0));
    EXPECT_FALSE(terms->hasEsTerm(0));
    measure(0, ClassType::Load, kit.loadStandard, utils::Segment(0, n()));
    terms = calculateReflectionNormalization(0, pool, Short);
    ASSERT_TRUE(terms);
    EXPECT_TRUE(terms->hasEdTerm(0));
}

TEST_F(Bench, EnhancedResponsePortOrder)
{
    for (const auto& [type, standard] :
         {std::pair<ClassType, const vna::cstd::IOnePortDefinition*>{ClassType::Short, &kit.shortStandard},
          {ClassType::Open, &kit.openStandard},
          {ClassType::Load, &kit.loadStandard}})
        measure(1, type, *standard, utils::Segment(0, n()));
    for (const int b : {2, 3}) {
        ThruGrids grids = measureThru(analyzer, 1, b, [&](int i) {
            return fromScattering(kit.thruStandard.scattering(analyzer.frequency(i), 50));
        });
        pool.setTwoPortStandard(1, b, &kit.thruStandard, utils::Segment(0, n()), std::move(grids.s));
    }
    const int receiving[] = {2, 3};
    const auto terms = calculateEnhancedResponse(1, receiving, pool);
    ASSERT_TRUE(terms);
    EXPECT_EQ(terms->portCount(), 4);
    EXPECT_TRUE(vna::hasAllOnePortTerms(*terms, 1));
    EXPECT_TRUE(terms->hasEtTerm(2, 1));
    EXPECT_TRUE(terms->hasEtTerm(3, 1));
    EXPECT_FALSE(terms->hasExTerm(2, 1));
    EXPECT_FALSE(terms->hasEdTerm(2));
}

} // namespace
