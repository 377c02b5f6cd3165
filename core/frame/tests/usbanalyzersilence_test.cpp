// A USB analyzer of the bench's simulated bus (the bench as it ships otherwise: its modules, sensors and noise)
// that stops answering in the middle of a sweep, as the user and remote clients meet it, for every family
// of the emulation whose wire differs: the window shows it lost, the sweep ends failed and keeps nothing of
// what it measured as a whole sweep, a client's *OPC? after INIT answers with the loss in its error queue,
// another client is answered meanwhile, and "Connect" connects the analyzer again once it answers.
#include "usbanalyzer_fixture.h"
#include "remote/socket_error_queue.h"

#include <dud/devices/simusb/faultplan.h>
#include <dud/devices/simusb/simusbfunction.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace dud::core;
using dud::devices::VnaBase;
using dud::devices::simusb::FaultRule;

// A model of each family the emulation has, where its wire differs: the reply records, the binding, the
// serial number's request, the host link.
struct SilentModel
{
    const char* model;
    const char* wire;
};

std::ostream& operator<<(std::ostream& out, const SilentModel& row)
{
    return out << row.model << " (" << row.wire << ")";
}

// A case's name: its model's.
std::string modelName(const ::testing::TestParamInfo<SilentModel>& info)
{
    return info.param.model;
}

const SilentModel kSilentModels[] = {
    {"hb6382", "Ravuvi, S2 records, serial in flash"},
    {"hb9146", "Ravuvi, S4 records"},
    {"hb9382", "Pelvar"},
    {"hb7293", "Pelvar, second request layout"},
    {"lof3146_4", "ZE3146"},
    {"lof3804", "UX"},
    {"zek29", "reflectometer, H29 requests"},
    {"zek625", "reflectometer, H625 requests"},
    {"zek703", "reflectometer with VCO calibration"},
    {"zuvi2", "reflectometer, WD73 requests"},
    {"vi4817", "Vi4817, serial by the identity request, no stream temperature"},
    {"qa2857", "QA2857"},
    {"tav8623", "FY"},
    {"gok3168", "FY, GOK requests"},
    {"olp7364", "FY, Olp synthesizer"},
    {"jom7364", "FY, second device class"},
    {"zuvi371", "VU371, host link with keep-alive"},
};

// The rows of kSilentModels of these models, for the cases that run on a few families alone.
std::vector<SilentModel> families(std::initializer_list<std::string_view> models)
{
    std::vector<SilentModel> chosen;
    for (std::string_view wanted : models)
        for (const SilentModel& row : kSilentModels)
            if (wanted == row.model)
                chosen.push_back(row);
    return chosen;
}

class RemoteClient
{
public:
    explicit RemoteClient(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.waitForConnected(30000);
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    }
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    // One line sent at once.
    void send(const QByteArray& line)
    {
        m_socket.write(line + '\n');
        m_socket.flush();
    }
    bool hasAnswer() { return m_socket.canReadLine(); }
    QString answer(int limitMs = 30000)
    {
        if (!QTest::qWaitFor([&] { return m_socket.canReadLine(); }, limitMs))
            return QStringLiteral("(no answer)");
        return QString::fromUtf8(m_socket.readLine()).trimmed();
    }
    QString ask(const QByteArray& line, int limitMs = 30000)
    {
        send(line);
        return answer(limitMs);
    }
    QStringList errors() { return dud::core::testing::readErrorQueue(m_socket); }

private:
    QTcpSocket m_socket;
};

