// Unknown thrus over the whole space their sign rule is meant for, each thru built as a cascade of
// two-ports (its ends, its lines, an adapter's junction): coaxial lines, waveguides over whole bands
// and their upper parts, and coaxial-to-waveguide adapters in either order; a turn between
// neighbouring points from a few degrees to several turns, over 3 to 1601 points; ends that step the
// impedance, load the line with a shunt capacitance, or differ from each other, reflecting up to
// 0.35; a lossy line; exact readings and noise up to 2e-3; the medium told as it is, not told, or
// told wrongly. SOLR and the full multiport solve give every term of the truth or refuse; none is
// negated or off. Ordinary use (wide coaxial sweeps from low frequencies or whole waveguide
// bands, the medium told, small ends, a thru turning less than 45 degrees a point) is refused in
// no more than 2 % of its cases. Each band prints its counts.

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <netcalc/calibration/fullcalibrations.h>
#include <netcalc/calibration/unknownthrucalibration.h>

#include "synthetic.h"

namespace {

using namespace dud;
using namespace dud::test;
using namespace dud::calibration;

constexpr double pi = std::numbers::pi;
const Complex j{0.0, 1.0};

// Two-ports as scattering matrices, and their cascade.
struct TwoPort
{
    Complex s11, s21, s12, s22;
};

TwoPort cascade(const TwoPort& a, const TwoPort& b)
{
    const Complex d = 1.0 - a.s22 * b.s11;
    return {a.s11 + a.s21 * a.s12 * b.s11 / d, a.s21 * b.s21 / d, a.s12 * b.s12 / d,
            b.s22 + b.s21 * b.s12 * a.s22 / d};
}

// A matched line: coaxial (cutoff 0) or a waveguide, of a delay, losing by its conductors' skin
// effect: a loss that grows as the root of the frequency, with the turn beyond the delay that comes
// with it (as many radians as nepers).
TwoPort line(double f, double delay, double cutoff)
{
    const double guided = std::sqrt(std::max(f * f - cutoff * cutoff, 0.0));
    const double loss = 0.005 * (delay / 1e-9) * std::sqrt(f / 1e9);
    const Complex t = std::exp(-(1.0 + j) * loss) * std::exp(-j * 2.0 * pi * delay * guided);
    return {0.0, t, t, 0.0};
}

// A step into a line of another impedance, reflecting g on the near side.
TwoPort step(double g)
{
    const double t = std::sqrt(1.0 - g * g);
    return {g, t, t, -g};
}

// A shunt capacitance of susceptance b = 2 pi f C Z0.
TwoPort shunt(double f, double capacitance)
{
    const Complex y = j * 2.0 * pi * f * capacitance * 50.0;
    return {-y / (2.0 + y), 2.0 / (2.0 + y), 2.0 / (2.0 + y), -y / (2.0 + y)};
}

TwoPort mirrored(const TwoPort& a)
{
    return {a.s22, a.s12, a.s21, a.s11};
}

enum class Kind
{
    Coaxial,
    Waveguide,
    CoaxialToWaveguide,
    WaveguideToCoaxial,
};

const char* nameOf(Kind kind)
{
    switch (kind) {
    case Kind::Coaxial:
        return "coaxial";
    case Kind::Waveguide:
        return "waveguide";
    case Kind::CoaxialToWaveguide:
        return "coax-to-waveguide";
    case Kind::WaveguideToCoaxial:
        return "waveguide-to-coax";
    }
    return "";
}

// One end of a thru: an impedance step, a shunt capacitance of the reflection given at the band's
// centre, or nothing.
struct End
{
    enum
    {
        None,
        Step,
        Shunt
    } type = None;
    double reflection = 0.0;
};

struct Ends
{
    const char* name;
    End first, second;
    bool small; // as ordinary use has them
};

const std::vector<Ends>& endSets()
{
    static const std::vector<Ends> sets{
        {"matched", {}, {}, true},
        {"steps 0.1", {End::Step, 0.1}, {End::Step, 0.1}, true},
        {"steps 0.2", {End::Step, 0.2}, {End::Step, 0.2}, false},
        {"steps 0.35", {End::Step, 0.35}, {End::Step, 0.35}, false},
        {"shunt 0.1", {End::Shunt, 0.1}, {End::Shunt, 0.1}, true},
        {"shunt 0.35", {End::Shunt, 0.35}, {End::Shunt, 0.35}, false},
        {"step 0.3, step -0.05", {End::Step, 0.3}, {End::Step, -0.05}, false},
        {"shunt 0.25, step 0.1", {End::Shunt, 0.25}, {End::Step, 0.1}, false},
    };
    return sets;
}

TwoPort endAt(const End& end, double f, double centre)
{
    switch (end.type) {
    case End::None:
        break;
    case End::Step:
        return step(end.reflection);
    case End::Shunt: {
        // |S11| = b / sqrt(4 + b^2) at the centre.
        const double g = end.reflection;
        const double b = 2.0 * g / std::sqrt(1.0 - g * g);
        return shunt(f, b / (2.0 * pi * centre * 50.0));
    }
    }
    return {0.0, 1.0, 1.0, 0.0};
}

struct Band
{
    const char* name;
    Kind kind;
    double start, stop;
    int points;
    double cutoff;   // the waveguide's, 0 for a coaxial band
    bool ordinary;   // a band of ordinary use
};

// The thru's line: a coaxial section and a waveguide section (an adapter has both, four tenths
// coaxial), in the band's order, with a junction stepping by 0.1 between them.
struct Thru
{
    const Band* band;
    double delay;
    const Ends* ends;
};

TwoPort thruAt(const Thru& thru, double f)
{
    const Band& band = *thru.band;
    const double centre = (band.start + band.stop) / 2.0;
    TwoPort lines;
    switch (band.kind) {
    case Kind::Coaxial:
        lines = line(f, thru.delay, 0.0);
        break;
    case Kind::Waveguide:
        lines = line(f, thru.delay, band.cutoff);
        break;
    case Kind::CoaxialToWaveguide:
        lines = cascade(cascade(line(f, 0.4 * thru.delay, 0.0), step(0.1)), line(f, 0.6 * thru.delay, band.cutoff));
        break;
    case Kind::WaveguideToCoaxial:
        lines = cascade(cascade(line(f, 0.6 * thru.delay, band.cutoff), step(-0.1)), line(f, 0.4 * thru.delay, 0.0));
        break;
    }
    return cascade(cascade(endAt(thru.ends->first, f, centre), lines), mirrored(endAt(thru.ends->second, f, centre)));
}

// The most the thru's line turns between neighbouring points, in radians, per second of delay.
double turnPerDelay(const Band& band, const std::vector<double>& f)
{
    const auto phase = [&](double x) {
        const double guided = std::sqrt(std::max(x * x - band.cutoff * band.cutoff, 0.0));
        switch (band.kind) {
        case Kind::Coaxial:
            return x;
        case Kind::Waveguide:
            return guided;
        default:
            return 0.4 * x + 0.6 * guided;
        }
    };
    double most = 0.0;
    for (std::size_t i = 0; i + 1 < f.size(); ++i)
        most = std::max(most, 2.0 * pi * (phase(f[i + 1]) - phase(f[i])));
    return most;
}

enum class Told
{
    AsItIs,
    Nothing,
    Wrongly,
};

const char* nameOf(Told told)
{
    switch (told) {
    case Told::AsItIs:
        return "told";
    case Told::Nothing:
        return "not told";
    case Told::Wrongly:
        return "told wrongly";
    }
    return "";
}

ThruMedium mediumOf(const Band& band, Told told)
{
    if (told == Told::Nothing)
        return ThruMedium::unknown();
    const auto waveguide = ThruMedium::waveguide(band.cutoff);
    if (told == Told::Wrongly) {
        // A coaxial thru said a waveguide of a cutoff below the sweep; anything else said coaxial.
        return band.kind == Kind::Coaxial ? ThruMedium::waveguide(0.7 * band.start) : ThruMedium::coaxial();
    }
    switch (band.kind) {
    case Kind::Coaxial:
        return ThruMedium::coaxial();
    case Kind::Waveguide:
        return waveguide;
    default:
        return ThruMedium::between(ThruMedium::coaxial(), waveguide);
    }
}

const std::array<std::pair<ClassType, const vna::cstd::IOnePortDefinition*>, 3>& standards()
{
    static const Kit kit;
    static const std::array<std::pair<ClassType, const vna::cstd::IOnePortDefinition*>, 3> list{
        {{ClassType::Short, &kit.shortStandard},
         {ClassType::Open, &kit.openStandard},
         {ClassType::Load, &kit.loadStandard}}};
    return list;
}

// The pool of a case: short, open and load at both ports and the thru, every reading with complex
// Gaussian noise of the deviation given.
void fill(CalibrationDataPool& pool, const SyntheticAnalyzer& analyzer, const Thru& thru, double noise,
          unsigned seed, const ThruMedium& medium)
{
    const int n = analyzer.pointCount();
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, noise / std::numbers::sqrt2);
    const auto noisy = [&](Complex v) { return noise > 0.0 ? v + Complex(normal(random), normal(random)) : v; };
    pool.setFrequencies(std::make_shared<Frequencies>(analyzer.frequencies()));
    pool.setImpedanceProvider(std::make_unique<FixedImpedance>());
    for (int k = 0; k < 6; ++k) {
        const auto [type, standard] = standards()[std::size_t(k % 3)];
        ComplexList readings(n);
        for (int i = 0; i < n; ++i)
            readings[i] = noisy(analyzer.measureReflection(k / 3, i, standard->reflection(analyzer.frequency(i), 50)));
        pool.setOnePortStandard(k / 3, type, standard, utils::Segment(0, n), std::move(readings));
    }
    ThruGrids grids = measureThru(analyzer, 0, 1, [&](int i) {
        const TwoPort s = thruAt(thru, analyzer.frequency(i));
        return fromScattering({s.s11, s.s21, s.s12, s.s22});
    });
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i) {
                grids.t(r, c)[i] = noisy(grids.t(r, c)[i]);
                grids.s(r, c)[i] = grids.t(r, c)[i] / grids.r(c, c)[i];
            }
    pool.setUnknownThruStandard(0, 1, std::move(grids.t), std::move(grids.r), std::move(grids.s), medium);
}

