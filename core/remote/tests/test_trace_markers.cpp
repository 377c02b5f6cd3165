// Marker, marker search and search range commands on the simulated analyzer.
#include "trace_groups_fixture.h"

#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/markers/markercollection.h>
#include <dud/core/markers/markerview.h>
#include <dud/core/stimulus/basefrequencystimulus.h>

#include <netcalc/network/iabscissa.h>

#include <algorithm>

namespace {

using namespace trace_groups_test;

// Drives the marker, marker search and search range commands on a simulated analyzer and compares
// the replies with the trace's own marker objects. A test sweeps first, then runs tables of
// command, expected reply and expected errors; the rows share one trace, so their order is part of
// the test. Between tables the code looks at the trace, the markers or the sweep directly, to show
// that a command changed the real object and not just the text of the next reply.
TEST_F(TraceGroupsTest, MarkerStateCountAndData)
{
    ASSERT_TRUE(sweep(11, 100e6, 1e9));
    // Markers are a gapless row counted from 1. MARK3 ON creates 1 to 3, MARK2 OFF removes 2 and
    // those above it, and MARK4:ACT fills up to 4. Switching off a marker that is absent does
    // nothing, while number 0 is error 203. A count that is too large is refused with -222 and
    // leaves 4, but a negative one is taken as 0. With no markers the data reply is just the
    // count, a single zero.
    run({
        {"CALC:MARK:COUN?", "0", {}},
        {"CALC:MARK1:X?", nullptr, {203}},
        {"CALC:MARK3 ON", nullptr, {}},
        {"CALC:TRAC1:MARK:COUN?", "3", {}},
        {"CALC:MARK3?", "1", {}},
        {"CALC:MARK4?", "0", {}},
        {"CALC:MARK2 OFF", nullptr, {}},
        {"CALC:MARK:COUN?", "1", {}},
        {"CALC:MARK5 OFF", nullptr, {}},
        {"CALC:MARK0 OFF", nullptr, {203}},
        {"CALC:MARK0:ACT", nullptr, {203}},
        {"CALC:MARK1 ON", nullptr, {}},
        {"CALC:MARK:COUN?", "1", {}},
        {"CALC:TRAC1:MARK4:ACT", nullptr, {}},
        {"CALC:MARK:COUN?", "4", {}},
        {"CALC:MARK:COUN 100000", nullptr, {-222}},
        {"CALC:MARK200000 ON", nullptr, {-222}},
        {"CALC:MARK:COUN lots", nullptr, {-104}},
        {"CALC:MARK:COUN?", "4", {}},
        {"CALC:TRAC2:MARK:COUN?", nullptr, {202}},
        {"CALC:MARK:COUN -3", nullptr, {}},
        {"CALC:MARK:COUN?", "0", {}},
        {"CALC:MARK:DATA?", "+0.0000000000E+00", {}},
        {"CALC:MARK:COUN 1", nullptr, {}},
        {"CALC:MARK1:X 5E8", nullptr, {}},
        {"CALC:TRAC1:MARK1:X?", "+5.0000000000E+08", {}},
        {"CALC:MARK2:X 5E8", nullptr, {203}},
        {"CALC:MARK:DISC ON", nullptr, {}},
        {"CALC:TRAC1:MARK:DISC?", "1", {}},
        {"CALC:MARK:REF?", "0", {}},
        {"CALC:MARK:REF ON", nullptr, {}},
        {"CALC:TRAC1:MARK:REF?", "1", {}},
        {"CALC:MARK:REF OFF", nullptr, {}},
        {"CALC:MARK:REF?", "0", {}},
    });
    const MarkerView* marker = (*trace()->markers())[0];
    const QList<units::Unit>& response = marker->response();
    // Without at least one response value the next line would read past the end of the list.
    ASSERT_GE(response.size(), 1);
    const double y0 = response[0].value();
    // A format with one value per point still answers with a pair, the second number being 0.
    const double y1 = response.size() > 1 ? response[1].value() : 0.0;
    const std::string pair = ask("CALC:MARK1:Y?");
    const auto comma = pair.find(',');
    // Stops the test if the reply is a single number, because the substr calls below need a real
    // comma position.
    ASSERT_NE(comma, std::string::npos);
    // The allowed error grows with the value above 1 and stays at 1e-9 below it, since the reply
    // is rounded text.
    EXPECT_NEAR(std::stod(pair.substr(0, comma)), y0, 1e-9 * std::max(1.0, std::abs(y0)));
    EXPECT_NEAR(std::stod(pair.substr(comma + 1)), y1, 1e-9 * std::max(1.0, std::abs(y1)));
    // The marker snapped to the nearest point when it became discrete.
    EXPECT_EQ(ask("CALC:MARK1:X?"), "+4.6000000000E+08");
    // The block is the number of markers, then for the one marker its position and its response
    // pair.
    EXPECT_EQ(ask("CALC:MARK:DATA?"), "+1.0000000000E+00,+4.6000000000E+08," + pair);
    client.format.format = automation::DataFormat::REAL;
    // In binary form the same four numbers take 8 bytes each. The header is #, the digit 8 for the
    // length of the count, and 00000032 for 4 * 8 bytes.
    EXPECT_EQ(ask("CALC:MARK:DATA?").substr(0, 10), "#800000032");
}

TEST_F(TraceGroupsTest, MarkerFunctionsAndCoupling)
{
    ASSERT_TRUE(sweep(11, 100e6, 1e9));
    // The cast gives null if the channel's current sweep is not a frequency sweep, so it is
    // checked before use.
    auto* stimulus = dynamic_cast<BaseFrequencyStimulus*>(channel()->stimulusKeeper()->currentStimulus());
    ASSERT_NE(stimulus, nullptr);
    // These three commands fail for different reasons: unknown function, absent marker and absent
    // trace. None of them may move the sweep, which the check of the start frequency after them
    // confirms.
    run({
        {"CALC:MARK:COUN 1", nullptr, {}},
        {"CALC:MARK1:X 4E8", nullptr, {}},
        {"CALC:MARK1:SET FOO", nullptr, {-220}},
        {"CALC:MARK2:SET STAR", nullptr, {203}},
        {"CALC:TRAC3:MARK1:SET STAR", nullptr, {202}},
    });
    EXPECT_DOUBLE_EQ(stimulus->startFrequency(), 100e6);
    run({{"CALC:MARK1:SET STAR", nullptr, {}}});
    // The new start may reach the sweep after the command has returned, so the test polls for it
    // instead of reading once.
    EXPECT_TRUE(dud::test::waitFor([&] { return stimulus->startFrequency() == 4e8; }));
    // Coupling is one setting seen through different trace numbers: what is switched on without a
    // number reads 1 through TRAC5. Switching it on needs an existing trace (202 for TRAC9), but
    // switching it off through TRAC9 works and takes effect for the default trace too.
    run({
        {"CALC:MARK:COUP?", "0", {}},
        {"CALC:MARK:COUP ON", nullptr, {}},
        {"CALC:TRAC5:MARK:COUP?", "1", {}},
        {"CALC:TRAC9:MARK:COUP ON", nullptr, {202}},
        {"CALC:TRAC9:MARK:COUP OFF", nullptr, {}},
        {"CALC:MARK:COUP?", "0", {}},
        {"CALC:TRAC1:MARK:COUP ON", nullptr, {}},
        {"CALC:MARK:COUP?", "1", {}},
    });
}

TEST_F(TraceGroupsTest, SearchesFindTheExtremeWithinTheRange)
{
    ASSERT_TRUE(sweep(21, 100e6, 2.1e9));
    // MAXI is neither the short nor the long form and is refused, while RTARget and minimum are
    // accepted in any case. Tracking switched on while the type is PEAK reads back 0. A negative
    // peak excursion is limited to 0, but a negative target is kept as it is.
    run({
        {"CALC:MARK:COUN 1", nullptr, {}},
        {"CALC:MARK1:FUNC:TYPE MAXI", nullptr, {-220}},
        {"CALC:MARK2:FUNC:TYPE MIN", nullptr, {203}},
        {"CALC:TRAC1:MARK1:FUNC:TYPE RTARget", nullptr, {}},
        {"CALC:MARK1:FUNC:TYPE?", "RTAR", {}},
        {"CALC:MARK1:FUNC:TYPE minimum", nullptr, {}},
        {"CALC:MARK:FUNC:TYPE?", "MIN", {}},
        {"CALC:MARK1:FUNC:TYPE PEAK", nullptr, {}},
        {"CALC:MARK1:FUNC:TRAC ON", nullptr, {}},
        {"CALC:MARK1:FUNC:TRAC?", "0", {}},
        {"CALC:MARK1:FUNC:TYPE LPE", nullptr, {}},
        {"CALC:TRAC1:MARK1:FUNC:TYPE?", "LPE", {}},
        {"CALC:MARK1:FUNC:PEXC -3", nullptr, {}},
        {"CALC:MARK1:FUNC:PEXC?", "+0.0000000000E+00", {}},
        {"CALC:MARK1:FUNC:PPOL NEGative", nullptr, {}},
        {"CALC:MARK1:FUNC:PPOL?", "NEG", {}},
        {"CALC:MARK1:FUNC:PPOL SIDEWAYS", nullptr, {-220}},
        {"CALC:MARK1:FUNC:TARG -3", nullptr, {}},
        {"CALC:MARK1:FUNC:TARG?", "-3.0000000000E+00", {}},
        {"CALC:MARK1:FUNC:TTR BOTH", nullptr, {}},
        {"CALC:TRAC1:MARK1:FUNC:TTR?", "BOTH", {}},
    });

    // The maximum of the formatted values over the whole sweep, then within a range.
    const auto maximumBetween = [&](double low, double high) {
        const QList<std::complex<double>> values = trace()->formattedData();
        const auto abscissa = trace()->abscissa();
        // Stays -1 until a point falls inside the range, so the caller must give a range that
        // holds at least one point. Of equal values the first is kept, because only a larger one
        // replaces it.
        int best = -1;
        for (int i = 0; i < abscissa->size(); ++i)
            if (abscissa->at(i) >= low && abscissa->at(i) <= high &&
                (best < 0 || values[i].real() > values[best].real()))
                best = i;
        return abscissa->at(best);
    };
    const double markerX = [&] { return (*trace()->markers())[0]->abscissaValue(); }();
    (void)markerX;
    run({
        {"CALC:MARK1:FUNC:TYPE MAX", nullptr, {}},
        {"CALC:MARK1:FUNC:EXEC", nullptr, {}},
    });
    // The bounds 0 and 1e12 enclose the whole sweep. The positions can be compared directly
    // because the search puts the marker on a measured point.
    EXPECT_DOUBLE_EQ((*trace()->markers())[0]->abscissaValue(), maximumBetween(0, 1e12));

    // The bounds are set while the range is still off and take effect once it is on. As with
    // marker coupling, switching the range on needs an existing trace, but its coupling can be
    // switched through TRAC9. The search has to be executed again afterwards, since the check
    // below looks at the marker's new position.
    run({
        {"CALC:MARK:FUNC:DOM?", "0", {}},
        {"CALC:MARK:FUNC:DOM:STAR 5E8", nullptr, {}},
        {"CALC:MARK:FUNC:DOM:STOP 9E8", nullptr, {}},
        {"CALC:TRAC1:MARK:FUNC:DOM:STAR?", "+5.0000000000E+08", {}},
        {"CALC:MARK:FUNC:DOM:STOP?", "+9.0000000000E+08", {}},
        {"CALC:MARK:FUNC:DOM ON", nullptr, {}},
        {"CALC:TRAC1:MARK:FUNC:DOM?", "1", {}},
        {"CALC:TRAC9:MARK:FUNC:DOM ON", nullptr, {202}},
        {"CALC:TRAC9:MARK:FUNC:DOM:COUP ON", nullptr, {}},
        {"CALC:MARK:FUNC:DOM:COUP?", "1", {}},
        {"CALC:MARK1:FUNC:EXEC", nullptr, {}},
    });
    // From 500 to 900 MHz in 100 MHz steps, five points take part, both bounds included.
    EXPECT_DOUBLE_EQ((*trace()->markers())[0]->abscissaValue(), maximumBetween(5e8, 9e8));
    // A start above the stop pushes the stop along: 1E9 against a stop of 9E8 makes both 1E9. A
    // start of 1 Hz is limited to the sweep's 100 MHz. Switching the range off does not reset the
    // bounds.
    run({
        {"CALC:MARK:FUNC:DOM:STAR 1E9", nullptr, {}},
        {"CALC:MARK:FUNC:DOM:STAR?", "+1.0000000000E+09", {}},
        {"CALC:MARK:FUNC:DOM:STOP?", "+1.0000000000E+09", {}},
        {"CALC:MARK:FUNC:DOM:STAR 1", nullptr, {}},
        {"CALC:MARK:FUNC:DOM:STAR?", "+1.0000000000E+08", {}},
        {"CALC:MARK:FUNC:DOM OFF", nullptr, {}},
        {"CALC:MARK:FUNC:DOM:STOP?", "+1.0000000000E+09", {}},
    });
}

} // namespace

