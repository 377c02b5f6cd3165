// Unknown-thru details, advanced-mode one-port solves and the terms the response solvers leave
// out.

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <malloc.h>
#include <numbers>
#include <random>

#include <netcalc/calibration/errortermarithmetic.h>
#include <netcalc/calibration/fullcalibrations.h>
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

// Unknown thrus of a given delay over long and dense sweeps, solved by SOLR and by the full
// multiport solver (the same pair solve): every Et and El matches the boxes, none is negated.
struct LongThruCase
{
    const char* name;
    double start;
    double stop;
    int points;
    double delay;      // of the thru's transmission
    double cutoff = 0; // of a waveguide thru; zero for a coaxial one
};

// A coaxial line, or a waveguide line whose phase is that delay times sqrt(1 - (fc/f)^2); its ends
// reflect the mismatch given (the second end three quarters of it). A line of another impedance
// instead, whose ends step by the mismatch given: its transmission ripples with the waves that
// run to and fro inside it.
Matrix cable(double f, double delay, double cutoff, double mismatch = 0.04, bool otherImpedance = false)
{
    const double w = 2.0 * std::numbers::pi * f;
    const Complex j{0.0, 1.0};
    const Complex line = std::exp(-j * w * delay * std::sqrt(1.0 - (cutoff / f) * (cutoff / f)));
    Matrix m(2);
    if (otherImpedance) {
        const Complex p = 0.98 * line;
        const double g = mismatch;
        const Complex d = 1.0 - g * g * p * p;
        m(0, 0) = m(1, 1) = g * (1.0 - p * p) / d;
        m(1, 0) = m(0, 1) = (1.0 - g * g) * p / d;
        return m;
    }
    m(0, 0) = mismatch * std::exp(-j * w * 20e-12);
    m(1, 1) = 0.75 * mismatch * std::exp(-j * w * 25e-12 + 0.4 * j);
    m(1, 0) = m(0, 1) = 0.93 * line;
    return m;
}

// What the calibration knows of a thru of that cutoff: a waveguide, or a coaxial line at zero.
ThruMedium mediumOf(double cutoff)
{
    return cutoff > 0.0 ? ThruMedium::waveguide(cutoff) : ThruMedium::coaxial();
}

// Counts the points whose Et or El of either direction is further off than the tolerance.
int pointsOff(const vna::ErrorTerms& terms, const vna::ErrorTerms& truth, int points, double tolerance = 1e-8)
{
    int off = 0;
    for (int i = 0; i < points; ++i)
        for (const auto& [r, c] : {std::pair{1, 0}, std::pair{0, 1}})
            if (!(relativeError(terms.et(r, c)[i], truth.et(r, c)[i]) <= tolerance) ||
                !(relativeError(terms.el(r, c)[i], truth.el(r, c)[i]) <= tolerance)) {
                ++off;
                break;
            }
    return off;
}

// The readings of short, open and load at ports 0 and 1, in that order.
struct SolrReadings
{
    std::array<ComplexList, 6> oneport;
    explicit SolrReadings(const SyntheticAnalyzer& analyzer)
    {
        const int n = analyzer.pointCount();
        for (std::size_t k = 0; k < 6; ++k) {
            const vna::cstd::IOnePortDefinition& standard = *standards()[k % 3].second;
            oneport[k].resize(n);
            for (int i = 0; i < n; ++i)
                oneport[k][i] = analyzer.measureReflection(int(k / 3), i,
                                                           standard.reflection(analyzer.frequency(i), 50));
        }
    }
    static std::array<std::pair<ClassType, const vna::cstd::IOnePortDefinition*>, 3> standards()
    {
        static const Kit kit;
        return {{{ClassType::Short, &kit.shortStandard},
                 {ClassType::Open, &kit.openStandard},
                 {ClassType::Load, &kit.loadStandard}}};
    }
};

// The readings of short, open and load at ports 0 and 1 and of the cable between them; with a
// noise level, every reading gets complex Gaussian noise of that deviation.
struct SolrKit
{
    std::array<ComplexList, 6> oneport;
    ThruGrids thru;
};

