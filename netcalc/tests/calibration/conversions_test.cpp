// Embedding and de-embedding, port-impedance renormalization and scalar conversions.

#include <gtest/gtest.h>

#include <cmath>

#include <netcalc/corrections/embedding.h>
#include <netcalc/corrections/impedanceportconversion.h>
#include <netcalc/math/conversions.h>

#include "synthetic.h"

namespace {

using namespace dud;
using namespace dud::test;
namespace emb = dud::vna::embedding;
namespace ipc = dud::vna::impedanceportconversion;
using namespace dud::vna::conversions;

// Compares embedding, renormalization and scalar conversions with closed-form values, round trips
// and error codes. The helpers build the inputs: network gives an n-port at five frequencies,
// fixture a reciprocal two-port, and everything a selection of all matrix elements. An operation
// reads one provider and writes another, or the same one when run in place, over Segment(0,
// conversionPoints), a start and a count. Results come back as a success or an error code, and on
// several errors the selected output is also zeroed, so the failure tests look at the data as well
// as the code.
constexpr int conversionPoints = 5;

// Point i is taken from dut at (i + 1) GHz, so the sweep runs from 1 to 5 GHz. The tests call this
// twice, once for the data to change and once for the reference, and so rely on equal arguments
// giving equal values.
ListProvider network(int ports)
{
    ListProvider data(ports, conversionPoints);
    for (int i = 0; i < conversionPoints; ++i) {
        const Matrix s = dut(ports, 1e9 * (i + 1));
        for (int r = 0; r < ports; ++r)
            for (int c = 0; c < ports; ++c)
                data.list(r, c)[i] = s(r, c);
    }
    return data;
}

// The scale changes both reflections and the phase, so that fixtures of different scale are
// different two-ports. At point 0, scale 1 gives transmissions of 0.9 at -0.3 rad, and scale 2
// gives the same magnitude at -0.6 rad.
ListProvider fixture(double scale)
{
    ListProvider x(2, conversionPoints);
    for (int i = 0; i < conversionPoints; ++i) {
        x.list(0, 0)[i] = Complex(0.05 * scale, 0.01 * i);
        x.list(1, 1)[i] = Complex(-0.03, 0.02 * scale);
        // Both transmissions get the same value, which keeps the fixture reciprocal.
        x.list(1, 0)[i] = x.list(0, 1)[i] = std::polar(0.9, -0.3 * (i + 1) * scale);
    }
    return x;
}

// The key is the column and the set holds the rows, as FailuresZeroTheSelection shows: the entry
// {0, {0, 1}} covers (0, 0) and (1, 0) but not (0, 1).
std::map<int, std::set<int>> everything(int ports)
{
    std::map<int, std::set<int>> selection;
    for (int c = 0; c < ports; ++c)
        for (int r = 0; r < ports; ++r)
            selection[c].insert(r);
    return selection;
}

TEST(Embedding, IdealFixtureAndRoundTrip)
{
    const int n = 3;
    const ListProvider original = network(n);
    ListProvider thru(2, conversionPoints);
    // The reflections keep the zeros a new provider starts with, so this is a perfect thru and
    // embedding it must change nothing.
    thru.list(1, 0) = thru.list(0, 1) = ComplexList(conversionPoints, 1.0);
    ListProvider data = network(n);
    // The map goes from port index to fixture and holds plain pointers, so the fixtures must
    // outlive the call. Port 1 has no entry and is left without a fixture.
    const std::unordered_map<int, const vna::IDataProvider*> ideal{{0, &thru}, {2, &thru}};
    // The same provider is input and output, so this also covers working in place.
    ASSERT_TRUE(emb::performEmbeddingOperation(data, data, utils::Segment(0, conversionPoints), ideal, n, everything(n),
                                               emb::Embedding));
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            for (int i = 0; i < conversionPoints; ++i)
                EXPECT_LT(std::abs(data.list(r, c)[i] - original(r, c)[i]), 1e-14);

    const ListProvider x0 = fixture(1.0), x2 = fixture(2.0);
    const std::unordered_map<int, const vna::IDataProvider*> fixtures{{0, &x0}, {2, &x2}};
    ASSERT_TRUE(emb::performEmbeddingOperation(data, data, utils::Segment(0, conversionPoints), fixtures, n,
                                               everything(n), emb::Embedding));
    // Without this check the round trip below would also pass if both operations did nothing.
    EXPECT_GT(std::abs(data.list(0, 0)[0] - original(0, 0)[0]), 1e-3);
    ASSERT_TRUE(emb::performEmbeddingOperation(data, data, utils::Segment(0, conversionPoints), fixtures, n,
                                               everything(n), emb::Deembedding));
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            for (int i = 0; i < conversionPoints; ++i)
                EXPECT_LT(std::abs(data.list(r, c)[i] - original(r, c)[i]), 1e-12);
}

TEST(Embedding, OnePortFormula)
{
    // A separate output keeps the input reflection g available for the formula below.
    ListProvider data = network(1), out(1, conversionPoints);
    const ListProvider x = fixture(1.0);
    const std::unordered_map<int, const vna::IDataProvider*> fixtures{{0, &x}};
    ASSERT_TRUE(emb::performEmbeddingOperation(data, out, utils::Segment(0, conversionPoints), fixtures, 1,
                                               everything(1), emb::Embedding));
    for (int i = 0; i < conversionPoints; ++i) {
        const Complex g = data.list(0, 0)[i];
        const Complex x11 = x(0, 0)[i], x12 = x(0, 1)[i], x21 = x(1, 0)[i], x22 = x(1, 1)[i];
        // Index 0 of the fixture faces outwards and index 1 faces the network, whose reflection
        // bounces against x22. At point 0 the product x12 * x21 is 0.81 at -0.6 rad, from two
        // transmissions of 0.9 at -0.3 rad.
        EXPECT_LT(std::abs(out.list(0, 0)[i] - (x11 + x12 * x21 * g / (1.0 - x22 * g))), 1e-14);
    }
}

// Regular networks stay regular however many ports and however lossy the fixtures: embedding
// and de-embedding round-trip up to 16 ports with fixtures of 10 to 40 dB loss, though the
// determinants shrink far below any absolute threshold.
TEST(Embedding, LossyFixturesOnManyPortsRoundTrip)
{
    for (const int n : {2, 4, 8, 12, 16}) {
        for (const double lossDb : {10.0, 20.0, 40.0}) {
            SCOPED_TRACE(testing::Message() << n << " ports, " << lossDb << " dB");
            // A loss of 20 dB gives 0.1 and one of 40 dB gives 0.01. For 16 ports, 0.01 to the
            // power of 16 is 1e-32, which shows how small a determinant can be for a matrix that
            // is still regular.
            const double transmission = std::pow(10.0, -lossDb / 20.0);
            std::vector<ListProvider> fixtureData;
            // The map below stores addresses of elements in this vector. Reserving room for all n
            // keeps push_back from reallocating and leaving those pointers dangling.
            fixtureData.reserve(std::size_t(n));
            std::unordered_map<int, const vna::IDataProvider*> fixtures;
            for (int k = 0; k < n; ++k) {
                // Well-matched fixtures: M is close to a multiple of the identity, det M close
                // to the fixture transmission to the power of the port count.
                ListProvider x(2, conversionPoints);
                for (int i = 0; i < conversionPoints; ++i) {
                    // The port index k enters each phase, so no two ports get the same fixture.
                    x.list(0, 0)[i] = std::polar(0.02, 0.3 * i + k);
                    x.list(1, 1)[i] = std::polar(0.015, -0.2 * i - k);
                    x.list(1, 0)[i] = x.list(0, 1)[i] = std::polar(transmission, -0.4 * (i + 1) - 0.1 * k);
                }
                fixtureData.push_back(std::move(x));
                fixtures[k] = &fixtureData.back();
            }
            const ListProvider original = network(n);
            ListProvider data = network(n);
            // De-embedding comes first here, the reverse of the order in IdealFixtureAndRoundTrip.
            // Both steps work in place on the same data.
            for (const emb::Type type : {emb::Deembedding, emb::Embedding}) {
                const auto outcome = emb::performEmbeddingOperation(data, data, utils::Segment(0, conversionPoints),
                                                                    fixtures, n, everything(n), type);
                // The message is evaluated only when the assertion fails, so error() is read only
                // when there is an error.
                ASSERT_TRUE(outcome) << "type " << type << ", error " << outcome.error();
            }
            // The bound is 1e-8 instead of the 1e-12 used for low-loss fixtures, which leaves room
            // for rounding enlarged by small transmissions.
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c)
                    for (int i = 0; i < conversionPoints; ++i)
                        EXPECT_LT(std::abs(data.list(r, c)[i] - original(r, c)[i]), 1e-8) << r << "," << c;
        }
    }
}

