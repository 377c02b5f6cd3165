// Application state on the real core objects: user state archives, stored states and their
// names, the default state, and archives that are damaged or reach outside their folder.
#include <dud/core/calibration/systemimpedance.h>
#include <dud/core/files/reportmanager.h>
#include <dud/core/channels/channelcontroller.h>
#include <dud/core/frame/applicationstate.h>
#include <dud/core/frame/automationcontrol.h>
#include <dud/core/frame/zadudoplugin.h>
#include <dud/core/notifications/notificationcenter.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/objkit/undomanager.h>

#include <quazip/JlCompress.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using dud::core::ApplicationState;

namespace {

// The settings of a state file as one flat map, without the application version.
QVariantMap stateKeys(const QString& iniPath)
{
    QSettings settings(iniPath, QSettings::IniFormat);
    QVariantMap keys;
    for (const QString& key : settings.allKeys())
        if (key != QLatin1String("Core/app_version"))
            keys.insert(key, settings.value(key));
    return keys;
}

QVariantMap archiveKeys(const QString& archive)
{
    QTemporaryDir dir;
    JlCompress::extractDir(archive, dir.path());
    return stateKeys(dir.filePath("state.ini"));
}

void writeArchive(const QString& path, const QList<QPair<QString, QByteArray>>& entries)
{
    QuaZip zip(path);
    ASSERT_TRUE(zip.open(QuaZip::mdCreate));
    for (const auto& [name, data] : entries) {
        QuaZipFile file(&zip);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly, QuaZipNewInfo(name)));
        file.write(data);
        file.close();
    }
    zip.close();
}

void waitFor(const QFuture<void>& future)
{
    for (int i = 0; i < 300 && !future.isFinished(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void setScope(dud::core::TriggerControl* trigger, dud::core::TriggerControl::Scope scope)
{
    waitFor(trigger->requestScope(scope));
    ASSERT_EQ(trigger->scope(), scope);
}

class State : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // The tests run in the test-mode data location; each starts from an empty one.
        ApplicationState::dataLocation().removeRecursively();
        plugin = std::make_unique<ZadUdoPlugin>();
        state = plugin->applicationState();
    }
    void TearDown() override
    {
        plugin.reset();
        ApplicationState::dataLocation().removeRecursively();
    }

    QString stored(const QString& name) const
    {
        return state->stateStorageLocation().filePath(name + ".sta");
    }
    dud::core::notifications::NotificationChannel* devicesChannel() const
    {
        return plugin->notificationCenter()->channels()->channel("vna-devices");
    }

    QTemporaryDir home;
    std::unique_ptr<ZadUdoPlugin> plugin;
    ApplicationState* state = nullptr;
};

} // namespace

TEST_F(State, UserStateRoundTripGivesTheSameGroups)
{
    auto* trigger = plugin->triggerControl();
    setScope(trigger, dud::core::TriggerControl::Scope::ActiveChannel);
    auto* impedances = plugin->systemImpedanceController();
    impedances->resetImpedances(2, {50.0, 0.0});
    impedances->setImpedance(1, {75.0, 0.0});
    ASSERT_TRUE(state->saveToStorage("Bench"));
    EXPECT_EQ(state->storageStates()->stringList(), QStringList({"Bench"}));
    const QVariantMap saved = archiveKeys(stored("Bench"));
    EXPECT_TRUE(saved.contains("Core/trigger/scope"));
    EXPECT_EQ(saved.value("Core/system_impedance/impedances/2/impedance").toDouble(), 75.0);
    for (const char* absent :
         {"Core/automation/socket_port", "Core/application_state/version", "Core/undo_redo_manager/enabled"})
        EXPECT_FALSE(saved.contains(absent)) << absent << " belongs to the default state only";

    setScope(trigger, dud::core::TriggerControl::Scope::AllChannels);
    impedances->setImpedance(1, {50.0, 0.0});
    QFuture<void> recall = state->recallFromStorage("Bench");
    waitFor(recall);
    ASSERT_TRUE(recall.isFinished());
    EXPECT_EQ(trigger->scope(), dud::core::TriggerControl::Scope::ActiveChannel);
    EXPECT_EQ(impedances->impedance(1), std::complex<double>(75.0, 0.0));
    ASSERT_TRUE(state->saveToStorage("Again"));
    EXPECT_EQ(archiveKeys(stored("Again")), saved) << "every saved group comes back unchanged";
}

