// The command groups in the core plug-in on the simulated two-port analyzer: each command reaches
// the real objects, set and query forms with valid and invalid parameters.
#include "plugin_fixture.h"

#include <dud/core/externaldevices/powersensorscollection.h>

#include <dud/core/frame/applicationsettings.h>
#include <dud/core/frame/applicationstate.h>
#include <dud/core/frame/measurementsystem.h>
#include <dud/core/notifications/notificationcenter.h>
#include <dud/core/remote/registration.h>
#include <dud/core/remote/reply_formats.h>
#include <dud/devices/devicemanager.h>

#include <QDir>
#include <QPromise>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/core/trigger/triggeroutputport.h>
#include <dud/core/trigger/triggeroutputportcontroller.h>

#include <file_size_limit.h>

#include <sys/stat.h>

#include <bit>
#include <cstdint>

namespace {

using dud::core::formatReal;
using dud::core::formatRealList;
using dud::core::Triggerable;
using Fixture = dud::test::PluginFixture;
using dud::test::FileSizeLimit;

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

    // Zeroing needs a connected power sensor: without one an error, never success.
    dud::core::PowerSensorsCollection* sensors = plugin->powerSensorsCollection();
    for (int row = 0; row < sensors->size(); ++row)
        (*sensors)[row]->disconnectFromDevice();
    ASSERT_TRUE(dud::test::waitUntil([&] {
        for (int row = 0; row < sensors->size(); ++row)
            if ((*sensors)[row]->connectionState() ==
                dud::core::PowerSensorDeviceView::ConnectionState::Connected)
                return false;
        return true;
    }));
    client->send("SYST:COMM:PSEN:ZERO");
    EXPECT_EQ(client->errors(), std::vector<int>{240});
    client->send("SYST:UNIT:DIST MILES");
    EXPECT_EQ(client->errors(), std::vector<int>{-220});
    EXPECT_EQ(system->distanceUnitType()->currentUnitType(), dud::units::UnitType::Feet);
}

TEST_F(Fixture, StimulusCommandsSetAndQueryTheChannelsStimulus)
{
    run({
        {"SENS:SWE:TYPE?", "LIN", {}},
        {"SENS:FREQ:STAR 1e9;STOP 3 GHZ;STAR?;STOP?", "+1.0000000000E+09;+3.0000000000E+09", {}},
        {"SENS1:FREQ:CENT?;SPAN?", "+2.0000000000E+09;+2.0000000000E+09", {}},
        // Bad input changes nothing.
        {"SENS:FREQ:STAR 5 KM;STAR?", "+1.0000000000E+09", {-131}},
        {"SENS2:FREQ:STAR 1e6", "", {201}},
        {"SENS0:FREQ:STAR?", "", {201}},
        {"SENS:FREQ:STAR", "", {-109}},
        {"SENS:FREQ:STAR 1e9,2e9", "", {-108}},
        {"SENS:FREQ:STAR? 1", "", {-108}},
        {"SENS:SWE:POIN 51;POIN?", "51", {}},
        {"SENS:SWE:POIN ON", "", {-104}},
        {"SENS:SWE:POIN 1e12", "", {-222}},
        {"SENS:SWE:POIN?", "51", {}},
        {"SENS:BWID 1000;BWID?", "+1.0000000000E+03", {}},
        {"SENS:BAND:RES 100 HZ;:SENS:BAND?", "+1.0000000000E+02", {}},
        {"SENS:SWE:POIN:TIME 1 MS;TIME?", "+1.0000000000E-03", {}},
        {"SENS:SWE:POIN:TIME 0", "", {}},
        {"SENS:FREQ:CW?", "", {-108}},
        {"SENS:SWE:CW:TIME 1", "", {-108}},
        // Source power.
        {"SOUR:POW -10;POW?", "-1.0000000000E+01", {}},
        {"SOUR:POW:PORT:COUP?", "1", {}},
        {"SOUR:POW:PORT2 -5;PORT2?;PORT:COUP?", "-5.0000000000E+00;0", {}},
        {"SOUR:POW:PORT3?", "", {-222}},
        {"SOUR:POW:SLOP 5;SLOP?;SLOP:STAT ON;STAT?", "+2.0000000000E+00;1", {}},
        {"SOUR:POW:STAR -10", "", {-108}},
        {"SOUR:POW:STAR?", "", {-108}},
        // A zero span turns the sweep into CW at the centre with the sweep's settings.
        {"SENS:FREQ:SPAN 0;:SENS:SWE:TYPE?;:SENS:FREQ:CW?", "CW;+2.0000000000E+09", {}},
        {"SENS:SWE:POIN?;:SENS:BWID?;:SENS:FREQ:SPAN?;STAR?",
         "51;+1.0000000000E+02;+0.0000000000E+00;+2.0000000000E+09",
         {}},
        {"SENS:FREQ:CW 3e9;CW?", "+3.0000000000E+09", {}},
        // A start below the CW frequency opens a linear sweep up to it.
        {"SENS:FREQ:STAR 1e9;:SENS:SWE:TYPE?;:SENS:FREQ:STAR?;STOP?",
         "LIN;+1.0000000000E+09;+3.0000000000E+09",
         {}},
        {"SENS:SWE:TYPE BOGUS", "", {-220}},
        {"SENS:SWE:TYPE POW;TYPE?", "POW", {}},
        {"SOUR:POW:STAR -10;STOP 0;SPAN 20;STAR?;STOP?", "-1.5000000000E+01;+5.0000000000E+00", {}},
        {"SOUR:POW?", "", {-108}},
        {"SENS:FREQ:STAR?", "", {-108}},
        {"SENS:SWE:TYPE LIN;TYPE?", "LIN", {}},
    });
}