namespace {

using namespace trace_groups_test;

// A marker position, a search-range bound, a bandwidth threshold or a target value that is not a
// finite number is a number out of range in the command text (-222): the setting keeps its value.
TEST_F(TraceGroupsTest, NonFiniteMarkerNumbersAreRefused)
{
    ASSERT_TRUE(sweep(21, 100e6, 2.1e9));
    // Gives the settings known finite values first, so that a refused number can be told from one
    // that was stored. The threshold is -6 and not the default -3 for the same reason.
    run({
        {"CALC:MARK:COUN 1", nullptr, {}},
        {"CALC:MARK1:X 5E8", nullptr, {}},
        {"CALC:MARK1:FUNC:TYPE TARG", nullptr, {}},
        {"CALC:MARK1:FUNC:TARG -3", nullptr, {}},
        {"CALC:MARK:FUNC:DOM:STAR 4E8", nullptr, {}},
        {"CALC:MARK:FUNC:DOM:STOP 9E8", nullptr, {}},
        {"CALC:MARK1:BWID:THR -6", nullptr, {}},
    });
    // Two rows overflow in different ways. 1E400 is already too large for a double, whereas 1E300
    // fits and becomes too large only when GHZ multiplies it by 1e9.
    const struct
    {
        const char* set;
        const char* query;
        const char* kept;
    } cases[] = {
        {"CALC:MARK1:X NAN", "CALC:MARK1:X?", "+5.0000000000E+08"},
        {"CALC:TRAC1:MARK1:X INF", "CALC:MARK1:X?", "+5.0000000000E+08"},
        {"CALC:MARK1:X NINF", "CALC:MARK1:X?", "+5.0000000000E+08"},
        {"CALC:MARK1:X 1E400", "CALC:MARK1:X?", "+5.0000000000E+08"},
        {"CALC:MARK1:X 1E300 GHZ", "CALC:MARK1:X?", "+5.0000000000E+08"},
        {"CALC:MARK:FUNC:DOM:STAR NAN", "CALC:MARK:FUNC:DOM:STAR?", "+4.0000000000E+08"},
        {"CALC:TRAC1:MARK:FUNC:DOM:STOP INF", "CALC:MARK:FUNC:DOM:STOP?", "+9.0000000000E+08"},
        {"CALC:MARK1:BWID:THR NAN", "CALC:MARK1:BWID:THR?", "-6.0000000000E+00"},
        {"CALC:TRAC1:MARK1:BWID:THR NINF", "CALC:MARK1:BWID:THR?", "-6.0000000000E+00"},
        {"CALC:MARK1:FUNC:TARG NAN", "CALC:MARK1:FUNC:TARG?", "-3.0000000000E+00"},
        {"CALC:TRAC1:MARK1:FUNC:TARG INF", "CALC:MARK1:FUNC:TARG?", "-3.0000000000E+00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        // The values are not set again between rows, so a bad number that got through would also
        // fail the later rows for that setting.
        run({
            {c.set, nullptr, {-222}},
            {c.query, c.kept, {}},
        });
    }
}

} // namespace
