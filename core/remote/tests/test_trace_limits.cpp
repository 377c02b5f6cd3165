// Limit-line test commands on the simulated analyzer.
#include "trace_groups_fixture.h"

#include <dud/core/remote/reply_formats.h>
#include <dud/core/tracetests/tracepeaklinecontroller.h>
#include <dud/core/tracetests/tracetests.h>
#include <dud/core/traceviews/traceviewtests.h>

#include <netcalc/network/iabscissa.h>

namespace {

using namespace trace_groups_test;

TEST_F(TraceGroupsTest, LimitLineTableIsCheckedBeforeItReplacesTheLines)
{
    ASSERT_TRUE(sweep(11, 100e6, 1e9));
    // The table starts with the number of lines, followed by five numbers for each: type, start,
    // stop, and the limit at either end. A count of 2.9 is cut to 2, while a type is rounded, so
    // 2.5 becomes 3, and 3.5 and -0.6 fall outside the types. A reversed line is turned round with
    // its limits: 5E8,2E8,10,-10 is stored as 2E8,5E8,-10,10. Each refused table is rejected
    // whole, as the later query still returns both lines. A count of 0 removes them.
    run({
        {"CALC:LIM:DATA?", "+0.0000000000E+00", {}},
        {"CALC:LIM:DATA 2.9,1,1E8,1E9,10,-10,2.5,5E8,2E8,10,-10", nullptr, {}},
        {"CALC:TRAC1:LIM:DATA?",
         "+2.0000000000E+00,"
         "+1.0000000000E+00,+1.0000000000E+08,+1.0000000000E+09,+1.0000000000E+01,-1.0000000000E+01,"
         "+3.0000000000E+00,+2.0000000000E+08,+5.0000000000E+08,-1.0000000000E+01,+1.0000000000E+01",
         {}},
        {"CALC:LIM:DATA -1", nullptr, {214}},
        {"CALC:LIM:DATA 1,3.5,1E8,1E9,0,0", nullptr, {-220}},
        {"CALC:LIM:DATA 1,-0.6,1E8,1E9,0,0", nullptr, {-220}},
        {"CALC:LIM:DATA many,1,1E8,1E9,0,0", nullptr, {-104}},
        {"CALC:LIM:DATA 1E12,1,1E8,1E9,0,0", nullptr, {-109}},
        {"CALC:LIM:DATA 2,1,1E8,1E9,0,0", nullptr, {-109}},
        {"CALC:LIM:DATA 1,1,1E8", nullptr, {-109}},
        {"CALC:TRAC2:LIM:DATA 0", nullptr, {202}},
        {"CALC:LIM:DATA?",
         "+2.0000000000E+00,"
         "+1.0000000000E+00,+1.0000000000E+08,+1.0000000000E+09,+1.0000000000E+01,-1.0000000000E+01,"
         "+3.0000000000E+00,+2.0000000000E+08,+5.0000000000E+08,-1.0000000000E+01,+1.0000000000E+01",
         {}},
        // Lines reaching past the sweep are cut to it.
        {"CALC:LIM:DATA 1,2,1E12,1,0,0", nullptr, {}},
        {"CALC:LIM:DATA?",
         "+1.0000000000E+00,+2.0000000000E+00,+1.0000000000E+08,+1.0000000000E+09,+0.0000000000E+00,"
         "+0.0000000000E+00",
         {}},
        {"CALC:LIM:DATA 0", nullptr, {}},
        {"CALC:LIM:DATA?", "+0.0000000000E+00", {}},
    });
}

TEST_F(TraceGroupsTest, LimitVerdictAndReports)
{
    // The five points lie at 100, 200, 300, 400 and 500 MHz, which are the frequencies expected in
    // the reports.
    ASSERT_TRUE(sweep(5, 100e6, 500e6));
    // REP:ALL? gives four numbers for each point: frequency, verdict, upper limit and lower limit.
    // Before any limit applies the verdict is -1 and both limits read 0.
    run({
        {"CALC:FORM MLOG", nullptr, {}},
        {"CALC:LIM:REP:POIN?", "0", {}},
        {"CALC:LIM:REP?", "", {}},
        {"CALC:LIM:REP:ALL?",
         "+1.0000000000E+08,-1.0000000000E+00,+0.0000000000E+00,+0.0000000000E+00,"
         "+2.0000000000E+08,-1.0000000000E+00,+0.0000000000E+00,+0.0000000000E+00,"
         "+3.0000000000E+08,-1.0000000000E+00,+0.0000000000E+00,+0.0000000000E+00,"
         "+4.0000000000E+08,-1.0000000000E+00,+0.0000000000E+00,+0.0000000000E+00,"
         "+5.0000000000E+08,-1.0000000000E+00,+0.0000000000E+00,+0.0000000000E+00",
         {}},
        {"CALC:LIM?", "0", {}},
        {"CALC:LIM ON", nullptr, {}},
        {"CALC:TRAC1:LIM?", "1", {}},
        {"CALC:LIM:DISP ON", nullptr, {}},
        {"CALC:LIM:DISP?", "1", {}},
        // A maximum far above and a minimum far below the data: every point passes.
        {"CALC:LIM:DATA 2,1,1E8,5E8,200,200,2,1E8,3E8,-400,-400", nullptr, {}},
    });
    // The verdict is read after a new sweep, so that the data have been tested against the lines
    // just written.
    ASSERT_TRUE(sweepOnce());
    // The lower line ends at 300 MHz, so the points at 400 and 500 MHz are judged by the upper one
    // alone. Their lower limit reads 0, which here means that there is none, not a limit of 0 dB.
    run({
        {"CALC:LIM:FAIL?", "0", {}},
        {"CALC:LIM:REP:POIN?", "0", {}},
        {"CALC:LIM:REP:ALL?",
         "+1.0000000000E+08,+1.0000000000E+00,+2.0000000000E+02,-4.0000000000E+02,"
         "+2.0000000000E+08,+1.0000000000E+00,+2.0000000000E+02,-4.0000000000E+02,"
         "+3.0000000000E+08,+1.0000000000E+00,+2.0000000000E+02,-4.0000000000E+02,"
         "+4.0000000000E+08,+1.0000000000E+00,+2.0000000000E+02,+0.0000000000E+00,"
         "+5.0000000000E+08,+1.0000000000E+00,+2.0000000000E+02,+0.0000000000E+00",
         {}},
        // A maximum far below the data from 300 MHz on: three points fail.
        {"CALC:LIM:DATA 1,1,3E8,5E8,-400,-400", nullptr, {}},
    });
    ASSERT_TRUE(sweepOnce());
    // The line starts exactly on the 300 MHz point, and that point counts: 300, 400 and 500 MHz
    // fail. Switching the test off brings the count and the verdict back to 0, although the line
    // and the data are still there.
    run({
        {"CALC:LIM:FAIL?", "1", {}},
        {"CALC:TRAC1:LIM:FAIL?", "1", {}},
        {"CALC:LIM:REP:POIN?", "3", {}},
        {"CALC:LIM:REP?", "+3.0000000000E+08,+4.0000000000E+08,+5.0000000000E+08", {}},
        {"CALC:LIM OFF", nullptr, {}},
        {"CALC:LIM:REP:POIN?", "0", {}},
        {"CALC:LIM:FAIL?", "0", {}},
    });
}

} // namespace

