// The program's main window on the bench as it ships, with the simulation bench page and the calibration
// menu's "ACM..." window opened by clicks, two ports used: what the module calibration tests share.
#pragma once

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

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace dud::core::testing {

// What the calibration window's settings page shows: its message (empty when there is none) and whether
// Start can be pressed.
struct Shown
{
    QString message;
    bool startEnabled = false;
    bool operator==(const Shown&) const = default;
};

inline std::string describe(const Shown& s)
{
    return '"' + s.message.toStdString() + (s.startEnabled ? "\" | Start enabled" : "\" | Start disabled");
}

inline void PrintTo(const Shown& s, std::ostream* out)
{
    *out << describe(s);
}

class AcmCalibrationWindowFixture : public dud::core::testing::MainWindowFixture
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
        // With none cabled to the ports the window keeps the module that connected first, and the modules
        // connect in either order. Tests that start with the first demo module choose it in the list when the
        // other came first; the others take either, or cable the one they use.
        ASSERT_TRUE(waitFor(
            [&] {
                return settings->acmDevicesModel()->rowCount() == 2 &&
                       !shown(calibration, "acmDeviceBox", "displayText").isEmpty();
            },
            60000))
            << shown(calibration, "acmDeviceBox", "displayText").toStdString();
        if (firstModuleShown) {
            ASSERT_NO_FATAL_FAILURE(chooseIn(calibration, QStringLiteral("acmDeviceBox"), module(0), "displayText"));
        }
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
    // The running calibration's front once it reached that state, or failed on the way.
    bool reaches(BasicAcmSingleStepCalibrationProcess::State wanted) const
    {
        return waitFor(
            [&] {
                BasicAcmSingleStepCalibrationProcess* process = quick->process();
                return process && (process->state() == wanted || !process->errorMessage().isEmpty());
            },
            300000) &&
               quick->process()->state() == wanted;
    }
    std::size_t activeCorrectors() const
    {
        Channel* channel = plugin->channelController()->activeChannel();
        auto* measurement = channel ? qobject_cast<RatioMeasurement*>(channel->measurement()) : nullptr;
        return measurement ? measurement->correctionManager()->activeCorrectors().size() : 0u;
    }

    // Whether the first demo module is chosen at the start; the modules connect in either order.
    bool firstModuleShown = true;
    QQuickWindow* bench = nullptr;
    QQuickWindow* calibration = nullptr;
    BasicAcmCalibration* quick = nullptr;
    BasicAcmCalibrationConfig* settings = nullptr;
};

} // namespace dud::core::testing
