// The user receiver and power correction groups in the core plug-in on the simulated two-port
// analyzer: catalogs, captures and assemblies, per-port correctors, data in ASCII and in blocks of
// both byte orders, and the refusals that leave the channel's correctors as they were.
#include "plugin_fixture.h"

#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/powercorrection/powercorrectionmanager.h>
#include <dud/core/powercorrection/receivercorrectionmanager.h>
#include <dud/core/remote/real_list_data.h>
#include <dud/core/remote/registration.h>
#include <dud/core/remote/reply_formats.h>

#include <QDateTime>

#include <complex>
#include <string>
#include <vector>

namespace {

using namespace dud;
using namespace dud::core;

// A block of reals as a client sends it.
std::string block(const std::vector<double>& values, automation::DataFormat format,
                  automation::ByteOrder order = automation::ByteOrder::NORMal)
{
    // The payload is built in the given format and byte order, independently of what the client
    // has selected. A test must therefore send the matching FORM:DATA and FORM:BORD first, or the
    // server reads the bytes differently.
    return formatBinaryBlock(values, format, order);
}

// A channel of three points, 1, 2 and 3 GHz.
class UserCorrectionCommands : public test::PluginFixture
{
protected:
    // A fatal assertion here makes GoogleTest skip the test body, so a failed sweep setup is not
    // followed by misleading failures about point counts.
    void SetUp() override
    {
        // The base comes first because the lines below already use its client.
        PluginFixture::SetUp();
        // STOP continues under SENS:FREQ, and the colon after the semicolon returns to the root.
        // Three linear points from 1 to 3 GHz make a receiver table six numbers long (real and
        // imaginary parts) and a power table three.
        client->send("SENS:FREQ:STAR 1e9;STOP 3e9;:SENS:SWE:POIN 3");
        // Reading the errors also empties the queue, so a later comparison covers just the
        // commands sent since the previous one.
        ASSERT_EQ(client->errors(), std::vector<int>{});
    }

