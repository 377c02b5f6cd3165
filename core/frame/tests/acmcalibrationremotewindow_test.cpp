// The quick module calibration window opened by clicks while a remote client runs module calibrations over
// SCPI (each line sent at once), on the bench as it ships: the window always shows a page the user can use.
// Open before the run, it follows the run and comes back to its settings page once the run ends, with the
// correction applied, the reason of a stopped run, the error of a failed one, or the run that replaced a
// cancelled one; opened while the
// run goes on, it shows the run page, then the settings. The remote client's answers stay what they are
// without the window.
#include "acmcalibration_fixture.h"
#include "remote/socket_error_queue.h"
#include "remoteclient.h"

#include <dud/core/frame/automationcontrol.h>

#include <QStringList>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace dud::core;
using dud::core::testing::describe;
using dud::core::testing::Shown;
using Single = BasicAcmSingleStepCalibrationProcess;

class AcmCalibrationRemoteWindow : public dud::core::testing::AcmCalibrationWindowFixture
{
protected:
    // The window takes the first demo module once it is cabled, whichever connected first.
    AcmCalibrationRemoteWindow() { firstModuleShown = false; }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(AcmCalibrationWindowFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(attach(0, {"Port 1", "Port 2"}));
        ASSERT_TRUE(showsNoMessage()) << describe(settingsPage());
        ASSERT_TRUE(remote.connectTo(plugin->automationControl()));
    }

    void TearDown() override
    {
        remote.socket.abort();
        AcmCalibrationWindowFixture::TearDown();
    }

    // The texts the window shows, in the order of its items: its whole text.
    static void collectShownTexts(QQuickItem* item, QStringList& texts)
    {
        if (!item || !item->isVisible() || item->opacity() <= 0)
            return;
        for (const char* property : {"text", "displayText", "title"}) {
            const QVariant value = item->property(property);
            if (value.typeId() == QMetaType::QString && !value.toString().isEmpty()) {
                texts << value.toString();
                break;
            }
        }
        for (QQuickItem* child : item->childItems())
            collectShownTexts(child, texts);
    }
    // Joined by " | ", to be read when it differs.
    std::string wholeText() const
    {
        QStringList texts;
        collectShownTexts(calibration->contentItem(), texts);
        return texts.join(QStringLiteral(" | ")).toStdString();
    }

    QObject* pages() const
    {
        QList<QQuickItem*> found;
        collect(calibration->contentItem(), QStringLiteral("calibrationPages"), found);
        return found.isEmpty() ? nullptr : found.first();
    }
    int depth() const
    {
        QObject* stack = pages();
        return stack ? stack->property("depth").toInt() : -1;
    }

    QString stopNote() const { return shown(calibration, "calibrationStopped"); }

    // The window is shown on its settings page alone, with no run and that stop note, Start enabled.
    bool onSettings(const QString& note = {}) const
    {
        return waitFor(
            [&] {
                return calibration->isVisible() && quick->state() == QuickCalibration::Configuration &&
                       !quick->process() && depth() == 1 && shownItem(calibration, "startCalibration") &&
                       stopNote() == note && settingsPage() == Shown{{}, true};
            },
            60000);
    }
    std::string where() const
    {
        return "state " + std::to_string(quick->state()) + ", depth " + std::to_string(depth()) + ", note \"" +
               stopNote().toStdString() + "\", " + describe(settingsPage()) + ", texts: " + wholeText();
    }

    // The window shows the run page over the settings while the run goes on.
    bool onRunPage() const
    {
        return waitFor(
            [&] {
                return calibration->isVisible() && quick->state() == QuickCalibration::InProgress && depth() == 2 &&
                       shownItem(calibration, "processStatus") && !shownItem(calibration, "startCalibration");
            },
            60000);
    }

    // Sends the line at once; its answer is read later.
    void send(QTcpSocket& to, const QByteArray& line)
    {
        to.write(line + '\n');
        to.flush();
    }
    static QString answer(QTcpSocket& from)
    {
        if (!waitFor([&] { return from.canReadLine(); }, 300000))
            return QStringLiteral("<no answer>");
        return QString::fromUtf8(from.readLine()).trimmed();
    }

    // The client's error queue holds one error, which starts with `code` ("236, "): `error` is that error.
    static void takeTheOneError(QTcpSocket& client, const QString& code, QString& error)
    {
        const QStringList errors = dud::core::testing::readErrorQueue(client);
        ASSERT_EQ(errors.size(), 1) << errors.join(u'\n').toStdString();
        error = errors.first();
        EXPECT_TRUE(error.startsWith(code)) << error.toStdString();
    }

    // A remote two-port run started: it measures.
    void startRemoteRun()
    {
        send(remote.socket, "SENS:CORR:COLL:ECAL:SOLT2 1,2;*OPC?");
        ASSERT_TRUE(reaches(Single::Measuring));
    }
    // The client's run (its *OPC? sent before) has ended well, its error queue empty, and the window is back
    // on its settings page with no note, more correctors applied than `before`.
    void expectRunAppliedOnSettings(QTcpSocket& client, std::size_t before)
    {
        EXPECT_EQ(answer(client), QStringLiteral("1"));
        EXPECT_EQ(dud::core::testing::readErrorQueue(client), QStringList{});
        EXPECT_TRUE(onSettings()) << where();
        EXPECT_GT(activeCorrectors(), before);
    }