// A matrix singular but for rounding (one row the sum of two others) still fails, whatever
// its scale: singularity is judged relative to the matrix, not by an absolute threshold.
TEST(Embedding, RankDeficientMatrixIsSingular)
{
    const Complex rows[2][3] = {{{0.3, 0.1}, {0.0, 0.2}, {0.1, -0.05}},
                                {{0.1, 0.0}, {0.5, 0.3}, {-0.2, 0.1}}};
    // The determinant of a 3 by 3 matrix goes with the cube of the scale, so these values spread
    // it over a factor from 1e-9 to 1e9.
    for (const double scale : {1.0, 1e-3, 1e3}) {
        SCOPED_TRACE(scale);
        // Fixtures with X11 = 0, X21 = X12 = 1 and X22 = 1 make M = I - S for the embedding.
        ListProvider x(2, conversionPoints);
        x.list(0, 1) = x.list(1, 0) = x.list(1, 1) = ComplexList(conversionPoints, 1.0);
        ListProvider data(3, conversionPoints);
        for (int i = 0; i < conversionPoints; ++i)
            for (int c = 0; c < 3; ++c) {
                // The third entry is the sum of the first two. For column 0 at scale 1 they are
                // 0.3+0.1j, 0.1 and 0.4+0.1j.
                const Complex m[3] = {scale * rows[0][c], scale * rows[1][c],
                                      scale * (rows[0][c] + rows[1][c])};
                // Storing I - m makes I - S come back as m except for rounding. Column 0 at scale
                // 1 becomes 0.7-0.1j, -0.1 and -0.4-0.1j.
                for (int r = 0; r < 3; ++r)
                    data.list(r, c)[i] = (r == c ? 1.0 : 0.0) - m[r];
            }
        const std::unordered_map<int, const vna::IDataProvider*> fixtures{{0, &x}, {1, &x}, {2, &x}};
        const auto outcome = emb::performEmbeddingOperation(data, data, utils::Segment(0, conversionPoints), fixtures,
                                                            3, everything(3), emb::Embedding);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), emb::SingularMatrix);
        // A failed operation leaves zeros in the selected elements, not half-computed values.
        EXPECT_EQ(data.list(2, 1), ComplexList(conversionPoints));
    }
}