class UsbAnalyzerSilence : public dud::core::testing::UsbAnalyzerFixture,
                           public ::testing::WithParamInterface<SilentModel>
{
protected:
    void TearDown() override
    {
        first.reset();
        second.reset();
        UsbAnalyzerFixture::TearDown();
    }

    QString model() const { return QString::fromLatin1(GetParam().model); }

    // The program on the bench with the analyzer of serial 4321 on its bus, selected and connected, the
    // settings window open at its page, two remote clients connected, the channel held after a sweep.
    void start()
    {
        ASSERT_NO_FATAL_FAILURE(openOnTheUsbAnalyzer(model()));
        ASSERT_NO_FATAL_FAILURE(openItsSettingsPage());

        quint16 port = 0;
        ASSERT_NO_FATAL_FAILURE(openTheServer(port));
        first = std::make_unique<RemoteClient>(port);
        second = std::make_unique<RemoteClient>(port);
        ASSERT_TRUE(first->connected() && second->connected());
        EXPECT_EQ(first->ask("SYST:READ?"), QStringLiteral("1"));
        // Held, then one whole sweep: what the channel shows from here on.
        ASSERT_EQ(first->ask("INIT:CONT OFF;*OPC?"), QStringLiteral("1"));
        ASSERT_EQ(first->ask("INIT;*OPC?"), QStringLiteral("1"));
        points = first->ask("SENS:SWE:POIN?").toInt();
        ASSERT_GT(points, 2);
        measured = first->ask("CALC:DATA:FDAT?");
        ASSERT_FALSE(measured.startsWith(QLatin1Char('('))) << measured.toStdString();
        expectNoErrors();
    }

    // The instrument hangs once it has measured half the sweep's points, as a bench entry's
    // "silent_after_points" makes it, in a sweep the first client started and waits on.
    void hangMidSweep()
    {
        instrument->faults().add({.target = FaultRule::Target::DataRecord,
                                  .when = FaultRule::When::Nth,
                                  .n = points / 2 + 1,
                                  .action = FaultRule::Action::Hang});
        first->send("INIT;*OPC?");
        ASSERT_TRUE(waitFor([&] { return instrument->silent(); }, 30000)) << "the sweep did not reach the hang";
    }

    // The analyzer answers again, and the user's "Connect" on its settings page connects it.
    void answerAgainAndConnect()
    {
        instrument->answerAgain();
        ASSERT_NO_FATAL_FAILURE(clickConnect(60000));
    }

    // The one error a client finds in its queue: the loss, told as a hardware error, with what went unanswered
    // (the keep-alive of the host link, or the question to an analyzer without one) and its time-out.
    void expectLossIn(RemoteClient& client)
    {
        const QStringList errors = client.errors();
        ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
        const QString lost = QStringLiteral("-240, \"Hardware error;USB analyzer %1 00004321: the connection is lost: "
                                            "the analyzer stopped answering %2: ")
                                 .arg(model(), model() == QLatin1String("zuvi371") ? QStringLiteral("its keep-alive")
                                                                                    : QStringLiteral("USB transfers"));
        EXPECT_TRUE(errors.front().startsWith(lost)) << errors.front().toStdString();
        EXPECT_TRUE(errors.front().contains(QStringLiteral("The operation timed out."))) << errors.front().toStdString();
    }

    // The loss in the queue of each client, the one error there.
    void expectLossInEach()
    {
        ASSERT_NO_FATAL_FAILURE(expectLossIn(*first));
        ASSERT_NO_FATAL_FAILURE(expectLossIn(*second));
    }
    // Nothing in the error queue of either client.
    void expectNoErrors()
    {
        EXPECT_TRUE(first->errors().isEmpty());
        EXPECT_TRUE(second->errors().isEmpty());
    }

    std::unique_ptr<RemoteClient> first;
    std::unique_ptr<RemoteClient> second;
    int points = 0;
    QString measured;
};

