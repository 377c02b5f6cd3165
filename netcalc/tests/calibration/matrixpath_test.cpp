// The per-point embedding and renormalization arithmetic against the same formulas evaluated
// with the matrix library's general products and inverse, on random networks of 1 to 16 ports.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <libalglib/linalg.h>

#include <netcalc/corrections/embedding.h>
#include <netcalc/corrections/impedanceportconversion.h>
#include <netcalc/corrections/portcascade.h>

#include "synthetic.h"

namespace {

using namespace dud;
using namespace dud::test;
namespace emb = dud::vna::embedding;
namespace ipc = dud::vna::impedanceportconversion;
namespace pc = dud::vna::portcascade;

constexpr int pathPoints = 7;
constexpr double pathTolerance = 1e-12;

using Array = alglib::complex_2d_array;

// Writes every element itself, since setlength only allocates; callers may then fill in just a
// diagonal or the selected elements.
Array zeros(int n)
{
    Array a;
    a.setlength(n, n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            a(r, c) = 0.0;
    return a;
}

alglib::complex toAlglib(Complex z)
{
    return {z.real(), z.imag()};
}

Complex toStd(alglib::complex z)
{
    return {z.x, z.y};
}

// Both factors must be square and of the size of a. The factors 1.0 and 0.0 make the library
// compute a times b, untransposed, with nothing added. The result has to be allocated beforehand,
// as the call does not size it.
Array product(const Array& a, const Array& b)
{
    const int n = int(a.rows());
    Array result = zeros(n);
    alglib::cmatrixgemm(n, n, n, 1.0, a, 0, 0, 0, b, 0, 0, 0, 0.0, result, 0, 0);
    return result;
}

// Inverse as the library gives it: all zeros when singular.
Array inverse(Array a)
{
    // The status is not looked at here; invertible() is the function that tells a singular matrix
    // from a regular one.
    alglib::ae_int_t info = 0;
    alglib::matinvreport report;
    alglib::cmatrixinverse(a, info, report);
    return a;
}

// Takes a copy, because the library inverts in place. Only the status matters: 1 is success, and a
// singular matrix gives another value.
bool invertible(Array a)
{
    alglib::ae_int_t info = 0;
    alglib::matinvreport report;
    alglib::cmatrixinverse(a, info, report);
    return info == 1;
}

// Collects the matrix at one point for the reference formulas. The selection maps a column to its
// rows, and parameters outside it stay zero, which is the rule the tested code has to follow when
// it is given a partial selection.
Array sAt(const ListProvider& data, const std::map<int, std::set<int>>& selection, int n, int p)
{
    Array s = zeros(n);
    for (const auto& [col, rows] : selection)
        for (const int row : rows)
            s(row, col) = toAlglib(data(row, col)[p]);
    return s;
}

Complex randomComplex(std::mt19937& rng, double magnitude)
{
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    return magnitude * Complex(unit(rng), unit(rng));
}

// Dividing by sqrt(n) keeps the size of a whole column the same for every n: the expected sum of
// its squared moduli is n * (0.36 / n) * 2/3 = 0.24. Without it the larger networks could bring
// the matrices to be inverted close to singular, and the tight tolerance would no longer hold.
ListProvider randomNetwork(std::mt19937& rng, int n)
{
    ListProvider data(n, pathPoints);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            for (int i = 0; i < pathPoints; ++i)
                data.list(r, c)[i] = randomComplex(rng, 0.6 / std::sqrt(double(n)));
    return data;
}

// Makes a two-port with small reflections and strong transmissions. The transmission modulus lies
// between 0.7 and 0.7 + 0.3 * sqrt(2), about 1.12, so the divisions by x(1, 0) in the T blocks are
// well defined. The two directions are drawn separately and turn in opposite senses, which exposes
// an exchange of x12 and x21.
ListProvider randomFixture(std::mt19937& rng)
{
    ListProvider x(2, pathPoints);
    for (int i = 0; i < pathPoints; ++i) {
        x.list(0, 0)[i] = randomComplex(rng, 0.2);
        x.list(1, 1)[i] = randomComplex(rng, 0.2);
        x.list(0, 1)[i] = std::polar(0.7 + 0.3 * std::abs(randomComplex(rng, 1.0)), 3.0 * i);
        x.list(1, 0)[i] = std::polar(0.7 + 0.3 * std::abs(randomComplex(rng, 1.0)), -2.0 * i);
    }
    return x;
}

// Returns rows by column. A full selection draws nothing from rng; a partial one takes each
// parameter with probability 0.6. A column with no row picked has no entry at all, since the map
// creates it on the first insert.
std::map<int, std::set<int>> randomSelection(std::mt19937& rng, int n, bool full)
{
    std::map<int, std::set<int>> selection;
    std::bernoulli_distribution pick(0.6);
    for (int c = 0; c < n; ++c)
        for (int r = 0; r < n; ++r)
            if (full || pick(rng))
                selection[c].insert(r);
    return selection;
}

// The embedding (or de-embedding) of S at point p by the general formulas with full T-matrix
// blocks; ports without a fixture have identity blocks.
Array embedGeneral(const Array& s, const std::unordered_map<int, const vna::IDataProvider*>& fixtures, int n,
                   int p, emb::Type type)
{
    // Each fixture touches only its own port, so the four blocks are diagonal n by n matrices.
    Array t11 = zeros(n), t12 = zeros(n), t21 = zeros(n), t22 = zeros(n);
    for (int k = 0; k < n; ++k) {
        const auto it = fixtures.find(k);
        if (it == fixtures.end()) {
            t11(k, k) = t22(k, k) = 1.0;
            continue;
        }
        const vna::IDataProvider& x = *it->second;
        const Complex x11 = x(0, 0)[p], x12 = x(0, 1)[p], x21 = x(1, 0)[p], x22 = x(1, 1)[p];
        // For a single port these blocks give the usual cascade: (T12 + T11 S) / (T22 + T21 S) =
        // x11 + x12 x21 S / (1 - x22 S). The fixture's first port therefore faces outwards and its
        // second one the network.
        t22(k, k) = toAlglib(1.0 / x21);
        t21(k, k) = toAlglib(-x22 / x21);
        t12(k, k) = toAlglib(x11 / x21);
        t11(k, k) = toAlglib(x12 - x22 * x11 / x21);
    }
    Array m = zeros(n), left = zeros(n);
    // The order of the factors depends on the direction: embedding needs T21 S and T11 S,
    // de-embedding S T21 and S T22. Matrix products do not commute, so the operands cannot be
    // exchanged.
    const Array a = product(type == emb::Embedding ? t21 : s, type == emb::Embedding ? s : t21);
    const Array b = product(type == emb::Embedding ? t11 : s, type == emb::Embedding ? s : t22);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            m(r, c) = type == emb::Embedding ? t22(r, c) + a(r, c) : a(r, c) - t11(r, c);
            left(r, c) = type == emb::Embedding ? t12(r, c) + b(r, c) : t12(r, c) - b(r, c);
        }
    // Embedding gives S' = (T12 + T11 S)(T22 + T21 S)^-1. Solving this for S gives the
    // de-embedding, S = (S' T21 - T11)^-1 (T12 - S' T22), where the inverse stands on the left.
    return type == emb::Embedding ? product(left, inverse(m)) : product(inverse(m), left);
}

// R = B (S - Gamma') (I - Gamma S)^-1 A' by the general formulas.
Array renormalizeGeneral(const Array& s, const ipc::PortImpedances& impedances, int n, bool power)
{
    Array gamma = zeros(n), a = zeros(n);
    for (int k = 0; k < n; ++k)
        a(k, k) = 1.0;
    for (const auto& [port, z] : impedances) {
        // The two wave definitions differ in the conjugate of the current impedance, so they agree
        // for real impedances: 50 to 75 ohm gives 25 / 125 = 0.2 in both. The factor a is then
        // sqrt(1 - 0.04), about 0.98, in both as well.
        const Complex g = power ? (z.target - z.current) / (z.target + std::conj(z.current))
                                : (z.target - z.current) / (z.target + z.current);
        gamma(port, port) = toAlglib(g);
        a(port, port) =
            toAlglib(power ? std::conj(1.0 - g) / std::abs(1.0 - g) * std::sqrt(std::abs(1.0 - std::norm(g)))
                           : std::sqrt(z.current.real() / z.target.real()) * std::abs(z.target / z.current) *
                                 2.0 * z.current / (z.current + z.target));
    }
    const Array b = inverse(a);
    Array right = a, shift = gamma;
    // Power waves take the conjugates of A and Gamma for the primed matrices; travelling waves
    // take them unchanged. B is the inverse of A before conjugation in either case.
    if (power)
        for (int k = 0; k < n; ++k) {
            right(k, k) = alglib::conj(a(k, k));
            shift(k, k) = alglib::conj(gamma(k, k));
        }
    const Array gs = product(gamma, s);
    Array difference = zeros(n), denominator = zeros(n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            difference(r, c) = s(r, c) - shift(r, c);
            denominator(r, c) = (r == c ? 1.0 : 0.0) - gs(r, c);
        }
    return product(product(product(b, difference), inverse(denominator)), right);
}

// Gives a current and a target impedance for each converted port; 2, 6, 10 and 14 are left out.
// The imaginary parts make the power-wave and travelling-wave results differ. The real parts stay
// positive up to the 16 ports used: the target of port 15 has 75 - 45 = 30 ohm.
ipc::PortImpedances someImpedances(int n)
{
    ipc::PortImpedances impedances;
    for (int k = 0; k < n; ++k)
        if (k % 4 != 2) // some ports keep their impedance
            impedances[k] = {Complex(50.0 + 10.0 * k, 0.5 * k), Complex(75.0 - 3.0 * k, 5.0 - k)};
    return impedances;
}

struct Case
{
    int ports;
    bool fullSelection;
};

class MatrixPath : public ::testing::TestWithParam<Case>
{
};

TEST_P(MatrixPath, EmbeddingMatchesGeneralFormula)
{
    const auto [n, full] = GetParam();
    // The seed depends only on the test's parameters, so a failing case repeats with the same data
    // when it is run alone.
    std::mt19937 rng(1234u + unsigned(n) * 7u + (full ? 1u : 0u));
    const ListProvider source = randomNetwork(rng, n);
    std::vector<ListProvider> fixtureData;
    // fixtures keeps pointers into this vector, so it must not reallocate while it grows.
    fixtureData.reserve(std::size_t(n));
    std::unordered_map<int, const vna::IDataProvider*> fixtures;
    for (int k = 0; k < n; ++k) {
        fixtureData.push_back(randomFixture(rng));
        if (k % 3 != 1) // some ports without a fixture
            fixtures[k] = &fixtureData.back();
    }
    const auto selection = randomSelection(rng, n, full);
    // The same fixtures prepared as T-matrix blocks, as the fixture stages hold them.
    std::vector<ListProvider> blockData;
    // Reserved for the same reason: blockFixtures points at the elements.
    blockData.reserve(std::size_t(n));
    std::unordered_map<int, const vna::IDataProvider*> blockFixtures;
    for (const auto& [port, fixture] : fixtures) {
        blockData.emplace_back(2, pathPoints);
        ASSERT_TRUE(emb::toTransferBlocks(*fixture, blockData.back()));
        blockFixtures[port] = &blockData.back();
    }

    for (const emb::Type type : {emb::Embedding, emb::Deembedding}) {
        SCOPED_TRACE(type);
        ListProvider target(n, pathPoints), fromBlocks(n, pathPoints);
        ASSERT_TRUE(emb::performEmbeddingOperation(source, target, utils::Segment(0, pathPoints), fixtures, n,
                                                   selection, type));
        ASSERT_TRUE(emb::performEmbeddingOperation(source, fromBlocks, utils::Segment(0, pathPoints),
                                                   blockFixtures, n, selection, type,
                                                   emb::FixtureData::TransferBlocks));
        // The two fixture forms must agree exactly, not within a tolerance, so working from
        // prepared blocks may not change even the rounding.
        for (const auto& [col, rows] : selection)
            for (const int row : rows)
                ASSERT_EQ(fromBlocks.list(row, col), target.list(row, col)) << row << "," << col;
        for (int p = 0; p < pathPoints; ++p) {
            const Array want = embedGeneral(sAt(source, selection, n, p), fixtures, n, p, type);
            for (const auto& [col, rows] : selection)
                for (const int row : rows)
                    EXPECT_LT(relativeError(target(row, col)[p], toStd(want(row, col))), pathTolerance)
                        << row << "," << col << " point " << p;
        }
    }
}

TEST_P(MatrixPath, RenormalizationMatchesGeneralFormula)
{
    const auto [n, full] = GetParam();
    std::mt19937 rng(99u + unsigned(n) * 13u + (full ? 1u : 0u));
    const ListProvider source = randomNetwork(rng, n);
    const auto ordered = randomSelection(rng, n, full);
    const ipc::Selection selection(ordered.begin(), ordered.end());
    const ipc::PortImpedances impedances = someImpedances(n);

    for (const bool power : {true, false}) {
        SCOPED_TRACE(power ? "power" : "travelling");
        ListProvider target(n, pathPoints);
        ASSERT_TRUE(
            power ? ipc::powerWave(source, target, utils::Segment(0, pathPoints), n, impedances, selection)
                  : ipc::travellingWave(source, target, utils::Segment(0, pathPoints), n, impedances, selection));
        for (int p = 0; p < pathPoints; ++p) {
            const Array want = renormalizeGeneral(sAt(source, ordered, n, p), impedances, n, power);
            for (const auto& [col, rows] : ordered)
                for (const int row : rows)
                    EXPECT_LT(relativeError(target(row, col)[p], toStd(want(row, col))), pathTolerance)
                        << row << "," << col << " point " << p;
        }
    }
}

// De-embedding, embedding and the impedance conversion fused into one map per port and point
// against the three general formulas applied in turn. The fused path needs every parameter.
TEST_P(MatrixPath, FusedCascadeMatchesGeneralFormulas)
{
    const auto [n, full] = GetParam();
    if (!full)
        GTEST_SKIP() << "the one step maps every parameter";
    std::mt19937 rng(4321u + unsigned(n) * 11u);
    ListProvider source = randomNetwork(rng, n);
    std::vector<ListProvider> fixtureData;
    // Two fixtures per port are pushed, so room for 2 * n elements keeps the pointers in removed
    // and added valid.
    fixtureData.reserve(std::size_t(2 * n));
    std::unordered_map<int, const vna::IDataProvider*> removed, added;
    // The two patterns mix every situation: port 0 has both fixtures, port 1 none, port 3 only a
    // removed one and port 4 only an added one.
    for (int k = 0; k < n; ++k) {
        fixtureData.push_back(randomFixture(rng));
        if (k % 3 != 1)
            removed[k] = &fixtureData.back();
        fixtureData.push_back(randomFixture(rng));
        if (k % 2 == 0)
            added[k] = &fixtureData.back();
    }
    const ipc::PortImpedances impedances = someImpedances(n);
    const auto all = randomSelection(rng, n, true);

    for (const bool power : {true, false}) {
        SCOPED_TRACE(power ? "power" : "travelling");
        // One map per port serves all points, because each port has a single pair of impedances.
        const auto conversion =
            power ? pc::powerWaveMaps(n, impedances) : pc::travellingWaveMaps(n, impedances);
        ASSERT_TRUE(conversion);
        // Ordered by point and then port: with n = 2, point 3 and port 1 stand at 3 * 2 + 1 = 7.
        std::vector<pc::PortMap> maps(std::size_t(n * pathPoints));
        for (int p = 0; p < pathPoints; ++p)
            for (int k = 0; k < n; ++k) {
                // A default map has to act as the identity, since a port with neither fixture
                // passes it on unchanged to the last composition.
                pc::PortMap map;
                ListProvider blocks(2, pathPoints);
                if (removed.contains(k)) {
                    ASSERT_TRUE(emb::toTransferBlocks(*removed.at(k), blocks));
                    // Embedding a fixture is a map made of its four blocks, and removing it is the
                    // inverse of that map. The inverse may not exist, hence the check before it is
                    // used.
                    const auto undo =
                        pc::inverse({blocks(0, 0)[p], blocks(0, 1)[p], blocks(1, 0)[p], blocks(1, 1)[p]});
                    ASSERT_TRUE(undo);
                    map = *undo;
                }
                if (added.contains(k)) {
                    ASSERT_TRUE(emb::toTransferBlocks(*added.at(k), blocks));
                    // compose applies its second argument first, so this fixture is added after
                    // the other one was removed. The order matters, as these maps do not commute
                    // in general.
                    map = pc::compose({blocks(0, 0)[p], blocks(0, 1)[p], blocks(1, 0)[p], blocks(1, 1)[p]},
                                      map);
                }
                maps[std::size_t(p * n + k)] = pc::compose((*conversion)[std::size_t(k)], map);
            }
        ListProvider target = source;
        ASSERT_TRUE(pc::applyPortMaps(target, target, utils::Segment(0, pathPoints), maps, n));
        for (int p = 0; p < pathPoints; ++p) {
            const Array deembedded = embedGeneral(sAt(source, all, n, p), removed, n, p, emb::Deembedding);
            const Array want = renormalizeGeneral(embedGeneral(deembedded, added, n, p, emb::Embedding),
                                                  impedances, n, power);
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c)
                    EXPECT_LT(relativeError(target(r, c)[p], toStd(want(r, c))), pathTolerance)
                        << r << "," << c << " point " << p;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ports, MatrixPath,
                         ::testing::Values(Case{1, true}, Case{2, true}, Case{2, false}, Case{3, true},
                                           Case{4, true}, Case{4, false}, Case{6, false}, Case{9, true},
                                           Case{16, true}, Case{16, false}),
                         [](const auto& info) {
                             // GoogleTest wants a unique name of letters, digits and underscores
                             // for each case, here 2Full and 2Partial for instance.
                             return std::to_string(info.param.ports) +
                                    (info.param.fullSelection ? "Full" : "Partial");
                         });

// A point whose (I - Gamma S) is singular gives zero, as the library's zero-filled inverse does;
// the other points are converted normally.
TEST(MatrixPathEdges, SingularRenormalizationPointIsZero)
{
    ListProvider source(1, 3), target(1, 3);
    source.list(0, 0) = {Complex(0.1), Complex(5.0), Complex(-0.3)}; // gamma = 0.2, so 1 - 0.2 * 5 = 0
    // The call still succeeds although one point is singular; for embedding, tested further down,
    // that is an error.
    ASSERT_TRUE(
        ipc::travellingWave(source, target, utils::Segment(0, 3), 1, {{0, {50.0, 75.0}}}, {{0, {0}}}));
    EXPECT_EQ(target.list(0, 0)[1], Complex{});
    EXPECT_NE(target.list(0, 0)[0], Complex{});
    EXPECT_NE(target.list(0, 0)[2], Complex{});
    Array one = zeros(1);
    one(0, 0) = 1.0 - 0.2 * 5.0;
    EXPECT_FALSE(invertible(one));
}

// Non-finite data is refused with a math error, as the library refuses it.
TEST(MatrixPathEdges, NonFiniteRenormalizationDataIsAnError)
{
    ListProvider source(2, 2), target(2, 2);
    // A single NaN in one parameter at one point makes the whole call fail.
    source.list(1, 0)[1] = Complex(std::nan(""), 0.0);
    const ipc::Selection all{{0, {0, 1}}, {1, {0, 1}}};
    const auto outcome =
        ipc::powerWave(source, target, utils::Segment(0, 2), 2, {{0, {50.0, 75.0}}, {1, {50.0, 75.0}}}, all);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), ipc::MathError);
}