TEST(Embedding, FailuresZeroTheSelection)
{
    ListProvider data = network(2);
    ListProvider blocked = fixture(1.0);
    // Only the transmission (1, 0) is cut; (0, 1) keeps its 0.9. That one direction is enough to
    // make the embedding singular.
    blocked.list(1, 0) = ComplexList(conversionPoints, 0.0);
    std::map<int, std::set<int>> selection{{0, {0, 1}}};
    // The blocked fixture sits on port 1 while the selection covers column 0, yet the whole solve
    // fails, since the matrix is shared by all columns.
    const std::unordered_map<int, const vna::IDataProvider*> fixtures{{1, &blocked}};
    const auto singular = emb::performEmbeddingOperation(data, data, utils::Segment(0, conversionPoints), fixtures, 2,
                                                         selection, emb::Embedding);
    ASSERT_FALSE(singular);
    EXPECT_EQ(singular.error(), emb::SingularMatrix);
    EXPECT_EQ(data.list(0, 0), ComplexList(conversionPoints));
    EXPECT_EQ(data.list(1, 0), ComplexList(conversionPoints));
    EXPECT_NE(data.list(0, 1), ComplexList(conversionPoints)); // not selected

    ListProvider other = network(2);
    // The cast makes a value that is neither Embedding nor Deembedding. It is reported as
    // InvalidType, and the selection is zeroed here too.
    const auto invalid = emb::performEmbeddingOperation(other, other, utils::Segment(0, conversionPoints), {}, 2,
                                                        selection, emb::Type(2));
    EXPECT_EQ(invalid.error(), emb::InvalidType);
    EXPECT_EQ(other.list(1, 0), ComplexList(conversionPoints));

    // Selections outside the network are refused without writing.
    ListProvider third = network(2);
    const auto outside = emb::performEmbeddingOperation(third, third, utils::Segment(0, conversionPoints), {}, 2,
                                                        {{0, {5}}}, emb::Embedding);
    EXPECT_EQ(outside.error(), emb::MathError);
    EXPECT_EQ(third.list(0, 0), network(2).list(0, 0));
}