// The CW sweep's time and point delay, and the power sweep's range held inside the analyzer's
// power range.
TEST_F(Fixture, CwSweepTimeAndPowerSweepRange)
{
    const dud::devices::DeviceConstraints& constraints = plugin->deviceSelector()->selectedVna()->constraints();
    const double resolution = constraints.delayResolution();
    const auto real = [this](std::string_view query) { return std::stod(ask(query)); };
    run({
        {"SENS:FREQ:SPAN 0;:SENS:SWE:TYPE?", "CW", {}},
        {"SENS:SWE:POIN 201;:SENS:BWID 1000;:SENS:SWE:POIN?;:SENS:BWID?", "201;+1.0000000000E+03", {}},
        {"SENS:SWE:CW:TIME 1", "", {}},
        // A CW sweep has no segment table.
        {"SENS:SEGM:DATA?", "", {200}},
        {"SENS:SEGM:DATA 5,0,0,0,0,0,1,1e9,2e9,11", "", {200}},
    });
    // 1 s over 201 points of 1.18 ms each: the rest of each point's share is its delay.
    const double delay = real("SENS:SWE:POIN:TIME?");
    EXPECT_NEAR(delay, 1.0 / 201 - 0.00118, resolution);
    EXPECT_NEAR(real("SENS:SWE:CW:TIME?"), (0.00118 + delay) * 201, 1e-12);
    EXPECT_NEAR(real("SENS:SWE:CW:TIME?"), 1.0, resolution * 201);
    // A time shorter than the points take leaves no delay; the query answers the points' time.
    run({
        {"SENS:SWE:CW:TIME 0.1;:SENS:SWE:POIN:TIME?", "+0.0000000000E+00", {}},
        {"SENS:SWE:CW:TIME?", formatReal(201 * 0.00118).c_str(), {}},
        {"SENS:SWE:POIN:TIME 2 MS;:SENS:SWE:CW:TIME?", formatReal(201 * 0.00318).c_str(), {}},
        {"SENS:SWE:CW:TIME -1;:SENS:SWE:POIN:TIME?", "+0.0000000000E+00", {}},
    });

    // The power sweep: the range stays inside the analyzer's power range.
    const double low = constraints.powerRange().min;
    const double high = constraints.powerRange().max;
    const std::string full = formatReal(low) + ";" + formatReal(high);
    const std::string top = formatReal(high) + ";" + formatReal(high);
    run({
        {"SENS:SWE:TYPE POW", "", {}},
        {"SOUR:POW:STAR -10;STOP 0;SPAN 20;STAR?;STOP?", "-1.5000000000E+01;+5.0000000000E+00", {}},
        {"SOUR:POW:CENT?;SPAN?", "-5.0000000000E+00;+2.0000000000E+01", {}},
        // The centre moves the range and keeps its span.
        {"SOUR:POW:CENT 0;STAR?;STOP?;SPAN?", "-1.0000000000E+01;+1.0000000000E+01;+2.0000000000E+01", {}},
        {"SOUR:POW:CENT -5", "", {}},
        // A span wider than the analyzer's range is the whole range.
        {"SOUR:POW:SPAN 1000;STAR?;STOP?", full.c_str(), {}},
        // A centre beyond the maximum collapses the range there.
        {"SOUR:POW:CENT 1000;STAR?;STOP?", top.c_str(), {}},
        {"SOUR:POW:SPAN 0;SPAN?", "+0.0000000000E+00", {}},
        {"SOUR:POW:STAR -1000;STAR?", formatReal(low).c_str(), {}},
        {"SOUR:POW:STOP 1000;STOP?", formatReal(high).c_str(), {}},
        {"SOUR:POW:CENT -1000;STAR?;STOP?", (formatReal(low) + ";" + formatReal(low)).c_str(), {}},
        {"SENS:SWE:TYPE?", "POW", {}},
        {"SENS:SEGM:DATA?", "", {200}},
        {"SENS:SWE:CW:TIME 1", "", {-108}},
        {"SENS:SWE:CW:TIME?", "", {-108}},
    });
}

TEST_F(Fixture, TriggerCommandsDriveTheSweeps)
{
    int sweeps = 0;
    QObject::connect(plugin->triggerControl(), &dud::core::TriggerControl::finished, [&sweeps] { ++sweeps; });
    run({
        {"TRIG:SOUR INT;SOUR?", "INT", {}},
        {"TRIG:SOUR NOPE", "", {-220}},
        {"TRIG:SING", "", {-211}},
        {"*OPC?", "1", {}},
        {"TRIG:SCOP ACT;SCOP?;SCOP ALL;SCOP?", "ACT;ALL", {}},
        {"TRIG:SOUR BUS;:INIT:CONT ON;:INIT:CONT?", "1", {}},
        {"INIT", "", {-213}},
        {"TRIG:WAIT WAIT;:TRIG:STAT?", "WAIT", {}},
    });
    // A single sweep, and "*OPC?" answers once it has ended.
    const int before = sweeps;
    EXPECT_EQ(ask("TRIG:SING;*OPC?"), "1");
    EXPECT_GT(sweeps, before);
    EXPECT_TRUE(client->pending.isFinished());
    run({
        {"TRIG;*WAI;:TRIG:WAIT ENDM", "", {}},
        {"TRIG:AVER ON;AVER?", "1", {}},
        {"TRIG:AVER OFF;AVER?", "0", {}},
        {"ABOR", "", {}},
        {"INIT:CONT:ALL OFF;:INIT:CONT?", "0", {}},
        {"TRIG:WAIT HOLD;:TRIG:STAT?", "HOLD", {}},
        {"INIT2", "", {201}},
    });
}

// A "*OPC?" whose operation nothing completes waits; cancelled (the server stopping with the
// program), it ends without a reply instead of keeping its client forever.
TEST_F(Fixture, OperationQueryWaitingInVainEndsWhenCancelled)
{
    ASSERT_EQ(ask("TRIG:SOUR INT;:INIT:CONT ON;:INIT:CONT?"), "1");
    client->replies.clear();
    QPromise<void> never;
    never.start();
    client->pending = never.future(); // an operation nothing completes
    dud::automation::ScpiCommands::MessagePath path;
    QFuture<void> waiting =
        plugin->automationControl()->commands().execute(*client, client->context, "*OPC?", "", path);
    EXPECT_FALSE(dud::test::waitForFinished(waiting, 500));
    EXPECT_TRUE(client->replies.empty());
    waiting.cancel();
    EXPECT_TRUE(dud::test::waitForFinished(waiting));
    EXPECT_TRUE(client->replies.empty());
    client->pending = {};
}

TEST_F(Fixture, ChannelAndDisplayCommands)
{
    run({
        {"DISP:SPL?", "1", {}},
        {"DISP:SPL 3;SPL?", "3", {}},
        {"DISP:SPL 0;SPL?", "1", {}},
        {"DISP:SPL 2;:DISP:WIND2:ACT;:DISP:WIND:ACT?", "2", {}},
        {"DISP:WIND3:ACT", "", {201}},
        {"SENS2:AVER ON;AVER?;AVER:COUN 8;COUN?;CLE", "1;8", {}},
        {"SENS1:AVER?", "0", {}},
        {"SENS:SWE:POIN 3;:SENS:FREQ:STAR 1e9;STOP 2e9;:SENS:FREQ:DATA?",
         "+1.0000000000E+09,+1.5000000000E+09,+2.0000000000E+09",
         {}},
        {"DISP:WIND:TRAC:Y:PDIV 5;PDIV?;RLEV -20;RLEV?;RPOS 3;RPOS?",
         "+5.0000000000E+00;-2.0000000000E+01;3",
         {}},
        {"DISP:WIND:TRAC2:Y:PDIV?", "", {202}},
        {"DISP:WIND:TRAC:STAT OFF;STAT?;STAT ON;STAT?", "0;1", {}},
        {"DISP:WIND:SPL 2;SPL?", "2", {}},
        {"DISP:WIND:SPL 65", "", {-222}},
        {"DISP:WIND:Y:DIV 12;DIV?", "12", {}},
        {"DISP:WIND:TITL:DATA 'Filter A';DATA?", "\"Filter A\"", {}},
        {"DISP:WIND:TITL?", "1", {}},
    });
}