// A near-singular fixture network is reported singular and the selection zeroed.
TEST(MatrixPathEdges, SingularEmbeddingZeroesSelection)
{
    ListProvider source(2, 2), x(2, 2);
    for (int i = 0; i < 2; ++i) {
        x.list(0, 1)[i] = x.list(1, 0)[i] = 1.0;
        x.list(1, 1)[i] = 1.0;
        source.list(0, 0)[i] = source.list(1, 1)[i] = 1.0; // T22 + T21 S = 1 - 1 = 0 on both ports
        source.list(0, 1)[i] = 0.3;
    }
    const std::unordered_map<int, const vna::IDataProvider*> fixtures{{0, &x}, {1, &x}};
    const std::map<int, std::set<int>> all{{0, {0, 1}}, {1, {0, 1}}};
    // Source and target are the same provider, so the zeros replace the input data.
    const auto outcome = emb::performEmbeddingOperation(source, source, utils::Segment(0, 2), fixtures, 2,
                                                        all, emb::Embedding);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), emb::SingularMatrix);
    EXPECT_EQ(source.list(0, 1)[0], Complex{});
}

// A point whose fused denominator is singular stops the fused path there: the points before it
// hold their results, it and the following ones are untouched.
TEST(MatrixPathEdges, FusedCascadeStopsAtSingularPoint)
{
    ListProvider data(1, 4);
    data.list(0, 0) = {Complex(0.1), Complex(5.0), Complex(-0.3), Complex(0.2)};
    const auto maps = pc::travellingWaveMaps(1, {{0, {50.0, 75.0}}}); // gamma = 0.2: 1 - 0.2 * 5 = 0
    ASSERT_TRUE(maps);
    const std::vector<pc::PortMap> perPoint(4, maps->front());
    const auto outcome = pc::applyPortMaps(data, data, utils::Segment(0, 4), perPoint, 1);
    ASSERT_FALSE(outcome);
    // The index of the failing point is reported, and input being false tells a singular point
    // from refused arguments.
    EXPECT_EQ(outcome.error().point, 1);
    EXPECT_FALSE(outcome.error().input);
    EXPECT_NE(data.list(0, 0)[0], Complex(0.1));
    EXPECT_EQ(data.list(0, 0)[1], Complex(5.0));
    EXPECT_EQ(data.list(0, 0)[2], Complex(-0.3));
    // Too few maps for the points: refused before anything is written.
    const auto refused = pc::applyPortMaps(data, data, utils::Segment(0, 4), std::span(perPoint).first(2), 1);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().input);
    EXPECT_EQ(data.list(0, 0)[1], Complex(5.0));
}

