// The quick module calibration window on the bench as it ships, with its two demo modules, while the
// user cables them on the simulation bench page of the settings window: once a start has looked at the
// module's cables, the window's message "not cabled to the VNA ports" and its Start button follow the
// cables as they change (attached, taken off, cabled to other ports), both ways, with no new start; a run
// whose module is taken off stops before anything is applied.
#include "acmcalibration_fixture.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace dud::core;
using dud::core::testing::describe;
using dud::core::testing::Shown;

class AcmCalibrationCabling : public dud::core::testing::AcmCalibrationWindowFixture
{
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