SolrKit measureSolrKit(const SyntheticAnalyzer& analyzer, const SolrReadings& readings, double delay,
                       double cutoff, double noise, unsigned seed, double mismatch = 0.04,
                       bool otherImpedance = false)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, noise / std::numbers::sqrt2);
    const auto addNoise = [&](ComplexList& list) {
        if (noise > 0.0)
            for (auto& v : list)
                v += Complex(normal(random), normal(random));
    };
    SolrKit kit;
    for (std::size_t k = 0; k < 6; ++k) {
        kit.oneport[k] = readings.oneport[k];
        addNoise(kit.oneport[k]);
    }
    const int n = analyzer.pointCount();
    kit.thru = measureThru(analyzer, 0, 1, [&](int i) {
        return cable(analyzer.frequency(i), delay, cutoff, mismatch, otherImpedance);
    });
    if (noise > 0.0)
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c) {
                addNoise(kit.thru.t(r, c));
                for (int i = 0; i < n; ++i)
                    kit.thru.s(r, c)[i] = kit.thru.t(r, c)[i] / kit.thru.r(c, c)[i];
            }
    return kit;
}

// The kit's readings in a pool, the cable as an unknown thru of the medium given.
void storeSolrKit(const SyntheticAnalyzer& analyzer, SolrKit kit, CalibrationDataPool& pool,
                  const ThruMedium& medium)
{
    pool.setFrequencies(std::make_shared<Frequencies>(analyzer.frequencies()));
    pool.setImpedanceProvider(std::make_unique<FixedImpedance>());
    const int n = analyzer.pointCount();
    for (std::size_t k = 0; k < 6; ++k) {
        const auto [type, standard] = SolrReadings::standards()[k % 3];
        pool.setOnePortStandard(int(k / 3), type, standard, utils::Segment(0, n), std::move(kit.oneport[k]));
    }
    pool.setUnknownThruStandard(0, 1, std::move(kit.thru.t), std::move(kit.thru.r), std::move(kit.thru.s),
                                medium);
}

void measureSolrKit(const SyntheticAnalyzer& analyzer, const SolrReadings& readings,
                    CalibrationDataPool& pool, double delay, double cutoff, double noise, unsigned seed,
                    const ThruMedium& medium, double mismatch = 0.04, bool otherImpedance = false)
{
    storeSolrKit(analyzer,
                 measureSolrKit(analyzer, readings, delay, cutoff, noise, seed, mismatch, otherImpedance),
                 pool, medium);
}

class LongThru : public ::testing::TestWithParam<LongThruCase>
{};

TEST_P(LongThru, NoTransmissionTermIsNegated)
{
    const LongThruCase& c = GetParam();
    SyntheticAnalyzer analyzer(linearFrequencies(c.start, c.stop, c.points));
    CalibrationDataPool pool;
    measureSolrKit(analyzer, SolrReadings(analyzer), pool, c.delay, c.cutoff, 0.0, 1, mediumOf(c.cutoff));
    const int n = analyzer.pointCount();
    const int ports[] = {0, 1};
    const vna::ErrorTerms truth = analyzer.truth(ports);

    const auto solr = calculateSOLR(ports, pool);
    ASSERT_TRUE(solr);
    EXPECT_EQ(pointsOff(*solr, truth, n), 0) << "SOLR";
    const auto multiport = calculateFullMultiport(ports, pool);
    ASSERT_TRUE(multiport);
    EXPECT_EQ(pointsOff(*multiport, truth, n), 0) << "full multiport";
}