// The title is always shown, whatever the channel number; a label the channel collection refuses
// is a parameter out of its rules and leaves the label as it was.
TEST_F(Fixture, WindowTitleCommands)
{
    const std::string tooLong = "DISP:WIND:TITL:DATA '" + std::string(257, 'x') + "'";
    run({
        {"DISP:WIND9:TITL?", "1", {}},
        {"DISP:WIND9:TITL OFF", "", {}},
        {"DISP:WIND:TITL OFF;TITL?", "1", {}},
        {"DISP:WIND:TITL ON;TITL?", "1", {}},
        {"DISP:WIND:TITL:DATA '   ';DATA?", "\"\"", {}},
        {"DISP:WIND:TITL:DATA 'Filter B'", "", {}},
        {"DISP:WIND:TITL:DATA 'Filter\tC'", "", {-220}},
        {tooLong.c_str(), "", {-220}},
        {"DISP:WIND:TITL:DATA?", "\"Filter B\"", {}},
        {"DISP:WIND9:TITL:DATA 'x'", "", {201}},
    });
}

// Two values where one is read, separated by a space only, are an invalid separator.
TEST_F(Fixture, ParametersNeedTheirCommaSeparator)
{
    run({
        {"SENS:FREQ:STAR 1e9 2e9", "", {-103}},
        {"CALC:PAR:DEF S11 S21", "", {-103}},
        {"SENS:CORR:COLL:METH:SOLT2 1 2", "", {-103}},
        {"SENS:CORR:COLL:METH:SOLT2 1,2;:SENS:CORR:COLL:METH:TYPE?", "SOLT2", {}},
    });
}

// The register table: its groups in their order, the headers each registers, and no header
// registered twice.
TEST_F(Fixture, RegisterTableRegistersEveryHeaderOnce)
{
    using namespace dud::core;
    const std::pair<RegisterFunction, std::size_t> groups[] = {
        {&registerAcmCalibrationCommands, 7},     {&registerApplicationStateCommands, 2},
        {&registerAttenuatorsControlCommands, 3}, {&registerBandwidthSearchCommands, 18},
        {&registerCalibrationCommands, 17},       {&registerCalibrationKitsCommands, 55},
        {&registerChannelCommands, 22},           {&registerCorrectionCommands, 19},
        {&registerReceiverCorrectionCommands, 27}, {&registerDeembeddingCommands, 10},
        {&registerDeviceManagerCommands, 4},      {&registerDisplayCommands, 32},
        {&registerEncoderCommands, 6},            {&registerFlatnessEvaluationCommands, 14},
        {&registerFormatCommands, 6},             {&registerMarkerCommands, 32},
        {&registerMarkerSearchCommands, 42},      {&registerOscillatorCommands, 2},
        {&registerPeakLimitsCommands, 14},        {&registerPortExtensionCommands, 12},
        {&registerPowerCalibrationCommands, 5},   {&registerPowerCorrectionCommands, 17},
        {&registerReportCommands, 8},             {&registerRippleLimitsCommands, 24},
        {&registerSaveRecallCsvCommands, 11},     {&registerServiceFunctionCommands, 9},
        {&registerSimpleLimitsCommands, 20},      {&registerStatisticsCommands, 30},
        {&registerStimulusCommands, 46},          {&registerSystemCommands, 24},
        {&registerTimeDomainCommands, 90},        {&registerTouchstoneCommands, 15},
        {&registerTraceCommands, 46},             {&registerTraceFunctionCommands, 38},
        {&registerTriggerCommands, 17},           {&registerTriggerExternalCommands, 17},
        {&registerTriggerOutputCommands, 22},     {&registerTenkarDummyCommands, 3},
        {&registerZConversionCommands, 10},
    };
    ASSERT_EQ(registerTable.size(), std::size(groups));
    std::size_t total = 0;
    for (std::size_t i = 0; i < registerTable.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(registerTable[i], groups[i].first);
        dud::automation::ScpiCommands alone;
        groups[i].first(plugin.get(), alone);
        EXPECT_EQ(alone.size(), groups[i].second);
        total += alone.size();
    }
    // The 797 commands of the groups less the second registration of the ECAL information query.
    EXPECT_EQ(total, 796u);

    // The whole table into one registry: every header is new to it.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { warnings << text; });
    dud::automation::ScpiCommands all;
    registerRemoteCommands(plugin.get(), all);
    qInstallMessageHandler(previous);
    EXPECT_EQ(all.size(), total);
    EXPECT_EQ(warnings.filter("registered twice"), QStringList{});
    EXPECT_EQ(plugin->automationControl()->commands().size(), total);
}