namespace {

using namespace trace_groups_test;

TEST_F(TraceGroupsTest, PeakLimitData)
{
    ASSERT_TRUE(sweep(11, 100e6, 1e9));
    // A search range past the sweep on both sides is cut to the sweep.
    const std::string whole = "+2.0000000000E+00,+0.0000000000E+00,+2.0000000000E+08,+5.0000000000E+08,"
                              "-1.0000000000E+01,-3.0000000000E+00,+1.0000000000E+08,+1.0000000000E+09";
    // Eight numbers describe the test. The first is rounded, 1.5 giving 2 and 2.5 being refused as
    // 3, but the second must be exactly 0 or 1, so 0.5 is refused. Each of the three pairs after
    // them is put in ascending order: 5E8,2E8 becomes 2E8,5E8 and -3,-10 becomes -10,-3. A refused
    // command leaves the earlier settings as they were. With the test off, FAIL? reads 0.
    run({
        {"CALC:PLIM:DATA 1,1,5E8,2E8,-3,-10,2E8,8E8", nullptr, {}},
        {"CALC:TRAC1:PLIM:DATA?",
         "+1.0000000000E+00,+1.0000000000E+00,+2.0000000000E+08,+5.0000000000E+08,-1.0000000000E+01,"
         "-3.0000000000E+00,+2.0000000000E+08,+8.0000000000E+08",
         {}},
        {"CALC:PLIM:DATA 2.5,1,5E8,2E8,-3,-10,2E8,8E8", nullptr, {-220}},
        {"CALC:PLIM:DATA 1,0.5,5E8,2E8,-3,-10,2E8,8E8", nullptr, {-220}},
        {"CALC:PLIM:DATA 1,1,5E8,2E8", nullptr, {-109}},
        {"CALC:PLIM:DATA 1,1,5E8,2E8,-3,-10,2E8,x", nullptr, {-104}},
        {"CALC:PLIM:DATA?",
         "+1.0000000000E+00,+1.0000000000E+00,+2.0000000000E+08,+5.0000000000E+08,-1.0000000000E+01,"
         "-3.0000000000E+00,+2.0000000000E+08,+8.0000000000E+08",
         {}},
        {"CALC:PLIM:DATA 1.5,0,5E8,2E8,-3,-10,1E12,-1E12", nullptr, {}},
        {"CALC:PLIM:DATA?", whole.c_str(), {}},
        {"CALC:PLIM ON", nullptr, {}},
        {"CALC:PLIM?", "1", {}},
        {"CALC:PLIM:DISP ON", nullptr, {}},
        {"CALC:TRAC1:PLIM:DISP?", "1", {}},
        {"CALC:TRAC2:PLIM:FAIL?", nullptr, {202}},
        {"CALC:PLIM OFF", nullptr, {}},
        {"CALC:PLIM:FAIL?", "0", {}},
    });
}

TEST_F(TraceGroupsTest, RippleBandsAndReport)
{
    ASSERT_TRUE(sweep(11, 100e6, 1e9));
    // Each band takes four numbers: on or off, start, stop and the ripple allowed, where a
    // negative ripple is stored as 0. The on or off number is not rounded, so 1.5 is refused. The
    // band selected for display is limited instead of refused: with three bands 7 becomes 3, -5
    // becomes 1 and 2.9 is cut to 2, and with no bands it reads 1.
    run({
        {"CALC:RLIM:DATA?", "+0.0000000000E+00", {}},
        {"CALC:RLIM:REP?", "+0.0000000000E+00", {}},
        {"CALC:RLIM:DISP:SEL 2", nullptr, {}},
        {"CALC:RLIM:DISP:SEL?", "1", {}},
        {"CALC:RLIM:DATA 3,0,1E8,3E8,1,1,3E8,6E8,-3,1,6E8,1E9,1000", nullptr, {}},
        {"CALC:RLIM:DATA?",
         "+3.0000000000E+00,"
         "+0.0000000000E+00,+1.0000000000E+08,+3.0000000000E+08,+1.0000000000E+00,"
         "+1.0000000000E+00,+3.0000000000E+08,+6.0000000000E+08,+0.0000000000E+00,"
         "+1.0000000000E+00,+6.0000000000E+08,+1.0000000000E+09,+1.0000000000E+03",
         {}},
        {"CALC:RLIM:DATA -2", nullptr, {214}},
        {"CALC:RLIM:DATA 1,1.5,1E8,3E8,1", nullptr, {-220}},
        {"CALC:RLIM:DATA 20,1,1E8,3E8,1", nullptr, {-109}},
        {"CALC:RLIM:DISP:SEL 7", nullptr, {}},
        {"CALC:RLIM:DISP:SEL?", "3", {}},
        {"CALC:RLIM:DISP:SEL -5", nullptr, {}},
        {"CALC:TRAC1:RLIM:DISP:SEL?", "1", {}},
        {"CALC:RLIM:DISP:SEL 2.9", nullptr, {}},
        {"CALC:RLIM:DISP:SEL?", "2", {}},
        {"CALC:RLIM:DISP:VAL abs", nullptr, {}},
        {"CALC:RLIM:DISP:VAL?", "ABS", {}},
        {"CALC:RLIM:DISP:VAL MARG", nullptr, {-220}},
        {"CALC:RLIM:DISP:LINE ON", nullptr, {}},
        {"CALC:RLIM:DISP:LINE?", "1", {}},
        {"CALC:RLIM ON", nullptr, {}},
    });
    // The bands are judged on data swept after they were written and switched on.
    ASSERT_TRUE(sweepOnce());
    // The second band allows no ripple and fails; the third allows 1000 dB and passes.
    const std::vector<std::string> report = [&] {
        std::vector<std::string> parts;
        // Splitting keeps empty fields, so a missing number would show as an empty string and not
        // shift the ones after it.
        for (const QByteArray& part : QByteArray::fromStdString(ask("CALC:RLIM:REP?")).split(','))
            parts.push_back(part.toStdString());
        return parts;
    }();
    // The report is a count followed by band number, ripple and verdict for each band: 1 + 2 times
    // 3 is 7. The first band is off and is left out, so the count is 2 and the band numbers are 2
    // and 3.
    ASSERT_EQ(report.size(), 7u);
    // The ripple values at 2 and 5 depend on the simulated data and are not checked. In the
    // verdicts at 3 and 6, 1 means failed and 0 passed.
    EXPECT_EQ(report[0], "+2.0000000000E+00");
    EXPECT_EQ(report[1], "+2.0000000000E+00");
    EXPECT_EQ(report[3], "+1.0000000000E+00");
    EXPECT_EQ(report[4], "+3.0000000000E+00");
    EXPECT_EQ(report[6], "+0.0000000000E+00");
    // Switching the test off clears the failure while the bands remain; the count of 0 then
    // removes them.
    run({
        {"CALC:RLIM:FAIL?", "1", {}},
        {"CALC:RLIM OFF", nullptr, {}},
        {"CALC:RLIM:FAIL?", "0", {}},
        {"CALC:RLIM:DATA 0", nullptr, {}},
        {"CALC:RLIM:DATA?", "+0.0000000000E+00", {}},
    });
}

} // namespace

