// Statistics, bandwidth search and flatness evaluation commands on the simulated analyzer.
#include "trace_groups_fixture.h"

#include <dud/core/markers/markercollection.h>
#include <dud/core/markers/markerview.h>
#include <dud/core/remote/reply_formats.h>
#include <dud/core/tracetests/markermath.h>

#include <QByteArray>

#include <algorithm>
#include <cmath>

namespace {

using namespace trace_groups_test;

// Sends marker math commands to a simulated analyzer and checks both the replies and the figures
// behind them. A test first sweeps so that the trace has data, then plays a table whose rows give
// a command, the expected reply (nullptr where none is expected) and the expected error codes.
// Rows run in order on one shared trace, so a later row depends on the markers, types and bounds
// that earlier rows left. Statistics and bandwidth replies are compared with statisticsOf and
// bandwidthSearch applied to the same trace, and flatness with the values of the markers
// themselves.
TEST_F(TraceGroupsTest, StatisticsOverTheTraceAndBetweenBoundaries)
{
    ASSERT_TRUE(sweep(11, 100e6, 1e9));
    // The zero triple is read before CALC:MST ON; after the switch the same query must give real
    // figures, which the code below checks.
    run({
        {"CALC:FORM MLOG", nullptr, {}},
        {"CALC:MST:DATA?", "+0.0000000000E+00,+0.0000000000E+00,+0.0000000000E+00", {}},
        // Without markers a marker boundary changes no marker index and is a straight value.
        {"CALC:MST:DOM:STAR 1", nullptr, {}},
        {"CALC:MST:DOM:STAR?", "0", {}},
        {"CALC:MST:DOM:TYPE?", "VAL", {}},
        {"CALC:MST:DOM:STOP 1;:CALC:MST:DOM:TYPE?", "VAL", {}},
        {"CALC:MST ON", nullptr, {}},
        {"CALC:TRAC1:MST?", "1", {}},
    });
    // The whole trace: mean, sample standard deviation and peak-to-peak of the formatted values.
    std::vector<double> values;
    // The formatted points are complex, but with the MLOG format only the real part carries the
    // value, so the expected figures ignore the imaginary part.
    for (const std::complex<double>& v : trace()->formattedData())
        values.push_back(v.real());
    const StatisticsFigures expected = statisticsOf(values);
    const std::vector<double> data = numbers(ask("CALC:MST:DATA?"));
    // This has to be an assertion that stops the test, because the lines below index three
    // elements.
    ASSERT_EQ(data.size(), 3u);
    // The tolerance is relative above 1 and absolute below it: a mean of -40 allows 4e-8, a mean
    // of 0.2 allows 1e-9. The reply has eleven significant digits, so a purely absolute 1e-9 would
    // be too tight for large figures.
    EXPECT_NEAR(data[0], expected.mean, 1e-9 * std::max(1.0, std::abs(expected.mean)));
    EXPECT_NEAR(data[1], expected.standardDeviation, 1e-9 * std::max(1.0, expected.standardDeviation));
    EXPECT_NEAR(data[2], expected.peakToPeak, 1e-9 * std::max(1.0, expected.peakToPeak));

    // The markers must exist before the boundaries name them, since a boundary is limited to the
    // present markers: with two markers, 3 becomes 2 and -5 becomes 1. Giving a boundary as a
    // value turns the type to VAL, and the keyword turns it back. The last rows tell a wrong
    // keyword (-220), a missing trace (202) and a missing channel (201) apart.
    run({
        {"CALC:MARK:COUN 2", nullptr, {}},
        {"CALC:MARK1:X 2E8", nullptr, {}},
        {"CALC:MARK2:X 8E8", nullptr, {}},
        {"CALC:MST:DOM:STAR 3", nullptr, {}},
        {"CALC:MST:DOM:STAR?", "2", {}},
        {"CALC:MST:DOM:STAR -5", nullptr, {}},
        {"CALC:MST:DOM:STAR?", "1", {}},
        {"CALC:MST:DOM:STOP 2", nullptr, {}},
        {"CALC:MST:DOM:TYPE?", "MARK", {}},
        {"CALC:MST:DOM ON", nullptr, {}},
        {"CALC:MST:DOM?", "1", {}},
        {"CALC:MST:DOM:VAL:STAR 3E8", nullptr, {}},
        {"CALC:MST:DOM:TYPE?", "VAL", {}},
        {"CALC:MST:DOM:VAL:STAR?", "+3.0000000000E+08", {}},
        {"CALC:MST:DOM:TYPE mark", nullptr, {}},
        {"CALC:MST:DOM:TYPE?", "MARK", {}},
        {"CALC:MST:DOM:TYPE MARKERS", nullptr, {-220}},
        {"CALC:TRAC3:MST?", nullptr, {202}},
        {"CALC2:MST?", nullptr, {201}},
    });
}

// The domain type is shared by both boundaries and set by keyword in either form and any case;
// once the markers are gone it is a straight value and stays one until a marker exists again.
TEST_F(TraceGroupsTest, StatisticsDomainType)
{
    ASSERT_TRUE(sweep(11, 100e6, 1e9));
    // One marker has to exist here, otherwise the type would stay VAL and the MARK rows of the
    // table below could not pass.
    run({
        {"CALC:MARK:COUN 1", nullptr, {}},
        {"CALC:MST:DOM:TYPE MARK", nullptr, {}},
        {"CALC:MST:DOM:TYPE?", "MARK", {}},
    });
    struct Case
    {
        // The reply is the type read back after the command, so for a refused keyword it is the
        // type that was kept.
        const char* keyword;
        const char* reply;
        std::vector<int> errors;
    };
    // Row order matters. The refused keywords come right after an accepted MARK, so they expect
    // MARK as the kept type. VALUES is longer than the long form and MAR is shorter than the short
    // form; neither counts as an abbreviation.
    const Case cases[] = {
        {"value", "VAL", {}},      {"MARKer", "MARK", {}},      {"VALUE", "VAL", {}},
        {"Marker", "MARK", {}},    {"VAL", "VAL", {}},          {"MARK", "MARK", {}},
        {"VALUES", "MARK", {-220}}, {"MAR", "MARK", {-220}},     {"1", "MARK", {-220}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        client.send(std::string("CALC:MST:DOM:TYPE ") + c.keyword);
        // Reading the errors also has to clear them: the second refused keyword expects a single
        // -220, not two.
        EXPECT_EQ(client.errors(), c.errors);
        // The query takes the longer path with TRAC1 and MARK, which shows that both spellings
        // reach the same setting.
        EXPECT_EQ(ask("CALC:TRAC1:MST:DOM:MARK:TYPE?"), c.reply);
    }
    // A missing keyword is -109, unlike a wrong one. With no markers left, TYPE MARK is still
    // accepted without an error, yet the type reads VAL.
    run({
        {"CALC:MST:DOM:TYPE", nullptr, {-109}},
        // A value boundary switches both boundaries; a marker boundary switches both back.
        {"CALC:MST:DOM:VAL:STAR 2E8", nullptr, {}},
        {"CALC:MST:DOM:TYPE?", "VAL", {}},
        {"CALC:MST:DOM:STOP 1", nullptr, {}},
        {"CALC:MST:DOM:TYPE?", "MARK", {}},
        {"CALC:MST:DOM:STOP?", "1", {}},
        // Without markers the boundaries hold values.
        {"CALC:MARK:COUN 0", nullptr, {}},
        {"CALC:MST:DOM:TYPE?", "VAL", {}},
        {"CALC:MST:DOM:TYPE MARK", nullptr, {}},
        {"CALC:MST:DOM:TYPE?", "VAL", {}},
        {"CALC:MST:DOM:STAR 1", nullptr, {}},
        {"CALC:MST:DOM:STAR?", "0", {}},
        {"CALC:MST:DOM:TYPE?", "VAL", {}},
    });
}

TEST_F(TraceGroupsTest, BandwidthSearchSettingsAndResult)
{
    ASSERT_TRUE(sweep(51, 100e6, 3e9));
    // The settings answer with their defaults even without a marker, but the result query needs
    // one and fails with 203. Once the marker exists the result is four zeros until the search is
    // switched on. The threshold belongs to the trace and not to a marker: -6 set through MARK9 is
    // read back through MARK1. Type and reference are put back to BPAS and MAX because the
    // expected search below uses exactly these.
    run({
        {"CALC:MARK:BWID?", "0", {}},
        {"CALC:MARK:BWID:TYPE?", "BPAS", {}},
        {"CALC:MARK:BWID:REF?", "MAX", {}},
        {"CALC:MARK1:BWID:THR?", "-3.0000000000E+00", {}},
        {"CALC:MARK1:BWID:DATA?", nullptr, {203}},
        {"CALC:MARK:COUN 1", nullptr, {}},
        {"CALC:MARK1:BWID:DATA?",
         "+0.0000000000E+00,+0.0000000000E+00,+0.0000000000E+00,+0.0000000000E+00",
         {}},
        {"CALC:MARK:BWID:TYPE NOTC", nullptr, {}},
        {"CALC:TRAC1:MARK:BWID:TYPE?", "NOTC", {}},
        {"CALC:MARK:BWID:TYPE BANDPASS", nullptr, {-220}},
        {"CALC:MARK:BWID:TYPE BPAS", nullptr, {}},
        {"CALC:MARK:BWID:REF MIN", nullptr, {}},
        {"CALC:MARK:BWID:REF?", "MIN", {}},
        {"CALC:MARK:BWID:REF MAX", nullptr, {}},
        {"CALC:MARK9:BWID:THR -6", nullptr, {}},
        {"CALC:TRAC1:MARK1:BWID:THR?", "-6.0000000000E+00", {}},
        {"CALC:MARK:BWID ON", nullptr, {}},
        {"CALC:MARK:BWID?", "1", {}},
    });
    // The reply is the search of the trace's own values at that level.
    const BandwidthResult expected =
        bandwidthSearch(trace()->output()->data(), *trace()->abscissa(), SelectionType::Bandpass, -6,
                        BandwidthSearchReference::Maximum);
    // The order of this array is the order of the reply: bandwidth, center, quality, loss.
    const double values[] = {expected.bandwidth, expected.center, expected.quality, expected.loss};
    // Text can be compared without a tolerance because both sides search the same values and the
    // expected list goes through the reply formatter.
    EXPECT_EQ(ask("CALC:MARK1:BWID:DATA?"), formatRealList(std::span<const double>(values)));
}

TEST_F(TraceGroupsTest, FlatnessBetweenTwoMarkers)
{
    // 21 points from 100 MHz to 2.1 GHz lie 100 MHz apart, so the markers at 500 MHz and 1.5 GHz
    // stand on measured points.
    ASSERT_TRUE(sweep(21, 100e6, 2.1e9));
    // The first STAR 1 is lost because there is no marker yet and it reads 0, so it is sent again
    // after the markers are made. STOP 7 is limited to 2, the number of markers.
    run({
        {"CALC:MARK:MATH:FLAT:DOM:STAR 1", nullptr, {}},
        {"CALC:MARK:MATH:FLAT:DOM:STAR?", "0", {}},
        {"CALC:MARK:MATH:FLAT:DATA?",
         "+0.0000000000E+00,+0.0000000000E+00,+0.0000000000E+00,+0.0000000000E+00",
         {}},
        {"CALC:MARK:COUN 2", nullptr, {}},
        {"CALC:MARK1:X 5E8", nullptr, {}},
        {"CALC:MARK2:X 1.5E9", nullptr, {}},
        {"CALC:MARK:MATH:FLAT:DOM:STAR 1", nullptr, {}},
        {"CALC:MARK:MATH:FLAT:DOM:STOP 7", nullptr, {}},
        {"CALC:TRAC1:MARK:MATH:FLAT:DOM:STOP?", "2", {}},
        {"CALC:MARK:MATH:FLAT:STAT ON", nullptr, {}},
        {"CALC:MARK:MATH:FLAT:STAT?", "1", {}},
        {"CALC:TRAC2:MARK:MATH:FLAT:DATA?", nullptr, {202}},
    });
    const std::vector<double> data = numbers(ask("CALC:MARK:MATH:FLAT:DATA?"));
    ASSERT_EQ(data.size(), 4u);
    // The first figure is the distance between the markers: 1.5e9 - 5e8 = 1e9.
    EXPECT_DOUBLE_EQ(data[0], 1e9);
    const auto* markers = trace()->markers();
    // Markers are numbered from 1 in commands but from 0 in the collection, so MARK1 is element 0.
    // The second figure is the value at the start marker.
    EXPECT_NEAR(data[1], (*markers)[0]->value().real(), 1e-9);
    // The third figure is stop minus start, so it is negative where the trace falls between the
    // markers.
    EXPECT_NEAR(data[2], (*markers)[1]->value().real() - (*markers)[0]->value().real(), 1e-9);
    EXPECT_GE(data[3], 0.0);
}

} // namespace