TEST_F(Fixture, SegmentTableAsOneList)
{
    const std::string twoSegments =
        formatRealList(std::vector<double>{5, 0, 0, 0, 0, 0, 2, 1e9, 2e9, 201, 2e9, 3e9, 101});
    const std::string centerSpan =
        formatRealList(std::vector<double>{5, 1, 0, 0, 0, 0, 2, 1.5e9, 1e9, 201, 2.5e9, 1e9, 101});
    run({
        // Only a segment sweep has a table.
        {"SENS:SEGM:DATA?", "", {200}},
        {"SENS:SEGM:DATA 5,0,0,0,0,0,1,1e9,2e9,11", "", {200}},
        {"SENS:SWE:TYPE SEGM", "", {}},
        {"SENS:SEGM:DATA 5,0,0,0,0,0,2,1e9,2e9,201,2e9,3e9,101", "", {}},
    });
    EXPECT_EQ(ask("SENS:SEGM:DATA?"), twoSegments);
    // Centre and span; loading it back keeps the table and switches the presentation.
    client->send("SENS:SEGM:DATA 5.9,1,0,0,0,0,2,1.5e9,1e9,201,2.5e9,1e9,101");
    EXPECT_EQ(client->errors(), std::vector<int>{});
    EXPECT_EQ(ask("SENS:SEGM:DATA?"), centerSpan);
    // Malformed lists change nothing.
    run({
        {"SENS:SEGM:DATA 5,0,0.5,0,0,0,1,1e9,2e9,11", "", {-220}},
        {"SENS:SEGM:DATA 4,0,0,0,0,0,1,1e9,2e9,11", "", {-220}},
        {"SENS:SEGM:DATA 5,0,0,0,0,0,0", "", {-220}},
        {"SENS:SEGM:DATA 5,0,0,0,0,0,1,1e9,2e9,11,5", "", {-220}},
        {"SENS:SEGM:DATA 5,0,0,0,0,0,1,1e9,2e9", "", {-220}},
        {"SENS:SEGM:DATA 5,0,0,0", "", {-220}},
        {"SENS2:SEGM:DATA?", "", {201}},
    });
    EXPECT_EQ(ask("SENS:SEGM:DATA?"), centerSpan);
    // A segment of no, negative or more points than the analyzer sweeps is brought inside them, as
    // the table brings them (one point at least, two for a single segment), and the table is taken.
    const int most = plugin->channelController()->constraints().pointsRange().max;
    ASSERT_LT(most, 800000);
    // The channel holds: the tables are checked, not swept.
    client->send("INIT:CONT OFF");
    ASSERT_EQ(client->errors(), std::vector<int>{});
    struct Clamped
    {
        const char* command;
        std::vector<double> table;
    };
    const Clamped clamped[] = {
        {"SENS:SEGM:DATA 5,0,0,0,0,0,1,1e9,2e9,2e9", {5, 0, 0, 0, 0, 0, 1, 1e9, 2e9, double(most)}},
        {"SENS:SEGM:DATA 5,0,0,0,0,0,1,1e9,2e9,-10", {5, 0, 0, 0, 0, 0, 1, 1e9, 2e9, 2}},
        {"SENS:SEGM:DATA 5,0,0,0,0,0,1,1e9,2e9,0", {5, 0, 0, 0, 0, 0, 1, 1e9, 2e9, 2}},
        {"SENS:SEGM:DATA 5,0,0,0,0,0,2,1e9,2e9,11,2e9,3e9,0",
         {5, 0, 0, 0, 0, 0, 2, 1e9, 2e9, 11, 2e9, 3e9, 1}},
        {"SENS:SEGM:DATA 5,0,0,0,0,0,2,1e9,2e9,11,2e9,3e9,-3",
         {5, 0, 0, 0, 0, 0, 2, 1e9, 2e9, 11, 2e9, 3e9, 1}},
        {"SENS:SEGM:DATA 5,0,0,0,0,0,2,1e9,2e9,0,2e9,3e9,0", {5, 0, 0, 0, 0, 0, 2, 1e9, 2e9, 1, 2e9, 3e9, 1}},
    };
    for (const Clamped& c : clamped) {
        SCOPED_TRACE(c.command);
        client->send(c.command);
        EXPECT_EQ(client->errors(), std::vector<int>{});
        EXPECT_EQ(ask("SENS:SEGM:DATA?"), formatRealList(c.table));
    }
    // Points that, clamped, still add up to more than the analyzer sweeps are refused with an
    // error and leave the table as it was.
    client->send("SENS:SEGM:DATA 5.9,1,0,0,0,0,2,1.5e9,1e9,201,2.5e9,1e9,101");
    ASSERT_EQ(ask("SENS:SEGM:DATA?"), centerSpan);
    const std::string halves = std::to_string(most / 2 + 1);
    for (const std::string& refused :
         std::vector<std::string>{"SENS:SEGM:DATA 5,0,0,0,0,0,2,1e9,2e9,400000,2e9,3e9,400000",
                                  "SENS:SEGM:DATA 5,0,0,0,0,0,2,1e9,2e9," + halves + ",2e9,3e9," + halves,
                                  "SENS:SEGM:DATA 5,0,0,0,0,0,2,1e9,2e9,2e9,2e9,3e9,0"}) {
        SCOPED_TRACE(refused);
        client->send(refused);
        EXPECT_EQ(client->errors(), std::vector<int>{-222});
        EXPECT_EQ(ask("SENS:SEGM:DATA?"), centerSpan);
    }
    client->send("SENS:SEGM:DATA 5,0,0,0,0,0,2,1e9,2e9,201,2e9,3e9,101");
    EXPECT_EQ(client->errors(), std::vector<int>{});
    EXPECT_EQ(ask("SENS:SEGM:DATA?"), twoSegments);
    // Own IF bandwidth, power and delay per segment, and the spare value that is read and ignored.
    client->send("SENS:SEGM:DATA 5,0,1,1,1,1,1,1e9,2e9,11,1000,-5,0.001,77");
    EXPECT_EQ(client->errors(), std::vector<int>{});
    EXPECT_EQ(ask("SENS:SEGM:DATA?"),
              formatRealList(std::vector<double>{5, 0, 1, 1, 1, 0, 1, 1e9, 2e9, 11, 1000, -5, 0.001}));
    EXPECT_EQ(ask("FORM:DATA REAL;:SENS:SEGM:DATA?").substr(0, 10), "#800000104");
}

TEST_F(Fixture, TriggerOutputPorts)
{
    ASSERT_TRUE(dud::test::waitUntil([&] { return !ask("TRIG:OUTP:PORTS?").empty(); }));
    const std::string ports = ask("TRIG:OUTP:PORTS?");
    run({
        {"TRIG:OUTP:FUNC ESWP;FUNC?;:TRIG:OUTP:PORT1:FUNC?", "ESWP;ESWP", {}},
        {"TRIG:OUTP:FUNC NONE", "", {-220}},
        {"TRIG:OUTP:STAT ON;STAT?;STAT OFF;STAT?", "1;0", {}},
        {"TRIG:OUTP:PORT1:STAT ON;STAT?", "1", {}},
        {"TRIG:OUTP:POL POS;POL?;:TRIG:OUTP:PORT1:POL NEG;POL?", "POS;NEG", {}},
        {"TRIG:OUTP:POL UP", "", {-220}},
        {"TRIG:OUTP:PORT9:STAT?", "", {221}},
        {"TRIG:OUTP:PORT9:FUNC BSET", "", {221}},
        // The EVent setter makes the port software-driven; the function query keeps the hardware one.
        {"TRIG:OUTP:EV TEST,PLIM,FAIL;EV?;FUNC?", "TEST,PLIM,FAIL;ESWP", {}},
        {"TRIG:OUTP:EV TEST,PLIM,MAYBE", "", {-220}},
        // PLIM on one port: the port becomes hardware-driven, then the value is refused.
        {"TRIG:OUTP:PORT1:FUNC PLIM", "", {220}},
        {"TRIG:OUTP:EV?", "", {220}},
        {"TRIG:OUTP:PORT1:PWID 1e-3", "", {}},
        // Port index 0 is the port listed as 1; an unknown index fires nothing.
        {"TRIG:OUTP:IMME 0", "", {}},
        {"TRIG:OUTP:IMME 0,7", "", {221}},
        {"TRIG:OUTP:IMME", "", {}},
    });
    // PLIM on every port needs the ports with index 0 and 1: the first signals the pass, the
    // second the fail; a port without software trigger stays hardware-driven.
    if (ports == "1") {
        run({{"TRIG:OUTP:FUNC PLIM", "", {221}}, {"TRIG:OUTP:FUNC?", "ESWP", {}}});
        return;
    }
    run({{"TRIG:OUTP:FUNC PLIM;:TRIG:OUTP:PORT1:EV?", "TEST,PLIM,PASS", {}}});
    const dud::core::TriggerOutputPort* second = nullptr;
    for (const dud::core::TriggerOutputPort* port : *plugin->triggerOutputPortController()->ports())
        if (port->portIndex() == 1)
            second = port;
    ASSERT_NE(second, nullptr);
    if (second->availableFeatures().testFlag(dud::core::TriggerOutputPort::Feature::SoftwareTrigger))
        run({{"TRIG:OUTP:PORT2:EV?", "TEST,PLIM,FAIL", {}}});
    else
        run({{"TRIG:OUTP:PORT2:EV?", "", {220}}});
}