TEST_P(UsbAnalyzerSilence, AnAnalyzerThatFallsSilentMidSweepIsLostAndWhatWaitsOnItEnds)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const int before = completed;
    ASSERT_NO_FATAL_FAILURE(hangMidSweep());
    // Another client is answered while the first one waits on the hung sweep.
    QElapsedTimer answered;
    answered.start();
    EXPECT_TRUE(second->ask("*IDN?").contains(model(), Qt::CaseInsensitive));
    EXPECT_FALSE(first->hasAnswer()) << "the hung sweep ended within " << answered.elapsed() << " ms";

    // Declared lost: the window tells it, and the wait of *OPC? ends.
    ASSERT_TRUE(showsStatus(QStringLiteral("Available")));
    EXPECT_EQ(statusBarState(), int(VnaBase::Available));
    EXPECT_EQ(states, (QList<VnaBase::ConnectionState>{VnaBase::Disconnecting, VnaBase::Available}));
    EXPECT_EQ(first->answer(), QStringLiteral("1"));
    EXPECT_EQ(first->ask("SYST:READ?"), QStringLiteral("0"));
    EXPECT_EQ(second->ask("SYST:READ?"), QStringLiteral("0"));
    ASSERT_NO_FATAL_FAILURE(expectLossInEach());
    // The sweep ended failed: not one completed, and the channel still shows the last whole sweep.
    EXPECT_EQ(completed, before);
    EXPECT_EQ(first->ask("CALC:DATA:FDAT?"), measured);
    // A sweep asked of the lost analyzer is refused, saying why.
    first->send("TRIG:SING");
    const QStringList refused = first->errors();
    ASSERT_EQ(refused.size(), 1) << refused.join('\n').toStdString();
    EXPECT_TRUE(refused.front().startsWith(QStringLiteral("-240,"))) << refused.front().toStdString();
    EXPECT_TRUE(refused.front().contains(QStringLiteral("is not connected: USB analyzer %1 00004321: the connection is lost")
                                             .arg(model())))
        << refused.front().toStdString();

    // It answers again: the user's "Connect" connects it, and it sweeps.
    ASSERT_NO_FATAL_FAILURE(answerAgainAndConnect());
    EXPECT_EQ(statusBarState(), int(VnaBase::Connected));
    EXPECT_EQ(first->ask("SYST:READ?"), QStringLiteral("1"));
    first->send("INIT:CONT ON");
    EXPECT_TRUE(waitFor([&] { return completed > before; }, 60000)) << "no sweep after the connection";
    expectNoErrors();
    settings->close();
}

// A sweep whose replies the instrument holds back for longer than the keep-alive's period, while it answers
// every other transfer: the questions asked of it are answered, the analyzer stays connected and the other
// clients read it so, and the sweep completes once its replies come.
TEST_P(UsbAnalyzerSilence, AnAnalyzerThatHoldsItsRepliesButAnswersStaysConnected)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const int before = completed;
    instrument->setRecording(true);
    instrument->clearLog();
    instrument->faults().add(
        {.target = FaultRule::Target::BulkIn, .when = FaultRule::When::Every, .action = FaultRule::Action::Mute});
    first->send("INIT;*OPC?");
    // The serial number's request (a flash read, or the identity request), the keep-alive or the temperature
    // request (each an answer): asked twice.
    const auto questions = [&] {
        int asked = 0;
        for (const auto& entry : instrument->log(dud::devices::simusb::SimUsbLogEntry::Kind::Control))
            if (entry.request == 0x03 || entry.request == 0xE1 || entry.request == 0xF2 || entry.request == 0x90)
                ++asked;
        return asked;
    };
    ASSERT_TRUE(waitFor([&] { return questions() >= 2; }, 30000)) << questions();
    EXPECT_EQ(vna->connectionState(), VnaBase::Connected);
    EXPECT_EQ(shownStatus(), QStringLiteral("Connected"));
    EXPECT_EQ(second->ask("SYST:READ?"), QStringLiteral("1"));
    EXPECT_FALSE(first->hasAnswer());
    EXPECT_EQ(completed, before);
    instrument->faults().clear();
    EXPECT_EQ(first->answer(), QStringLiteral("1"));
    EXPECT_EQ(completed, before + 1);
    EXPECT_EQ(first->ask("SYST:READ?"), QStringLiteral("1"));
    expectNoErrors();
    EXPECT_EQ(states, QList<VnaBase::ConnectionState>{});
    settings->close();
}