INSTANTIATE_TEST_SUITE_P(
    Sweeps, LongThru,
    ::testing::Values(
        // The thru's phase crosses +-180 degrees about 2,000 times.
        LongThruCase{"Dense", 100e6, 20e9, 10001, 210e-12},
        // The first point's transmission phase is -227 degrees: beyond the principal root.
        LongThruCase{"FirstPointBeyondQuarterTurn", 3e9, 20e9, 401, 210e-12},
        LongThruCase{"FirstPointNearHalfTurn", 2.3e9, 12e9, 201, 210e-12},
        // Starts within the principal range: the principal first root stands.
        LongThruCase{"FirstPointPrincipal", 100e6, 8e9, 101, 210e-12},
        LongThruCase{"ShortThruHighStart", 5e9, 20e9, 151, 40e-12},
        // Waveguide thrus in their bands (cutoff 6.557, 9.486, 21.08 GHz): the phase is no
        // straight line over frequency and its slope misplaces the first point.
        LongThruCase{"WaveguideX60ps", 8.2e9, 12.4e9, 201, 60e-12, 6.557e9},
        LongThruCase{"WaveguideX150ps", 8.2e9, 12.4e9, 101, 150e-12, 6.557e9},
        LongThruCase{"WaveguideX400ps", 8.2e9, 12.4e9, 401, 400e-12, 6.557e9},
        LongThruCase{"WaveguideKu60ps", 12.4e9, 18e9, 201, 60e-12, 9.486e9},
        LongThruCase{"WaveguideKu250ps", 12.4e9, 18e9, 201, 250e-12, 9.486e9},
        LongThruCase{"WaveguideKa100ps", 26.5e9, 40e9, 401, 100e-12, 21.08e9},
        LongThruCase{"WaveguideKa400ps", 26.5e9, 40e9, 801, 400e-12, 21.08e9}),
    [](const auto& info) { return std::string(info.param.name); });

// Coaxial and waveguide thrus over whole bands and their upper parts (the waveguide's cutoff
// from 0.48 to 0.8 of the first frequency), ten thru delays, coarse to dense sweeps, exact
// and noisy readings. Told the thru's medium (its connectors'), SOLR and full multiport give
// every Et and El of the truth, none negated, or refuse where the sign cannot be proved, which
// among thrus turning less than 45 degrees a point is no more than one in fifty. Not told it, SOLR
// is never wrong: it refuses where media of both signs fit, and tells a coaxial line swept from near
// zero frequency. Sweeps too coarse to follow the thru's phase from point to point are refused.
struct GridBand
{
    const char* name;
    double start, stop, cutoff;
};

class ThruGrid : public ::testing::TestWithParam<GridBand>
{};

TEST_P(ThruGrid, OverBandsAndTheirUpperParts)
{
    // Freed term lists stay mapped between the cases, as in a running application's heap;
    // glibc's default would hand them back to the kernel after every solve and fault them in again.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    const GridBand bands[] = {GetParam()};
    const double delays[] = {20e-12, 60e-12, 100e-12, 150e-12, 250e-12, 400e-12, 1e-9, 2e-9, 3e-9, 5e-9};
    const int pointCounts[] = {21, 201, 1601};
    const int ports[] = {0, 1};
    int cases = 0, sampledCases = 0, refused = 0, refusedUntold = 0, toldFromZero = 0;
    const auto refusal = [](CalibrationErrors e) {
        return e == ThruSignAmbiguous || e == ThruTurnsTooFast || e == ThruMediumMisfit;
    };
    std::vector<std::string> wrong;
    for (const GridBand& band : bands)
        for (const int points : pointCounts) {
            SyntheticAnalyzer analyzer(linearFrequencies(band.start, band.stop, points));
            const SolrReadings readings(analyzer);
            const vna::ErrorTerms truth = analyzer.truth(ports);
            for (const double delay : delays) {
                // How far the thru turns between neighbouring points, at most (where the band starts).
                const double step = (band.stop - band.start) / (points - 1);
                const double slowest = std::sqrt(1.0 - (band.cutoff / band.start) * (band.cutoff / band.start));
                const bool sampled = 360.0 * delay * step / slowest < 45.0;
                for (const double noise : {0.0, 1e-3}) {
                    ++cases;
                    sampledCases += sampled;
                    const SolrKit measured =
                        measureSolrKit(analyzer, readings, delay, band.cutoff, noise, unsigned(cases));
                    CalibrationDataPool pool;
                    storeSolrKit(analyzer, measured, pool, mediumOf(band.cutoff));
                    const std::string name = std::string(band.name) + ", " + std::to_string(delay * 1e12) +
                                             " ps, " + std::to_string(points) + " points" +
                                             (noise > 0.0 ? ", noisy" : "");
                    const double tolerance = noise > 0.0 ? 0.1 : 1e-8;
                    const auto solr = calculateSOLR(ports, pool);
                    const auto multiport = calculateFullMultiport(ports, pool);
                    if (!solr || !multiport) {
                        // Both refuse alike, for want of a sign the readings prove.
                        EXPECT_EQ(bool(solr), bool(multiport)) << name;
                        if (!solr) {
                            EXPECT_TRUE(refusal(solr.error())) << name;
                        }
                        if (!multiport) {
                            EXPECT_TRUE(refusal(multiport.error())) << name;
                        }
                        refused += sampled;
                    } else {
                        if (pointsOff(*solr, truth, points, tolerance) != 0)
                            wrong.push_back(name + ": SOLR");
                        if (pointsOff(*multiport, truth, points, tolerance) != 0)
                            wrong.push_back(name + ": multiport");
                    }

                    // The same readings, the thru's medium not told.
                    CalibrationDataPool untold;
                    storeSolrKit(analyzer, measured, untold, {});
                    const auto guessed = calculateSOLR(ports, untold);
                    if (!guessed) {
                        EXPECT_TRUE(refusal(guessed.error())) << name << ", medium not told";
                        ++refusedUntold;
                    } else if (pointsOff(*guessed, truth, points, tolerance) != 0) {
                        wrong.push_back(name + ": SOLR, medium not told");
                    } else if (band.start < 100e6 && noise == 0.0) {
                        ++toldFromZero;
                    }
                }
            }
        }
    std::string list;
    for (const auto& w : wrong)
        list += w + "\n";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << cases << " wrong:\n" << list;
    EXPECT_EQ(cases, 60);
    // Told the medium, a whole band's thrus that turn less than 45 degrees a point are refused in no
    // more than one case in twenty-five (two of its fifty or so); coaxial lines swept from near zero frequency are told, told nothing.
    const GridBand& band = GetParam();
    if (band.stop > 1.3 * band.start) {
        EXPECT_LE(refused, std::max(1, sampledCases / 25));
    }
    if (band.start < 100e6) {
        EXPECT_GT(toldFromZero, 0);
    }
    std::printf("[ counts ] %s: %d cases, %d turning under 45 degrees a point, %d of those refused; not told, %d "
                "refused\n",
                band.name, cases, sampledCases, refused, refusedUntold);
}