// Formatted data of two points written to a trace of two points, and to its memory, are stored:
// read back in ASCII and as a block of 64-bit reals, most significant byte first.
TEST_F(Fixture, FormattedDataOfTwoPointsIsStored)
{
    const std::string two = "+1.0000000000E+00,+0.0000000000E+00,+1.0000000000E+00,+0.0000000000E+00";
    const auto expectBlockOfTwo = [this](const std::string& query) {
        SCOPED_TRACE(query);
        const std::string block = ask("FORM:DATA REAL;:FORM:BORD NORM;:" + query);
        client->send("FORM:DATA ASC");
        ASSERT_EQ(block.size(), 10u + 4 * 8) << block;
        EXPECT_EQ(block.substr(0, 10), "#800000032");
        for (int k = 0; k < 4; ++k) {
            std::uint64_t bits = 0;
            for (int b = 0; b < 8; ++b)
                bits = bits << 8 | static_cast<unsigned char>(block[static_cast<std::size_t>(10 + 8 * k + b)]);
            EXPECT_EQ(std::bit_cast<double>(bits), k % 2 == 0 ? 1.0 : 0.0) << k;
        }
    };
    run({
        {"SENS:SWE:POIN 2", "", {}},
        {"TRIG:SOUR BUS;:INIT:CONT ON;:TRIG:SING;*OPC?", "1", {}},
        {"INIT:CONT OFF", "", {}},
        {"CALC1:DATA:FDAT 1,0,1,0", "", {}},
        {"CALC1:DATA:FDAT?", two.c_str(), {}},
    });
    expectBlockOfTwo("CALC1:DATA:FDAT?");
    run({
        {"CALC1:DATA:FMEM 1,0,1,0", "", {}},
        {"CALC1:DATA:FMEM?", two.c_str(), {}},
        {"CALC1:DATA:FDAT 1,0,1,0,1,0", "", {-200}},
    });
    expectBlockOfTwo("CALC1:DATA:FMEM?");
    EXPECT_EQ(client->errors(), std::vector<int>{});
}

TEST_F(Fixture, MeasuredDataAndUserCalibration)
{
    run({
        {"SENS:SWE:POIN 3;:SENS:FREQ:STAR 1e9;STOP 2e9", "", {}},
        {"TRIG:SOUR BUS;:INIT:CONT ON;:TRIG:SING;*OPC?", "1", {}},
        {"SENS:DATA:RAWD? S1", "", {220}},
        {"SENS:DATA:RAWD? X21", "", {220}},
        {"SENS:DATA:CORR? S00", "", {220}},
        {"SENS:CORR:COEF? EQ,1,2", "", {-220}},
        {"SENS:CORR:COEF? ER,1,3", "", {221}},
        {"SENS2:DATA:CORR? S21", "", {201}},
    });
    // Three complex values, in ASCII and as a block of doubles.
    const std::string raw = ask("SENS:DATA:RAWD? S21");
    EXPECT_EQ(std::count(raw.begin(), raw.end(), ','), 5) << raw;
    EXPECT_EQ(ask("SENS:DATA:RAWD? s21"), raw);
    const std::string corrected = ask("SENS:DATA:CORR? S0102");
    EXPECT_EQ(corrected, ask("SENS:DATA:CORR? S12"));
    EXPECT_EQ(std::count(corrected.begin(), corrected.end(), ','), 5) << corrected;
    // The error terms in force, one per point.
    const std::string isolation = ask("SENS:CORR:COEF? EX,1,2");
    EXPECT_EQ(std::count(isolation.begin(), isolation.end(), ','), 5) << isolation;
    EXPECT_EQ(ask("FORM:DATA REAL32;BORD SWAP;:SENS:DATA:CORR? S21").substr(0, 10), "#800000024");
    EXPECT_EQ(ask("FORM:DATA REAL;:SENS:FREQ:DATA?").size(), 10u + 3 * 8);
    client->send("FORM:DATA ASC");

    // A thru response assembled from its transmission term.
    run({
        {"CALC:PAR1:DEF S21", "", {}},
        {"SENS:CORR:TYPE1?", "NONE", {}},
        {"SENS:CORR:TYPE2?", "", {202}},
        {"SENS:CORR:COEF:METH:SOLT3 1,2", "", {220}},
        {"SENS:CORR:COEF:METH:OPEN 5", "", {221}},
        {"SENS:CORR:COEF:METH:THRU 2,1", "", {}},
        {"SENS:CORR:COEF ET,2,1,1,0", "", {220}},
        {"SENS:CORR:COEF ET,2,1,1,0,1", "", {-220}},
        {"SENS:CORR:COEF ET,2,1,1,0,1,0,1,0", "", {}},
        {"SENS:CORR:COEF:SAVE", "", {}},
        {"SENS:CORR:TYPE1?", "RESPT,1,2", {}},
        {"SENS:CORR:COEF:SAVE", "", {200}},
        // A method without its terms builds nothing, and the builder is empty afterwards.
        {"SENS:CORR:COEF:METH:SOLT2 1,2;:SENS:CORR:COEF:SAVE", "", {200}},
    });
}

TEST_F(Fixture, DisplayContentMaximizeAndMarkerAnnotation)
{
    auto& settings = plugin->applicationSettings();
    run({
        {"DISP:WIND:TRAC:MEM ON;MEM?;MEM OFF;MEM?", "1;0", {}},
        {"DISP:WIND:TRAC2:MEM?", "", {202}},
        {"DISP:HIDE", "", {}},
    });
    EXPECT_FALSE(settings.isWindowContentEnabled());
    run({
        {"DISP:SHOW", "", {}},
        {"DISP:ENAB OFF;ENAB?", "0", {}},
    });
    EXPECT_TRUE(settings.isWindowContentEnabled());
    EXPECT_FALSE(settings.isChannelContentEnabled());
    run({
        {"DISP:ENAB ON;ENAB?", "1", {}},
        {"DISP:MAX OFF;MAX?", "0", {}},
        {"DISP:MAX ON;MAX?;MAX OFF;MAX?", "1;0", {}},
        {"DISP:WIND:MAX ON;MAX?;MAX OFF;MAX?", "1;0", {}},
        {"DISP:WIND2:MAX ON", "", {201}},
        {"DISP:WIND:ANN:MARK:SING OFF;SING?;SING ON;SING?", "0;1", {}},
        {"DISP:WIND:ANNOTATION:MARK:ALIG VERT;ALIG?", "VERT", {}},
        {"DISP:WIND:ANNOTATE:MARK:SING?", "1", {}},
        {"DISP:WIND:ANN:MARK:ALIG SIDEWAYS", "", {-220}},
        {"DISP:WIND:ANN:MARK:ALIG NONE;ALIG?", "NONE", {}},
    });
}