TEST(Renormalization, PowerAndTravellingWaves)
{
    ListProvider matched(1, conversionPoints), out(1, conversionPoints);
    const ipc::Selection one{{0, {0}}};
    // A new provider holds zeros, so the port looks like its own 50 ohm. Seen from 75 ohm that is
    // (50 - 75) / (50 + 75) = -0.2, and for real impedances both wave definitions agree.
    ASSERT_TRUE(ipc::powerWave(matched, out, utils::Segment(0, conversionPoints), 1, {{0, {50.0, 75.0}}}, one));
    EXPECT_LT(std::abs(out.list(0, 0)[0] - Complex(-0.2)), 1e-14);
    ASSERT_TRUE(ipc::travellingWave(matched, out, utils::Segment(0, conversionPoints), 1, {{0, {50.0, 75.0}}}, one));
    EXPECT_LT(std::abs(out.list(0, 0)[2] - Complex(-0.2)), 1e-14);
    ListProvider data = network(2), same(2, conversionPoints);
    const ipc::Selection all{{0, {0, 1}}, {1, {0, 1}}};
    // Going from 50 to 50 ohm must give back the input.
    ASSERT_TRUE(ipc::powerWave(data, same, utils::Segment(0, conversionPoints), 2,
                               {{0, {50.0, 50.0}}, {1, {50.0, 50.0}}}, all));
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < conversionPoints; ++i)
            EXPECT_LT(std::abs(same.list(r, 1)[i] - data.list(r, 1)[i]), 1e-14);
    // Port 1 has no entry in the impedance map, and the call still succeeds.
    ASSERT_TRUE(ipc::travellingWave(data, same, utils::Segment(0, conversionPoints), 2,
                                    {{0, {50.0, Complex(0.0, 30.0)}}}, all));
    EXPECT_LT(std::abs(same.list(0, 0)[1] - data.list(0, 0)[1]), 1e-14); // Re Z' = 0: unchanged
    // The call asks for three ports while the data has two, and gives no impedances.
    EXPECT_EQ(ipc::powerWave(data, same, utils::Segment(0, conversionPoints), 3, {}, all).error(), ipc::OtherError);
}

TEST(Conversions, ScalarFormulasAndGuards)
{
    EXPECT_EQ(calculateConjugate(Complex(1, 2)), Complex(1, -2));
    // An inverse of zero is NaN, while the reflection and transmission conversions below return
    // zero at their poles.
    EXPECT_TRUE(std::isnan(calculateInverseParameter(0.0).real()));
    EXPECT_EQ(calculateInverseParameter(Complex(0, 2)), Complex(0, -0.5));
    EXPECT_EQ(calculateReflectionImpedance(0.0, 50.0), Complex(50.0));
    // A reflection of 1 is an open, where 50 * (1 + g) / (1 - g) would divide by zero; the result
    // is 0 instead. The admittance has the same guard at -1, the short.
    EXPECT_EQ(calculateReflectionImpedance(1.0, 50.0), Complex{});
    EXPECT_EQ(calculateReflectionAdmittance(-1.0, 50.0), Complex{});
    EXPECT_LT(std::abs(calculateReflectionAdmittance(0.0, 50.0) - 0.02), 1e-15);
    EXPECT_LT(std::abs(calculateTransmissionImpedance(1.0, 50.0, 50.0)), 1e-12);
    // With equal port impedances a series impedance is 2 * 50 * (1 - t) / t, which is 100 for t =
    // 0.5, and its admittance is 0.01.
    EXPECT_LT(std::abs(calculateTransmissionImpedance(0.5, 50.0, 50.0) - 100.0), 1e-12);
    EXPECT_EQ(calculateTransmissionImpedance(0.0, 50.0, 50.0), Complex{});
    EXPECT_LT(std::abs(calculateTransmissionAdmittance(0.5, 50.0, 50.0) - 0.01), 1e-15);
    // A shunt admittance is 2 * (1 - t) / (t * 50), so t = 0.5 gives 0.04, and the shunt impedance
    // below is its inverse, 25. A port impedance of zero gives NaN.
    EXPECT_LT(std::abs(calculateTransmissionShuntAdmittance(0.5, 50.0, 50.0) - 0.04), 1e-15);
    EXPECT_TRUE(std::isnan(calculateTransmissionShuntAdmittance(0.5, 0.0, 50.0).real()));
    EXPECT_LT(std::abs(calculateTransmissionShuntImpedance(0.5, 50.0, 50.0) - 25.0), 1e-12);
}

} // namespace