const GridBand gridBands[] = {
    {"coax 10 MHz-20 GHz", 10e6, 20e9, 0.0}, {"coax 2-18 GHz", 2e9, 18e9, 0.0},
    {"WR-137 5.85-8.2", 5.85e9, 8.2e9, 4.301e9}, {"WR-137 7-8.2", 7e9, 8.2e9, 4.301e9},
    {"WR-137 9-12.4", 9e9, 12.4e9, 4.301e9}, {"WR-90 8.2-12.4", 8.2e9, 12.4e9, 6.557e9},
    {"WR-90 10-12.4", 10e9, 12.4e9, 6.557e9}, {"WR-90 11-12.4", 11e9, 12.4e9, 6.557e9},
    {"WR-62 12.4-18", 12.4e9, 18e9, 9.486e9}, {"WR-62 14-18", 14e9, 18e9, 9.486e9},
    {"WR-62 16-18", 16e9, 18e9, 9.486e9}, {"WR-42 18-26.5", 18e9, 26.5e9, 14.051e9},
    {"WR-42 22-26.5", 22e9, 26.5e9, 14.051e9}, {"WR-28 26.5-40", 26.5e9, 40e9, 21.077e9},
    {"WR-28 32-40", 32e9, 40e9, 21.077e9}, {"WR-28 36-40", 36e9, 40e9, 21.077e9},
};