    // The text of a queued error, "236, \"Required object not available;the reason\"": the reason.
    static QString reasonOf(const QString& error)
    {
        const qsizetype start = error.indexOf(u';');
        if (start < 0 || !error.endsWith(u'"'))
            return {};
        return error.mid(start + 1, error.size() - start - 2);
    }

    dud::core::testing::RemoteClient remote;
};

// A remote one-port and two-port run to its end with the window open: the window shows the run page while it
// goes on and stays open on its settings page afterwards, its whole text as before the run, the correction
// applied; the client reads success.
TEST_F(AcmCalibrationRemoteWindow, ARunToItsEndLeavesTheWindowOnItsSettings)
{
    struct Case
    {
        const char* command;
        const char* portCountButton; // checked once the run has set the window's number of ports
    };
    for (const Case& c : {Case{"SENS:CORR:COLL:ECAL:SOLT2 1,2", "portCount2"},
                          Case{"SENS:CORR:COLL:ECAL:SOLT1 1", "portCount1"}}) {
        const char* command = c.command;
        SCOPED_TRACE(command);
        const std::string before = wholeText();
        ASSERT_FALSE(before.empty());
        send(remote.socket, QByteArray(command) + ";*OPC?");
        EXPECT_TRUE(onRunPage()) << where();
        expectRunAppliedOnSettings(remote.socket, 0);
        EXPECT_EQ(wholeText(), before);
        QQuickItem* ports = shownItem(calibration, QLatin1String(c.portCountButton));
        ASSERT_NE(ports, nullptr);
        EXPECT_TRUE(ports->property("checked").toBool());
    }
    // The window's own run still closes it once applied.
    ASSERT_NO_FATAL_FAILURE(clickIn(calibration, QStringLiteral("startCalibration")));
    ASSERT_TRUE(reaches(Single::ReadyToMeasure));
    ASSERT_NO_FATAL_FAILURE(clickIn(calibration, QStringLiteral("measureButton")));
    ASSERT_TRUE(reaches(Single::ReadyToApply)) << quick->process()->errorMessage().toStdString();
    ASSERT_NO_FATAL_FAILURE(clickIn(calibration, QStringLiteral("applyCorrection")));
    EXPECT_TRUE(waitFor([&] { return !calibration->isVisible(); }));
    EXPECT_GT(activeCorrectors(), 0u);
}

// A remote run whose module is taken off the ports on the bench page while it measures: the window comes back
// to its settings page with the reason, which stays after the client's clean-up; the client reads the stop.
TEST_F(AcmCalibrationRemoteWindow, AStoppedRunLeavesItsReasonOnTheSettings)
{
    ASSERT_NO_FATAL_FAILURE(attach(1, {"Port 1", "Port 2"}));
    const std::size_t corrections = activeCorrectors();
    ASSERT_NO_FATAL_FAILURE(startRemoteRun());
    EXPECT_TRUE(onRunPage()) << where();
    ASSERT_NO_FATAL_FAILURE(detach(0));
    EXPECT_EQ(answer(remote.socket), QStringLiteral("1"));
    const QString reason = QStringLiteral("ACM %1 was taken off the VNA ports 1, 2").arg(module(0));
    EXPECT_EQ(dud::core::testing::readErrorQueue(remote.socket),
              QStringList{QStringLiteral("200, \"Required object not available;the calibration stopped: %1\"")
                              .arg(reason)});
    const QString note = QStringLiteral("Calibration stopped: ") + reason;
    EXPECT_TRUE(onSettings(note)) << where();
    // Still there once everything queued has run: a line answered after the clean-up.
    EXPECT_EQ(remote.ask(QStringLiteral("*OPC?")), QStringLiteral("1"));
    EXPECT_TRUE(onSettings(note)) << where();
    EXPECT_NE(wholeText().find(note.toStdString()), std::string::npos) << where();
    EXPECT_EQ(shown(calibration, "acmDeviceBox", "displayText"), module(1));
    EXPECT_EQ(activeCorrectors(), corrections);
}