enum class Outcome
{
    Right,
    Refused,
    Wrong,
};

// Right where every Et and El of either direction is the truth's: to rounding with exact readings,
// within what the noise moves them otherwise. Wrong where any Et is nearer the negated truth, or off.
Outcome outcomeOf(const std::expected<vna::ErrorTerms, CalibrationErrors>& terms, const vna::ErrorTerms& truth,
                  double noise, std::string& why)
{
    if (!terms) {
        const CalibrationErrors e = terms.error();
        if (e != ThruSignAmbiguous && e != ThruTurnsTooFast && e != ThruMediumMisfit)
            why = calibrationErrorText(e).toStdString();
        return Outcome::Refused;
    }
    const double tolerance = noise > 0.0 ? 0.5 : 1e-6;
    for (int i = 0; i < truth.length(); ++i)
        for (const auto& [r, c] : {std::pair{1, 0}, std::pair{0, 1}}) {
            const Complex et = terms->et(r, c)[i], want = truth.et(r, c)[i];
            if (std::abs(et - want) > std::abs(et + want)) {
                why = "Et negated at point " + std::to_string(i);
                return Outcome::Wrong;
            }
            if (std::abs(et - want) > tolerance * std::abs(want) ||
                std::abs(terms->el(r, c)[i] - truth.el(r, c)[i]) > std::max(tolerance, 1e-6)) {
                why = "terms off at point " + std::to_string(i);
                return Outcome::Wrong;
            }
        }
    return Outcome::Right;
}