// An analyzer that hangs while it is idle (its channel held, no sweep) is found by what watches its connection
// (the keep-alive of its host link, or the question asked of one without): lost as in a sweep, and connected
// again once it answers.
TEST_P(UsbAnalyzerSilence, AnAnalyzerThatHangsWhileIdleIsLostAndConnectsAgain)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const int before = completed;
    QElapsedTimer hung;
    hung.start();
    instrument->silence();
    EXPECT_TRUE(second->ask("*IDN?").contains(model(), Qt::CaseInsensitive));
    ASSERT_TRUE(showsStatus(QStringLiteral("Available")));
    // Found by a request that ran out its time-out: the control request's 5 s at this test's time scale of a
    // tenth, never sooner.
    EXPECT_GE(hung.elapsed(), 500);
    EXPECT_EQ(statusBarState(), int(VnaBase::Available));
    EXPECT_EQ(states, (QList<VnaBase::ConnectionState>{VnaBase::Disconnecting, VnaBase::Available}));
    EXPECT_EQ(first->ask("SYST:READ?"), QStringLiteral("0"));
    EXPECT_EQ(second->ask("SYST:READ?"), QStringLiteral("0"));
    ASSERT_NO_FATAL_FAILURE(expectLossInEach());
    EXPECT_EQ(completed, before);
    EXPECT_EQ(first->ask("CALC:DATA:FDAT?"), measured);

    ASSERT_NO_FATAL_FAILURE(answerAgainAndConnect());
    EXPECT_EQ(first->ask("SYST:READ?"), QStringLiteral("1"));
    EXPECT_EQ(first->ask("INIT;*OPC?"), QStringLiteral("1"));
    EXPECT_EQ(completed, before + 1);
    expectNoErrors();
    settings->close();
}

// A sweep whose reply stream stops while the analyzer answers every other transfer (its keep-alive, its serial
// number): the sweep ends failed at its time-out, twice its slowest point and 30 s, and the connection with it;
// the waiting *OPC? answers, every client reads why, and the analyzer connects again once its stream answers.
TEST_P(UsbAnalyzerSilence, ASweepWhoseReplyStreamStopsEndsAtItsTimeOut)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const int before = completed;
    instrument->faults().add(
        {.target = FaultRule::Target::BulkIn, .when = FaultRule::When::Every, .action = FaultRule::Action::Mute});
    QElapsedTimer sweeping;
    sweeping.start();
    first->send("INIT;*OPC?");
    EXPECT_TRUE(second->ask("*IDN?").contains(model(), Qt::CaseInsensitive));
    EXPECT_EQ(second->ask("SYST:READ?"), QStringLiteral("1"));
    ASSERT_TRUE(showsStatus(QStringLiteral("Available")));
    // The time-out's margin: 30 s at this test's time scale of a tenth; the sweep's points take next to
    // nothing.
    EXPECT_GE(sweeping.elapsed(), 3000);
    EXPECT_EQ(states, (QList<VnaBase::ConnectionState>{VnaBase::Disconnecting, VnaBase::Available}));
    EXPECT_EQ(first->answer(), QStringLiteral("1"));
    EXPECT_EQ(first->ask("SYST:READ?"), QStringLiteral("0"));
    const QString why = QStringLiteral("-240, \"Hardware error;USB analyzer %1 00004321: the connection is lost: the "
                                       "analyzer's reply stream stopped in a sweep: no reply came within the sweep's "
                                       "time-out of ")
                            .arg(model());
    for (RemoteClient* client : {first.get(), second.get()}) {
        const QStringList errors = client->errors();
        ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
        EXPECT_TRUE(errors.front().startsWith(why)) << errors.front().toStdString();
        EXPECT_TRUE(errors.front().contains(QStringLiteral("and 3 s)"))) << errors.front().toStdString();
    }
    EXPECT_EQ(completed, before);
    EXPECT_EQ(first->ask("CALC:DATA:FDAT?"), measured);

    instrument->faults().clear();
    ASSERT_NO_FATAL_FAILURE(answerAgainAndConnect());
    EXPECT_EQ(first->ask("INIT;*OPC?"), QStringLiteral("1"));
    EXPECT_EQ(completed, before + 1);
    expectNoErrors();
    settings->close();
}

// Slow sweeps are never cut: the instrument holds its replies back as long as its slowest point takes beyond
// the time-out's margin (longer than the margin alone, shorter than the time-out), and the sweep completes with
// the analyzer connected. The cases: points of a narrow IF bandwidth, points with a delay, many of them, and a
// segment sweep whose slow segment comes last.
struct SlowSweep
{
    const char* name;
    std::vector<QByteArray> lines;
    // The delay (s) and the IF bandwidth (Hz) of the slowest point, whose expected time is 1.18 / IF bandwidth
    // and the delay; its IF bandwidth is the channel's (read back) when 0.
    double delay;
    double ifbw;
};

// A suite of its own over the same fixture, on the families it names.
using UsbAnalyzerSlowSweep = UsbAnalyzerSilence;

