// The quick module calibration window on the bench as it ships, with its two demo modules, while the
// user cables them on the simulation bench page of the settings window: once a start has looked at the
// module's cables, the window's message "not cabled to the VNA ports" and its Start button follow the
// cables as they change (attached, taken off, cabled to other ports), both ways, with no new start; a run
// whose module is taken off stops before anything is applied.
#include "mainwindow_fixture.h"

#include <dud/core/acm/basicacmcalibration.h>
#include <dud/core/acm/basicacmcalibrationconfig.h>
#include <dud/core/calibration/correctionmanager.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/ratio/ratiomeasurement.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace dud::core;

// What the calibration window's settings page shows: its message (empty when there is none) and whether
// Start can be pressed.
struct Shown
{
    QString message;
    bool startEnabled = false;
    bool operator==(const Shown&) const = default;
};

std::string describe(const Shown& s)
{
    return '"' + s.message.toStdString() + (s.startEnabled ? "\" | Start enabled" : "\" | Start disabled");
}

void PrintTo(const Shown& s, std::ostream* out)
{
    *out << describe(s);
}

class AcmCalibrationCabling : public dud::core::testing::MainWindowFixture
{
protected:
    // The program on the demo analyzer "hb6382" and the bench as it ships, its window of 1280 x 800; the
    // simulation bench page and the calibration menu's "ACM..." window opened by clicks, two ports used.
    void SetUp() override
    {
        failOnProgramQmlWarnings = true;
        const QString error = openMainWindow(QStringLiteral("hb6382"), {}, QSize(1280, 800));
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_NO_FATAL_FAILURE(openSimulationBench(bench));
        openMenu("calibrationMenuEntry", QStringLiteral("acmWizard"));
        click(item(QStringLiteral("acmWizard")));
        ASSERT_TRUE(waitFor([&] { return (calibration = shownWindowWith("basicAcmCalibration")) != nullptr; }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(calibration));
        quick = qobject_cast<BasicAcmCalibration*>(calibration->property("basicAcmCalibration").value<QObject*>());
        ASSERT_NE(quick, nullptr);
        settings = quick->configuration();
        ASSERT_NE(settings, nullptr);
        // With none cabled to the ports the window shows the module listed first, and the modules are listed
        // as they connect: the first demo module is chosen in the list when the other came first.
        ASSERT_TRUE(waitFor([&] {
            QQuickItem* box = shownItem(calibration, QStringLiteral("acmDeviceBox"));
            return box && box->property("count").toInt() == 2 && !box->property("displayText").toString().isEmpty();
        }, 60000));
        ASSERT_NO_FATAL_FAILURE(chooseIn(calibration, QStringLiteral("acmDeviceBox"), module(0), "displayText"));
        ASSERT_NO_FATAL_FAILURE(clickIn(calibration, "portCount2"));
        ASSERT_TRUE(waitFor([&] { return settings->usedPortCount() == 2; }));
    }

    void TearDown() override
    {
        if (calibration)
            calibration->close();
        if (bench)
            bench->close();
        MainWindowFixture::TearDown();
    }

    // "acm4815 #1001" and "acm7362 #1002": the bench's demo modules as the window lists them.
    static QString module(int index)
    {
        return index == 0 ? QStringLiteral("acm4815 #1001") : QStringLiteral("acm7362 #1002");
    }
    static QString notCabled(int index)
    {
        return QStringLiteral("ACM %1 is not cabled to the VNA ports 1, 2").arg(module(index));
    }

    static QQuickItem* shownItem(QQuickWindow* in, const QString& name)
    {
        QList<QQuickItem*> found;
        collect(in->contentItem(), name, found);
        for (QQuickItem* candidate : found)
            if (candidate->isVisible())
                return candidate;
        return nullptr;
    }
    static QString shown(QQuickWindow* in, const char* name, const char* property = "text")
    {
        QQuickItem* found = shownItem(in, QLatin1String(name));
        return found ? found->property(property).toString() : QString();
    }
    // Clicks the shown item of that name once it can be clicked.
    void clickIn(QQuickWindow* in, const QString& name)
    {
        QQuickItem* target = nullptr;
        ASSERT_TRUE(waitFor([&] {
            target = shownItem(in, name);
            return target && target->isEnabled() && target->width() > 0 && dud::core::testing::standsStill(target);
        })) << name.toStdString();
        click(target);
    }
    // Opens the list of the combo box of that name and clicks its entry of that text.
    void chooseIn(QQuickWindow* in, const QString& comboName, const QString& text, const char* shownProperty)
    {
        QQuickItem* combo = shownItem(in, comboName);
        ASSERT_NE(combo, nullptr) << comboName.toStdString();
        ASSERT_NO_FATAL_FAILURE(choose(combo, text, shownProperty));
    }
    void choose(QQuickItem* combo, const QString& text, const char* shownProperty)
    {
        if (combo->property(shownProperty).toString() == text)
            return;
        QObject* popup = combo->property("popup").value<QObject*>();
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(waitFor([&] { return !popup->property("visible").toBool(); }));
        ASSERT_TRUE(waitFor([&] { return combo->isEnabled() && dud::core::testing::standsStill(combo); }));
        click(combo);
        ASSERT_TRUE(waitFor([&] { return popup->property("opened").toBool(); })) << text.toStdString();
        QQuickItem* entry = nullptr;
        ASSERT_TRUE(waitFor([&] {
            entry = dud::core::testing::shownButtonUnder(popup->property("contentItem").value<QQuickItem*>(), text);
            return entry && dud::core::testing::standsStill(entry);
        })) << text.toStdString();
        click(entry);
        ASSERT_TRUE(waitFor([&] { return combo->property(shownProperty).toString() == text; })) << text.toStdString();
        ASSERT_TRUE(waitFor([&] { return !popup->property("visible").toBool(); }));
    }
    // On the bench page: the analyzer port of each port of the demo module ("Port 1", "Not connected"),
    // then its Attach button.
    void attach(int index, const QStringList& ports)
    {
        for (int port = 0; port < ports.size(); ++port)
            ASSERT_NO_FATAL_FAILURE(
                chooseIn(bench, QStringLiteral("module%1Port%2").arg(index).arg(port), ports[port], "currentText"));
        ASSERT_NO_FATAL_FAILURE(clickIn(bench, QStringLiteral("attachModule%1").arg(index)));
    }
    void detach(int index) { ASSERT_NO_FATAL_FAILURE(clickIn(bench, QStringLiteral("detachModule%1").arg(index))); }

    Shown settingsPage() const
    {
        QQuickItem* start = shownItem(calibration, QStringLiteral("startCalibration"));
        return {shown(calibration, "configurationError"), start && start->isEnabled()};
    }
    bool showsNoMessage() const { return waitFor([&] { return settingsPage() == Shown{QString(), true}; }); }
    bool showsNotCabled(int index) const
    {
        return waitFor([&] { return settingsPage() == Shown{notCabled(index), false}; });
    }
    std::size_t activeCorrectors() const
    {
        Channel* channel = plugin->channelController()->activeChannel();
        auto* measurement = channel ? qobject_cast<RatioMeasurement*>(channel->measurement()) : nullptr;
        return measurement ? measurement->correctionManager()->activeCorrectors().size() : 0u;
    }

    QQuickWindow* bench = nullptr;
    QQuickWindow* calibration = nullptr;
    BasicAcmCalibration* quick = nullptr;
    BasicAcmCalibrationConfig* settings = nullptr;
};

// Start with the shown module on no port: refused with the reason. Cabled on the bench page as the cases
// say, the message goes or comes back (and Start with it) with no new start; cabled right, Start runs it.
TEST_F(AcmCalibrationCabling, TheMessageFollowsTheModulesCables)
{
    EXPECT_EQ(settingsPage(), (Shown{QString(), true})) << "nothing is said before a start";
    ASSERT_NO_FATAL_FAILURE(clickIn(calibration, QStringLiteral("startCalibration")));
    ASSERT_TRUE(showsNotCabled(0)) << describe(settingsPage());
    EXPECT_EQ(quick->process(), nullptr) << "nothing is measured";

    struct Case
    {
        const char* name;
        QStringList ports; // the analyzer port of each module port; empty: taken off
        bool cabled;       // to both calibrated ports
    };
    const Case cases[] = {
        {"attached to ports 1 and 2", {"Port 1", "Port 2"}, true},
        {"taken off", {}, false},
        {"attached the other way round", {"Port 2", "Port 1"}, true},
        {"moved: its second port on no port", {"Port 2", "Not connected"}, false},
        {"moved back onto ports 1 and 2", {"Port 1", "Port 2"}, true},
        {"moved: its first port on no port, its second on port 1", {"Not connected", "Port 1"}, false},
        {"attached with both its ports on none", {"Not connected", "Not connected"}, false},
        {"attached to ports 1 and 2 again", {"Port 1", "Port 2"}, true},
        {"taken off again", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.ports.isEmpty())
            ASSERT_NO_FATAL_FAILURE(detach(0));
        else
            ASSERT_NO_FATAL_FAILURE(attach(0, c.ports));
        EXPECT_TRUE(c.cabled ? showsNoMessage() : showsNotCabled(0)) << describe(settingsPage());
        EXPECT_EQ(shown(calibration, "acmDeviceBox", "displayText"), module(0));
        EXPECT_EQ(quick->state(), QuickCalibration::Configuration);
    }

    // Cabled again, Start runs the calibration with it.
    ASSERT_NO_FATAL_FAILURE(attach(0, {"Port 1", "Port 2"}));
    ASSERT_TRUE(showsNoMessage()) << describe(settingsPage());
    ASSERT_NO_FATAL_FAILURE(clickIn(calibration, QStringLiteral("startCalibration")));
    ASSERT_TRUE(waitFor([&] { return quick->process() != nullptr && shownItem(calibration, "measureButton"); }));
    EXPECT_EQ(quick->state(), QuickCalibration::InProgress);
    ASSERT_NO_FATAL_FAILURE(clickIn(calibration, QStringLiteral("cancelCalibration")));
    ASSERT_TRUE(waitFor([&] { return quick->state() == QuickCalibration::Configuration; }));
}

// The calibrated ports changed in the window after a refusal: the message names the ports now chosen and
// goes when the module is cabled to them, and comes back when they are changed to one it is not on.
TEST_F(AcmCalibrationCabling, TheCalibratedPortsChosenAreFollowed)
{
    // The module's first port on port 2, its second on none.
    ASSERT_NO_FATAL_FAILURE(attach(0, {"Port 2", "Not connected"}));
    ASSERT_NO_FATAL_FAILURE(clickIn(calibration, QStringLiteral("startCalibration")));
    ASSERT_TRUE(showsNotCabled(0)) << describe(settingsPage());
    ASSERT_NO_FATAL_FAILURE(clickIn(calibration, QStringLiteral("portCount1")));
    ASSERT_TRUE(waitFor([&] { return settings->usedPortCount() == 1; }));
    const auto notOnPort1 = Shown{QStringLiteral("ACM %1 is not cabled to the VNA ports 1").arg(module(0)), false};
    EXPECT_TRUE(waitFor([&] { return settingsPage() == notOnPort1; })) << describe(settingsPage());
    QQuickItem* row = shownItem(calibration, QStringLiteral("portRelation0"));
    ASSERT_NE(row, nullptr);
    QList<QQuickItem*> boxes;
    collect(row, QStringLiteral("vnaPort"), boxes);
    ASSERT_EQ(boxes.size(), 1);
    ASSERT_NO_FATAL_FAILURE(choose(boxes.first(), QStringLiteral("Port 2"), "displayText"));
    EXPECT_TRUE(showsNoMessage()) << describe(settingsPage());
    ASSERT_NO_FATAL_FAILURE(choose(boxes.first(), QStringLiteral("Port 1"), "displayText"));
    EXPECT_TRUE(waitFor([&] { return settingsPage() == notOnPort1; })) << describe(settingsPage());
    // The module moved onto port 1 on the bench page.
    ASSERT_NO_FATAL_FAILURE(attach(0, {"Port 1", "Not connected"}));
    EXPECT_TRUE(showsNoMessage()) << describe(settingsPage());
}

// The other module chosen in the window's list: told of at its own start, and followed from then on as the
// user cables it; the first module the user leaves cabled plays no part in it.
TEST_F(AcmCalibrationCabling, AnotherModuleChosenIsFollowedFromItsStart)
{
    ASSERT_NO_FATAL_FAILURE(attach(0, {"Port 1", "Port 2"}));
    ASSERT_NO_FATAL_FAILURE(clickIn(calibration, QStringLiteral("startCalibration")));
    ASSERT_TRUE(waitFor([&] { return quick->process() != nullptr && shownItem(calibration, "measureButton"); }));
    ASSERT_NO_FATAL_FAILURE(clickIn(calibration, QStringLiteral("cancelCalibration")));
    ASSERT_TRUE(waitFor([&] { return quick->state() == QuickCalibration::Configuration; }));
    ASSERT_TRUE(showsNoMessage()) << describe(settingsPage());

    ASSERT_NO_FATAL_FAILURE(chooseIn(calibration, QStringLiteral("acmDeviceBox"), module(1), "displayText"));
    ASSERT_TRUE(waitFor([&] { return settings->acmDeviceView() && settings->acmDeviceView()->serialNumber() == 1002; }));
    EXPECT_TRUE(showsNoMessage()) << "a new choice is told of at its start: " << describe(settingsPage());
    ASSERT_NO_FATAL_FAILURE(clickIn(calibration, QStringLiteral("startCalibration")));
    ASSERT_TRUE(showsNotCabled(1)) << describe(settingsPage());
    EXPECT_EQ(quick->process(), nullptr);

    // The four-port module cabled with its first two ports to ports 1 and 2, its others on none.
    const QStringList onThePorts{"Port 1", "Port 2", "Not connected", "Not connected"};
    ASSERT_NO_FATAL_FAILURE(attach(1, onThePorts));
    EXPECT_TRUE(showsNoMessage()) << describe(settingsPage());
    ASSERT_NO_FATAL_FAILURE(detach(1));
    EXPECT_TRUE(showsNotCabled(1)) << describe(settingsPage());
    // The first module taken off and put back changes nothing of the chosen one's message.
    ASSERT_NO_FATAL_FAILURE(detach(0));
    ASSERT_NO_FATAL_FAILURE(attach(0, {"Port 1", "Port 2"}));
    EXPECT_TRUE(showsNotCabled(1)) << describe(settingsPage());
    EXPECT_EQ(shown(calibration, "acmDeviceBox", "displayText"), module(1)) << "the user's choice stays";
    ASSERT_NO_FATAL_FAILURE(attach(1, onThePorts));
    EXPECT_TRUE(showsNoMessage()) << describe(settingsPage());
}

// The module taken off the ports during a calibration, before it is measured and once it is measured and
// ready to apply: the run stops at once, the settings page says why, and nothing is applied; cabled again,
// the message goes and Start runs it.
TEST_F(AcmCalibrationCabling, TheModuleTakenOffDuringACalibrationStopsIt)
{
    const std::size_t correctors = activeCorrectors();
    ASSERT_NO_FATAL_FAILURE(attach(0, {"Port 1", "Port 2"}));
    struct Case
    {
        const char* name;
        bool measured; // taken off once ready to apply
    };
    for (const Case& c : {Case{"before it is measured", false}, Case{"ready to apply", true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(showsNoMessage()) << describe(settingsPage());
        ASSERT_NO_FATAL_FAILURE(clickIn(calibration, QStringLiteral("startCalibration")));
        ASSERT_TRUE(waitFor([&] { return quick->process() != nullptr && shownItem(calibration, "measureButton"); }));
        if (c.measured) {
            ASSERT_NO_FATAL_FAILURE(clickIn(calibration, QStringLiteral("measureButton")));
            BasicAcmSingleStepCalibrationProcess* process = quick->process();
            ASSERT_TRUE(waitFor(
                [&] {
                    return process->state() == BasicAcmSingleStepCalibrationProcess::ReadyToApply ||
                           !process->errorMessage().isEmpty();
                },
                300000));
            ASSERT_EQ(process->state(), BasicAcmSingleStepCalibrationProcess::ReadyToApply)
                << process->errorMessage().toStdString();
            ASSERT_TRUE(waitFor([&] {
                QQuickItem* apply = shownItem(calibration, QStringLiteral("applyCorrection"));
                return apply && apply->isEnabled();
            }));
        }
        ASSERT_NO_FATAL_FAILURE(detach(0));
        EXPECT_TRUE(waitFor([&] { return quick->state() == QuickCalibration::Configuration; }))
            << "the run goes on with the module off the ports";
        EXPECT_EQ(quick->process(), nullptr);
        EXPECT_TRUE(showsNotCabled(0)) << describe(settingsPage());
        EXPECT_EQ(shownItem(calibration, QStringLiteral("applyCorrection")), nullptr);
        EXPECT_EQ(activeCorrectors(), correctors) << "nothing is applied";
        EXPECT_TRUE(calibration->isVisible());
        ASSERT_NO_FATAL_FAILURE(attach(0, {"Port 1", "Port 2"}));
    }
    EXPECT_TRUE(showsNoMessage()) << describe(settingsPage());
}

} // namespace