namespace {

using namespace trace_groups_test;

// Limit and peak-limit ranges written beyond a 1 to 3 GHz sweep read back cut to it, and a peak
// search over exactly the sweep searches the current span, whatever the sweep's analyzer allows.
TEST_F(TraceGroupsTest, TestRangesWrittenBeyondTheSweepAreCutToIt)
{
    ASSERT_TRUE(sweep(21, 1e9, 3e9));
    struct Row
    {
        const char* set;
        const char* query;
        const char* reply;
    };
    // Both ends are cut separately, and the limits keep the values sent instead of being
    // recalculated for the new end: 5E8 to 2E9 with -3,-10 becomes 1E9 to 2E9, still with -3,-10.
    // Order is restored as well, so 4E9,5E8 gives 1E9 to 3E9. A line wholly below the sweep is not
    // dropped but shrinks to its first point, 5E8,5E8 giving 1E9,1E9. Ranges inside the sweep come
    // back unchanged.
    const Row rows[] = {
        {"CALC:LIM:DATA 1,1,5E8,2E9,-3,-10", "CALC:LIM:DATA?",
         "+1.0000000000E+00,+1.0000000000E+00,+1.0000000000E+09,+2.0000000000E+09,-3.0000000000E+00,"
         "-1.0000000000E+01"},
        {"CALC:LIM:DATA 1,2,2E9,4E9,-3,-10", "CALC:LIM:DATA?",
         "+1.0000000000E+00,+2.0000000000E+00,+2.0000000000E+09,+3.0000000000E+09,-3.0000000000E+00,"
         "-1.0000000000E+01"},
        {"CALC:LIM:DATA 1,1,4E9,5E8,0,0", "CALC:LIM:DATA?",
         "+1.0000000000E+00,+1.0000000000E+00,+1.0000000000E+09,+3.0000000000E+09,+0.0000000000E+00,"
         "+0.0000000000E+00"},
        {"CALC:LIM:DATA 1,3,5E8,5E8,1,2", "CALC:LIM:DATA?",
         "+1.0000000000E+00,+3.0000000000E+00,+1.0000000000E+09,+1.0000000000E+09,+1.0000000000E+00,"
         "+2.0000000000E+00"},
        {"CALC:LIM:DATA 1,1,1.5E9,2.5E9,0,0", "CALC:LIM:DATA?",
         "+1.0000000000E+00,+1.0000000000E+00,+1.5000000000E+09,+2.5000000000E+09,+0.0000000000E+00,"
         "+0.0000000000E+00"},
        {"CALC:TRAC1:LIM:DATA 2,1,5E8,4E9,0,0,2,0,1E9,1,2", "CALC:TRAC1:LIM:DATA?",
         "+2.0000000000E+00,+1.0000000000E+00,+1.0000000000E+09,+3.0000000000E+09,+0.0000000000E+00,"
         "+0.0000000000E+00,+2.0000000000E+00,+1.0000000000E+09,+1.0000000000E+09,+1.0000000000E+00,"
         "+2.0000000000E+00"},
        {"CALC:PLIM:DATA 1,1,5E8,2E9,-3,-10,5E8,4E9", "CALC:PLIM:DATA?",
         "+1.0000000000E+00,+1.0000000000E+00,+1.0000000000E+09,+2.0000000000E+09,-1.0000000000E+01,"
         "-3.0000000000E+00,+1.0000000000E+09,+3.0000000000E+09"},
        {"CALC:PLIM:DATA 0,0,4E9,1.5E9,0,0,2.5E9,1E8", "CALC:PLIM:DATA?",
         "+0.0000000000E+00,+0.0000000000E+00,+1.5000000000E+09,+3.0000000000E+09,+0.0000000000E+00,"
         "+0.0000000000E+00,+1.0000000000E+09,+2.5000000000E+09"},
        {"CALC:TRAC1:PLIM:DATA 2,1,1.2E9,1.8E9,1,2,1.1E9,2.9E9", "CALC:TRAC1:PLIM:DATA?",
         "+2.0000000000E+00,+1.0000000000E+00,+1.2000000000E+09,+1.8000000000E+09,+1.0000000000E+00,"
         "+2.0000000000E+00,+1.1000000000E+09,+2.9000000000E+09"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.set);
        // Each row replaces the whole table before reading it, so no row depends on the one
        // before.
        run({{row.set, nullptr, {}}, {row.query, row.reply, {}}});
    }

    // The search mode compares the range as sent with the sweep's first and last point.
    TracePeakLineController* peak = traceTestsOf(trace())->tracePeakTest();
    ASSERT_NE(peak, nullptr);
    using Mode = TracePeakLineController::SearchMode;
    // The range 1E9 to 4E9 is stored as 1E9 to 3E9, the full sweep, yet the mode must be Range
    // because the 4E9 sent is not the last point. The full sweep appears again after two Range
    // rows to show that the mode also switches back.
    const std::pair<const char*, Mode> searches[] = {
        {"CALC:PLIM:DATA 1,1,1E9,2E9,0,0,1E9,3E9", Mode::CurrentSpan},
        {"CALC:PLIM:DATA 1,1,1E9,2E9,0,0,5E8,3E9", Mode::Range},
        {"CALC:PLIM:DATA 1,1,1E9,2E9,0,0,1E9,2.9E9", Mode::Range},
        {"CALC:PLIM:DATA 1,1,1E9,2E9,0,0,1E9,3E9", Mode::CurrentSpan},
        {"CALC:PLIM:DATA 1,1,1E9,2E9,0,0,1E9,4E9", Mode::Range},
    };
    for (const auto& [command, mode] : searches) {
        SCOPED_TRACE(command);
        run({{command, nullptr, {}}});
        EXPECT_EQ(peak->searchMode(), mode);
    }
}

} // namespace
