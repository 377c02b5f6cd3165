// The main window's time-domain menu on the simulated analyzer after a state recall: for every
// trace, the time-domain and gate ranges it shows are the ones a remote client reads and the ones
// the state was stored with, for traces made before and after the sweep changed and for a user's
// own range.
#include "remote/socket_error_queue.h"
#include "remoteclient.h"
#include "sidemenus_fixture.h"

#include <dud/core/frame/automationcontrol.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using TimeDomainWindow = dud::core::testing::SideMenusWindow;
using dud::core::testing::RemoteClient;

TEST_F(TimeDomainWindow, TheMenuShowsEachTracesRecalledRanges)
{
    start(QStringLiteral("hb6382"));
    RemoteClient client;
    ASSERT_TRUE(client.connectTo(plugin->automationControl()));
    const auto ask = [&](const QString& line) { return client.ask(line); };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString state = folder.filePath(QStringLiteral("ranges.sta"));

    for (const char* line : {"*RST", "CALC1:PAR:COUN 2", "SENS1:SWE:POIN 401", "SENS1:FREQ:STAR 2e8",
                             "CALC1:PAR:COUN 4", "CALC1:PAR4:SEL",
                             "CALC1:TRAN:TIME:STAR -1.5e-9;:CALC1:TRAN:TIME:STOP 4e-9",
                             "CALC1:FILT:GATE:TIME:STAR -0.5e-9;:CALC1:FILT:GATE:TIME:STOP 3e-9"})
        ASSERT_EQ(ask(QString::fromLatin1(line) + QStringLiteral(";*OPC?")), QStringLiteral("1")) << line;
    const QStringList queries = {"CALC1:TRAN:TIME:STAR?", "CALC1:TRAN:TIME:STOP?", "CALC1:FILT:GATE:TIME:STAR?",
                                 "CALC1:FILT:GATE:TIME:STOP?"};
    const auto readAll = [&] {
        QList<QStringList> traces;
        for (int trace = 1; trace <= 4; ++trace) {
            EXPECT_EQ(ask(QStringLiteral("CALC1:PAR%1:SEL;*OPC?").arg(trace)), QStringLiteral("1"));
            QStringList answers;
            for (const QString& query : queries)
                answers << ask(query);
            traces << answers;
        }
        return traces;
    };
    const QList<QStringList> stored = readAll();
    // Traces 3 and 4 were made on the changed sweep: their ranges differ from trace 1's.
    ASSERT_NE(stored[2][1], stored[0][1]);
    ASSERT_EQ(ask("MMEM:STOR:STAT '" + state + "';*OPC?"), QStringLiteral("1"));
    ASSERT_EQ(ask(QStringLiteral("*RST;*OPC?")), QStringLiteral("1"));
    ASSERT_EQ(ask("MMEM:LOAD:STAT '" + state + "';*OPC?"), QStringLiteral("1"));
    EXPECT_EQ(readAll(), stored);

    // The menu follows the active trace: each one's ranges show as the client reads them.
    openMenu("timeDomainMenuEntry", QStringLiteral("timeDomainMenu"));
    const auto shows = [&](const QString& selector, const char* edge, const QString& answer) {
        QQuickItem* range = item(selector);
        const double expected = answer.toDouble();
        return range && std::abs(range->property(edge).toDouble() - expected) <= std::abs(expected) * 1e-9;
    };
    for (int trace = 1; trace <= 4; ++trace) {
        SCOPED_TRACE(trace);
        ASSERT_EQ(ask(QStringLiteral("CALC1:PAR%1:SEL;*OPC?").arg(trace)), QStringLiteral("1"));
        const QStringList& answers = stored[trace - 1];
        EXPECT_TRUE(waitFor([&] {
            return shows(QStringLiteral("timeDomainRange"), "start", answers[0]) &&
                   shows(QStringLiteral("timeDomainRange"), "stop", answers[1]) &&
                   shows(QStringLiteral("gatingRange"), "start", answers[2]) &&
                   shows(QStringLiteral("gatingRange"), "stop", answers[3]);
        })) << answers.join(", ").toStdString();
    }
    keepPicture(window, QStringLiteral("time-domain-recalled-ranges"));
    EXPECT_EQ(dud::core::testing::readErrorQueue(client.socket), QStringList());
}

} // namespace
