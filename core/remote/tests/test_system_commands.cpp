// The system command group over a stand-in host.
#include "fake_client.h"
#include "fake_system_host.h"

#include <dud/core/remote/system_commands.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using dud::core::SystemDistanceUnit;
using dud::core::SystemTemperatureUnit;

class SystemCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The *IDN? reply takes its first and last fields from these application-wide values, so
        // the strings expected in the Identification test must change along with them.
        QCoreApplication::setOrganizationName(QStringLiteral("Velmorrow Instruments"));
        QCoreApplication::setApplicationVersion(QStringLiteral("2.1.1"));
        host.controller = &controllerObject;
        dud::core::registerSystemCommands(&host, commands);
    }

    // Old replies are dropped before sending, so a reply to an earlier line cannot pass for the
    // answer to this one.
    std::string ask(const std::string& line)
    {
        client.replies.clear();
        client.send(line);
        return client.lastReply();
    }

    // The registry must stay declared ahead of the client, which is initialised from it, because
    // members are built in declaration order. SetUp fills it only after the client exists, so the
    // client has to see commands added later.
    dud::automation::ScpiCommands commands;
    dud::test::FakeSystemHost host;
    QObject controllerObject;
    dud::test::FakeClient client{commands};
};

TEST_F(SystemCommandsTest, RegistersTwentyFourCommands)
{
    // The exact count makes any header added to or dropped from the group fail here until the
    // number is updated on purpose.
    EXPECT_EQ(commands.size(), 24u);
}

TEST_F(SystemCommandsTest, Identification)
{
    // With no analyzer set, model, serial number and the part after the slash are empty, but the
    // separators stay, so a client can still split the reply into four fields.
    EXPECT_EQ(ask("*IDN?"), "Velmorrow Instruments, , , 2.1.1/");
    // The serial number contains %1 on purpose: a reply built by chained QString::arg calls would
    // put a later argument into that marker instead of returning the text unchanged.
    host.analyzer = dud::core::AnalyzerIdentity{QStringLiteral("VX-2"), QStringLiteral("%1 00042"), 7};
    EXPECT_EQ(ask("*idn?"), "Velmorrow Instruments, VX-2, %1 00042, 2.1.1/7");
    EXPECT_TRUE(client.errors().empty());
}

TEST_F(SystemCommandsTest, ErrorQueueQueryAndClear)
{
    EXPECT_EQ(ask("SYST:ERR?"), "0, \"No error\"");
    client.send("SYST:UNIT:DIST METERSX");
    // The bad unit was sent in an earlier line, so its error has to survive in the queue until it
    // is asked for, here through the long header with the optional NEXT.
    EXPECT_EQ(ask("SYSTem:ERRor:NEXT?"), "-220, \"Parameter error\"");
    // No analyzer is set, so the first command alone already queues an error and *CLS has
    // something to remove.
    client.send("SYST:READY?;SYST:UNIT:DIST FOO");
    client.send("*CLS");
    EXPECT_EQ(ask("SYST:ERR?"), "0, \"No error\"");
}

TEST_F(SystemCommandsTest, MissingObjectsGiveTwoHundred)
{
    // The default host already lacks an analyzer. Dropping the channels too covers *RST and the
    // two SYST:CORR lines, which need channels but work without an analyzer.
    host.hasChannels = false;
    const char* lines[] = {"SYST:READ?",      "SYST:CAP:IFBW:MIN?", "SYST:CAP:IFBW:LIST?",
                           "SYST:TEMP:SENS?", "SYST:TEMP:SENS2?",   "*RST",
                           "SYST:CORR ON",    "SYST:CORR?"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        client.replies.clear();
        client.send(line);
        EXPECT_TRUE(client.replies.empty());
        // A failing query must report exactly one error and send no reply. Nothing in the loop
        // clears the queue, so the check relies on errors() returning only the code of the current
        // line.
        EXPECT_EQ(client.errors(), std::vector<int>{200});
    }
    // *RST has to be refused before it reaches the host's preset, not after.
    EXPECT_EQ(host.presets, 0);
}

TEST_F(SystemCommandsTest, AnalyzerQueries)
{
    host.analyzer = dud::core::AnalyzerIdentity{};
    EXPECT_EQ(ask("SYST:READ?"), "1");
    host.connected = false;
    EXPECT_EQ(ask("SYST:READY?"), "0");
    // An empty bandwidth list is not an error: the minimum reads as 0 and the list as an empty
    // reply.
    EXPECT_EQ(ask("SYST:CAP:IFBW:MIN?"), "+0.0000000000E+00");
    EXPECT_EQ(ask("SYST:CAP:IFBW:LIST?"), "");
    // The values are unsorted on purpose: the minimum, 10, sits in the middle, so it must be found
    // by comparison, while LIST? has to keep the host's order.
    host.ifBandwidths = {1000, 10, 300000};
    EXPECT_EQ(ask("SYST:CAP:IFBW:MIN?"), "+1.0000000000E+01");
    EXPECT_EQ(ask("SYST:CAP:IFBW:MAXIMUM?"), "+3.0000000000E+05");
    EXPECT_EQ(ask("SYST:CAP:IFBW:LIST?"), "+1.0000000000E+03,+1.0000000000E+01,+3.0000000000E+05");
    EXPECT_EQ(ask("SYST:TEMP:SENS?"), "+3.1500000000E+01");
    EXPECT_EQ(ask("SYST:TEMP:SENS1?"), "+3.1500000000E+01");
    // Sensor 1 is the default when the suffix is left out, and sensor 2 is out of range. Without
    // an analyzer the same query gives 200, so the analyzer is checked before the sensor number.
    client.send("SYST:TEMP:SENS2?");
    EXPECT_EQ(client.errors(), std::vector<int>{-224});
}