TEST_P(UsbAnalyzerSlowSweep, ASlowSweepIsNeverCut)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const std::vector<QByteArray> linear = {"SENS:SWE:TYPE LIN", "SENS:SWE:POIN 11", "SENS:SWE:POIN:TIME 0"};
    const SlowSweep cases[] = {
        {"a narrow IF bandwidth", {"SENS:BWID 1"}, 0.0, 0.0},
        {"a delay at every point", {"SENS:BWID 10000", "SENS:SWE:POIN:TIME 2"}, 2.0, 0.0},
        {"many points with a delay", {"SENS:BWID 10000", "SENS:SWE:POIN 20001", "SENS:SWE:POIN:TIME 2"}, 2.0, 0.0},
        {"a segment sweep whose last segment is slow",
         {"SENS:SWE:TYPE SEGM", "SENS:SEGM:DATA 5,0,1,0,1,0,2,1e9,2e9,51,10000,0,2e9,3e9,3,10,2"},
         2.0,
         10.0},
    };
    for (const SlowSweep& slow : cases) {
        SCOPED_TRACE(slow.name);
        for (const QByteArray& line : linear)
            ASSERT_EQ(first->ask(line + ";*OPC?"), QStringLiteral("1")) << line.toStdString();
        for (const QByteArray& line : slow.lines)
            ASSERT_EQ(first->ask(line + ";*OPC?"), QStringLiteral("1")) << line.toStdString();
        ASSERT_TRUE(first->errors().isEmpty());
        const double ifbw = slow.ifbw > 0 ? slow.ifbw : first->ask("SENS:BWID?").toDouble();
        ASSERT_GT(ifbw, 0.0);
        const double point = 1.18 / ifbw + slow.delay;
        // The margin is 30 s at this test's time scale of a tenth: the replies come after the margin and the
        // slowest point's time, a point's time before the sweep's time-out (twice that point and the margin).
        const auto hold = std::chrono::duration<double>(3.0 + point);
        const int before = completed;
        instrument->holdRepliesUntil(std::chrono::steady_clock::now() +
                                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(hold));
        QElapsedTimer sweeping;
        sweeping.start();
        EXPECT_EQ(first->ask("INIT;*OPC?", 60000), QStringLiteral("1"));
        EXPECT_GE(sweeping.elapsed(), 3000);
        EXPECT_EQ(completed, before + 1);
        EXPECT_EQ(first->ask("SYST:READ?"), QStringLiteral("1"));
        EXPECT_EQ(shownStatus(), QStringLiteral("Connected"));
        expectNoErrors();
    }
    EXPECT_EQ(states, QList<VnaBase::ConnectionState>{});
    settings->close();
}

// S2 records, S4 records, and the host link with its keep-alive.
INSTANTIATE_TEST_SUITE_P(Families, UsbAnalyzerSlowSweep, ::testing::ValuesIn(families({"hb6382", "lof3146_4", "zuvi371"})),
                         modelName);

// What the channel does once its analyzer is lost and connected again: a single sweep the loss ended stays
// ended (the channel is held, and nothing sweeps until asked), a continuous channel sweeps again.
using UsbAnalyzerSilenceTrigger = UsbAnalyzerSilence;