TEST_F(Fixture, DeviceReferenceAndFixedAnswers)
{
    run({
        {"OUTP OFF;OUTP?;OUTP ON;OUTP?", "0;1", {}},
        {"SENS:ROSC:SOUR EXT;SOUR?;SOUR INT;SOUR?", "EXT;INT", {}},
        {"SENS:ROSC:SOUR SOLAR", "", {-220}},
        {"SYST:FREQ:EXT:TYPE?;:SYST:FREQ:EXT:PORT3:CONN?;:SYST:FREQ:EXT:PORT7:SER?", "NONE;0;00000000", {}},
        // The two-port analyzer has no attenuators.
        {"SENS:PORT:ATT? TEST", "", {-310}},
        {"SENS:PORT2:ATT REFERENCE,10", "", {-310}},
        {"SENS:PORT2:ATT REFLECTED,10", "", {-220}},
        {"SYST:CAP:ATT?", "", {-310}},
        {"SENS2:PORT:ATT? TEST", "", {201}},
    });
    // An analyzer whose sweep would not fit the memory bound (ports squared times points at most
    // those of four ports at 500001 points) is refused before anything is allocated.
    run({
        {"SYST:CONN:DEMO 16,500001,1e6,6e9,-30,5,OFF", "", {-222}},
        {"SYST:CONN:DEMO 16,31251,1e6,6e9,-30,5,OFF", "", {-222}},
        {"SYST:CONN:DEMO:POWP 5,500001,1e6,6e9,OFF", "", {-222}},
    });
    EXPECT_NE(plugin->deviceSelector()->selectedVna()->modelName(), QStringLiteral("Demo_Scpi"));
    // A simulated analyzer with the client's limits replaces the selected one.
    run({
        {"SYST:CONN:DEMO 2,10001,1e6,6e9,-30,5,OFF", "", {}},
        {"SERV:PORT:COUN?;:SERV:SWE:POIN?;:SERV:SWE:FREQ:MAX?;MIN?;:SERV:SWE:POW:MIN?;MAX?",
         "2;10001;+6.0000000000E+09;+1.0000000000E+06;-3.0000000000E+01;+5.0000000000E+00",
         {}},
    });
    EXPECT_EQ(plugin->deviceSelector()->selectedVna()->modelName(), QStringLiteral("Demo_Scpi"));
    run({
        {"SYST:CONN:DEMO:POWP 1,201,1e6,3e9,ON", "", {}},
        {"SERV:PORT:COUN?;:SERV:SWE:POW:MIN?;MAX?", "1;-5.0000000000E+01;+1.0000000000E+01", {}},
    });
    EXPECT_EQ(plugin->deviceSelector()->selectedVna()->constraints().powerValues(),
              (QList<double>{-50.0, 10.0}));
}

// The simulated analyzer with options has step attenuators (0, 10, 20 and 30 dB at every port's test
// receiver): a value it takes is set; one it does not have ends the command with an execution error, tells
// the window which channel, port and value, and leaves the attenuator as it was.
TEST_F(Fixture, RefusedAttenuationIsAnErrorInTheQueueAndTheWindow)
{
    run({
        {"SYST:CONN:DEMO 2,201,1e6,6e9,-30,5,ON", "", {}},
        {"SENS:PORT2:ATT TEST,20;ATT? TEST", "+2.0000000000E+01", {}},
    });
    const QString notice = QStringLiteral("attenuation-refused");
    EXPECT_FALSE(plugin->notificationCenter()->contains(notice));
    run({
        {"SENS:PORT2:ATT TEST,15", "", {-200}},
        {"SENS:PORT2:ATT? TEST", "+2.0000000000E+01", {}},
    });
    ASSERT_TRUE(dud::test::waitUntil([&] { return plugin->notificationCenter()->contains(notice); }));
    const QString message = plugin->notificationCenter()->notificationData(notice).value("message").toString();
    EXPECT_TRUE(message.contains(QLatin1String("Channel 1, port 2, test receiver"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QLatin1String("15 dB"))) << message.toStdString();
    // A value it has is taken again without an error.
    run({{"SENS:PORT2:ATT TEST,30;ATT? TEST", "+3.0000000000E+01", {}}});
}

TEST_F(Fixture, ZConversionOfTheChannelsPorts)
{
    run({
        {"CALC:FSIM:SEND:ZCON:THE TRAV;THE?;STAT ON;STAT?;STAT OFF;STAT?", "TRAV;1;0", {}},
        {"CALC:FSIM:SEND:ZCON:THE SIDEWAYS", "", {-220}},
        {"CALC2:FSIM:SEND:ZCON:STAT?", "", {201}},
        // Every port of the analyzer has its output impedance.
        {"CALC:FSIM:SEND:ZCON:PORT2:Z0:IMAG 10;IMAG?", "+1.0000000000E+01", {}},
        {"CALC:FSIM:SEND:ZCON:PORT2:Z0 75;Z0?;Z0:IMAG?", "+7.5000000000E+01;+0.0000000000E+00", {}},
        {"CALC:FSIM:SEND:ZCON:PORT1:Z0:REAL?", "+5.0000000000E+01", {}},
        {"CALC:FSIM:SEND:ZCON:PORT3:Z0 60;Z0?", "+0.0000000000E+00", {}},
    });
}

TEST_F(Fixture, DataFormatOfTheClient)
{
    run({
        {"FORM:DATA?;BORD?", "ASC;NORM", {}},
        {"FORM:DATA REAL;DATA?;BORD SWAP;BORD?", "REAL;SWAP", {}},
        {"FORM:DATA REAL64", "", {-220}},
        {"FORM:PUSH ASC,NORM;DATA?;POP;DATA?;BORD?", "ASC;REAL;SWAP", {}},
        {"FORM:POP;:FORM:DATA?", "REAL", {-200}},
    });
}

TEST_F(Fixture, TouchstoneExportOfTheMeasuredChannel)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Without a chosen port nothing can be stored, and the client is told.
    run({{"MMEM:STOR:SNP:TYPE:SNP?", "NAN", {}}});
    client->send("MMEM:STOR:SNP '" + folder.filePath(QStringLiteral("none")).toStdString() + "'");
    EXPECT_EQ(client->errors(), std::vector<int>{-200});
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
    run({
        {"MMEM:STOR:SNP:TYPE:S2P 2,1;S2P?;S1P?;SNP?", "2,1;NAN;2,1", {}},
        {"MMEM:STOR:SNP:TYPE:S2P 1,1", "", {-108}},
        {"MMEM:STOR:SNP:TYPE:S2P 1,3", "", {-108}},
        {"MMEM:STOR:SNP:TYPE:S1P 1,2", "", {-108}},
        {"MMEM:STOR:SNP:TYPE:S2P?", "2,1", {}},
        {"MMEM:STOR:SNP:TYPE:S2P 1,2;S2P?", "1,2", {}},
        {"MMEM:STOR:SNP:FORM DB;FORM?;SEP TAB;SEP?;SEP SPAC;FORM RI", "DB;TAB", {}},
        {"SENS:FREQ:STAR 1e9;STOP 2e9;:SENS:SWE:POIN 11", "", {}},
        {"TRIG:SOUR BUS;:INIT:CONT ON;:TRIG:SING;*OPC?", "1", {}},
    });
    const QString path = folder.filePath(QStringLiteral("dut"));
    client->send("MMEM:STOR:SNP '" + path.toStdString() + "'");
    EXPECT_EQ(client->errors(), std::vector<int>{});
    QFile file(path + QStringLiteral(".s2p"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    int data = 0;
    for (const QString& line : lines)
        data += !line.startsWith(QLatin1Char('!')) && !line.startsWith(QLatin1Char('#'));
    EXPECT_EQ(data, 11);
    // The same channel as CSV.
    run({
        {"MMEM:STOR:FDAT:FORM RI;FORM?;SCOP ALL;SCOP?;COMM OFF;COMM?;STIM ON;STIM?;SEP POIN;SEP?",
         "RI;ALL;0;1;POIN",
         {}},
        {"MMEM:STOR:FDAT:FORM POLAR", "", {-220}},
    });
    client->send("MMEM:STOR:FDAT '" + folder.filePath(QStringLiteral("dut")).toStdString() + "'");
    EXPECT_EQ(client->errors(), std::vector<int>{});
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("dut.csv"))));
    // A store that cannot be written reports it: "Mass storage error" and why.
    QFile blocker(folder.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    client->send("MMEM:STOR:SNP '" + folder.filePath(QStringLiteral("file/dut")).toStdString() + "'");
    EXPECT_EQ(ask("SYST:ERR?"), "-250, \"Mass storage error;The file could not be created\"");
    // On a disk that fills up before the first byte or part-way, an export over an existing file
    // answers -250 saying the disk is full, and the old file stays whole.
    const struct
    {
        const char* command;
        const char* file;
    } exports[] = {{"MMEM:STOR:SNP", "dut.s2p"}, {"MMEM:STOR:FDAT", "dut.csv"}};
    for (const auto& store : exports) {
        const QString path = folder.filePath(QString::fromLatin1(store.file));
        QFile existing(path);
        ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
        const QByteArray old = existing.readAll();
        existing.close();
        ASSERT_GT(old.size(), 100);
        for (const rlim_t limit : {rlim_t(0), rlim_t(100), rlim_t(old.size() - 1)}) {
            SCOPED_TRACE(testing::Message() << store.command << ", limit " << limit);
            {
                const FileSizeLimit full(limit);
                ASSERT_TRUE(full.isSet());
                client->send(std::string(store.command) + " '" + path.toStdString() + "'");
            }
            EXPECT_EQ(ask("SYST:ERR?"), "-250, \"Mass storage error;The disk is full\"");
            EXPECT_EQ(ask("SYST:ERR?"), "0, \"No error\"");
            // The window says so too.
            if (QByteArray(store.command) == "MMEM:STOR:SNP") {
                const QString notice = QStringLiteral("file-save-failed");
                EXPECT_TRUE(dud::test::waitUntil([&] {
                    return plugin->notificationCenter()->notificationData(notice).value("message").toString().contains(
                        QStringLiteral("disk is full"));
                }));
            }
            ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
            EXPECT_EQ(existing.readAll(), old);
            existing.close();
        }
    }
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"dut.csv", "dut.s2p", "file"}));
}

