// The command groups in the core plug-in on the simulated two-port analyzer: each command reaches
// the real objects, set and query forms with valid and invalid parameters.
#include "plugin_fixture.h"

#include <dud/core/frame/applicationsettings.h>
#include <dud/core/frame/applicationstate.h>
#include <dud/core/frame/measurementsystem.h>
#include <dud/core/remote/registration.h>
#include <dud/devices/devicemanager.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <dud/core/trigger/triggercontrol.h>

namespace {

using dud::core::Triggerable;
using Fixture = dud::test::PluginFixture;

// These tests send command lines through the fixture's client and compare the replies, the error
// codes and, where it matters, the program's own objects. A row given to run holds the line, the
// expected reply and the expected errors, and the rows of a test share one analyzer, so later rows
// build on earlier ones. After a semicolon a header continues at the level of the one before it,
// so "SYST:UNIT:DIST FEET;DIST?" asks for SYST:UNIT:DIST, while a leading colon starts again at
// the root. Reading errors() also empties the list, so each check sees just the errors since the
// last one.
TEST_F(Fixture, SystemCommandsReachTheProgramsObjects)
{
    EXPECT_NE(ask("*IDN?").find("hb6382"), std::string::npos);
    EXPECT_EQ(ask("SYST:READ?"), "1");

    // Units and the remote-control mode are the ones the views show.
    auto* system = plugin->applicationSettings().measurementSystem();
    EXPECT_EQ(ask("SYST:UNIT:DIST FEET;DIST?"), "FEET");
    // The reply alone could come from a value the command keeps for itself; the settings object
    // shows that the change arrived.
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
    // The mode changes some time after the request. Without the wait, the check for Hold further
    // down could pass simply because the channel had not yet become continuous.
    ASSERT_TRUE(dud::test::waitUntil([&] { return channel()->mode() == Triggerable::Mode::Continuous; }));
    client->send("*RST");
    EXPECT_EQ(client->errors(), std::vector<int>{});
    // Read without waiting: the hold has to be in force by the time send returns.
    EXPECT_EQ(channel()->mode(), Triggerable::Mode::Hold);
    client->send("SYST:PRES");
    EXPECT_EQ(client->errors(), std::vector<int>{});

    // Zeroing needs a power sensor, which cannot be attached yet: an error, never success.
    client->send("SYST:COMM:PSEN:ZERO");
    EXPECT_EQ(client->errors(), std::vector<int>{240});
    client->send("SYST:UNIT:DIST MILES");
    EXPECT_EQ(client->errors(), std::vector<int>{-220});
    // The refused unit leaves the FEET set at the start of the test.
    EXPECT_EQ(system->distanceUnitType()->currentUnitType(), dud::units::UnitType::Feet);
}

// The rows follow one channel from a linear sweep through CW and back, then to a power sweep and
// back, so their order matters. Settings that the current sweep type does not have answer -108,
// such as the CW frequency in a linear sweep or the start frequency in a power sweep. A channel
// that does not exist answers 201, and suffix 0 counts as such.
TEST_F(Fixture, StimulusCommandsSetAndQueryTheChannelsStimulus)
{
    // Start 1 GHz and stop 3 GHz give centre (1 + 3) / 2 = 2 GHz and span 3 - 1 = 2 GHz. In the
    // power sweep, -10 to 0 has its centre at -5, so a span of 20 moves the ends to -15 and +5. A
    // slope of 5 is accepted but reads back as 2, without an error. Setting the power of port 2
    // alone switches the port coupling off, hence the 0 after the level.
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

// Goes from refused triggers to a completed sweep: a single trigger is refused with -211 while the
// source is internal, and INIT with -213 while the channel is already continuous. Only with the
// bus source and a continuous channel does TRIG:SING start a sweep.
TEST_F(Fixture, TriggerCommandsDriveTheSweeps)
{
    int sweeps = 0;
    // Counts finished sweeps independently of the replies, so the "*OPC?" check below does not
    // rest on the reply alone.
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
    // The count is taken just before, because the rows above may already have finished sweeps. The
    // reply to "*OPC?" is held back until the sweep is over, so the counter has moved by the time
    // ask returns.
    EXPECT_EQ(ask("TRIG:SING;*OPC?"), "1");
    // Greater than, not exactly one more: the test asks for at least one finished sweep and does
    // not fix their number.
    EXPECT_GT(sweeps, before);
    EXPECT_FALSE(client->pending);
    // "*WAI" holds back the rest of its line until the triggered sweep is done. INIT2 fails with
    // 201 as there is just one channel.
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

// The number of channels follows DISP:SPL: after "DISP:SPL 2" window 2 can be activated and SENS2
// works, while window 3 answers 201. A split of 0 reads back as 1.
TEST_F(Fixture, ChannelAndDisplayCommands)
{
    // Three points from 1 to 2 GHz lie (2 - 1) / (3 - 1) = 0.5 GHz apart, hence 1, 1.5 and 2 GHz.
    // A missing trace answers 202, a missing channel 201. The title is sent in single quotes and
    // comes back in double quotes.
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

// After "ZCON:THE TRAV" the path stays at ZCON, so THE? and STAT are both found there without
// repeating the long header.
TEST_F(Fixture, ZConversionOfTheChannelsPorts)
{
    run({
        {"CALC:FSIM:SEND:ZCON:THE TRAV;THE?;STAT ON;STAT?;STAT OFF;STAT?", "TRAV;1;0", {}},
        {"CALC:FSIM:SEND:ZCON:THE SIDEWAYS", "", {-220}},
        {"CALC2:FSIM:SEND:ZCON:STAT?", "", {201}},
    });
}

// PUSH saves the current pair and sets a new one, POP brings the saved pair back: REAL and SWAP
// return after ASC and NORM. The pop after that finds nothing saved, answers -200 and leaves REAL
// in force.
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
    // The failed store must not leave an empty or partial file behind either.
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
    // A choice of ports is kept only if it fits: the same port twice, port 3 of a two-port
    // analyzer and two ports for S1P answer -108, and the earlier 2,1 stays. S1P? answers NAN
    // while a two-port type is chosen. The last two rows set 11 points and wait for one sweep, so
    // that there is measured data to store.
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
    // The command was given no extension; the store adds .s2p for the two chosen ports.
    QFile file(path + QStringLiteral(".s2p"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    int data = 0;
    // Adds 1 for each line that is neither a comment (!) nor the option line (#), which leaves the
    // data lines.
    for (const QString& line : lines)
        data += !line.startsWith(QLatin1Char('!')) && !line.startsWith(QLatin1Char('#'));
    // One data line per sweep point, and the sweep was set to 11 points.
    EXPECT_EQ(data, 11);
    // The same channel as CSV.
    run({
        {"MMEM:STOR:FDAT:FORM RI;FORM?;SCOP ALL;SCOP?;COMM OFF;COMM?;STIM ON;STIM?;SEP POIN;SEP?",
         "RI;ALL;0;1;POIN",
         {}},
        {"MMEM:STOR:FDAT:FORM POLAR", "", {-220}},
    });
    // The same base name can be used again, because the CSV store adds its own extension.
    client->send("MMEM:STOR:FDAT '" + folder.filePath(QStringLiteral("dut")).toStdString() + "'");
    EXPECT_EQ(client->errors(), std::vector<int>{});
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("dut.csv"))));
    // A store that cannot be written reports it.
    QFile blocker(folder.filePath(QStringLiteral("file")));
    // A plain file stands where the path needs a folder, so opening "file/dut" fails whatever
    // rights the user running the test has.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    client->send("MMEM:STOR:SNP '" + folder.filePath(QStringLiteral("file/dut")).toStdString() + "'");
    EXPECT_EQ(client->errors(), std::vector<int>{-200});
}

// A relative name is resolved in the state folder and refused with -224 if it leads out of it, for
// storing and loading alike. An absolute path is used as it is.
TEST_F(Fixture, StatesStayInTheirFolder)
{
    const QDir storage = plugin->applicationState()->stateStorageLocation();
    // "sub/../../escape" goes down one level and up two, so it ends outside although it does not
    // begin with "..". The final load shows that the refused commands did not spoil the state
    // stored first.
    run({
        {"MMEM:STOR 'remote one'", "", {}},
        {"MMEM:STOR '../escape'", "", {-224}},
        {"MMEM:LOAD '../escape'", "", {-224}},
        {"MMEM:LOAD 'sub/../../escape'", "", {-224}},
        {"MMEM:STOR ''", "", {-224}},
        {"MMEM:LOAD 'remote one'", "", {}},
    });
    EXPECT_TRUE(storage.exists(QStringLiteral("remote one.sta")));
    // Looks beside the storage folder, where the refused name would have put its file: an error
    // code alone would not prove that nothing was written.
    EXPECT_FALSE(QFileInfo::exists(storage.filePath(QStringLiteral("../escape.sta"))));
    QTemporaryDir folder;
    client->send("MMEM:STOR '" + folder.filePath(QStringLiteral("there")).toStdString() + "'");
    EXPECT_EQ(client->errors(), std::vector<int>{});
    // The extension .sta is added to absolute paths as well.
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("there.sta"))));
    // Below a plain file nothing can be written: the store reports it.
    QFile blocker(folder.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    client->send("MMEM:STOR '" + folder.filePath(QStringLiteral("file/there")).toStdString() + "'");
    EXPECT_EQ(client->errors(), std::vector<int>{-200});
}

