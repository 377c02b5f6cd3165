// Limit-line test commands on the simulated analyzer.
#include "trace_groups_fixture.h"

#include <dud/core/remote/reply_formats.h>

#include <netcalc/network/iabscissa.h>

namespace {

using namespace trace_groups_test;

TEST_F(TraceGroupsTest, LimitLineTableIsCheckedBeforeItReplacesTheLines)
{
    ASSERT_TRUE(sweep(11, 100e6, 1e9));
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
    });
    const auto abscissa = trace()->abscissa();
    EXPECT_EQ(ask("CALC:LIM:DATA?"), "+1.0000000000E+00,+2.0000000000E+00," + formatReal(abscissa->min()) +
                                         "," + formatReal(abscissa->max()) +
                                         ",+0.0000000000E+00,+0.0000000000E+00");
    run({
        {"CALC:LIM:DATA 0", nullptr, {}},
        {"CALC:LIM:DATA?", "+0.0000000000E+00", {}},
    });
}

TEST_F(TraceGroupsTest, LimitVerdictAndReports)
{
    ASSERT_TRUE(sweep(5, 100e6, 500e6));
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
    ASSERT_TRUE(sweepOnce());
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