TEST_F(Fixture, StatesStayInTheirFolder)
{
    const QDir storage = plugin->applicationState()->stateStorageLocation();
    run({
        {"MMEM:STOR 'remote one'", "", {}},
        {"MMEM:STOR '../escape'", "", {-224}},
        {"MMEM:LOAD '../escape'", "", {-224}},
        {"MMEM:LOAD 'sub/../../escape'", "", {-224}},
        {"MMEM:STOR ''", "", {-224}},
        {"MMEM:LOAD 'remote one'", "", {}},
    });
    EXPECT_TRUE(storage.exists(QStringLiteral("remote one.sta")));
    EXPECT_FALSE(QFileInfo::exists(storage.filePath(QStringLiteral("../escape.sta"))));
    QTemporaryDir folder;
    client->send("MMEM:STOR '" + folder.filePath(QStringLiteral("there")).toStdString() + "'");
    EXPECT_EQ(client->errors(), std::vector<int>{});
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("there.sta"))));
    // Below a plain file nothing can be written: the store reports it.
    QFile blocker(folder.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    client->send("MMEM:STOR '" + folder.filePath(QStringLiteral("file/there")).toStdString() + "'");
    EXPECT_EQ(client->errors(), std::vector<int>{-250});
}

// A recall that did not happen says so in the error queue, with why: a missing state, an empty file,
// a file that is no archive or whose entry is damaged, and a file that is no regular file (a FIFO
// would otherwise hold the program until a writer came; /dev/zero would never end).
TEST_F(Fixture, FailedRecallsPutAnErrorInTheQueue)
{
    QTemporaryDir folder;
    QFile empty(folder.filePath(QStringLiteral("empty.sta")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile damaged(folder.filePath(QStringLiteral("damaged.sta")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("PK\x03\x04 not an archive");
    damaged.close();
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.filePath(QStringLiteral("pipe.sta"))).constData(), 0600), 0);
    // A whole archive whose entry no longer matches its checksum.
    run({{"MMEM:STOR 'sound'", "", {}}});
    {
        QFile sound(plugin->applicationState()->stateStorageLocation().filePath(QStringLiteral("sound.sta")));
        ASSERT_TRUE(sound.open(QIODevice::ReadOnly));
        QByteArray bytes = sound.readAll();
        // The compressed settings begin after their entry's local header, name and extra field.
        const qsizetype header = bytes.indexOf("state.ini") - 30;
        ASSERT_GE(header, 0);
        ASSERT_EQ(bytes.mid(header, 4), QByteArray("PK\x03\x04", 4));
        const qsizetype dataStart = header + 30 +
                                    qFromLittleEndian<quint16>(bytes.constData() + header + 26) +
                                    qFromLittleEndian<quint16>(bytes.constData() + header + 28);
        ASSERT_LT(dataStart + 40, bytes.size());
        for (qsizetype i = dataStart + 16; i < dataStart + 40; ++i)
            bytes[i] = char(bytes[i] ^ 0x5a);
        QFile spoiled(folder.filePath(QStringLiteral("spoiled.sta")));
        ASSERT_TRUE(spoiled.open(QIODevice::WriteOnly));
        spoiled.write(bytes);
    }
    struct Case
    {
        QString name;
        int code;
        std::string detail;
    };
    for (const Case& c : std::vector<Case>{
             {QStringLiteral("never stored"), -256, "The state 'never stored.sta' does not exist."},
             {folder.filePath(QStringLiteral("empty")), -250,
              "The file 'empty.sta' is not a state file or cannot be read."},
             {folder.filePath(QStringLiteral("damaged.sta")), -250,
              "The file 'damaged.sta' is not a state file or cannot be read."},
             {folder.filePath(QStringLiteral("spoiled")), -250, "The state file 'spoiled.sta' is damaged."},
             {folder.filePath(QStringLiteral("pipe")), -250,
              "'pipe.sta' is not a regular file and was refused."},
             {QStringLiteral("/dev/zero"), -250, "'zero' is not a regular file and was refused."},
             {folder.path(), -250,
              "'" + QFileInfo(folder.path()).fileName().toStdString() +
                  "' is not a regular file and was refused."},
         }) {
        SCOPED_TRACE(c.name.toStdString());
        client->send("MMEM:LOAD '" + c.name.toStdString() + "'");
        const std::string message = c.code == -256 ? "File name not found" : "Mass storage error";
        EXPECT_EQ(ask("SYST:ERR?"), std::to_string(c.code) + ", \"" + message + ";" + c.detail + "\"");
        EXPECT_EQ(client->errors(), std::vector<int>{});
    }
    run({{"MMEM:STOR 'kept'", "", {}}, {"MMEM:LOAD 'kept'", "", {}}});
}

// A chosen preset state that was damaged after it was chosen: *RST and SYST:PRES run the factory
// preset in its place, the client finds the error in its queue, the window shows it, and the file
// stays as it was.
TEST_F(Fixture, ADamagedPresetStateIsReported)
{
    dud::core::ApplicationState* state = plugin->applicationState();
    run({{"MMEM:STOR 'preset'", "", {}}});
    state->setPresetState(QStringLiteral("preset"));
    ASSERT_EQ(state->presetStateName(), QStringLiteral("preset"));
    const QString path = state->stateStorageLocation().filePath(QStringLiteral("preset.sta"));
    const QByteArray damaged("PK\x03\x04 no longer an archive");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
    }
    for (const char* command : {"*RST", "SYST:PRES"}) {
        SCOPED_TRACE(command);
        plugin->notificationCenter()->dismiss(QStringLiteral("state-recall-failed"));
        run({{"SENS:SWE:POIN 21", "", {}}});
        channel()->requestSetMode(Triggerable::Mode::Continuous);
        ASSERT_TRUE(dud::test::waitUntil([&] { return channel()->mode() == Triggerable::Mode::Continuous; }));
        client->send(command);
        EXPECT_EQ(client->errors(), std::vector<int>{-250});
        EXPECT_NE(ask("SENS:SWE:POIN?"), "21") << "the factory preset ran";
        EXPECT_TRUE(plugin->notificationCenter()->contains(QStringLiteral("state-recall-failed")));
        if (std::string_view(command) == "*RST") {
            EXPECT_EQ(channel()->mode(), Triggerable::Mode::Hold) << "*RST holds the channels after the preset";
        }
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), damaged);
}