INSTANTIATE_TEST_SUITE_P(Bands, ThruGrid, ::testing::ValuesIn(gridBands), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

// The thru's medium told, narrow to wide sweeps anywhere in a band: coaxial thrus centred from
// 1 to 15 GHz and waveguide thrus (fc/f from 0.53 to 0.8) low, in the middle and high in their
// bands, sweeps of 2 to 20 % of the centre, thru delays of 60 ps to 2 ns, matched ends, ends that
// reflect 0.1 and a line whose ends step by 0.05 (its transmission ripples), exact readings at
// 201 points and readings with noise of 1e-3 at 201 and 1601 points. SOLR and full multiport give
// the truth or refuse alike: none is negated; over bands of 20 %, thrus that turn less than 45
// degrees a point are refused in no more than one case in fifty of the table.
TEST(UnknownThru, MediaCentresBandsDelaysMismatchNoisePoints)
{
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    struct Medium
    {
        const char* name;
        double cutoff;    // 0 for coaxial
        double low, high; // the band, for a waveguide
        std::vector<double> centres;
    };
    const Medium media[] = {
        {"coax", 0.0, 0.0, 0.0, {1e9, 3e9, 7e9, 15e9}},
        {"WR-90", 6.557e9, 8.2e9, 12.4e9, {}},
        {"WR-28", 21.077e9, 26.5e9, 40e9, {}},
    };
    const double widths[] = {0.02, 0.05, 0.2};
    const double delays[] = {60e-12, 300e-12, 1e-9, 2e-9};
    const int ports[] = {0, 1};
    int cases = 0, refused = 0, refusedWide = 0;
    std::vector<std::string> wrong;
    for (const Medium& medium : media) {
        std::vector<double> centres = medium.centres;
        if (centres.empty())
            for (const double at : {0.1, 0.5, 0.9})
                centres.push_back(medium.low + at * (medium.high - medium.low));
        for (const double centre : centres)
            for (const double width : widths) {
                // A waveguide sweep stays in its band.
                double start = centre * (1.0 - width / 2.0), stop = centre * (1.0 + width / 2.0);
                if (medium.cutoff > 0.0) {
                    const double shift =
                        std::max(0.0, medium.low - start) - std::max(0.0, stop - medium.high);
                    start += shift;
                    stop += shift;
                }
                for (const int points : {201, 1601}) {
                    // Exact readings tell the same at any point count; noise needs the long sweep too.
                    const std::vector<double> noises =
                        points > 201 ? std::vector<double>{1e-3} : std::vector<double>{0.0, 1e-3};
                    SyntheticAnalyzer analyzer(linearFrequencies(start, stop, points));
                    const SolrReadings readings(analyzer);
                    const vna::ErrorTerms truth = analyzer.truth(ports);
                    const double step = (stop - start) / (points - 1);
                    const double slowest = std::sqrt(1.0 - (medium.cutoff / start) * (medium.cutoff / start));
                    for (const double delay : delays) {
                        const bool sampled = 360.0 * delay * step / slowest < 45.0;
                        // Matched ends, reflecting ends, a line of another impedance.
                        for (const auto& [mismatch, otherImpedance] :
                             {std::pair{0.0, false}, std::pair{0.1, false}, std::pair{0.05, true}})
                            for (const double noise : noises) {
                                ++cases;
                                CalibrationDataPool pool;
                                measureSolrKit(analyzer, readings, pool, delay, medium.cutoff, noise,
                                               unsigned(cases), mediumOf(medium.cutoff), mismatch,
                                               otherImpedance);
                                const std::string name =
                                    std::string(medium.name) + " " + std::to_string(start / 1e9) + "-" +
                                    std::to_string(stop / 1e9) + " GHz, " + std::to_string(delay * 1e12) +
                                    " ps, mismatch " + std::to_string(mismatch) +
                                    (otherImpedance ? " (line of another impedance)" : "") + ", " +
                                    std::to_string(points) + " points" + (noise > 0.0 ? ", noisy" : "");
                                const double tolerance = noise > 0.0 ? 0.1 : 1e-8;
                                const auto solr = calculateSOLR(ports, pool);
                                const auto multiport = calculateFullMultiport(ports, pool);
                                EXPECT_EQ(bool(solr), bool(multiport)) << name;
                                if (!solr) {
                                    // Refused where the sweep does not sample the thru, or where the
                                    // thru's line is drawn back over many times the band; over the
                                    // widest bands, seldom.
                                    refusedWide += sampled && width > 0.1;
                                    ++refused;
                                    continue;
                                }
                                if (pointsOff(*solr, truth, points, tolerance) != 0)
                                    wrong.push_back(name + ": SOLR wrong");
                                if (!multiport || pointsOff(*multiport, truth, points, tolerance) != 0)
                                    wrong.push_back(name + ": multiport wrong");
                            }
                    }
                }
            }
    }
    std::string list;
    for (const auto& w : wrong)
        list += w + "\n";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << cases << " wrong:\n" << list;
    EXPECT_GT(cases, 800);
    EXPECT_LE(refusedWide, cases / 50);
    std::printf("[ counts ] media, centres, bands: %d cases, %d refused (%d over bands of 20 %%)\n", cases, refused,
                refusedWide);
}

// A coaxial thru of 1 ns over 2.97-3.03 GHz with noise 1e-3 on every reading, its ends reflecting
// 0.1, fifty noise draws at 201 and at 1601 points: told the medium, every draw gives the truth or is
// refused (drawn back fifty times the band, the ripple its ends may put on its phase can move the
// line's constant by more than the sign's budget); not told it, the sweep cannot tell a coaxial line
// from a waveguide of the other sign, and every draw is refused.
TEST(UnknownThru, NarrowCoaxialBandWithNoise)
{
    const int ports[] = {0, 1};
    for (const int points : {201, 1601}) {
        SyntheticAnalyzer analyzer(linearFrequencies(2.97e9, 3.03e9, points));
        const SolrReadings readings(analyzer);
        const vna::ErrorTerms truth = analyzer.truth(ports);
        int right = 0, refused = 0;
        for (unsigned draw = 1; draw <= 50; ++draw) {
            const SolrKit measured = measureSolrKit(analyzer, readings, 1e-9, 0.0, 1e-3, draw, 0.1);
            CalibrationDataPool told;
            storeSolrKit(analyzer, measured, told, ThruMedium::coaxial());
            const auto solr = calculateSOLR(ports, told);
            const auto multiport = calculateFullMultiport(ports, told);
            EXPECT_EQ(bool(solr), bool(multiport)) << draw;
            if (solr && multiport) {
                EXPECT_EQ(pointsOff(*solr, truth, points, 0.1), 0) << draw;
                EXPECT_EQ(pointsOff(*multiport, truth, points, 0.1), 0) << draw;
                ++right;
            }
            CalibrationDataPool untold;
            storeSolrKit(analyzer, measured, untold, {});
            const auto guessed = calculateSOLR(ports, untold);
            if (!guessed && guessed.error() == ThruSignAmbiguous)
                ++refused;
        }
        std::printf("[ counts ] 1 ns over 2.97-3.03 GHz, %d points, told coaxial: %d of 50 right\n", points, right);
        EXPECT_EQ(refused, 50) << points << " points";
    }
}

// The sign rule on a matched thru whose transmission's squares are given: its transmission, or why
// not.
std::expected<std::vector<Complex>, ThruSignRefusal> provedTransmission(const QList<Complex>& roots,
                                                                        const std::vector<double>& f,
                                                                        const ThruMedium& medium = {})
{
    ThruReadings readings;
    readings.frequencies = f;
    for (const Complex& r : roots)
        readings.product.push_back(r * r);
    readings.s11.assign(f.size(), 0.0);
    readings.s22.assign(f.size(), 0.0);
    return ThruSignRule::transmission(readings, medium);
}

TEST(UnknownThru, SignFollowsThePhaseOfTheMedium)
{
    // A 210 ps line over 3 to 20 GHz: principal roots run continuously but start a half turn
    // off; the coaxial line drawn back to zero frequency meets the phase axis an odd number of
    // half turns from them, and the rule gives the line itself; so it does told nothing, where no
    // waveguide fits the exact phase.
    const std::vector<double> f = linearFrequencies(3e9, 20e9, 101);
    QList<Complex> roots;
    for (const double x : f)
        roots.append(std::polar(0.9, -2.0 * std::numbers::pi * x * 210e-12));
    QList<Complex> principal = roots;
    for (auto& r : principal)
        r = std::sqrt(r * r);
    makeRootsContinuous(principal);
    EXPECT_LT(std::abs(principal[0] + roots[0]), 1e-12); // negated before the choice
    for (const ThruMedium& medium : {ThruMedium::coaxial(), ThruMedium::unknown()}) {
        const auto proved = provedTransmission(principal, f, medium);
        ASSERT_TRUE(proved);
        for (int i = 0; i < roots.size(); ++i)
            EXPECT_LT(std::abs((*proved)[std::size_t(i)] - roots[i]), 1e-12) << i;
    }

    // A short line from 100 MHz, told coaxial: the line itself.
    const std::vector<double> low = linearFrequencies(100e6, 8e9, 31);
    QList<Complex> within;
    for (const double x : low)
        within.append(std::polar(0.9, -2.0 * std::numbers::pi * x * 20e-12));
    const auto kept = provedTransmission(within, low, ThruMedium::coaxial());
    ASSERT_TRUE(kept);
    for (int i = 0; i < within.size(); ++i)
        EXPECT_LT(std::abs((*kept)[std::size_t(i)] - within[i]), 1e-12) << i;
    // One point, fewer points than leave the noise to be judged, or one frequency throughout: nothing
    // proves a sign.
    EXPECT_EQ(provedTransmission({Complex(0.0, 1.0)}, {15e9}).error().error, ThruSignAmbiguous);
    EXPECT_EQ(provedTransmission(within.mid(0, ThruSignRule::fewestPoints - 1),
                                 std::vector<double>(low.begin(), low.begin() + ThruSignRule::fewestPoints - 1),
                                 ThruMedium::coaxial())
                  .error()
                  .error,
              ThruSignAmbiguous);
    EXPECT_EQ(provedTransmission(QList<Complex>(5, std::polar(0.9, 1.2)), std::vector<double>(5, 15e9)).error().error,
              ThruSignAmbiguous);
}

// The rule over thrus of known media: the principal roots of a line's transmission, made continuous,
// come back as the transmission itself, or the choice is refused where the sweep cannot prove it;
// never a negated transmission.
TEST(UnknownThru, SignFromTheKnownMedium)
{
    const double pi = std::numbers::pi;
    struct Case
    {
        const char* name;
        double start, stop;
        int points;
        double coaxialDelay, waveguideDelay, cutoff; // the thru's sections
        ThruMedium medium;
        double noise;
        bool told; // false: refused
    };
    const Case cases[] = {
        {"coaxial, 2 % band at 3 GHz, noisy", 2.97e9, 3.03e9, 201, 1e-9, 0, 0, ThruMedium::coaxial(), 2e-3,
         true},
        {"coaxial from 10 MHz", 10e6, 20e9, 401, 2e-9, 0, 0, ThruMedium::coaxial(), 0, true},
        {"coaxial, two points", 10e9, 10.5e9, 2, 60e-12, 0, 0, ThruMedium::coaxial(), 0, false},
        {"waveguide, top of its band, noisy", 36e9, 40e9, 201, 0, 400e-12, 21.077e9,
         ThruMedium::waveguide(21.077e9), 2e-3, true},
        {"waveguide, 2 % band", 10.2e9, 10.4e9, 1601, 0, 1e-9, 6.557e9, ThruMedium::waveguide(6.557e9), 1e-3,
         true},
        {"coaxial to waveguide adapter over the band", 8.2e9, 12.4e9, 401, 150e-12, 300e-12, 6.557e9,
         ThruMedium::between(ThruMedium::coaxial(), ThruMedium::waveguide(6.557e9)), 0, true},
        {"coaxial to waveguide adapter, 2 % band, noisy", 10.2e9, 10.4e9, 201, 150e-12, 300e-12, 6.557e9,
         ThruMedium::between(ThruMedium::coaxial(), ThruMedium::waveguide(6.557e9)), 1e-3, false},
        {"waveguide swept below its cutoff", 5e9, 6.5e9, 101, 0, 200e-12, 6.557e9,
         ThruMedium::waveguide(6.557e9), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> f = linearFrequencies(c.start, c.stop, c.points);
        std::mt19937 random(11);
        std::normal_distribution<double> normal(0.0, c.noise > 0.0 ? c.noise : 1.0);
        QList<Complex> truth, roots;
        for (const double x : f) {
            const double guided = std::sqrt(std::max(x * x - c.cutoff * c.cutoff, 0.0));
            truth.append(std::polar(0.9, -2.0 * pi * (c.coaxialDelay * x + c.waveguideDelay * guided)));
            const Complex noisy =
                truth.back() + (c.noise > 0.0 ? Complex(normal(random), normal(random)) : 0.0);
            roots.append(std::sqrt(noisy * noisy));
        }
        makeRootsContinuous(roots);
        const auto proved = provedTransmission(roots, f, c.medium);
        if (!c.told) {
            ASSERT_FALSE(proved);
            continue;
        }
        ASSERT_TRUE(proved);
        for (int i = 0; i < roots.size(); ++i)
            ASSERT_LT(std::abs((*proved)[std::size_t(i)] - truth[i]), 10.0 * c.noise + 1e-9) << i;
    }
    EXPECT_TRUE(ThruMedium::between(ThruMedium::coaxial(), ThruMedium{}).cutoffs.empty());
    EXPECT_EQ(ThruMedium::between(ThruMedium::waveguide(6e9), ThruMedium::waveguide(6e9)),
              ThruMedium::waveguide(6e9));
}

// Thrus that turn by more than the sweep follows between neighbouring points: refused as turning too
// fast, with the turn per point and the points that would do, never negated. A matched 1 ns coaxial
// line over 0.3-8.5 GHz at 11 points turns 295 degrees a point, a 5 ns one over 0.1-8 GHz at 101
// points 142 degrees and a 6 ns one over the default sweep (100 kHz-9 GHz, 201 points) 97 degrees;
// the product, which turns twice as fast, wraps, and a line that reads as one of negative delay is
// no line. 5 ns over that sweep turns 81 degrees a point: also more than the rule follows.
TEST(UnknownThru, ThruTurningFasterThanTheSweepFollowsIsRefused)
{
    struct Case
    {
        double start, stop;
        int points;
        double delay;
    };
    const Case cases[] = {
        {300e6, 8.5e9, 11, 1e-9},
        {100e6, 8e9, 101, 5e-9},
        {100e3, 9e9, 201, 6e-9},
        {100e3, 9e9, 201, 5e-9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay * 1e9);
        SCOPED_TRACE(c.points);
        const std::vector<double> f = linearFrequencies(c.start, c.stop, c.points);
        QList<Complex> roots;
        for (const double x : f)
            roots.append(std::sqrt(std::pow(std::polar(0.9, -2.0 * std::numbers::pi * x * c.delay), 2)));
        for (const ThruMedium& medium : {ThruMedium::coaxial(), ThruMedium::unknown()}) {
            const auto proved = provedTransmission(roots, f, medium);
            ASSERT_FALSE(proved);
            EXPECT_EQ(proved.error().error, ThruTurnsTooFast);
            EXPECT_GT(proved.error().turnPerPoint, ThruSignRule::maxTurnPerPoint * 180.0 / std::numbers::pi);
            EXPECT_GT(proved.error().pointsNeeded, c.points);
        }
    }
}

TEST(UnknownThru, SignThatNoLineTellsIsRefused)
{
    // Two points beyond a quarter turn: a coaxial and a waveguide line of either sign fit them.
    QList<Complex> two{std::polar(0.9, 2.0), std::polar(0.9, 1.5)};
    EXPECT_FALSE(provedTransmission(two, {10e9, 10.5e9}));
    // Phases that scatter as much as the lines of both signs differ over a short sweep.
    const std::vector<double> f = linearFrequencies(36e9, 40e9, 11);
    std::mt19937 random(7);
    std::normal_distribution<double> normal(0.0, 0.05);
    QList<Complex> scattered;
    for (const double x : f)
        scattered.append(
            std::polar(0.9, normal(random) - 2.0 * std::numbers::pi * 60e-12 * std::sqrt(x * x - 21.077e9 * 21.077e9)));
    makeRootsContinuous(scattered);
    EXPECT_FALSE(provedTransmission(scattered, f));
}

TEST(UnknownThru, SignChoiceWrapsThePhaseDifference)
{
    // The estimate and the transmission lie on both sides of 180 degrees: they are 4 degrees
    // apart, not 356, and the root keeps its sign.
    const ReflectionTerm ideal{0.0, 0.0, 1.0};
    const vna::ScatteringPoint2d reference{1.0, 0.0, 0.0, 1.0};
    for (const double degrees : {178.0, -178.0, 179.9, -179.9, 0.0, 60.0, -135.0}) {
        SCOPED_TRACE(degrees);
        const Complex t = std::polar(0.9, degrees * std::numbers::pi / 180.0);
        const vna::ScatteringPoint2d thru{0.0, t, t, 0.0};
        const Complex estimate = t * std::polar(1.0, (degrees > 0 ? 4.0 : -4.0) * std::numbers::pi / 180.0);
        const auto [forward, reverse] =
            calculateUnknownThruTerms(ideal, ideal, reference, thru, thru, estimate);
        EXPECT_LT(std::abs(forward.et - 1.0), 1e-12);
        EXPECT_LT(std::abs(reverse.et - 1.0), 1e-12);
    }
}

} // namespace