TEST_P(UsbAnalyzerSilenceTrigger, ASingleSweepTheLossEndedStaysEndedAndAContinuousChannelSweepsAgain)
{
    ASSERT_NO_FATAL_FAILURE(start());
    int before = completed;
    ASSERT_NO_FATAL_FAILURE(hangMidSweep());
    ASSERT_TRUE(showsStatus(QStringLiteral("Available")));
    EXPECT_EQ(first->answer(), QStringLiteral("1"));
    // Nothing armed: the channel is held again.
    EXPECT_EQ(first->ask("TRIG:STAT?"), QStringLiteral("HOLD"));
    EXPECT_EQ(first->ask("INIT:CONT?"), QStringLiteral("0"));
    ASSERT_NO_FATAL_FAILURE(expectLossInEach());
    ASSERT_NO_FATAL_FAILURE(answerAgainAndConnect());
    EXPECT_EQ(first->ask("TRIG:STAT?"), QStringLiteral("HOLD"));
    EXPECT_EQ(completed, before);
    // INIT arms it again (it was held) and sweeps it once.
    EXPECT_EQ(first->ask("INIT;*OPC?"), QStringLiteral("1"));
    EXPECT_EQ(completed, before + 1);
    EXPECT_TRUE(first->errors().isEmpty());

    // Continuous: hung in its sweeps, lost, and sweeping again once connected.
    ASSERT_EQ(first->ask("INIT:CONT ON;*OPC?"), QStringLiteral("1"));
    before = completed;
    ASSERT_TRUE(waitFor([&] { return completed > before; }, 30000));
    states.clear();
    instrument->silence();
    ASSERT_TRUE(showsStatus(QStringLiteral("Available")));
    EXPECT_EQ(first->ask("INIT:CONT?"), QStringLiteral("1"));
    ASSERT_NO_FATAL_FAILURE(expectLossInEach());
    ASSERT_NO_FATAL_FAILURE(answerAgainAndConnect());
    before = completed;
    EXPECT_TRUE(waitFor([&] { return completed > before + 1; }, 30000)) << "no sweeps after the connection";
    EXPECT_EQ(first->ask("INIT:CONT?"), QStringLiteral("1"));
    expectNoErrors();
    settings->close();
}

// Without a host link, with the serial by the identity request, and with the host link's keep-alive.
INSTANTIATE_TEST_SUITE_P(Families, UsbAnalyzerSilenceTrigger,
                         ::testing::ValuesIn(families({"hb6382", "vi4817", "zuvi371"})), modelName);

// The source output switched while the sweep hangs and once the analyzer is lost: each command is answered in
// its time, the switch the hang cut short is told failed, and the state set last is what the analyzer
// takes when it connects again.
using UsbAnalyzerSilenceSettings = UsbAnalyzerSilence;

TEST_P(UsbAnalyzerSilenceSettings, TheOutputSwitchedWhileTheAnalyzerHangsOrIsLostIsAnswered)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(first->ask("OUTP?"), QStringLiteral("1"));
    ASSERT_NO_FATAL_FAILURE(hangMidSweep());
    EXPECT_EQ(second->ask("OUTP OFF;*OPC?"), QStringLiteral("1"));
    EXPECT_EQ(first->answer(), QStringLiteral("1"));
    ASSERT_TRUE(showsStatus(QStringLiteral("Available")));
    // The switch cut the hung sweep short, whose stream the analyzer never cleaned: the connection is lost,
    // and the switch, which never reached the analyzer, failed, saying why.
    const QString lost = QStringLiteral("-240, \"Hardware error;USB analyzer %1 00004321: the connection is lost")
                             .arg(model());
    QStringList cut = second->errors();
    cut.sort();
    ASSERT_EQ(cut.size(), 2) << cut.join('\n').toStdString();
    EXPECT_EQ(cut[0], QLatin1String("-200, \"Execution error;the analyzer left its connection before its output "
                                    "switched\""));
    EXPECT_TRUE(cut[1].startsWith(lost)) << cut[1].toStdString();
    const QStringList told = first->errors();
    ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
    EXPECT_TRUE(told[0].startsWith(lost)) << told[0].toStdString();
    EXPECT_EQ(second->ask("OUTP?"), QStringLiteral("0"));
    // Lost: the state is kept for the next connection.
    EXPECT_EQ(second->ask("OUTP ON;*OPC?"), QStringLiteral("1"));
    EXPECT_TRUE(second->errors().isEmpty());
    EXPECT_EQ(second->ask("OUTP?"), QStringLiteral("1"));

    ASSERT_NO_FATAL_FAILURE(answerAgainAndConnect());
    EXPECT_EQ(second->ask("OUTP?"), QStringLiteral("1"));
    EXPECT_EQ(second->ask("OUTP OFF;*OPC?"), QStringLiteral("1"));
    EXPECT_TRUE(second->errors().isEmpty());
    settings->close();
}

// Without a host link, and with the host link's keep-alive.
INSTANTIATE_TEST_SUITE_P(Families, UsbAnalyzerSilenceSettings, ::testing::ValuesIn(families({"hb6382", "zuvi371"})),
                         modelName);

INSTANTIATE_TEST_SUITE_P(Families, UsbAnalyzerSilence, ::testing::ValuesIn(kSilentModels), modelName);

} // namespace
