// Application settings: their keys in the state's "settings" group, the action bar flags, the
// theme, and the operation mode that the remote commands set.
#include <dud/core/frame/applicationsettings.h>
#include <dud/core/frame/automationcontrol.h>
#include <dud/core/frame/zadudoplugin.h>
#include <dud/core/notifications/notificationcenter.h>

#include <QHostAddress>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <wait_until.h>

using dud::core::ActionBarSettings;
using dud::core::ApplicationSettings;
using dud::core::AutomationControl;
using Theme = dud::core::apptheme::Theme;

TEST(ApplicationSettings, SaveAndRecallEveryStoredValue)
{
    QTemporaryDir dir;
    QSettings file(dir.filePath("state.ini"), QSettings::IniFormat);
    dud::core::notifications::NotificationChannelRegistry channels;
    channels.registerChannel({"csv-export", "CSV export", {{"failed", "Export failed", true}}});

    ApplicationSettings settings;
    settings.setNotificationChannels(&channels);
    settings.setTheme(Theme::Dark);
    settings.setIsSweepMarkerEnabled(false);
    settings.setChannelContentEnabled(false);
    settings.setWindowContentEnabled(false);
    settings.setOperationMode(ApplicationSettings::Remote);
    settings.actionBarSettings()->setMarkerVisible(false);
    settings.actionBarSettings()->setSaveStateVisible(false);
    channels.channel("csv-export")->setEnabled(false);
    settings.save(file);

    EXPECT_EQ(file.value("theme_type").toInt(), 2);
    EXPECT_FALSE(file.value("sweep_marker_enabled").toBool());
    EXPECT_FALSE(file.value("channel_content_enabled").toBool());
    EXPECT_FALSE(file.value("action_bar_configuration_key/marker_visible").toBool());
    EXPECT_TRUE(file.value("action_bar_configuration_key/calibration_visible").toBool());
    EXPECT_FALSE(file.value("notification_channels/csv-export/enabled").toBool());
    for (const QString& key : file.allKeys())
        EXPECT_FALSE(key.contains("window_content") || key.contains("operation")) << key.toStdString();

    dud::core::notifications::NotificationChannelRegistry otherChannels;
    otherChannels.registerChannel({"csv-export", "CSV export", {{"failed", "Export failed", true}}});
    ApplicationSettings recalled;
    recalled.setNotificationChannels(&otherChannels);
    QSignalSpy markerChanged(recalled.actionBarSettings(), &ActionBarSettings::markerVisibleChanged);
    recalled.recall(file);
    EXPECT_EQ(recalled.theme(), Theme::Dark);
    EXPECT_TRUE(recalled.darkThemeEnabled());
    EXPECT_FALSE(recalled.isSweepMarkerEnabled());
    EXPECT_FALSE(recalled.isChannelContentEnabled());
    EXPECT_TRUE(recalled.isWindowContentEnabled()) << "never stored";
    EXPECT_EQ(recalled.operationMode(), ApplicationSettings::Local) << "never stored";
    EXPECT_FALSE(recalled.actionBarSettings()->markerVisible());
    EXPECT_FALSE(recalled.actionBarSettings()->saveStateVisible());
    EXPECT_EQ(markerChanged.count(), 1);
    EXPECT_FALSE(otherChannels.channel("csv-export")->isEnabled());
}

TEST(ApplicationSettings, UnreadableValuesFallBackToDefaults)
{
    QTemporaryDir dir;
    QSettings file(dir.filePath("state.ini"), QSettings::IniFormat);
    file.setValue("theme_type", 7);
    file.setValue("sweep_marker_enabled", "perhaps");
    file.setValue("action_bar_configuration_key/trace_visible", "no idea");
    file.setValue("unknown_key", 3);

    ApplicationSettings settings;
    settings.setTheme(Theme::Light);
    settings.setIsSweepMarkerEnabled(false);
    settings.actionBarSettings()->setTraceVisible(false);
    settings.recall(file);
    EXPECT_EQ(settings.theme(), Theme::System) << "an unknown theme reads as System";
    EXPECT_TRUE(settings.isSweepMarkerEnabled());
    EXPECT_TRUE(settings.actionBarSettings()->traceVisible());
}

TEST(ApplicationSettings, ThemeAndFlagsAnnounceOnlyChanges)
{
    ApplicationSettings settings;
    QSignalSpy theme(&settings, &ApplicationSettings::themeChanged);
    QSignalSpy dark(&settings, &ApplicationSettings::darkThemeEnabledChanged);
    settings.setTheme(Theme::Dark);
    settings.setTheme(Theme::Dark);
    EXPECT_EQ(theme.count(), 1);
    EXPECT_EQ(dark.count(), 1);
    settings.setTheme(Theme::Light);
    EXPECT_FALSE(settings.darkThemeEnabled());
    EXPECT_EQ(dark.count(), 2);
    EXPECT_EQ(ApplicationSettings::instance(), &settings);

    ActionBarSettings bar;
    QSignalSpy channel(&bar, &ActionBarSettings::channelVisibleChanged);
    QSignalSpy calibration(&bar, &ActionBarSettings::calibrationVisibleChanged);
    bar.setChannelVisible(true);
    bar.setChannelVisible(false);
    bar.setCalibrationVisible(false);
    EXPECT_EQ(channel.count(), 1);
    EXPECT_EQ(calibration.count(), 1);
}

TEST(ApplicationSettings, RemoteCommandsSetTheOperationMode)
{
    ZadUdoPlugin plugin;
    QString error;
    ASSERT_TRUE(
        plugin.initialize({nullptr, nullptr}, {{QStringLiteral("state"), QStringLiteral("default")}}, &error))
        << error.toStdString();
    AutomationControl* control = plugin.automationControl();
    control->setSocketPort(0);
    control->setSocketEnabled(true);
    ASSERT_TRUE(control->isSocketEnabled());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, control->listeningPort());
    ASSERT_TRUE(client.waitForConnected(5000));

    ApplicationSettings& settings = plugin.applicationSettings();
    struct Case
    {
        const char* command;
        ApplicationSettings::OperationMode mode;
    };
    for (const Case& c : {Case{"SYST:REM", ApplicationSettings::Remote},
                          Case{"SYST:RWL", ApplicationSettings::RemoteWithLock},
                          Case{"SYST:LOC", ApplicationSettings::Local}}) {
        SCOPED_TRACE(c.command);
        client.write(QByteArray(c.command) + "\n");
        client.flush();
        EXPECT_TRUE(dud::test::waitUntil([&] { return settings.operationMode() == c.mode; }));
    }

    // The unit commands reach the measurement system.
    auto* distance = settings.measurementSystem()->distanceUnitType();
    auto* temperature = settings.measurementSystem()->temperatureUnitType();
    client.write("SYST:UNIT:DIST FEET\nSYST:UNIT:TEMP K\n");
    client.flush();
    EXPECT_TRUE(dud::test::waitUntil(
        [temperature] { return temperature->currentUnitType() == dud::units::UnitType::Kelvin; }));
    EXPECT_EQ(distance->currentUnitType(), dud::units::UnitType::Feet);
    EXPECT_EQ(temperature->currentUnitType(), dud::units::UnitType::Kelvin);
    distance->setCurrentUnitType(dud::units::UnitType::Inch);
    client.write("SYST:UNIT:DIST?\n");
    client.flush();
    QByteArray reply;
    EXPECT_TRUE(dud::test::waitUntil([&] {
        reply += client.readAll();
        return reply.endsWith('\n');
    }));
    EXPECT_EQ(reply.trimmed(), "INCH");
}
