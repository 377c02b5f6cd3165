// The calibration commands with a module in the core plug-in on the simulated two-port analyzer
// with the simulated two-port module cabled to ports 1 and 2: the module's identity, the port
// mapping and characterization with their checks, and one- and two-port runs to their end.
#include "plugin_fixture.h"

namespace {

using namespace dud;

class AcmCalibrationCommands : public test::PluginFixture
{
protected:
    void SetUp() override
    {
        PluginFixture::SetUp();
        bench().setSpeedFactor(0.0);
        ASSERT_NO_FATAL_FAILURE(connectModule("acm4815", 2, {0, 1}));
    }
    void TearDown() override
    {
        disconnectModule("acm4815");
        PluginFixture::TearDown();
    }

    // Sends a command that completes later and waits for it; the queued errors.
    std::vector<int> complete(const char* message)
    {
        client->errors();
        client->send(std::string(message) + ";*OPC?");
        EXPECT_TRUE(test::waitUntil([&] { return !client->replies.empty(); }, 60000)) << message;
        client->replies.clear();
        return client->errors();
    }
};

// Every command in its set and query forms with valid and invalid parameters.
TEST_F(AcmCalibrationCommands, CommandsAnswerAndRefuse)
{
    run({
        {"SENS:CORR:COLL:ECAL:UCH?", "CHAR0", {}},
        {"SENS:CORR:COLL:ECAL:INF?", "acm4815,1001,1,2,CHAR0", {}},
        {"SENS2:CORR:COLL:ECAL:INF?", "", {201}},
        {"SENS:CORR:COLL:ECAL:UCH CHAR2;UCH?", "CHAR2", {}},
        {"SENS:CORR:COLL:ECAL:INF?", "acm4815,1001,1,2,CHAR2", {}},
        {"SENS:CORR:COLL:ECAL:UCH CHAR4", "", {-220}},
        {"SENS:CORR:COLL:ECAL:UCH 1", "", {-220}},
        {"SENS:CORR:COLL:ECAL:UCH?", "CHAR2", {}},
        {"SENS2:CORR:COLL:ECAL:UCH CHAR1", "", {201}},
        {"SENS2:CORR:COLL:ECAL:UCH?", "", {201}},
        {"SENS:CORR:COLL:ECAL:UCH CHAR0", "", {}},
        // Unmapped ports map to themselves; a mapping holds on every channel.
        {"SENS:CORR:COLL:ECAL:PATH? 2", "2", {}},
        {"SENS:CORR:COLL:ECAL:PATH 2,1;PATH? 2", "1", {}},
        {"SENS:CORR:COLL:ECAL:PATH 2,3", "", {221}},
        {"SENS:CORR:COLL:ECAL:PATH 3,1", "", {221}},
        {"SENS:CORR:COLL:ECAL:PATH 0,1", "", {221}},
        {"SENS:CORR:COLL:ECAL:PATH? 2", "1", {}},
        {"SENS:CORR:COLL:ECAL:PATH? 3", "", {221}},
        {"SENS:CORR:COLL:ECAL:PATH 1", "", {-109}},
        {"SENS2:CORR:COLL:ECAL:PATH? 1", "", {201}},
        // Port 2 now maps onto module port 1, which port 1 takes first.
        {"SENS:CORR:COLL:ECAL:SOLT2 1,2", "", {220}},
        {"SENS:CORR:COLL:ECAL:PATH 2,2", "", {}},
        {"SENS:CORR:COLL:ECAL:SOLT2 1,1", "", {220}},
        {"SENS:CORR:COLL:ECAL:SOLT2 1,3", "", {221}},
        {"SENS:CORR:COLL:ECAL:SOLT1 3", "", {221}},
        {"SENS2:CORR:COLL:ECAL:SOLT1 1", "", {201}},
        {"SENS:CORR:COLL:ECAL:SOLT1", "", {-109}},
    });
}

// Runs complete with an empty error queue; an empty user slot ends a run with 236.
TEST_F(AcmCalibrationCommands, RunsCompleteOrEndWithTheirNumber)
{
    EXPECT_EQ(complete("SENS:CORR:COLL:ECAL:SOLT2 1,2"), std::vector<int>{});
    EXPECT_EQ(complete("SENS:CORR:COLL:ECAL:SOLT1 2"), std::vector<int>{});
    run({{"SENS:CORR:COLL:ECAL:UCH CHAR3", "", {}}});
    EXPECT_EQ(complete("SENS:CORR:COLL:ECAL:SOLT1 1"), std::vector<int>{236});
}

// Without a module the identity and the runs give 240; the characterization is still kept.
TEST_F(AcmCalibrationCommands, WithoutAModule)
{
    plugin->findChild<core::BasicAcmCalibration*>()->configuration()->setAcmDeviceView(nullptr);
    run({
        {"SENS:CORR:COLL:ECAL:INF?", "", {240}},
        {"SENS:CORR:COLL:ECAL:SOLT1 1", "", {240}},
        {"SENS:CORR:COLL:ECAL:SOLT2 1,2", "", {240}},
        {"SENS:CORR:COLL:ECAL:PATH? 1", "", {240}},
        {"SENS:CORR:COLL:ECAL:UCH CHAR1;UCH?", "CHAR1", {}},
    });
}

} // namespace