// Remote runs with the window open that meet what the bench can do to them while they run: an empty user
// characterization ends the run, the client reads 236 and its text, and the window comes back to its settings
// page saying what that text begins with, Start disabled until another characterization is chosen, then
// "Calibration failed: " and the client's text until the next start; a sweep aborted by another
// client while the module is measured is measured again, and the run goes to its end. Nothing of a failed run
// is applied.
TEST_F(AcmCalibrationRemoteWindow, RunsMeetingTheBenchSayWhatBecameOfThem)
{
    dud::core::testing::RemoteClient other;
    ASSERT_TRUE(other.join(plugin->automationControl()));

    const std::size_t corrections = activeCorrectors();
    EXPECT_EQ(remote.ask(QStringLiteral("SENS:CORR:COLL:ECAL:UCH CHAR3;*OPC?")), QStringLiteral("1"));
    send(remote.socket, "SENS:CORR:COLL:ECAL:SOLT2 1,2;*OPC?");
    EXPECT_EQ(answer(remote.socket), QStringLiteral("1"));
    QString error;
    ASSERT_NO_FATAL_FAILURE(takeTheOneError(remote.socket, QStringLiteral("236, "), error));
    const QString reason = reasonOf(error);
    EXPECT_FALSE(reason.isEmpty()) << error.toStdString();
    const auto saysWhy = [&] {
        return waitFor([&] {
            return calibration->isVisible() && quick->state() == QuickCalibration::Configuration &&
                   !quick->process() && depth() == 1 && !settingsPage().message.isEmpty() &&
                   reason.startsWith(settingsPage().message) && !settingsPage().startEnabled;
        });
    };
    EXPECT_TRUE(saysWhy()) << reason.toStdString() << " | " << where();
    // Still so once everything queued has run: a line answered after the clean-up.
    EXPECT_EQ(remote.ask(QStringLiteral("*OPC?")), QStringLiteral("1"));
    EXPECT_TRUE(saysWhy()) << where();
    EXPECT_EQ(activeCorrectors(), corrections);
    // The user chooses the factory data in the window: Start can be pressed, and the page still says how the
    // last run ended, in the client's words, until the next start. The client's next runs use the factory
    // data too.
    ASSERT_NO_FATAL_FAILURE(chooseIn(calibration, QStringLiteral("characterizationBox"), QStringLiteral("Factory"),
                                     "displayText"));
    const QString note = QStringLiteral("Calibration failed: ") + reason;
    EXPECT_TRUE(onSettings(note)) << where();
    EXPECT_NE(wholeText().find(note.toStdString()), std::string::npos) << where();
    EXPECT_EQ(remote.ask(QStringLiteral("SENS:CORR:COLL:ECAL:UCH CHAR0;*OPC?")), QStringLiteral("1"));

    ASSERT_NO_FATAL_FAILURE(startRemoteRun());
    EXPECT_TRUE(onRunPage()) << where();
    send(other.socket, "ABOR;*OPC?");
    EXPECT_EQ(answer(other.socket), QStringLiteral("1"));
    expectRunAppliedOnSettings(remote.socket, corrections);
}

// A remote run cancelled by another client's start: the first client reads the cancellation, the second run
// ends, and the window is back on its settings page with its correction applied and no note.
TEST_F(AcmCalibrationRemoteWindow, ARunCancelledByAnotherStartEndsOnTheSettings)
{
    dud::core::testing::RemoteClient other;
    ASSERT_TRUE(other.join(plugin->automationControl()));
    const std::string before = wholeText();
    ASSERT_NO_FATAL_FAILURE(startRemoteRun());
    Single* first = quick->process();
    send(other.socket, "SENS:CORR:COLL:ECAL:SOLT2 1,2;*OPC?");
    EXPECT_EQ(answer(remote.socket), QStringLiteral("1"));
    QString error;
    ASSERT_NO_FATAL_FAILURE(takeTheOneError(remote.socket, QStringLiteral("200, "), error));
    EXPECT_TRUE(waitFor([&] { return quick->process() && quick->process() != first; }));
    EXPECT_TRUE(onRunPage()) << where();
    expectRunAppliedOnSettings(other.socket, 0);
    EXPECT_EQ(wholeText(), before);
}

// The window closed, and opened again by clicks while a remote run measures: it shows the run page, then its
// settings page once the run ends, with the correction applied.
TEST_F(AcmCalibrationRemoteWindow, AWindowOpenedDuringARunShowsItThenTheSettings)
{
    const std::string before = wholeText();
    calibration->close();
    ASSERT_TRUE(waitFor([&] { return !calibration->isVisible() && quick->state() == QuickCalibration::Uninitialized; }));
    ASSERT_NO_FATAL_FAILURE(startRemoteRun());
    openMenu("calibrationMenuEntry", QStringLiteral("acmWizard"));
    click(item(QStringLiteral("acmWizard")));
    EXPECT_TRUE(onRunPage()) << where();
    expectRunAppliedOnSettings(remote.socket, 0);
    EXPECT_EQ(wholeText(), before);
}

// The window opened by clicks after a remote line left the calibration set up (a query of the module) shows
// its settings page.
TEST_F(AcmCalibrationRemoteWindow, AWindowOpenedAfterAQueryShowsItsSettings)
{
    calibration->close();
    ASSERT_TRUE(waitFor([&] { return !calibration->isVisible() && quick->state() == QuickCalibration::Uninitialized; }));
    EXPECT_FALSE(remote.ask(QStringLiteral("SENS:CORR:COLL:ECAL:INF?")).isEmpty());
    openMenu("calibrationMenuEntry", QStringLiteral("acmWizard"));
    click(item(QStringLiteral("acmWizard")));
    EXPECT_TRUE(onSettings()) << where();
}

} // namespace