struct Counts
{
    int right = 0, refused = 0, wrong = 0;
    void add(Outcome o) { (o == Outcome::Right ? right : o == Outcome::Refused ? refused : wrong)++; }
    int total() const { return right + refused + wrong; }
};

struct GridCase
{
    Band band;
    Told told;
};

std::string caseName(const testing::TestParamInfo<GridCase>& info)
{
    std::string name = std::string(nameOf(info.param.band.kind)) + "_" + info.param.band.name + "_" + nameOf(info.param.told);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

class UnknownThruGrid : public testing::TestWithParam<GridCase>
{};

// The thru delays of a band: turns between neighbouring points of 3 to 1000 degrees (those above a
// half turn chosen away from a whole number of half turns and up to 60 degrees more, which read as a
// slower thru: see the sign rule), and the common short thrus of 60 ps, 300 ps and 1 ns.
std::vector<double> delaysOf(const Band& band, const std::vector<double>& f)
{
    std::vector<double> delays{60e-12, 300e-12, 1e-9};
    const double perDelay = turnPerDelay(band, f);
    for (const double degrees : {3.0, 15.0, 40.0, 55.0, 75.0, 142.0, 300.0, 1000.0})
        delays.push_back(degrees * pi / 180.0 / perDelay);
    return delays;
}

TEST_P(UnknownThruGrid, RightOrRefusedNeverNegated)
{
    const GridCase& grid = GetParam();
    const Band& band = grid.band;
    const std::vector<double> f = linearFrequencies(band.start, band.stop, band.points);
    const SyntheticAnalyzer analyzer(f);
    const int ports[] = {0, 1};
    const vna::ErrorTerms truth = analyzer.truth(ports);
    const ThruMedium medium = mediumOf(band, grid.told);
    const double perDelay = turnPerDelay(band, f);
    Counts counts, ordinary;
    unsigned seed = 1;
    for (const double delay : delaysOf(band, f))
        for (const Ends& ends : endSets())
            for (const double noise : {0.0, 1e-4, 2e-3}) {
                const Thru thru{&band, delay, &ends};
                CalibrationDataPool pool;
                fill(pool, analyzer, thru, noise, seed++, medium);
                const double turn = delay * perDelay * 180.0 / pi;
                const bool usual = band.ordinary && grid.told == Told::AsItIs && ends.small && turn < 45.0;
                const std::pair<const char*, std::expected<vna::ErrorTerms, CalibrationErrors>> solves[] = {
                    {"SOLR", calculateSOLR(ports, pool)}, {"multiport", calculateFullMultiport(ports, pool)}};
                for (const auto& [solver, terms] : solves) {
                    std::string why;
                    const Outcome outcome = outcomeOf(terms, truth, noise, why);
                    counts.add(outcome);
                    if (usual)
                        ordinary.add(outcome);
                    EXPECT_NE(outcome, Outcome::Wrong)
                        << solver << ": " << nameOf(band.kind) << " " << band.name << ", " << nameOf(grid.told)
                        << ", delay " << delay * 1e12 << " ps (" << turn << " degrees a point), ends " << ends.name
                        << ", noise " << noise << ": " << why;
                    EXPECT_TRUE(why.empty() || outcome == Outcome::Wrong) << why;
                }
            }
    std::printf("[ counts ] %s | %s | %s: right %d, refused %d, wrong %d", nameOf(band.kind), band.name,
                nameOf(grid.told), counts.right, counts.refused, counts.wrong);
    if (ordinary.total() > 0)
        std::printf(" | ordinary use: right %d, refused %d of %d", ordinary.right, ordinary.refused, ordinary.total());
    std::printf("\n");
    EXPECT_EQ(counts.wrong, 0);
}



// clang-format off
const Band bands[] = {
    {"100 kHz-9 GHz, 201 points", Kind::Coaxial, 100e3, 9e9, 201, 0.0, true},
    {"10 MHz-20 GHz, 401 points", Kind::Coaxial, 10e6, 20e9, 401, 0.0, true},
    {"100 MHz-8 GHz, 101 points", Kind::Coaxial, 100e6, 8e9, 101, 0.0, true},
    {"10 MHz-6 GHz, 1601 points", Kind::Coaxial, 10e6, 6e9, 1601, 0.0, true},
    {"300 MHz-8.5 GHz, 11 points", Kind::Coaxial, 300e6, 8.5e9, 11, 0.0, false},
    {"1-9 GHz, 3 points", Kind::Coaxial, 1e9, 9e9, 3, 0.0, false},
    {"1-3 GHz, 11 points", Kind::Coaxial, 1e9, 3e9, 11, 0.0, false},
    {"2.97-3.03 GHz, 201 points", Kind::Coaxial, 2.97e9, 3.03e9, 201, 0.0, false},
    {"11.6-12.4 GHz, 51 points", Kind::Coaxial, 11.6e9, 12.4e9, 51, 0.0, false},
    {"14.8-15.2 GHz, 201 points", Kind::Coaxial, 14.8e9, 15.2e9, 201, 0.0, false},
    {"WR-90 8.2-12.4 GHz, 51 points", Kind::Waveguide, 8.2e9, 12.4e9, 51, 6.557e9, true},
    {"WR-90 8.2-12.4 GHz, 201 points", Kind::Waveguide, 8.2e9, 12.4e9, 201, 6.557e9, true},
    {"WR-62 12.4-18 GHz, 201 points", Kind::Waveguide, 12.4e9, 18e9, 201, 9.486e9, true},
    {"WR-90 11.6-12.4 GHz, 201 points", Kind::Waveguide, 11.6e9, 12.4e9, 201, 6.557e9, false},
    {"WR-90 12.1-12.3 GHz, 201 points", Kind::Waveguide, 12.1e9, 12.3e9, 201, 6.557e9, false},
    {"WR-62 17-18 GHz, 201 points", Kind::Waveguide, 17e9, 18e9, 201, 9.486e9, false},
    {"WR-90 8.2-12.4 GHz, 201 points", Kind::CoaxialToWaveguide, 8.2e9, 12.4e9, 201, 6.557e9, false},
    {"WR-62 12.4-18 GHz, 51 points", Kind::WaveguideToCoaxial, 12.4e9, 18e9, 51, 9.486e9, false},
    {"WR-62 17-18 GHz, 201 points", Kind::CoaxialToWaveguide, 17e9, 18e9, 201, 9.486e9, false},
};
// clang-format on

std::vector<GridCase> gridCases()
{
    std::vector<GridCase> cases;
    for (const Band& band : bands)
        for (const Told told : {Told::AsItIs, Told::Nothing, Told::Wrongly})
            cases.push_back({band, told});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Bands, UnknownThruGrid, testing::ValuesIn(gridCases()), caseName);

// Ordinary use over every band of it (wide coaxial sweeps from low frequencies and whole waveguide
// bands, the medium told, small ends, thrus turning less than 45 degrees a point, every noise):
// right, and refused in no more than one case in fifty.
TEST(UnknownThruGrid, OrdinaryUseIsRarelyRefused)
{
    Counts ordinary;
    unsigned seed = 1;
    for (const Band& band : bands) {
        if (!band.ordinary)
            continue;
        const std::vector<double> f = linearFrequencies(band.start, band.stop, band.points);
        const SyntheticAnalyzer analyzer(f);
        const int ports[] = {0, 1};
        const vna::ErrorTerms truth = analyzer.truth(ports);
        const double perDelay = turnPerDelay(band, f);
        for (const double delay : delaysOf(band, f)) {
            if (delay * perDelay * 180.0 / pi >= 45.0)
                continue;
            for (const Ends& ends : endSets()) {
                if (!ends.small)
                    continue;
                for (const double noise : {0.0, 1e-4, 2e-3}) {
                    CalibrationDataPool pool;
                    fill(pool, analyzer, Thru{&band, delay, &ends}, noise, seed++, mediumOf(band, Told::AsItIs));
                    for (const auto& terms : {calculateSOLR(ports, pool), calculateFullMultiport(ports, pool)}) {
                        std::string why;
                        const Outcome outcome = outcomeOf(terms, truth, noise, why);
                        ordinary.add(outcome);
                        EXPECT_NE(outcome, Outcome::Wrong) << band.name << ", delay " << delay * 1e12 << " ps, ends "
                                                           << ends.name << ", noise " << noise << ": " << why;
                    }
                }
            }
        }
    }
    std::printf("[ counts ] ordinary use: right %d, refused %d of %d\n", ordinary.right, ordinary.refused,
                ordinary.total());
    EXPECT_LE(ordinary.refused, ordinary.total() / 50);
    EXPECT_GT(ordinary.total(), 700);
}

} // namespace
