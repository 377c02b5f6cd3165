// Trace function commands and the registry of every trace group on the simulated analyzer.
#include "trace_groups_fixture.h"

#include <dud/core/remote/reply_formats.h>
#include <dud/core/remote/trace_command_groups.h>
#include <dud/core/traces/itrace.h>

namespace {

using namespace trace_groups_test;

TEST_F(TraceGroupsTest, TraceFunctionsAnswerAsTheTraceHoldsThem)
{
    ASSERT_TRUE(sweep(21));
    ITrace* data = trace()->dataTrace();
    // Settings are written through one header form and mostly read back through the other, and
    // both must reach the same trace. A refused word or number leaves the value before it, so WAV
    // is still read after COAXIALLY. The phase of 1000 is accepted without an error and is looked
    // at only after the table.
    run({
        {"CALC:CORR:EDEL:TIME 1E-9", nullptr, {}},
        {"CALC:TRAC1:CORR:EDEL:TIME?", "+1.0000000000E-09", {}},
        {"CALC:CORR:EDEL:MED WAV", nullptr, {}},
        {"CALC:CORR:EDEL:MED?", "WAV", {}},
        {"CALC:CORR:EDEL:MED COAXIALLY", nullptr, {-220}},
        {"CALC:CORR:EDEL:MED?", "WAV", {}},
        {"CALC:TRAC1:CORR:EDEL:RVEL 0.5", nullptr, {}},
        {"CALC:CORR:EDEL:RVEL?", "+5.0000000000E-01", {}},
        {"CALC:CORR:OFFS:PHAS 45", nullptr, {}},
        {"CALC:CORR:OFFS:PHAS?", "+4.5000000000E+01", {}},
        {"CALC:CORR:OFFS:PHAS 1000", nullptr, {}},
        {"CALC:SMO ON", nullptr, {}},
        {"CALC:TRAC1:SMO?", "1", {}},
        {"CALC:SMO:APER 5", nullptr, {}},
        {"CALC:SMO:APER?", "+5.0000000000E+00", {}},
        {"CALC:SMO:APER ten", nullptr, {-104}},
        {"CALC:HOLD:TYPE MAX", nullptr, {}},
        {"CALC:TRAC1:HOLD:TYPE?", "MAX", {}},
        {"CALC:HOLD:TYPE MIN", nullptr, {}},
        {"CALC:HOLD:TYPE?", "MIN", {}},
        {"CALC:HOLD:CLE", nullptr, {}},
        {"CALC:TRAC2:HOLD:CLE", nullptr, {202}},
        {"CALC:TRAC2:SMO?", nullptr, {202}},
    });
    // Values beyond the trace's limits are limited by the trace, and read back as it holds them.
    EXPECT_EQ(ask("CALC:CORR:OFFS:PHAS?"), formatReal(data->phaseOffset()));
    EXPECT_LE(data->phaseOffset(), 360.0);
    // Neither distance nor cutoff was written above, so the trace's own value is the reference.
    EXPECT_EQ(ask("CALC:CORR:EDEL:DIST?"), formatReal(data->electricalDelayDistance()));
    EXPECT_EQ(ask("CALC:CORR:EDEL:WAV:CUT?"), formatReal(data->electricalDelayWGCutoff()));
}

// Every group registers its headers once, each pattern different from the others.
TEST(TraceGroupsRegistry, RegistersEveryHeaderOnce)
{
    // Registration needs no sweep and no channel, so this runs without the fixture, on a default
    // host.
    automation::ScpiCommands commands;
    Host host;
    registerTraceCommandGroups(&host, commands);
    // The total catches a group that is left out or a header that is added, but cannot tell which;
    // the lookups below then name the missing header.
    EXPECT_EQ(commands.size(), 368u);
    for (const char* header :
         {"CALC1:TRAC2:MARK3:FUNC:TYPE?", "CALC:MARK:FUNC:DOM:COUP", "CALC:PLIM:DATA?", "CALC:RLIM:DISP:SEL",
          "CALC:TRAC1:FILT:GATE:TIME", "CALC:FILT:TIME:SHAP?", "CALC:TRAN:TIME:TYPE", "CALC:TRAN:TIME",
          "CALC:ALLT:DATA:FDAT?", "CALC:SEL:HOLD:CLE"}) {
        SCOPED_TRACE(header);
        // This only looks the header up and runs nothing. The list mixes headers with and without
        // trace and marker numbers, so optional parts of the patterns are matched too.
        EXPECT_NE(commands.findPattern(header), nullptr);
    }
}

} // namespace