// Many points go through the fused cascade in blocks: every point's result is the one it has
// alone, across the blocks' edges, from a segment that starts anywhere, into the data or into
// another provider, and a singular point stops the work exactly there wherever it falls.
TEST(MatrixPathEdges, FusedCascadeOverManyPointsMatchesPointByPoint)
{
    struct Case
    {
        int ports;
        int points;
        int begin;
        int length;
        int singular; // the point made singular, or -1
        bool intoOther;
    };
    // The singular points sit at the start, inside and at the end of a segment: 599 is the last
    // point of 10 + 590, and 89 that of 3 + 87. The pairs 127, 128 and 15, 16 move the stop by one
    // point. The last two rows use a segment of a single point.
    const Case cases[] = {
        {1, 700, 0, 700, -1, false},  {3, 600, 0, 600, -1, false},  {3, 600, 37, 400, -1, true},
        {16, 90, 0, 90, -1, false},   {16, 90, 5, 80, -1, true},    {3, 600, 0, 600, 0, false},
        {3, 600, 0, 600, 127, false}, {3, 600, 0, 600, 128, false}, {3, 600, 10, 590, 599, true},
        {16, 90, 0, 90, 15, false},   {16, 90, 0, 90, 16, true},    {16, 90, 3, 87, 89, false},
        {4, 300, 250, 1, -1, false},  {4, 300, 250, 1, 250, false},
    };
    std::mt19937 rng(11);
    for (const Case& test : cases) {
        SCOPED_TRACE(::testing::Message() << test.ports << " ports, " << test.points << " points from "
                                          << test.begin << " (" << test.length << "), singular at "
                                          << test.singular << (test.intoOther ? ", into another" : ""));
        const int n = test.ports;
        ListProvider data(n, test.points);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                for (int i = 0; i < test.points; ++i)
                    data.list(r, c)[i] = randomComplex(rng, 0.6 / std::sqrt(double(n)));
        // Every port's conversion gives the denominator 1 - 0.2 S: S = 5 I makes it zero.
        ipc::PortImpedances impedances;
        for (int k = 0; k < n; ++k)
            impedances[k] = {50.0, 75.0};
        const auto maps = pc::travellingWaveMaps(n, impedances);
        ASSERT_TRUE(maps);
        // Maps are indexed by the absolute point, i * n + k, and not from the start of the
        // segment, so the points before the segment need entries too.
        std::vector<pc::PortMap> perPoint;
        for (int i = 0; i < test.points; ++i)
            for (int k = 0; k < n; ++k) {
                pc::PortMap map = (*maps)[std::size_t(k)];
                // Maps that differ from point to point, so that a point mixed up with another shows.
                map.b += Complex(1e-3 * i, 0.0);
                perPoint.push_back(map);
            }
        if (test.singular >= 0) {
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c)
                    data.list(r, c)[test.singular] = r == c ? Complex(5.0) : Complex{};
            for (int k = 0; k < n; ++k)
                perPoint[std::size_t(test.singular * n + k)] = (*maps)[std::size_t(k)];
        }
        ListProvider original = data;
        ListProvider other(n, test.points);
        // A recognisable fill, so that points the cascade must not touch can be told from results.
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                std::fill(other.list(r, c).begin(), other.list(r, c).end(), Complex(-9.0, 9.0));

        // The expected results: each point alone, up to the first that fails.
        ListProvider expected = test.intoOther ? other : data;
        int expectedFailure = -1;
        for (int p = test.begin; p < test.begin + test.length; ++p) {
            const auto alone = pc::applyPortMaps(original, expected, utils::Segment(p, 1), perPoint, n);
            if (!alone) {
                expectedFailure = p;
                break;
            }
        }
        // Checks the set-up itself: the failure must come from the planted point and from no
        // other.
        EXPECT_EQ(expectedFailure, test.singular >= test.begin && test.singular < test.begin + test.length
                                       ? test.singular
                                       : -1);

        ListProvider& target = test.intoOther ? other : data;
        const auto outcome =
            pc::applyPortMaps(data, target, utils::Segment(test.begin, test.length), perPoint, n);
        if (expectedFailure < 0) {
            EXPECT_TRUE(outcome);
        } else {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error().point, expectedFailure);
            EXPECT_FALSE(outcome.error().input);
        }
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                // Whole lists are compared exactly, which covers the points before, within and
                // after the segment.
                ASSERT_EQ(target.list(r, c), expected.list(r, c)) << "S" << r << c;
                // With a separate target the input must remain as it was, on failure too.
                if (test.intoOther) {
                    ASSERT_EQ(data.list(r, c), original.list(r, c)) << "S" << r << c;
                }
            }
    }
}

} // namespace
