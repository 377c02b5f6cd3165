// The command groups in the core plug-in on the simulated two-port analyzer: each command reaches
// the real objects, set and query forms with valid and invalid parameters.
#include "plugin_fixture.h"

#include <dud/core/frame/applicationsettings.h>
#include <dud/core/frame/applicationstate.h>
#include <dud/core/frame/measurementsystem.h>
#include <dud/core/remote/registration.h>
#include <dud/core/trigger/triggercontrol.h>

namespace {

using dud::core::Triggerable;
using Fixture = dud::test::PluginFixture;

TEST_F(Fixture, SystemCommandsReachTheProgramsObjects)
{
    EXPECT_NE(ask("*IDN?").find("hb6382"), std::string::npos);
    EXPECT_EQ(ask("SYST:READ?"), "1");

    // Units and the remote-control mode are the ones the views show.
    auto* system = plugin->applicationSettings().measurementSystem();
    EXPECT_EQ(ask("SYST:UNIT:DIST FEET;DIST?"), "FEET");
    EXPECT_EQ(system->distanceUnitType()->currentUnitType(), dud::units::UnitType::Feet);
    EXPECT_EQ(ask("SYST:UNIT:TEMP K;TEMP?"), "K");
    EXPECT_EQ(system->temperatureUnitType()->currentUnitType(), dud::units::UnitType::Kelvin);
    client->send("SYST:REM");
    EXPECT_EQ(plugin->applicationSettings().operationMode(), dud::core::ApplicationSettings::Remote);
    client->send("SYST:RWL");
    EXPECT_EQ(plugin->applicationSettings().operationMode(), dud::core::ApplicationSettings::RemoteWithLock);
    client->send("SYST:LOC");
    EXPECT_EQ(plugin->applicationSettings().operationMode(), dud::core::ApplicationSettings::Local);

    // System correction of every channel.
    EXPECT_EQ(ask("SYST:CORR OFF;CORR?"), "0");
    EXPECT_FALSE(channel()->ratioMeasurement()->isSystemCorrectionEnabled());
    EXPECT_EQ(ask("SYST:CORR ON;CORR?"), "1");
    EXPECT_TRUE(channel()->ratioMeasurement()->isSystemCorrectionEnabled());

    // *RST presets the application state, then holds every channel.
    channel()->requestSetMode(Triggerable::Mode::Continuous);
    ASSERT_TRUE(dud::test::waitUntil([&] { return channel()->mode() == Triggerable::Mode::Continuous; }));
    client->send("*RST");
    EXPECT_EQ(client->errors(), std::vector<int>{});
    EXPECT_EQ(channel()->mode(), Triggerable::Mode::Hold);
    client->send("SYST:PRES");
    EXPECT_EQ(client->errors(), std::vector<int>{});

    // Zeroing needs a power sensor, which cannot be attached yet: an error, never success.
    client->send("SYST:COMM:PSEN:ZERO");
    EXPECT_EQ(client->errors(), std::vector<int>{240});
    client->send("SYST:UNIT:DIST MILES");
    EXPECT_EQ(client->errors(), std::vector<int>{-220});
    EXPECT_EQ(system->distanceUnitType()->currentUnitType(), dud::units::UnitType::Feet);
}

TEST_F(Fixture, EveryBuiltGroupIsRegistered)
{
    const auto& commands = plugin->automationControl()->commands();
    for (const char* header : {"*IDN?", "*RST", "SYST:ERR?"}) {
        SCOPED_TRACE(header);
        EXPECT_NE(commands.findPattern(header), nullptr);
    }
}

} // namespace