    // Direct access to the manager behind the SOUR:POW commands, so that tests can compare the
    // stored state with the replies.
    PowerCorrectionManager* powers() const { return channel()->ratioMeasurement()->powerCorrectionManager(); }
    ReceiverCorrectionManager* receivers() const
    {
        return channel()->ratioMeasurement()->receiverCorrectionManager();
    }
};

TEST_F(UserCorrectionCommands, GroupsRegisterTheirHeaders)
{
    // The numbers count the set and the query form of a header separately. The power group reaches
    // 17 with eight catalog commands, three for the assembly, and set and query of COEF, CORR and
    // DATA per port. Adding a command to a group means raising its number here.
    expectGroupsRegistered({
        {&registerPowerCorrectionCommands, 17, "SOUR2:POW:PORT2:CORR:DATA?"},
        {&registerReceiverCorrectionCommands, 27, "SENS2:CORR:REC2:STAT:TCH?"},
    });
}

// Follows one capture from an empty catalog through begin, tables and save to deletion. The rows
// depend on their order: the refusals come first and must leave nothing behind, or the counts and
// states checked later would differ.
TEST_F(UserCorrectionCommands, ReceiverCaptureBuildsOneEnabledCorrector)
{
    // The first ten characters of an ISO date and time are the date, so the name check below does
    // not depend on the time of day.
    const std::string today = QDateTime::currentDateTime().toString(Qt::ISODate).left(10).toStdString();
    // A row holds the line sent, the reply expected and the error codes expected, with an empty
    // reply where none comes. Catalog numbers start at 1, so CAT0 is refused like a number past
    // the end, whereas aborting with no assembly open is no error.
    run({
        // An empty catalog.
        {"SENS:CORR:REC:CAT:COUN?", "0", {}},
        {"SENS:CORR:REC:CAT1:NAME?", "", {222}},
        {"SENS:CORR:REC:CAT0:STAT ON", "", {222}},
        {"SENS:CORR:REC:CAT1:DEL", "", {222}},
        {"SENS:CORR:REC:COEF:ABOR", "", {}},
        {"SENS9:CORR:REC:CAT:COUN?", "", {201}},
        // Begin: every port once, each one of the analyzer's.
        {"SENS:CORR:REC:COEF:BEG:RCH", "", {220}},
        {"SENS:CORR:REC:COEF:BEG:RCH 1,1", "", {220}},
        {"SENS:CORR:REC:COEF:BEG:RCH 1,3", "", {221}},
        {"SENS:CORR:REC:COEF:BEG:RCH 0", "", {221}},
        {"SENS:CORR:REC:COEF:BEG:RCH ON", "", {-104}},
    });
    // A refused begin must not open an assembly, not even for the valid port in "1,3". The first
    // row of the next run depends on this: its table for port 1 finds nothing begun.
    EXPECT_FALSE(receivers()->isReceiverCorrectorAssemblyActive());
    // Numbers pair up as real and imaginary parts. Four numbers are two values for three points, a
    // count error (220), while five cannot be paired at all and give -220. The query after the
    // refused tables still answers 221, which shows that none of them was stored in part.
    run({
        {"SENS:CORR:REC:PORT1:COEF:RCH 1,0,1,0,1,0", "", {221}},
        {"SENS:CORR:REC:COEF:BEG:RCH 2,1", "", {}},
        // Tables: one complex value per point, finite, for a begun port of the receiver.
        {"SENS:CORR:REC:PORT1:COEF:TCH 1,0,1,0,1,0", "", {221}},
        {"SENS:CORR:REC:PORT3:COEF:RCH 1,0,1,0,1,0", "", {221}},
        {"SENS:CORR:REC:PORT1:COEF:RCH 1,0,1,0", "", {220}},
        {"SENS:CORR:REC:PORT1:COEF:RCH 1,0,1,0,1,0,1,0", "", {220}},
        {"SENS:CORR:REC:PORT1:COEF:RCH 1,0,1,0,1", "", {-220}},
        {"SENS:CORR:REC:PORT1:COEF:RCH 1,0,NAN,0,1,0", "", {222}},
        {"SENS:CORR:REC:PORT1:COEF:RCH 1,0,1,INF,1,0", "", {222}},
        {"SENS:CORR:REC:PORT1:COEF:RCH 1,0,x,0,1,0", "", {-104}},
        {"SENS:CORR:REC:PORT1:COEF:RCH?", "", {221}},
        {"SENS:CORR:REC:PORT1:COEF:RCH 2,0,2,0.5,2,-1", "", {}},
        {"SENS:CORR:REC:PORT1:COEF:RCH?",
         "+2.0000000000E+00,+0.0000000000E+00,+2.0000000000E+00,+5.0000000000E-01,+2.0000000000E+00,"
         "-1.0000000000E+00",
         {}},
        // Saving waits for every begun port.
        {"SENS:CORR:REC:COEF:SAVE", "", {200}},
        {"SENS:CORR:REC:CAT:COUN?", "0", {}},
    });
    // The refused save must leave the assembly open with the table of port 1 intact, so that the
    // client can go on with port 2 instead of starting again.
    EXPECT_TRUE(receivers()->isReceiverCorrectorAssemblyActive());
    // The manager counts ports from 0, so index 0 is port 1 of the commands.
    EXPECT_EQ(receivers()->receiverCorrectorAssemblyTableR(0).values.size(), 3);
    // The first save closes the assembly, which is why the second finds nothing to save. The ports
    // were begun as 2,1 but are listed as 1,2. An uncovered receiver answers 0 for its state, yet
    // its coefficient query is an error.
    run({
        {"SENS:CORR:REC:PORT2:COEF:RCH 3,0,3,0,3,0", "", {}},
        {"SENS:CORR:REC:COEF:SAVE", "", {}},
        {"SENS:CORR:REC:COEF:SAVE", "", {200}},
        {"SENS:CORR:REC:CAT:COUN?", "1", {}},
        {"SENS:CORR:REC:CAT1:RPORT?", "1,2", {}},
        {"SENS:CORR:REC:CAT1:TPORT?", "", {}},
        {"SENS:CORR:REC:CAT1:AXIS?", "\"FREQ\"", {}},
        {"SENS:CORR:REC:CAT1:STAT?", "1", {}},
        {"SENS:CORR:REC:CAT2:STAT?", "", {222}},
        {"SENS:CORR:REC1:STAT?;:SENS:CORR:REC2:STAT:RCH?;TCH?", "1;1;0", {}},
        {"SENS:CORR:REC1:COEF:RCH?",
         "+2.0000000000E+00,+0.0000000000E+00,+2.0000000000E+00,+5.0000000000E-01,+2.0000000000E+00,"
         "-1.0000000000E+00",
         {}},
        {"SENS:CORR:REC1:COEF:TCH?", "", {221}},
        {"SENS:CORR:REC3:COEF:RCH?", "", {221}},
    });
    // The name is fetched separately because it contains the date and cannot be a fixed reply in a
    // row.
    const std::string name = ask("SENS:CORR:REC:CAT1:NAME?");
    // Searching backwards from position 0 can match just at the start, so this is a prefix test.
    // The reply is a quoted string, hence the quote in the expected prefix.
    EXPECT_EQ(name.rfind("\"SCPI capture, " + today, 0), 0u) << name;
    const ReceiverCorrectorRecord& record = receivers()->receiverCorrectors().at(0);
    EXPECT_EQ(ask("SENS:CORR:REC:CAT1:DATE?"), "\"" + record.date.toString(Qt::ISODate).toStdString() + "\"");
    // Two characters fewer, starting at the second, removes the quotes around the reply.
    EXPECT_EQ(record.name.toStdString(), name.substr(1, name.size() - 2));
    EXPECT_TRUE(record.enabled);
    // Ports 1 and 2 of the commands are keys 0 and 1 in the record.
    EXPECT_EQ(record.tablesR.keys(), (QList<int>{0, 1}));
    // The client sends no abscissa; the frequencies come from the channel's own sweep.
    EXPECT_EQ(record.tablesR[0].abscissa, (QList<double>{1e9, 2e9, 3e9}));
    // The second pair of "2,0,2,0.5,2,-1" becomes 2 + 0.5i at 2 GHz.
    EXPECT_EQ(record.tablesR[0].values[1], std::complex<double>(2, 0.5));
    EXPECT_FALSE(receivers()->isReceiverCorrectorAssemblyActive());

    // Switching and deleting by catalog number.
    run({
        {"SENS:CORR:REC:CAT1:STAT OFF;STAT?", "0", {}},
        {"SENS:CORR:REC1:STAT?", "0", {}},
        {"SENS:CORR:REC:CAT1:STAT ON;STAT?", "1", {}},
        // A capture enabled over several tables is not switched from one receiver.
        {"SENS:CORR:REC1:STAT:RCH OFF", "", {221}},
        {"SENS:CORR:REC1:STAT OFF", "", {221}},
        {"SENS:CORR:REC:CAT1:STAT?", "1", {}},
        {"SENS:CORR:REC:CAT1:DEL;:SENS:CORR:REC:CAT:COUN?", "0", {}},
    });
}

// One assembly holds the tables of both receivers, although they are begun by separate commands.
TEST_F(UserCorrectionCommands, ReceiverCaptureOfBothReceiversAndItsRestarts)
{
    // After the restart, port 1 of the reference receiver is begun but has no table, so the save
    // is refused even though the other receiver is complete. Abort, unlike a second begin,
    // discards both receivers.
    run({
        {"SENS:CORR:REC:COEF:BEG:RCH 1", "", {}},
        {"SENS:CORR:REC:COEF:BEG:TCH 2", "", {}},
        {"SENS:CORR:REC:PORT1:COEF:RCH 1,0,1,0,1,0", "", {}},
        {"SENS:CORR:REC:PORT2:COEF:RCH 1,0,1,0,1,0", "", {221}},
        {"SENS:CORR:REC:PORT2:COEF:TCH 4,0,4,0,4,0", "", {}},
        // A second begin of one receiver restarts only that receiver.
        {"SENS:CORR:REC:COEF:BEG:RCH 1", "", {}},
        {"SENS:CORR:REC:PORT1:COEF:RCH?", "", {221}},
        {"SENS:CORR:REC:PORT2:COEF:TCH?",
         "+4.0000000000E+00,+0.0000000000E+00,+4.0000000000E+00,+0.0000000000E+00,+4.0000000000E+00,"
         "+0.0000000000E+00",
         {}},
        {"SENS:CORR:REC:COEF:SAVE", "", {200}},
        {"SENS:CORR:REC:COEF:ABOR", "", {}},
        {"SENS:CORR:REC:PORT2:COEF:TCH?", "", {221}},
        {"SENS:CORR:REC:COEF:SAVE", "", {200}},
        {"SENS:CORR:REC:CAT:COUN?", "0", {}},
    });
    // The completed capture becomes one catalog entry with separate port lists, "1" and "1,2".
    // Port 2 has just its test receiver covered, and that is enough for its overall state to be 1.
    run({
        {"SENS:CORR:REC:COEF:BEG:RCH 1", "", {}},
        {"SENS:CORR:REC:COEF:BEG:TCH 2,1", "", {}},
        {"SENS:CORR:REC:PORT1:COEF:RCH 1,0,1,0,1,0", "", {}},
        {"SENS:CORR:REC:PORT1:COEF:TCH 1,0,1,0,1,0", "", {}},
        {"SENS:CORR:REC:PORT2:COEF:TCH 1,0,1,0,1,0", "", {}},
        {"SENS:CORR:REC:COEF:SAVE", "", {}},
        {"SENS:CORR:REC:CAT1:RPORT?;TPORT?", "1;1,2", {}},
        {"SENS:CORR:REC2:STAT?", "1", {}},
    });
}

// Writing coefficients straight to a receiver needs no begin or save. It adds an enabled corrector
// of one table and switches off the earlier one for that receiver, which stays in the catalog.
TEST_F(UserCorrectionCommands, SingleReceiverCorrectorsReplaceEachOther)
{
    // Refused tables must not leave an entry, hence the count of 0 after them. Two accepted writes
    // then give two entries with states 0 and 1. Switching on again picks entry 2, not entry 1.
    // The reply "1;" is port 1 followed by an empty test port list.
    run({
        {"SENS:CORR:REC1:STAT?;:SENS:CORR:REC1:STAT:RCH?", "0;0", {}},
        // Switching on without a corrector of its own changes nothing.
        {"SENS:CORR:REC1:STAT:RCH ON", "", {}},
        {"SENS:CORR:REC1:STAT ON", "", {}},
        {"SENS:CORR:REC1:COEF:RCH?", "", {221}},
        {"SENS:CORR:REC3:COEF:RCH 1,0,1,0,1,0", "", {221}},
        {"SENS:CORR:REC1:COEF:RCH 1,0,1,0", "", {220}},
        {"SENS:CORR:REC1:COEF:RCH 1,0,1,0,NAN,0", "", {222}},
        {"SENS:CORR:REC1:COEF:RCH 1,0,1", "", {-220}},
        {"SENS:CORR:REC:CAT:COUN?", "0", {}},
        {"SENS:CORR:REC1:COEF:RCH 2,0,2,0,2,0", "", {}},
        {"SENS:CORR:REC1:COEF:RCH 3,0,3,0,3,0", "", {}},
        {"SENS:CORR:REC:CAT:COUN?", "2", {}},
        {"SENS:CORR:REC:CAT1:STAT?;:SENS:CORR:REC:CAT2:STAT?", "0;1", {}},
        {"SENS:CORR:REC:CAT2:RPORT?;TPORT?", "1;", {}},
        {"SENS:CORR:REC1:COEF:RCH?",
         "+3.0000000000E+00,+0.0000000000E+00,+3.0000000000E+00,+0.0000000000E+00,+3.0000000000E+00,"
         "+0.0000000000E+00",
         {}},
        // Off and on again: the newest single-table corrector.
        {"SENS:CORR:REC1:STAT:RCH OFF", "", {}},
        {"SENS:CORR:REC:CAT1:STAT?;:SENS:CORR:REC:CAT2:STAT?", "0;0", {}},
        {"SENS:CORR:REC1:STAT:RCH ON", "", {}},
        {"SENS:CORR:REC:CAT1:STAT?;:SENS:CORR:REC:CAT2:STAT?", "0;1", {}},
        // Only the test receiver of port 2 covered.
        {"SENS:CORR:REC2:COEF:TCH 1,1,1,1,1,1", "", {}},
        {"SENS:CORR:REC2:STAT?;:SENS:CORR:REC2:STAT:RCH?;TCH?", "1;0;1", {}},
        {"SENS:CORR:REC2:STAT OFF;:SENS:CORR:REC2:STAT?", "0", {}},
        {"SENS:CORR:REC2:STAT ON;:SENS:CORR:REC2:STAT:TCH?", "1", {}},
    });
    // Two correctors for port 1 came before, so the one for port 2 is number 3.
    const std::string name = ask("SENS:CORR:REC:CAT3:NAME?");
    EXPECT_EQ(name.rfind("\"SCPI port 2 T, ", 0), 0u) << name;
    // The data queries answer ASCII whatever the client's format.
    client->send("FORM:DATA REAL");
    // This differs from the power query SOUR:POW:PORT1:CORR:DATA?, whose reply follows the
    // selected format.
    EXPECT_EQ(ask("SENS:CORR:REC2:COEF:TCH?"),
              "+1.0000000000E+00,+1.0000000000E+00,+1.0000000000E+00,+1.0000000000E+00,+1.0000000000E+00,"
              "+1.0000000000E+00");
}

// A block is decoded by the client's current format and byte order. With ASCII selected it is read
// as 64-bit reals, still in the selected byte order, as the last case shows.
TEST_F(UserCorrectionCommands, ReceiverTablesArriveAsBlocksOfTheClientsFormat)
{
    // These values are exact in 32 bits as well, so the comparison below can demand equality for
    // REAL32 too.
    const std::vector<double> values{2, 0, 2, 0.25, 2, -0.5};
    struct Case
    {
        // The line that selects the format; the two members after it say how the test encodes the
        // block to match.
        const char* format;
        automation::DataFormat data;
        automation::ByteOrder order;
    };
    const Case cases[] = {
        {"FORM:DATA REAL;:FORM:BORD NORM", automation::DataFormat::REAL, automation::ByteOrder::NORMal},
        {"FORM:DATA REAL;:FORM:BORD SWAP", automation::DataFormat::REAL, automation::ByteOrder::SWAPped},
        {"FORM:DATA REAL32;:FORM:BORD NORM", automation::DataFormat::REAL32, automation::ByteOrder::NORMal},
        {"FORM:DATA REAL32;:FORM:BORD SWAP", automation::DataFormat::REAL32, automation::ByteOrder::SWAPped},
        {"FORM:DATA ASC;:FORM:BORD SWAP", automation::DataFormat::REAL, automation::ByteOrder::SWAPped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        client->send(c.format);
        ASSERT_EQ(client->errors(), std::vector<int>{});
        // The cases share one channel and the catalog grows with each, so the check is on the
        // increase and not on a fixed count.
        const int before = receivers()->receiverCorrectorsCount();
        client->send("SENS:CORR:REC1:COEF:RCH " + block(values, c.data, c.order));
        EXPECT_EQ(client->errors(), std::vector<int>{});
        // Fatal, because the next check reads the last corrector and would otherwise look at one
        // from an earlier case or at an empty list.
        ASSERT_EQ(receivers()->receiverCorrectorsCount(), before + 1);
        EXPECT_EQ(receivers()->receiverCorrectors().last().tablesR[0].values,
                  (QList<std::complex<double>>{{2, 0}, {2, 0.25}, {2, -0.5}}));
        // A block that is no whole number of reals, one of an odd count, or one among numbers.
        const std::string payload = block(values, c.data, c.order).substr(binaryBlockHeader(0).size());
        // One byte is dropped and the header rewritten for the shorter length, so the block is
        // consistent in itself. Six REAL values give 48 bytes, cut to 47, which is no multiple of
        // 8; REAL32 gives 24, cut to 23.
        const std::string cut = binaryBlockHeader(payload.size() - 1) + payload.substr(0, payload.size() - 1);
        client->send("SENS:CORR:REC1:COEF:RCH " + cut);
        // Five whole reals decode properly but leave the last real part without an imaginary one.
        client->send("SENS:CORR:REC1:COEF:RCH " + block({1, 0, 1, 0, 1}, c.data, c.order));
        // Two numbers and four reals would add up to the right six, so the refusal is due to the
        // mixture and not to the count.
        client->send("SENS:CORR:REC1:COEF:RCH 1,0," + block({1, 0, 1, 0}, c.data, c.order));
        EXPECT_EQ(client->errors(), (std::vector<int>{-220, -220, -220}));
        // None of the three refused lines may have added a corrector.
        EXPECT_EQ(receivers()->receiverCorrectorsCount(), before + 1);
    }
}

// Each table takes the channel's points as they are when it arrives: after every change of the
// band, the kind of sweep or the count, and back again.
TEST_F(UserCorrectionCommands, ReceiverTablesTakeTheSweepsCurrentPoints)
{
    struct Case
    {
        const char* sweep;
        QList<double> points;
    };
    // The cases build on each other, sending just what changes. The second keeps the 1 GHz start
    // and moves the stop to 5 GHz, so the middle point becomes 3 GHz. In the logarithmic sweep the
    // middle is the geometric mean, the root of 1 times 9, also 3 GHz. Reordering the rows changes
    // the expected points.
    const Case cases[] = {
        {"SENS:FREQ:STAR 1e9;STOP 3e9", {1e9, 2e9, 3e9}},
        {"SENS:FREQ:STOP 5e9", {1e9, 3e9, 5e9}},
        {"SENS:FREQ:STAR 3e9", {3e9, 4e9, 5e9}},
        {"SENS:SWE:TYPE LOG;:SENS:SWE:POIN 3;:SENS:FREQ:STAR 1e9;STOP 9e9", {1e9, 3e9, 9e9}},
        {"SENS:SWE:TYPE LIN;:SENS:FREQ:STAR 1e9;STOP 9e9", {1e9, 5e9, 9e9}},
        {"SENS:FREQ:STOP 3e9", {1e9, 2e9, 3e9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sweep);
        client->send(c.sweep);
        ASSERT_EQ(client->errors(), std::vector<int>{});
        client->send("SENS:CORR:REC1:COEF:RCH 2,0,2,0,2,0");
        ASSERT_EQ(client->errors(), std::vector<int>{});
        const QList<double> abscissa = receivers()->receiverCorrectors().last().tablesR[0].abscissa;
        // Fatal, so that the loop does not index past the end of the shorter list.
        ASSERT_EQ(abscissa.size(), c.points.size());
        // The tolerance is relative, one part in a million or 3 kHz at 3 GHz, which leaves room
        // for rounding in computed points such as the logarithmic ones.
        for (qsizetype i = 0; i < abscissa.size(); ++i)
            EXPECT_NEAR(abscissa[i], c.points[i], 1e-6 * c.points[i]) << i;
    }
    // A count that no longer matches.
    client->send("SENS:SWE:POIN 4");
    // Six numbers are three values, which fitted before the count became 4; the table with eight
    // numbers below is accepted.
    client->send("SENS:CORR:REC1:COEF:RCH 2,0,2,0,2,0");
    EXPECT_EQ(client->errors(), std::vector<int>{220});
    client->send("SENS:CORR:REC1:COEF:RCH 2,0,2,0,2,0,2,0");
    EXPECT_EQ(client->errors(), std::vector<int>{});
    const QList<double> four = receivers()->receiverCorrectors().last().tablesR[0].abscissa;
    ASSERT_EQ(four.size(), 4);
    // The end points are compared exactly, unlike the points in the loop above.
    EXPECT_EQ(four.front(), 1e9);
    EXPECT_EQ(four.back(), 3e9);
}

TEST_F(UserCorrectionCommands, ReceiverCorrectorsOfAPowerSweepHaveThePowerAxis)
{
    // The count is sent along with the type so that tables of six numbers fit the power sweep.
    client->send("SENS:SWE:TYPE POW;POIN 3");
    ASSERT_EQ(client->errors(), std::vector<int>{});
    // Entry 1 takes its axis from the sweep at the time of writing. Entry 2 is begun in the power
    // sweep but gets its second begin and both tables in a linear sweep, and still reports POW.
    run({
        {"SENS:CORR:REC1:COEF:RCH 1,0,1,0,1,0", "", {}},
        {"SENS:CORR:REC:CAT1:AXIS?", "\"POW\"", {}},
        // A capture keeps the axis of its first begin.
        {"SENS:CORR:REC:COEF:BEG:RCH 1", "", {}},
        {"SENS:SWE:TYPE LIN", "", {}},
        {"SENS:CORR:REC:COEF:BEG:TCH 1", "", {}},
        {"SENS:CORR:REC:PORT1:COEF:RCH 1,0,1,0,1,0", "", {}},
        {"SENS:CORR:REC:PORT1:COEF:TCH 1,0,1,0,1,0", "", {}},
        {"SENS:CORR:REC:COEF:SAVE", "", {}},
        {"SENS:CORR:REC:CAT2:AXIS?", "\"POW\"", {}},
    });
}

// The power counterpart of the receiver capture: begin names the ports, each gets one real per
// point, and save makes a single corrector of them.
TEST_F(UserCorrectionCommands, PowerCorrectorAssemblyAndCatalog)
{
    run({
        {"SOUR:POW:CORR:CAT:COUN?", "0", {}},
        {"SOUR:POW:CORR:CAT1:NAME?", "", {222}},
        {"SOUR:POW:CORR:CAT0:PORT?", "", {222}},
        {"SOUR9:POW:CORR:CAT:COUN?", "", {201}},
        {"SOUR:POW:CORR:COEF:ABOR", "", {}},
        {"SOUR:POW:CORR:COEF:BEG", "", {220}},
        {"SOUR:POW:CORR:COEF:BEG 2,2", "", {220}},
        {"SOUR:POW:CORR:COEF:BEG 0", "", {221}},
        {"SOUR:POW:CORR:COEF:BEG 1,3", "", {221}},
        {"SOUR:POW:PORT1:CORR:COEF 1,2,3", "", {221}},
        {"SOUR:POW:CORR:COEF:SAVE", "", {200}},
    });
    // The refused begins, including "1,3" with one valid port, must not have opened an assembly.
    EXPECT_FALSE(powers()->isPowerCorrectorAssemblyActive());
    // A port's table may be sent again until the save, and a refused one leaves the previous in
    // place. Suffixes scale the number: 2e-3 KHZ is stored as 2, and #H3 is hexadecimal 3. In the
    // row with "1,2;" the first command fails with 220, but the query after it on the same line is
    // still answered.
    run({
        {"SOUR:POW:CORR:COEF:BEG 2,1", "", {}},
        {"SOUR:POW:PORT3:CORR:COEF 1,2,3", "", {221}},
        {"SOUR:POW:PORT1:CORR:COEF 1,2", "", {220}},
        {"SOUR:POW:PORT1:CORR:COEF 1,2,3,4", "", {220}},
        {"SOUR:POW:PORT1:CORR:COEF 1,NAN,3", "", {222}},
        {"SOUR:POW:PORT1:CORR:COEF 1,x,3", "", {-104}},
        {"SOUR:POW:PORT1:CORR:COEF?", "", {221}},
        // Numbers as the parser reads them anywhere: blanks, signs, based numbers, suffixes.
        {"SOUR:POW:PORT1:CORR:COEF  +1 , -2.5E+00,#H3", "", {}},
        {"SOUR:POW:PORT1:CORR:COEF?", "+1.0000000000E+00,-2.5000000000E+00,+3.0000000000E+00", {}},
        {"SOUR:POW:PORT1:CORR:COEF 1 DB,2e-3 KHZ,.5", "", {}},
        {"SOUR:POW:PORT1:CORR:COEF?", "+1.0000000000E+00,+2.0000000000E+00,+5.0000000000E-01", {}},
        {"SOUR:POW:PORT1:CORR:COEF 1,1e400,3", "", {-222}},
        {"SOUR:POW:PORT1:CORR:COEF 1,2 XYZ,3", "", {-131}},
        {"SOUR:POW:PORT1:CORR:COEF 1,2;:SOUR:POW:PORT1:CORR:COEF?",
         "+1.0000000000E+00,+2.0000000000E+00,+5.0000000000E-01",
         {220}},
        {"SOUR:POW:PORT1:CORR:COEF 1,-2.5,3", "", {}},
        {"SOUR:POW:PORT1:CORR:COEF?", "+1.0000000000E+00,-2.5000000000E+00,+3.0000000000E+00", {}},
        {"SOUR:POW:PORT2:CORR:COEF?", "", {221}},
        // Saving waits for every announced port and keeps the assembly.
        {"SOUR:POW:CORR:COEF:SAVE", "", {200}},
        {"SOUR:POW:CORR:CAT:COUN?", "0", {}},
    });
    EXPECT_TRUE(powers()->isPowerCorrectorAssemblyActive());
    // The second port arrives as a binary block while the first came as text, so one assembly
    // mixes both ways of sending.
    client->send("FORM:DATA REAL32;:FORM:BORD SWAP");
    client->send("SOUR:POW:PORT2:CORR:COEF " +
                 block({0.5, 0.25, 0}, automation::DataFormat::REAL32, automation::ByteOrder::SWAPped));
    // Back to ASCII, because the rows below compare text and the DATA? query among them follows
    // the selected format.
    client->send("FORM:DATA ASC");
    // DATA? reads the corrector in force, so it answers 221 once the entry is off, while the state
    // query still answers 0. Switching works through the catalog number here, since the entry
    // covers two ports.
    run({
        {"SOUR:POW:PORT2:CORR:COEF?", "+5.0000000000E-01,+2.5000000000E-01,+0.0000000000E+00", {}},
        {"SOUR:POW:CORR:COEF:SAVE", "", {}},
        {"SOUR:POW:CORR:COEF:SAVE", "", {200}},
        {"SOUR:POW:CORR:CAT:COUN?", "1", {}},
        {"SOUR:POW:CORR:CAT1:PORT?", "1,2", {}},
        {"SOUR:POW:CORR:CAT1:AXIS?", "\"FREQ\"", {}},
        {"SOUR:POW:CORR:CAT1:STAT?", "1", {}},
        {"SOUR:POW:CORR:CAT2:STAT?", "", {222}},
        {"SOUR:POW:PORT1:CORR?;:SOUR:POW:PORT2:CORR?", "1;1", {}},
        {"SOUR:POW:PORT1:CORR:DATA?", "+1.0000000000E+00,-2.5000000000E+00,+3.0000000000E+00", {}},
        // A corrector of several ports is not switched from one of them.
        {"SOUR:POW:PORT1:CORR OFF", "", {221}},
        {"SOUR:POW:PORT2:CORR ON", "", {221}},
        {"SOUR:POW:CORR:CAT1:STAT OFF;STAT?", "0", {}},
        {"SOUR:POW:PORT1:CORR?", "0", {}},
        {"SOUR:POW:PORT1:CORR:DATA?", "", {221}},
        {"SOUR:POW:CORR:CAT1:STAT ON", "", {}},
    });
    const PowerCorrectorRecord record = powers()->powerCorrectors().at(0);
    EXPECT_TRUE(record.enabled);
    // The record also keeps the model name of the selected analyzer.
    EXPECT_EQ(record.vnaInfo, plugin->deviceSelector()->selectedVna()->modelName());
    // Each stored point pairs a frequency of the sweep with the value sent for it; key 0 is port
    // 1.
    EXPECT_EQ(record.tables.value(0), (QList<PowerCorrectionPoint>{{1e9, 1}, {2e9, -2.5}, {3e9, 3}}));
    EXPECT_EQ(record.tables.value(1), (QList<PowerCorrectionPoint>{{1e9, 0.5}, {2e9, 0.25}, {3e9, 0}}));
    EXPECT_EQ(ask("SOUR:POW:CORR:CAT1:DATE?"), "\"" + record.date.toString(Qt::ISODate).toStdString() + "\"");
    EXPECT_EQ(ask("SOUR:POW:CORR:CAT1:NAME?"), quotedScpiString(record.name));
    // With its corrector deleted the port answers 221, not 0 as when the corrector was merely off.
    // The receiver state queries differ: they answer 0 even without a corrector.
    run({
        {"SOUR:POW:CORR:CAT1:DEL;:SOUR:POW:CORR:CAT:COUN?", "0", {}},
        {"SOUR:POW:PORT1:CORR?", "", {221}},
    });
}

// Direct writing bypasses the assembly and yields an enabled corrector for a single port, which
// can then be switched from that port.
TEST_F(UserCorrectionCommands, PowerCorrectionOfOnePortWrittenAndReadDirectly)
{
    // A wrong count gives -200 here, where the assembly's COEF command gives 220. Identical data
    // leave the count at 1; different data add a second entry and switch the first off, giving
    // "2;0;1".
    run({
        {"SOUR:POW:PORT1:CORR:DATA?", "", {221}},
        {"SOUR:POW:PORT3:CORR:DATA 1,1,1", "", {221}},
        {"SOUR:POW:PORT1:CORR:DATA 1,1", "", {-200}},
        {"SOUR:POW:PORT1:CORR:DATA 1,INF,1", "", {222}},
        {"SOUR:POW:CORR:CAT:COUN?", "0", {}},
        {"SOUR:POW:PORT1:CORR:DATA 1,1.5,-1", "", {}},
        {"SOUR:POW:CORR:CAT:COUN?;:SOUR:POW:CORR:CAT1:PORT?;STAT?", "1;1;1", {}},
        {"SOUR:POW:PORT1:CORR?", "1", {}},
        {"SOUR:POW:PORT2:CORR?", "", {221}},
        {"SOUR:POW:PORT1:CORR:DATA?", "+1.0000000000E+00,+1.5000000000E+00,-1.0000000000E+00", {}},
        // The same data again: the corrector it already holds.
        {"SOUR:POW:PORT1:CORR:DATA 1,1.5,-1", "", {}},
        {"SOUR:POW:CORR:CAT:COUN?", "1", {}},
        {"SOUR:POW:PORT1:CORR OFF;:SOUR:POW:PORT1:CORR?", "0", {}},
        {"SOUR:POW:PORT1:CORR OFF", "", {}},
        {"SOUR:POW:PORT1:CORR ON;:SOUR:POW:PORT1:CORR?", "1", {}},
        // New data replace the one in force.
        {"SOUR:POW:PORT1:CORR:DATA 1,1,1", "", {}},
        {"SOUR:POW:CORR:CAT:COUN?;:SOUR:POW:CORR:CAT1:STAT?;:SOUR:POW:CORR:CAT2:STAT?", "2;0;1", {}},
    });
    // Read back in every data format and byte order.
    const std::vector<double> values{1, 1, 1};
    // The expected replies are built from the corrector last written, 1,1,1. The entry for ASCII
    // shows that the same query returns a plain list when no binary format is selected.
    const std::pair<const char*, std::string> formats[] = {
        {"FORM:DATA REAL;:FORM:BORD NORM", block(values, automation::DataFormat::REAL)},
        {"FORM:DATA REAL;:FORM:BORD SWAP",
         block(values, automation::DataFormat::REAL, automation::ByteOrder::SWAPped)},
        {"FORM:DATA REAL32;:FORM:BORD SWAP",
         block(values, automation::DataFormat::REAL32, automation::ByteOrder::SWAPped)},
        {"FORM:DATA ASC", formatRealList(values)},
    };
    for (const auto& [format, reply] : formats) {
        SCOPED_TRACE(format);
        client->send(format);
        EXPECT_EQ(ask("SOUR:POW:PORT1:CORR:DATA?"), reply);
        EXPECT_EQ(client->errors(), std::vector<int>{});
    }
    // A continuous-wave sweep has no power correction.
    client->send("SENS:FREQ:SPAN 0");
    // Confirms that a zero span really turned the sweep into CW; otherwise the refusals below
    // would be tested in the wrong state.
    ASSERT_EQ(ask("SENS:SWE:TYPE?"), "CW");
    // The refusal concerns the commands per port. The catalog still answers, and its count of 2
    // shows that the refused write added nothing and that the change of sweep removed nothing.
    run({
        {"SOUR:POW:PORT1:CORR?", "", {-108}},
        {"SOUR:POW:PORT1:CORR ON", "", {-108}},
        {"SOUR:POW:PORT1:CORR:DATA?", "", {-108}},
        {"SOUR:POW:PORT1:CORR:DATA 1", "", {-108}},
        {"SOUR:POW:CORR:CAT:COUN?", "2", {}},
    });
}

TEST_F(UserCorrectionCommands, PowerCorrectorsOfAPowerSweepHaveThePowerAxis)
{
    // Three points, so that the tables of three values below fit.
    client->send("SENS:SWE:TYPE POW;POIN 3");
    ASSERT_EQ(client->errors(), std::vector<int>{});
    // Both ways of making a corrector, the direct write and the assembly, must take the axis from
    // the sweep, so each is checked by its own catalog entry.
    run({
        {"SOUR:POW:PORT1:CORR:DATA 0.5,0.5,0.5", "", {}},
        {"SOUR:POW:CORR:CAT1:AXIS?", "\"POW\"", {}},
        {"SOUR:POW:CORR:COEF:BEG 2", "", {}},
        {"SOUR:POW:PORT2:CORR:COEF 1,1,1", "", {}},
        {"SOUR:POW:CORR:COEF:SAVE", "", {}},
        {"SOUR:POW:CORR:CAT2:AXIS?", "\"POW\"", {}},
    });
}

} // namespace