TEST_F(Fixture, EncoderCommandsNeedAnAnalyzerWithEncoder)
{
    // The two-port analyzer has no encoder.
    run({
        {"TRIG:ENC:COUN?", "", {-310}},
        {"TRIG:ENC:STAR 5", "", {-310}},
    });
    // The four-port one has.
    const dud::devices::IDeviceInfo* withEncoder = nullptr;
    for (const dud::devices::IDeviceInfo* info : *plugin->deviceManager()->foundVnaDevices())
        if (info->modelName() == QLatin1String("hb3725"))
            withEncoder = info;
    ASSERT_NE(withEncoder, nullptr);
    plugin->deviceSelector()->requestSelectVna(withEncoder);
    // The selection is a chain of steps; the commands follow the analyzer it ends with.
    ASSERT_TRUE(dud::test::waitUntil([&] {
        const dud::devices::VnaBase* vna = plugin->deviceSelector()->selectedVna();
        return plugin->deviceSelector()->selectionFuture().isFinished() && vna != nullptr &&
               vna->modelName() == QLatin1String("hb3725");
    }));
    run({
        {"TRIG:ENC:STAR -4;STAR?;STEP 3;STEP?", "-4;3", {}},
        {"TRIG:ENC:RES;:TRIG:ENC:COUN?", "0", {}},
        {"TRIG:ENC:STEP x", "", {-104}},
    });
}

TEST_F(Fixture, ExternalTriggerInputs)
{
    ASSERT_TRUE(dud::test::waitUntil([&] { return ask("TRIG:EXT:PORTS?") == "1"; }));
    run({
        {"TRIG:POIN ON;POIN?", "1", {}},
        {"TRIG:EXT:DEL 1 MS;DEL?;SLOP NEG;SLOP?;POS BSET;POS?", "+1.0000000000E-03;NEG;BSET", {}},
        {"TRIG:EXT:PORT1:SLOP POS;SLOP?;:TRIG:EXT:PORT1:POIN?", "POS;1", {}},
        {"TRIG:EXT:PORT2:DEL?", "", {221}},
        {"TRIG:EXT:PORT2:DEL 1", "", {221}},
        {"TRIG:EXT:SLOP SIDEWAYS", "", {-220}},
    });
}

TEST_F(Fixture, ServiceQueriesOfTheSelectedAnalyzer)
{
    run({
        {"SERV:SWE:FREQ:MIN?;MAX?", "+1.0000000000E+05;+9.0000000000E+09", {}},
        {"SERV:SWE:POW:MIN?;MAX?", "-6.0000000000E+01;+1.5000000000E+01", {}},
        {"SERV:SWE:POIN?;:SERV:PORT:COUN?", "500001;2", {}},
        {"SERV:CHAN:ACT?;:SERV:CHAN1:TRAC:ACT?;:SERV:CHAN1:TRAC1:MARK:ACT?", "1;1;0", {}},
        {"SERV:CHAN2:TRAC:ACT?", "", {201}},
        {"SERV:CHAN1:TRAC2:MARK:ACT?", "", {202}},
    });
}

TEST_F(Fixture, HardCopyOptions)
{
    run({
        {"HCOP:IMAG INV;IMAG?;IMAG NORM;IMAG?", "INV;NORM", {}},
        {"HCOP:PAIN BW;PAIN?;PAIN GRAY;PAIN?", "BW;GRAY", {}},
        {"HCOP:DATE:STAM ON;STAM?", "1", {}},
        {"HCOP:PAIN SEPIA", "", {-220}},
        {"HCOP:ABOR;:HCOP:PAIN?;DATE:STAM?", "GRAY;1", {}},
    });
}

TEST_F(Fixture, EveryBuiltGroupIsRegistered)
{
    const auto& commands = plugin->automationControl()->commands();
    for (const char* header :
         {"*IDN?", "*RST", "SYST:ERR?", "DISP:SPL?", "SENS:AVER?", "MMEM:STOR:SNP", "TRIG:SING", "FORM:DATA?",
          "MMEM:STOR", "SENS:FREQ:STAR", "SENS:SEGM:DATA", "TRIG:OUTP:PORTS?", "SYST:CONN:DEMO",
          "SENS:ROSC:SOUR?", "SENS:CORR:COEF:SAVE", "DISP:HIDE", "SYST:CAP:ATT?", "SYST:FREQ:EXT:TYPE?"}) {
        SCOPED_TRACE(header);
        EXPECT_NE(commands.findPattern(header), nullptr);
    }
}

} // namespace
