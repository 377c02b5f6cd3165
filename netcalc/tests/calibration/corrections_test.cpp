// Corrections: when they refuse to run, and what they write with special terms.

#include <gtest/gtest.h>

#include <netcalc/corrections/enhancedresponsecorrection.h>
#include <netcalc/corrections/fullmultiportcorrection.h>
#include <netcalc/corrections/fulloneportcorrection.h>
#include <netcalc/corrections/fulltwoportcorrection.h>
#include <netcalc/corrections/mdspanprovider.h>
#include <netcalc/corrections/reflectionnormalizationcorrection.h>
#include <netcalc/corrections/transmissionnormalizationcorrection.h>

#include "synthetic.h"

namespace {

using namespace dud;
using namespace dud::test;
using utils::Segment;

// Runs each correction on small made-up readings and checks when apply refuses and what it writes.
// Most tests start from idealTerms, under which a correction should hand back the raw readings,
// and then change a term, a length, a port or a reference reading to reach one special case. A
// correction object has to be given its terms through setTerms before apply can succeed. Apply
// returns false when it refuses, so the tests check that result before they look at the output.
constexpr int points = 4;

// Zero directivity, match, load match and crosstalk with unit tracking describe a perfect
// analyzer, so (raw - 0) / 1 is the raw value itself.
vna::ErrorTerms idealTerms(int ports)
{
    vna::ErrorTerms terms(ports, points);
    for (int p = 0; p < ports; ++p) {
        terms.setEdTerm(p, ComplexList(points, 0.0));
        terms.setEsTerm(p, ComplexList(points, 0.0));
        terms.setErTerm(p, ComplexList(points, 1.0));
        // The loop also sets the entries with q == p, although hasEtTerm reports such a diagonal
        // tracking term as absent.
        for (int q = 0; q < ports; ++q) {
            terms.setEtTerm(q, p, ComplexList(points, 1.0));
            terms.setElTerm(q, p, ComplexList(points, 0.0));
            terms.setExTerm(q, p, ComplexList(points, 0.0));
        }
    }
    return terms;
}

// Each element has its own value, so a swapped index shows up: the real part encodes the row, the
// imaginary part the column and the point. For example (2, 0) at point 3 is 0.3+0.013j.
ListProvider rawData(int ports)
{
    ListProvider raw(ports, points);
    for (int r = 0; r < ports; ++r)
        for (int c = 0; c < ports; ++c)
            for (int i = 0; i < points; ++i)
                raw.list(r, c)[i] = Complex(0.1 * (r + 1), 0.01 * (c + 1) + 0.001 * i);
    return raw;
}

TEST(Corrections, RefuseWithoutTermsOrFittingData)
{
    const ComplexList raw(points, 0.5);
    ComplexList out(points);
    vna::FullOnePortCorrection onePort;
    // No terms have been set yet, so there is nothing to correct with.
    EXPECT_FALSE(onePort.apply(0, raw, Segment(0, points), out));
    const vna::ErrorTerms terms = idealTerms(2);
    onePort.setTerms(&terms);
    // Start 2 and count 3 would need points 2 to 4, while the list ends at 3.
    EXPECT_FALSE(onePort.apply(0, raw, Segment(2, 3), out));      // past the end
    EXPECT_FALSE(onePort.apply(5, raw, Segment(0, points), out)); // no terms for the port
    ComplexList shortOut(points - 1);
    // The output must cover the segment as well as the input; here it is one value short.
    EXPECT_FALSE(onePort.apply(0, raw, Segment(0, points), shortOut));
    EXPECT_TRUE(onePort.apply(0, raw, Segment(1, 2), out));
    // Point 0 lies before the segment and still holds its initial zero, so neither this call nor
    // the refused ones above wrote to it.
    EXPECT_EQ(out[0], Complex{});
    EXPECT_EQ(out[1], Complex(0.5));

    // Terms shorter than their declared length are not read.
    vna::ErrorTerms truncated = idealTerms(2);
    // The terms declare four points but this list holds two.
    truncated.setEsTerm(0, ComplexList(2, 0.0));
    onePort.setTerms(&truncated);
    EXPECT_FALSE(onePort.apply(0, raw, Segment(0, points), out));

    ListProvider data = rawData(2), output(2, points);
    vna::FullTwoPortCorrection twoPort;
    EXPECT_FALSE(twoPort.apply(0, 1, data, &output));
    twoPort.setTerms(&terms);
    EXPECT_FALSE(twoPort.apply(0, 1, data, nullptr));
    EXPECT_FALSE(twoPort.apply(0, 2, data, &output));
    // Points 3 and 4 are asked for, and 4 is past the end.
    EXPECT_FALSE(twoPort.apply(0, 1, data, Segment(3, 2), &output));

    vna::FullMultiPortCorrection multi;
    multi.setTerms(&terms);
    const int one[] = {0};
    // The multi-port correction refuses a list of a single port.
    EXPECT_FALSE(multi.apply(one, data, data, &output));
}

TEST(Corrections, IdealTermsCopyRawData)
{
    const vna::ErrorTerms terms = idealTerms(3);
    ListProvider raw = rawData(3);
    const int ports[] = {0, 1, 2};

    ComplexList out(points);
    vna::FullOnePortCorrection onePort;
    onePort.setTerms(&terms);
    ASSERT_TRUE(onePort.apply(1, raw(1, 1), Segment(0, points), out));
    // Exact equality is expected, since subtracting 0 and dividing by 1 do not round.
    EXPECT_EQ(out, raw.list(1, 1));

    vna::ReflectionNormalizationCorrection reflection;
    reflection.setTerms(&terms);
    ASSERT_TRUE(reflection.apply(1, raw(1, 1), out));
    EXPECT_EQ(out, raw.list(1, 1));

    vna::TransmissionNormalizationCorrection transmission;
    transmission.setTerms(&terms);
    ASSERT_TRUE(transmission.apply(2, 0, raw(2, 0), out));
    EXPECT_EQ(out, raw.list(2, 0));

    ListProvider output(3, points);
    vna::EnhancedResponseCorrection enhanced;
    enhanced.setTerms(&terms);
    // Port 0 is the driven port, so only column 0 of the output is compared.
    ASSERT_TRUE(enhanced.apply(0, ports, raw, &output));
    for (const int c : ports)
        EXPECT_EQ(output.list(c, 0), raw.list(c, 0));

    ListProvider twoOut(3, points);
    vna::FullTwoPortCorrection twoPort;
    twoPort.setTerms(&terms);
    ASSERT_TRUE(twoPort.apply(2, 0, raw, &twoOut));
    // Ports 0 and 2 of a three-port set are corrected, which checks that results land at the
    // original port indices and not at 0 and 1. The small tolerance allows for rounding.
    for (const int r : {0, 2})
        for (const int c : {0, 2})
            for (int i = 0; i < points; ++i)
                EXPECT_NEAR(std::abs(twoOut.list(r, c)[i] - raw.list(r, c)[i]), 0.0, 1e-15);

    // The multi-port correction divides each column by the reference reading of its port.
    ListProvider reference(3, points), multiOut(3, points);
    for (const int p : ports)
        reference.list(p, p) = ComplexList(points, Complex(2.0, 1.0));
    vna::FullMultiPortCorrection multi;
    multi.setTerms(&terms);
    ASSERT_TRUE(multi.apply(ports, raw, reference, &multiOut));
    // For (0, 0) at point 1 this is (0.1+0.011j) / (2+1j) = 0.0422-0.0156j.
    for (const int r : ports)
        for (const int c : ports)
            EXPECT_NEAR(std::abs(multiOut.list(r, c)[1] - raw.list(r, c)[1] / Complex(2.0, 1.0)), 0.0, 1e-14);
}

TEST(Corrections, SpecialTerms)
{
    // Nothing but the reflection tracking of port 0 is set, so the normalization must do without a
    // directivity.
    vna::ErrorTerms terms(2, points);
    terms.setErTerm(0, ComplexList(points, Complex(0.0, 2.0)));
    const ComplexList raw(points, Complex(1.0, 1.0));
    ComplexList out(points);
    vna::ReflectionNormalizationCorrection reflection;
    reflection.setTerms(&terms);
    ASSERT_TRUE(reflection.apply(0, raw, out));
    // The value is (1+1j) / 2j = 0.5-0.5j.
    EXPECT_EQ(out[0], Complex(1.0, 1.0) / Complex(0.0, 2.0)); // no directivity: raw / Er

    terms.setEtTerm(1, 0, ComplexList(points, 0.0));
    vna::TransmissionNormalizationCorrection transmission;
    transmission.setTerms(&terms);
    ASSERT_TRUE(transmission.apply(1, 0, raw, out));
    EXPECT_EQ(out[2], raw[2]); // zero tracking passes the raw value

    // Port order does not matter to the two-port correction; zero tracking gives 0, not NaN.
    const vna::ErrorTerms full = idealTerms(3);
    ListProvider data = rawData(3), first(3, points), second(3, points);
    vna::FullTwoPortCorrection twoPort;
    twoPort.setTerms(&full);
    ASSERT_TRUE(twoPort.apply(2, 0, data, &first));
    ASSERT_TRUE(twoPort.apply(0, 2, data, &second));
    EXPECT_EQ(first.list(2, 0), second.list(2, 0));
    // The copy leaves full unchanged, and setTerms below points the same correction object at the
    // new terms.
    vna::ErrorTerms broken = full;
    broken.setErTerm(0, ComplexList(points, 0.0));
    broken.setEtTerm(2, 0, ComplexList(points, 0.0));
    twoPort.setTerms(&broken);
    ASSERT_TRUE(twoPort.apply(0, 2, data, &second));
    for (int i = 0; i < points; ++i)
        EXPECT_FALSE(std::isnan(second.list(0, 0)[i].real()));
}

TEST(Corrections, MultiPortSingularPointIsZeroed)
{
    // A zero reference reading makes B singular at point 1 only.
    const vna::ErrorTerms terms = idealTerms(2);
    ListProvider raw = rawData(2), reference(2, points), output(2, points);
    for (const int p : {0, 1})
        reference.list(p, p) = ComplexList(points, 1.0);
    reference.list(0, 0)[1] = 0.0;
    raw.list(0, 1)[1] = 0.0;
    const int ports[] = {0, 1};
    vna::FullMultiPortCorrection multi;
    multi.setTerms(&terms);
    ASSERT_TRUE(multi.apply(ports, raw, reference, &output));
    for (const int r : ports)
        for (const int c : ports) {
            // All four elements are cleared at the singular point, including column 1, whose own
            // reference reading is 1.
            EXPECT_EQ(output.list(r, c)[1], Complex{});
            // The neighbouring point is solved by itself, and with a reference of 1 it gives back
            // the raw value.
            EXPECT_LT(std::abs(output.list(r, c)[2] - raw.list(r, c)[2]), 1e-14);
        }
}

TEST(Corrections, EnhancedResponseLeavesTheDrivenTransmissionAlone)
{
    const vna::ErrorTerms terms = idealTerms(3);
    ListProvider raw = rawData(3), output(3, points);
    // The marker value 9 would remain if the reflection of the driven port were not written.
    output.list(1, 1) = ComplexList(points, Complex(9.0));
    // The driven port comes first and the list is not sorted.
    const int ports[] = {1, 0, 2};
    vna::EnhancedResponseCorrection enhanced;
    enhanced.setTerms(&terms);
    ASSERT_TRUE(enhanced.apply(1, ports, raw, &output));
    EXPECT_EQ(output.list(0, 1), raw.list(0, 1));
    EXPECT_EQ(output.list(1, 1), raw.list(1, 1));      // written by the reflection step only
    EXPECT_EQ(output.list(1, 0), ComplexList(points)); // other columns untouched
}

TEST(Corrections, MdspanProviderDetachesOnWrite)
{
    QList<Complex> lists[4] = {ComplexList(3, 1.0), ComplexList(3, 2.0), ComplexList(3, 3.0),
                               ComplexList(3, 4.0)};
    // The copy shares its storage with lists[1] until one of them is written, as Qt containers do.
    const ComplexList shared = lists[1];
    // The provider is a view of four lists as a 2 by 2 matrix stored row by row, so (0, 1) is
    // lists[1]. The lists must outlive it.
    vna::MdspanProvider provider(dud::mdspan<QList<Complex>>(lists, 2, 2));
    EXPECT_EQ(provider.portsCount(), 2);
    const auto& constProvider = provider;
    EXPECT_EQ(constProvider(0, 1)[0], Complex(2.0));
    // Writing through the non-const provider detaches lists[1] from the shared storage first: the
    // list gets 7 while the copy keeps 2.
    provider(0, 1)[0] = Complex(7.0);
    EXPECT_EQ(lists[1][0], Complex(7.0));
    EXPECT_EQ(shared[0], Complex(2.0));
}

} // namespace