// The same commands are sent to two analyzers: -310 without an encoder, normal replies once the
// analyzer with one is selected.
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
    // Stops the test here if the simulated devices lack this model, as the pointer is passed on
    // below.
    ASSERT_NE(withEncoder, nullptr);
    plugin->deviceSelector()->requestSelectVna(withEncoder);
    // The selection is a chain of steps; the commands follow the analyzer it ends with.
    ASSERT_TRUE(dud::test::waitUntil([&] {
        // A finished future does not say which analyzer was selected, so the model is compared
        // too. The pointer is tested before its model name is read.
        const dud::devices::VnaBase* vna = plugin->deviceSelector()->selectedVna();
        return plugin->deviceSelector()->selectionFuture().isFinished() && vna != nullptr &&
               vna->modelName() == QLatin1String("hb3725");
    }));
    // Negative positions are allowed, and a start of -4 comes back with its sign. A word in place
    // of a number answers -104.
    run({
        {"TRIG:ENC:STAR -4;STAR?;STEP 3;STEP?", "-4;3", {}},
        {"TRIG:ENC:RES;:TRIG:ENC:COUN?", "0", {}},
        {"TRIG:ENC:STEP x", "", {-104}},
    });
}

TEST_F(Fixture, ExternalTriggerInputs)
{
    // The external input may be reported only some time after the fixture is ready, so the query
    // is repeated until it answers 1. The rows below need that input.
    ASSERT_TRUE(dud::test::waitUntil([&] { return ask("TRIG:EXT:PORTS?") == "1"; }));
    // Commands without a port suffix set input 1, which is why PORT1:POIN? answers the 1 set by
    // "TRIG:POIN ON". With a single input, port 2 answers 221 for the query and the set form
    // alike.
    run({
        {"TRIG:POIN ON;POIN?", "1", {}},
        {"TRIG:EXT:DEL 1 MS;DEL?;SLOP NEG;SLOP?;POS BSET;POS?", "+1.0000000000E-03;NEG;BSET", {}},
        {"TRIG:EXT:PORT1:SLOP POS;SLOP?;:TRIG:EXT:PORT1:POIN?", "POS;1", {}},
        {"TRIG:EXT:PORT2:DEL?", "", {221}},
        {"TRIG:EXT:PORT2:DEL 1", "", {221}},
        {"TRIG:EXT:SLOP SIDEWAYS", "", {-220}},
    });
}

// Fixes the limits of the simulated two-port analyzer. The active marker is 0 while the trace has
// none, whereas a missing channel or trace is an error.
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

// Each option is set to both of its values, so that a default cannot pass for a successful set.
// The abort comes when no printing was started: it gives no error and keeps GRAY and the date
// stamp.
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

// Takes sample headers from the command groups and only looks them up, so nothing is executed, not
// even "*RST". A group left out of the registration shows up as a null pattern.
TEST_F(Fixture, EveryBuiltGroupIsRegistered)
{
    const auto& commands = plugin->automationControl()->commands();
    for (const char* header : {"*IDN?", "*RST", "SYST:ERR?", "DISP:SPL?", "SENS:AVER?", "MMEM:STOR:SNP",
                               "TRIG:SING", "FORM:DATA?", "MMEM:STOR", "SENS:FREQ:STAR"}) {
        // Names the header in a failure message, since the loop runs the same check for all of
        // them.
        SCOPED_TRACE(header);
        EXPECT_NE(commands.findPattern(header), nullptr);
    }
}

} // namespace