TEST_F(State, ChannelsRoundTripInTheirGroup)
{
    dud::core::ChannelController* channels = plugin->channelController();
    channels->setup(nullptr, dud::devices::DeviceConstraints());
    channels->addChannel();
    ASSERT_EQ(channels->channels()->size(), 2);
    channels->channels()->setLabelForChannel((*channels->channels())[1], "DUT");
    ASSERT_TRUE(state->saveToStorage("Channels"));
    const QVariantMap saved = archiveKeys(stored("Channels"));
    EXPECT_EQ(saved.value("Core/channel/channels/size").toInt(), 2);
    EXPECT_EQ(saved.value("Core/channel/channels/2/label").toString(), "DUT");
    EXPECT_EQ(saved.value("Core/channel/active_index").toInt(), 1);
    EXPECT_TRUE(saved.contains("Core/channel/channels/1/measurement/stimulus/type"));

    waitFor(channels->requestSetChannelsCount(1));
    ASSERT_EQ(channels->channels()->size(), 1);
    QFuture<void> recall = state->recallFromStorage("Channels");
    waitFor(recall);
    ASSERT_EQ(channels->channels()->size(), 2);
    EXPECT_EQ(channels->channels()->labelOfChannel((*channels->channels())[1]), "DUT");
    EXPECT_EQ(channels->activeChannelIndex(), 1);
}

TEST_F(State, ArchiveHoldsTheStateFileAndItsComment)
{
    ASSERT_TRUE(state->save(home.filePath("mine")));
    const QString archive = home.filePath("mine.sta");
    ASSERT_TRUE(QFileInfo::exists(archive));
    EXPECT_TRUE(JlCompress::getFileList(archive).contains("state.ini"));
    QuaZip zip(archive);
    ASSERT_TRUE(zip.open(QuaZip::mdUnzip));
    const QStringList lines = zip.getComment().split('\n');
    zip.close();
    ASSERT_EQ(lines.size(), 5) << "four lines, each ended by a line feed";
    EXPECT_TRUE(lines[0].startsWith("Application version: "));
    EXPECT_TRUE(lines[1].startsWith("Date: "));
    EXPECT_TRUE(lines[2].startsWith("VNA: "));
    EXPECT_EQ(lines[3], "Channels count: 0");
    EXPECT_TRUE(lines[4].isEmpty());

    ASSERT_TRUE(state->saveToStorage("Info"));
    const QString info = state->storageStateInfo("Info");
    EXPECT_TRUE(info.startsWith("Application version: "));
    EXPECT_EQ(info.count("Date: "), 2);
    EXPECT_FALSE(info.endsWith('\n'));
    EXPECT_TRUE(state->storageStateLastModified("Info").isValid());

    // Copying a stored state never replaces an existing file.
    QFile existing(home.filePath("existing.sta"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep");
    existing.close();
    EXPECT_FALSE(state->saveStorageStateToFile("Info", existing.fileName()));
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), "keep");
}

