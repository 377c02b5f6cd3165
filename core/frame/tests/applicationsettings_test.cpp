// Application settings: their keys in the state's "settings" group, the action bar flags, the
// theme, the folders of the file dialogs, and the operation mode that the remote commands set.
#include <dud/core/frame/applicationsettings.h>
#include <dud/core/frame/automationcontrol.h>
#include <dud/core/frame/zadudoplugin.h>
#include <dud/core/notifications/notificationcenter.h>

#include <QDir>
#include <QHostAddress>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <wait_until.h>

using dud::core::ActionBarSettings;
using dud::core::ApplicationSettings;
using dud::core::AutomationControl;
using Theme = dud::core::apptheme::Theme;

// Sets each value away from what a new object holds, saves, checks the raw keys, then recalls into
// a second settings object with a registry of its own, so what comes back can only have come
// through the file.
TEST(ApplicationSettings, SaveAndRecallEveryStoredValue)
{
    QTemporaryDir dir;
    QSettings file(dir.filePath("state.ini"), QSettings::IniFormat);
    // Declared before the settings that are given its address: locals are destroyed in reverse
    // order, so the registry outlives them.
    dud::core::notifications::NotificationChannelRegistry channels;
    channels.registerChannel({"csv-export", "CSV export", {{"failed", "Export failed", true}}});

    ApplicationSettings settings;
    settings.setNotificationChannels(&channels);
    settings.setTheme(Theme::Dark);
    settings.setIsSweepMarkerEnabled(false);
    settings.setChannelContentEnabled(false);
    // This and the operation mode are changed only to prove below that neither reaches the file.
    settings.setWindowContentEnabled(false);
    settings.setOperationMode(ApplicationSettings::Remote);
    settings.actionBarSettings()->setMarkerVisible(false);
    settings.actionBarSettings()->setSaveStateVisible(false);
    channels.channel("csv-export")->setEnabled(false);
    settings.save(file);

    // The theme is stored as an integer; Dark is 2.
    EXPECT_EQ(file.value("theme_type").toInt(), 2);
    EXPECT_FALSE(file.value("sweep_marker_enabled").toBool());
    EXPECT_FALSE(file.value("channel_content_enabled").toBool());
    EXPECT_FALSE(file.value("action_bar_configuration_key/marker_visible").toBool());
    // Nothing set this flag, yet it must be in the file: a missing key would read as false here.
    // Flags left at their default are therefore written too.
    EXPECT_TRUE(file.value("action_bar_configuration_key/calibration_visible").toBool());
    EXPECT_FALSE(file.value("notification_channels/csv-export/enabled").toBool());
    // allKeys() also lists the keys of nested groups with their full path, so a stray key is found
    // at any depth.
    for (const QString& key : file.allKeys())
        EXPECT_FALSE(key.contains("window_content") || key.contains("operation")) << key.toStdString();

    // The channel is registered under the same id before the recall, since the id is part of the
    // stored key.
    dud::core::notifications::NotificationChannelRegistry otherChannels;
    otherChannels.registerChannel({"csv-export", "CSV export", {{"failed", "Export failed", true}}});
    ApplicationSettings recalled;
    recalled.setNotificationChannels(&otherChannels);
    // Attached before the recall, so it counts the change from shown to hidden that the recall
    // itself makes.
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

// Each setting is first moved off the expected result, so a recall that merely kept the current
// value on unreadable input would fail.
TEST(ApplicationSettings, UnreadableValuesFallBackToDefaults)
{
    QTemporaryDir dir;
    QSettings file(dir.filePath("state.ini"), QSettings::IniFormat);
    file.setValue("theme_type", 7);
    // Qt reads a text as false only when it is empty, "0" or "false", so this word and "no idea"
    // below convert to true, which is the result expected of both flags.
    file.setValue("sweep_marker_enabled", "perhaps");
    file.setValue("action_bar_configuration_key/trace_visible", "no idea");
    // A key the settings do not know must not disturb the recall of the others.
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

// The folders the file dialogs last chose files in go with the settings and come back with them,
// as local paths under one key a kind; a folder that has gone since reads as none, and a state
// without them leaves the folders the program has.
TEST(ApplicationSettings, DialogFoldersAreSavedAndRecalled)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // In an address "#" starts the fragment and a space is encoded, so this name survives only if
    // paths and addresses are converted properly both ways.
    ASSERT_TRUE(QDir(dir.path()).mkpath("limits/run #2"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("states"));
    // It has to exist while it is remembered, because a missing folder is not noted; it is removed
    // after the save.
    ASSERT_TRUE(QDir(dir.path()).mkpath("gone"));
    const QString limits = dir.filePath("limits/run #2");
    QSettings file(dir.filePath("state.ini"), QSettings::IniFormat);

    ApplicationSettings settings;
    dud::utils::DialogFolders* folders = settings.dialogFolders();
    EXPECT_EQ(dud::utils::DialogFolders::instance(), folders);
    EXPECT_TRUE(folders->folder("limit_tables").isEmpty());
    QSignalSpy changed(folders, &dud::utils::DialogFolders::foldersChanged);
    // A folder given as an address or as a path, with a separator at its end or not.
    folders->remember("limit_tables", QUrl::fromLocalFile(limits).toString());
    // The separator at the end is dropped, so the next call names the same folder and announces
    // nothing.
    folders->remember("states", dir.filePath("states") + "/");
    folders->remember("states", dir.filePath("states"));
    folders->remember("csv_data", dir.filePath("gone"));
    // No kind, or no folder: nothing noted.
    folders->remember("", dir.filePath("states"));
    folders->remember("touchstone_data", dir.filePath("state.ini"));
    folders->remember("reports", dir.filePath("missing"));
    // One change each for limit_tables, states and csv_data; the repeated states folder and the
    // three refused calls add none.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(folders->folder("limit_tables"), QUrl::fromLocalFile(limits));
    EXPECT_EQ(folders->folder("states"), QUrl::fromLocalFile(dir.filePath("states")));
    EXPECT_TRUE(folders->folder("touchstone_data").isEmpty());
    EXPECT_TRUE(folders->folder("reports").isEmpty());
    EXPECT_EQ(folders->homeFolder(), QUrl::fromLocalFile(QDir::homePath()));
    settings.save(file);
    file.sync();
    // Given as an address, stored as a plain local path.
    EXPECT_EQ(file.value("file_dialog_folders/limit_tables").toString(), limits);
    EXPECT_EQ(file.value("file_dialog_folders/states").toString(), dir.filePath("states"));
    file.beginGroup("file_dialog_folders");
    EXPECT_EQ(file.childKeys().size(), 3) << file.childKeys().join(' ').toStdString();
    // Without this, the recall below would look up its keys inside the folder group.
    file.endGroup();

    ASSERT_TRUE(QDir(dir.filePath("gone")).removeRecursively());
    ApplicationSettings recalled;
    // An existing folder of a kind the file lacks: it shows that a recall replaces the whole set
    // instead of merging into it.
    recalled.dialogFolders()->remember("reports", dir.path());
    recalled.recall(file);
    EXPECT_EQ(recalled.dialogFolders()->folder("limit_tables"), QUrl::fromLocalFile(limits));
    EXPECT_EQ(recalled.dialogFolders()->folder("states"), QUrl::fromLocalFile(dir.filePath("states")));
    EXPECT_TRUE(recalled.dialogFolders()->folder("csv_data").isEmpty()) << "its folder has gone";
    EXPECT_TRUE(recalled.dialogFolders()->folder("reports").isEmpty()) << "the saved folders replace the others";

    // A state without the group keeps what there is.
    QSettings empty(dir.filePath("empty.ini"), QSettings::IniFormat);
    recalled.recall(empty);
    EXPECT_EQ(recalled.dialogFolders()->folder("limit_tables"), QUrl::fromLocalFile(limits));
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
    // Off to on with Dark, on to off with Light: two changes, while the repeated Dark gave none.
    EXPECT_EQ(dark.count(), 2);
    EXPECT_EQ(ApplicationSettings::instance(), &settings);

    ActionBarSettings bar;
    QSignalSpy channel(&bar, &ActionBarSettings::channelVisibleChanged);
    QSignalSpy calibration(&bar, &ActionBarSettings::calibrationVisibleChanged);
    // The flag is already true, so only the following call with false is counted.
    bar.setChannelVisible(true);
    bar.setChannelVisible(false);
    bar.setCalibrationVisible(false);
    EXPECT_EQ(channel.count(), 1);
    EXPECT_EQ(calibration.count(), 1);
}

// Runs the whole plug-in with its socket server and sends the commands as a real TCP client would.
TEST(ApplicationSettings, RemoteCommandsSetTheOperationMode)
{
    ZadUdoPlugin plugin;
    QString error;
    ASSERT_TRUE(
        plugin.initialize({nullptr, nullptr}, {{QStringLiteral("state"), QStringLiteral("default")}}, &error))
        << error.toStdString();
    AutomationControl* control = plugin.automationControl();
    // Port 0 lets the system choose a free port, so parallel runs do not collide; listeningPort()
    // tells which one it became once the socket is enabled.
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
    // Local comes last because new settings start in it: as the first case it would pass even if
    // the command did nothing.
    for (const Case& c : {Case{"SYST:REM", ApplicationSettings::Remote},
                          Case{"SYST:RWL", ApplicationSettings::RemoteWithLock},
                          Case{"SYST:LOC", ApplicationSettings::Local}}) {
        SCOPED_TRACE(c.command);
        client.write(QByteArray(c.command) + "\n");
        client.flush();
        // The command arrives through the socket some time after the write, so the mode is polled,
        // not read once.
        EXPECT_TRUE(dud::test::waitUntil([&] { return settings.operationMode() == c.mode; }));
    }

    // The unit commands reach the measurement system.
    auto* distance = settings.measurementSystem()->distanceUnitType();
    auto* temperature = settings.measurementSystem()->temperatureUnitType();
    client.write("SYST:UNIT:DIST FEET\nSYST:UNIT:TEMP K\n");
    client.flush();
    // Waits for the second of the two lines only; the lines are handled in order, so the distance
    // unit is set by then and needs no wait of its own.
    EXPECT_TRUE(dud::test::waitUntil(
        [temperature] { return temperature->currentUnitType() == dud::units::UnitType::Kelvin; }));
    EXPECT_EQ(distance->currentUnitType(), dud::units::UnitType::Feet);
    EXPECT_EQ(temperature->currentUnitType(), dud::units::UnitType::Kelvin);
    // Changed from the program's side, so the query must report the unit in force and not the FEET
    // last sent.
    distance->setCurrentUnitType(dud::units::UnitType::Inch);
    client.write("SYST:UNIT:DIST?\n");
    client.flush();
    QByteArray reply;
    // A reply may arrive in pieces, so they are gathered until the line feed that ends it.
    EXPECT_TRUE(dud::test::waitUntil([&] {
        reply += client.readAll();
        return reply.endsWith('\n');
    }));
    EXPECT_EQ(reply.trimmed(), "INCH");
}