TEST_F(SystemCommandsTest, TimeHasHoursMinutesSeconds)
{
    // The clock differs on each run, so only the form is checked: three fields of two digits,
    // padded with zeros.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d,\\d\\d,\\d\\d$"))
                    .match(QString::fromStdString(ask("SYST:TIME?")))
                    .hasMatch());
}

TEST_F(SystemCommandsTest, ResetHoldsChannelsAfterThePreset)
{
    QFutureInterface<void> preset;
    preset.reportStarted();
    host.presetFuture = preset.future();
    // The timer can fire only if the command runs an event loop while it waits for the preset. The
    // check inside it shows that the channels are not held before the preset ends, and the one
    // after send shows that they are held once it has.
    QTimer::singleShot(20, [&]() {
        EXPECT_FALSE(host.held);
        preset.reportFinished();
    });
    client.send("*RST");
    EXPECT_EQ(host.presets, 1);
    EXPECT_TRUE(host.held);
    EXPECT_TRUE(client.errors().empty());

    // A cancelled preset cancels the command and changes no trigger mode.
    host.held = false;
    // This future is already cancelled and finished when the command gets it, so no timer is
    // needed to end the wait.
    QFutureInterface<void> cancelled;
    cancelled.reportStarted();
    cancelled.reportCanceled();
    cancelled.reportFinished();
    host.presetFuture = cancelled.future();
    client.send("*RST");
    EXPECT_FALSE(host.held);
    client.send("SYST:PRES");
    // Both *RST lines and SYST:PRES each started a preset, which makes three. The last one got the
    // same cancelled future and must not touch the trigger mode either.
    EXPECT_EQ(host.presets, 3);
    EXPECT_FALSE(host.held);
}

// A reset or preset that arrives while a state recall runs is applied after it, whether the
// recall succeeds or is cancelled; it is never answered with the recall's future alone.
TEST_F(SystemCommandsTest, ResetDuringARecallRunsAfterIt)
{
    for (const bool cancelled : {false, true}) {
        for (const char* line : {"*RST", "SYST:PRES"}) {
            SCOPED_TRACE(std::string(line) + (cancelled ? ", recall cancelled" : ""));
            host.presets = 0;
            host.held = false;
            QFutureInterface<void> recall;
            recall.reportStarted();
            host.running = recall.future();
            // A zero timer waits for the next event loop pass, so it runs while the command is
            // waiting for the recall. A preset started before the recall ended would already be
            // counted there.
            QTimer::singleShot(0, [&]() {
                EXPECT_EQ(host.presets, 0);
                if (cancelled)
                    recall.reportCanceled();
                recall.reportFinished();
            });
            client.send(line);
            EXPECT_EQ(host.presets, 1);
            // SYST:PRES resets without holding the channels; *RST does both.
            EXPECT_EQ(host.held, std::string(line) == "*RST");
            EXPECT_TRUE(client.errors().empty());
        }
    }
}

TEST_F(SystemCommandsTest, SystemCorrection)
{
    EXPECT_EQ(ask("SYST:CORR OFF;SYST:CORR?"), "0"); // no channels: done at once
    host.correction = {false, false};
    EXPECT_EQ(ask("SYST:CORR ON;SYST:CORR:STAT?"), "1");
    // One ON switches each of the two channels, and both began as off.
    EXPECT_EQ(host.correction, (QList<bool>{true, true}));
    EXPECT_EQ(ask("SYST:CORR:STAT 0;SYST:CORR?"), "0");
}

TEST_F(SystemCommandsTest, WindowsModesAndUnits)
{
    client.send("SYST:HIDE");
    EXPECT_FALSE(host.windowsVisible);
    client.send("SYST:SHOW");
    EXPECT_TRUE(host.windowsVisible);
    // Local mode comes last so that its 0 follows a 2 and cannot be mistaken for an initial value.
    client.send("SYST:REM");
    EXPECT_EQ(host.operationMode, 1);
    client.send("SYST:RWL");
    EXPECT_EQ(host.operationMode, 2);
    client.send("SYST:LOC");
    EXPECT_EQ(host.operationMode, 0);
    EXPECT_EQ(ask("SYST:UNIT:DIST FEET;SYST:UNIT:DIST?"), "FEET");
    // The query answers with a fixed short name for the stored unit, not with the text received:
    // meters comes back as MET and inch as INCH.
    EXPECT_EQ(ask("SYST:UNIT:DIST meters;SYST:UNIT:DIST?"), "MET");
    EXPECT_EQ(ask("SYST:UNIT:DIST inch;SYST:UNIT:DIST?"), "INCH");
    EXPECT_EQ(ask("SYST:UNIT:TEMP K;SYST:UNIT:TEMP?"), "K");
    EXPECT_EQ(ask("SYST:UNIT:TEMP f;SYST:UNIT:TEMP?"), "F");
    client.send("SYST:COMM:PSEN:ZERO");
    // The list must hold 240 alone, so an error queued by one of the commands above would show
    // here too.
    EXPECT_EQ(client.errors(), std::vector<int>{240});
}

} // namespace