TEST_F(State, UniqueNamesFollowTheStoredStates)
{
    for (const char* expected : {"State", "State (1)", "State (2)"}) {
        ASSERT_TRUE(state->saveToStorage());
        EXPECT_TRUE(state->storageStates()->stringList().contains(expected)) << expected;
    }
    state->removeFromStorage("State (1)");
    EXPECT_FALSE(state->storageStates()->stringList().contains("State (1)"));
    EXPECT_EQ(state->generateUniqueStorageStateName("State"), "State (3)");
    ASSERT_TRUE(state->saveToStorage("State(7)"));
    EXPECT_EQ(state->generateUniqueStorageStateName("State"), "State (8)");
    ASSERT_TRUE(state->saveToStorage("a+b.c (x)"));
    EXPECT_EQ(state->generateUniqueStorageStateName("a+b.c (x)"), "a+b.c (x) (1)");
    EXPECT_EQ(state->generateUniqueStorageStateName("a+b"), "a+b") << "matched literally";

    // A file dropped into the folder by anyone shows up in the list.
    QFile::copy(stored("State"), stored("Dropped"));
    for (int i = 0; i < 200 && !state->storageStates()->stringList().contains("Dropped"); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(state->storageStates()->stringList().contains("Dropped"));

    state->removeAllFromStorage();
    EXPECT_TRUE(state->storageStates()->stringList().isEmpty());
}

TEST_F(State, StartupAndPresetNamesMustBeStored)
{
    QSignalSpy startupName(state, &ApplicationState::startupStateNameChanged);
    state->setStartupStateName("Missing");
    EXPECT_TRUE(state->startupStateName().isEmpty());
    EXPECT_EQ(startupName.count(), 0);
    ASSERT_TRUE(state->saveToStorage("v1.2 bench"));
    state->setStartupStateName("v1.2 bench");
    EXPECT_EQ(state->startupStateName(), "v1.2 bench");
    state->resetUserStartupState();
    state->resetUserStartupState();
    EXPECT_EQ(startupName.count(), 3) << "a reset always announces itself";

    state->setPresetState("Missing");
    EXPECT_TRUE(state->presetStateName().isEmpty());
    state->setPresetState("v1.2 bench");
    EXPECT_EQ(state->presetStateName(), "v1") << "the base name stops at the first dot";
    state->resetPresetState();
    EXPECT_TRUE(state->presetStatePath().isEmpty());
}

TEST_F(State, NamesFromOutsideStayInTheStatesFolder)
{
    for (const char* name : {"../escape", "/tmp/absolute", "a/b", "a\\b", "..", "", "  "}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(state->saveToStorage(name));
        EXPECT_TRUE(state->recallFromStorage(name).isFinished());
        EXPECT_FALSE(state->saveStorageStateToFile(name, home.filePath("copy")));
        state->removeFromStorage(name);
    }
    EXPECT_FALSE(QFileInfo::exists(state->stateStorageLocation().filePath("../escape.sta")));
    EXPECT_TRUE(state->storageStates()->stringList().isEmpty());
}

TEST_F(State, DamagedOrHostileArchivesChangeNothing)
{
    auto* trigger = plugin->triggerControl();
    setScope(trigger, dud::core::TriggerControl::Scope::ActiveChannel);
    const QByteArray changesScope = "[Core]\ntrigger\\scope=1\n";

    QFile garbage(stored("Garbage"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("PK\x03\x04 this is not a zip archive");
    garbage.close();
    writeArchive(stored("Escaping"), {{"state.ini", changesScope}, {"../outside.ini", "x"}});
    writeArchive(stored("Absolute"), {{"state.ini", changesScope}, {"/tmp/dud-absolute.ini", "x"}});
    writeArchive(stored("NoState"), {{"other.ini", changesScope}});
    writeArchive(stored("Empty"), {});

    for (const char* name : {"Garbage", "Escaping", "Absolute", "NoState", "Empty", "Missing"}) {
        SCOPED_TRACE(name);
        QFuture<void> recall = state->recallFromStorage(name);
        EXPECT_TRUE(recall.isFinished());
        EXPECT_EQ(trigger->scope(), dud::core::TriggerControl::Scope::ActiveChannel);
    }
    EXPECT_FALSE(QFileInfo::exists(state->stateStorageLocation().filePath("../outside.ini")));
    EXPECT_FALSE(QFileInfo::exists("/tmp/dud-absolute.ini"));

    // A state from a newer version with groups this program does not know: the known ones are read.
    writeArchive(stored("Newer"), {{"state.ini", "[Core]\napplication_state\\version=7\ntrigger\\scope=1\n"
                                                 "future_group\\key=3\n"}});
    QFuture<void> recall = state->recallFromStorage("Newer");
    waitFor(recall);
    EXPECT_EQ(trigger->scope(), dud::core::TriggerControl::Scope::AllChannels);
}

TEST_F(State, AFailedSaveKeepsTheStoredState)
{
    ASSERT_TRUE(state->saveToStorage("Keep"));
    const QByteArray before = [&] {
        QFile f(stored("Keep"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // The partial archive cannot be written: a folder stands in its place.
    ASSERT_TRUE(QDir().mkpath(stored("Keep") + ".part/blocked"));
    EXPECT_FALSE(state->saveToStorage("Keep"));
    QFile after(stored("Keep"));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
}

TEST_F(State, DefaultStateHoldsEverySettingAndAFailedSaveKeepsIt)
{
    plugin->automationControl()->setSocketPort(6123);
    plugin->reportManager()->setPaintMode(dud::core::ReportManager::PaintMode::BlackWhite);
    devicesChannel()->eventById("device-found")->setEnabled(false);
    plugin->undoManager()->setEnabled(true);
    state->setStartupType(ApplicationState::Default);
    ASSERT_TRUE(state->saveToDefaultLocation());
    const QString ini = QDir(ApplicationState::defaultStateFolder()).filePath("state.ini");
    const QVariantMap keys = stateKeys(ini);
    EXPECT_EQ(keys.value("Core/application_state/version").toUInt(), 1u);
    EXPECT_EQ(keys.value("Core/application_state/startup_type").toInt(), 0);
    EXPECT_EQ(keys.value("Core/automation/socket_port").toInt(), 6123);
    EXPECT_EQ(keys.value("Core/report_manager_key/paint_mode").toInt(), 2);
    EXPECT_FALSE(
        keys.value("Core/settings/notification_channels/vna-devices/events/device-found/enabled").toBool());
    EXPECT_TRUE(keys.value("Core/undo_redo_manager/enabled").toBool());

    // The next start reads it back.
    plugin.reset();
    plugin = std::make_unique<ZadUdoPlugin>();
    state = plugin->applicationState();
    QFuture<void> startup = state->startupRecall(ApplicationState::Recent);
    waitFor(startup);
    EXPECT_EQ(plugin->automationControl()->socketPort(), 6123);
    EXPECT_EQ(plugin->reportManager()->paintMode(), dud::core::ReportManager::PaintMode::BlackWhite);
    EXPECT_FALSE(devicesChannel()->eventById("device-found")->isEnabled());
    EXPECT_EQ(state->startupType(), ApplicationState::Default);

    // A save that cannot be written leaves the previous default state whole.
    plugin->automationControl()->setSocketPort(7000);
    QFile blocker(ApplicationState::defaultStateFolder() + ".new");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(state->saveToDefaultLocation());
    EXPECT_EQ(stateKeys(ini), keys);
}

TEST_F(State, StartupRecallFollowsTheSavedStartupType)
{
    using Scope = dud::core::TriggerControl::Scope;
    setScope(plugin->triggerControl(), Scope::ActiveChannel);
    ASSERT_TRUE(state->saveToStorage("Start"));
    setScope(plugin->triggerControl(), Scope::AllChannels);
    state->setStartupType(ApplicationState::User);
    state->setStartupStateName("Start");
    ASSERT_TRUE(state->saveToDefaultLocation());

    struct Case
    {
        ApplicationState::StartupType argument;
        Scope expected;
    };
    for (const Case& c : {Case{ApplicationState::Recent, Scope::ActiveChannel},
                          Case{ApplicationState::Default, Scope::AllChannels}}) {
        SCOPED_TRACE(int(c.argument));
        plugin.reset();
        plugin = std::make_unique<ZadUdoPlugin>();
        state = plugin->applicationState();
        setScope(plugin->triggerControl(),
                 Scope::AllChannels == c.expected ? Scope::ActiveChannel : Scope::AllChannels);
        waitFor(state->startupRecall(c.argument));
        EXPECT_EQ(state->startupType(), ApplicationState::User);
        EXPECT_EQ(state->startupStateName(), "Start");
        EXPECT_EQ(plugin->triggerControl()->scope(), c.expected);
    }
}
