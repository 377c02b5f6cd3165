// Application state on the real core objects: user state archives, stored states and their
// names, the default state, and archives that are damaged or reach outside their folder.
#include <dud/automation/automation_error.h>
#include <dud/core/calibration/cablecorrections.h>
#include <dud/core/calibration/losscompensations.h>
#include <dud/core/calibration/systemimpedance.h>
#include <dud/core/calkits/connectorspecification.h>
#include <dud/core/calkits/connectorspecificationio.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/channelset/sweepbudget.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/devices/vnacapabilities.h>
#include <dud/core/files/docxtemplate.h>
#include <dud/core/files/reportmanager.h>
#include <dud/core/frame/applicationstate.h>
#include <dud/core/frame/argumentcheck.h>
#include <dud/core/frame/automationcontrol.h>
#include <dud/core/frame/zadudoplugin.h>
#include <dud/core/ratio/embeddeembedmanager.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/markers/markercollection.h>
#include <dud/core/notifications/notificationcenter.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/stages/networkdatafile.h>
#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/core/stimulus/frequencypoints.h>
#include <dud/core/stimulus/segmentcontroller.h>
#include <dud/core/stimulus/segmentslegacyio.h>
#include <dud/core/stimulus/segmentstimulus.h>
#include <dud/core/traces/datasourcerecord.h>
#include <dud/core/traces/itrace.h>
#include <dud/core/traces/tracefactory.h>
#include <dud/core/tracetests/linefiles.h>
#include <dud/core/tracetests/tracelimitline.h>
#include <dud/core/tracetests/tracerippleline.h>
#include <dud/core/traceviews/diagram.h>
#include <dud/core/traceviews/diagramcontroller.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/vnabase.h>
#include <dud/objkit/undomanager.h>
#include <dud/utils/namedfile.h>
#include <dud/utils/savefile.h>
#include <netcalc/csv/csv.h>
#include <netcalc/network/networkdata.h>
#include <netcalc/touchstone/touchstone.h>

#include <quazip/JlCompress.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QPixmap>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <file_size_limit.h>
#include <folder_snapshot.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include <wait_until.h>

using dud::core::ApplicationState;

// Readable failures: texts and maps of settings as text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QVariantMap& map, std::ostream* out)
{
    for (auto it = map.begin(); it != map.end(); ++it)
        *out << "\n  " << it.key().toStdString() << " = " << it.value().toString().toStdString();
}
QT_END_NAMESPACE

namespace {

// The settings of a state file as one flat map, without the application version and the
// trigger system's run state, which a running sweep moves between measuring and waiting.
QVariantMap stateKeys(const QString& iniPath)
{
    QSettings settings(iniPath, QSettings::IniFormat);
    QVariantMap keys;
    for (const QString& key : settings.allKeys())
        if (key != QLatin1String("Core/app_version") && key != QLatin1String("Core/trigger/state"))
            keys.insert(key, settings.value(key));
    return keys;
}

QVariantMap archiveKeys(const QString& archive)
{
    QTemporaryDir dir;
    JlCompress::extractDir(archive, dir.path());
    return stateKeys(dir.filePath("state.ini"));
}

// The state file of an archive as the program wrote it; empty when the archive holds none.
QByteArray archivedStateFile(const QString& archive)
{
    QTemporaryDir dir;
    JlCompress::extractDir(archive, dir.path());
    QFile ini(dir.filePath("state.ini"));
    return ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray();
}

// Every file of an archive but "state.ini", with its content.
QMap<QString, QByteArray> archiveFiles(const QString& archive)
{
    QTemporaryDir dir;
    QMap<QString, QByteArray> files;
    for (const QString& path : JlCompress::extractDir(archive, dir.path())) {
        QFile file(path);
        if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly))
            files.insert(QDir(dir.path()).relativeFilePath(path), file.readAll());
    }
    files.remove("state.ini");
    return files;
}

// Unix file types of archive entries (the high half of their external attributes).
constexpr quint32 symbolicLinkEntry = 0120777;
constexpr quint32 fifoEntry = 0010644;

// An archive of the entries given; an entry with a Unix file type other than 0 is made as that
// type (a symbolic link holds its target as its data).
void writeArchive(const QString& path, const QList<QPair<QString, QByteArray>>& entries,
                  const QMap<QString, quint32>& types = {})
{
    QuaZip zip(path);
    ASSERT_TRUE(zip.open(QuaZip::mdCreate));
    for (const auto& [name, data] : entries) {
        QuaZipFile file(&zip);
        QuaZipNewInfo info(name);
        if (types.contains(name))
            info.externalAttr = types.value(name) << 16;
        ASSERT_TRUE(file.open(QIODevice::WriteOnly, info));
        file.write(data);
        file.close();
    }
    zip.close();
}

// The remote-control error a failed recall's future carries; 0 when it carries none.
int recallError(QFuture<void> recall)
{
    try {
        recall.waitForFinished();
    } catch (const dud::automation::AutomationError& error) {
        return error.code();
    } catch (...) {
        return -1;
    }
    return 0;
}

// A recall ends when the channels are set up, which a busy machine may take seconds for.
void waitFor(const QFuture<void>& future)
{
    dud::test::waitUntil([&future] { return future.isFinished(); });
}

void setScope(dud::core::TriggerControl* trigger, dud::core::TriggerControl::Scope scope)
{
    waitFor(trigger->requestScope(scope));
    ASSERT_EQ(trigger->scope(), scope);
}

class State : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // What the plug-in's initialization registers: the traces the channels are made of.
        dud::core::registerMeasurementFormats();
        dud::core::registerTraceCreators();
    }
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

    // The simulated two-port analyzer, selected as the command line would select it.
    void selectAnalyzer()
    {
        plugin->deviceSelector()->requestSelectVna(
            dud::core::findDemoVnaInfo(*plugin->deviceManager(), QStringLiteral("hb6382")));
        ASSERT_NE(plugin->deviceSelector()->selectedVna(), nullptr);
    }
    void restart()
    {
        plugin.reset();
        plugin = std::make_unique<ZadUdoPlugin>();
        state = plugin->applicationState();
    }
    dud::core::ChannelCollection* channels() const { return plugin->channelController()->channels(); }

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
    EXPECT_TRUE(
        dud::test::waitUntil([this] { return state->storageStates()->stringList().contains("Dropped"); }));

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
    EXPECT_EQ(state->presetStateName(), "v1.2 bench") << "a dot in the name is part of it";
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

// A crafted archive is refused before a byte of it is written: a link entry (through which a
// later entry would plant a file anywhere the user may write), a FIFO entry, more entries or more
// unpacked bytes than a state may have, and counts beyond what the program holds (which would
// otherwise walk two thousand million traces on the window's thread). Each refusal is said in the
// window and carries its error for a remote client; the current state stays as it was.
TEST_F(State, CraftedArchivesAreRefusedBeforeAnythingIsWritten)
{
    auto* trigger = plugin->triggerControl();
    setScope(trigger, dud::core::TriggerControl::Scope::ActiveChannel);
    const QByteArray changesScope = "[Core]\ntrigger\\scope=1\n";
    const QString outside = home.filePath("outside");
    ASSERT_TRUE(QDir().mkpath(outside));

    writeArchive(stored("Link"),
                 {{"state.ini", changesScope}, {"link", outside.toUtf8()}, {"link/planted.txt", "x"}},
                 {{"link", symbolicLinkEntry}});
    writeArchive(stored("Fifo"), {{"state.ini", changesScope}, {"pipe", ""}}, {{"pipe", fifoEntry}});
    QList<QPair<QString, QByteArray>> many{{"state.ini", changesScope}};
    for (int i = 0; i < dud::utils::fileLimits::stateEntries; ++i)
        many.append({QStringLiteral("f%1").arg(i), "x"});
    writeArchive(stored("ManyEntries"), many);
    // Zeros pack to almost nothing: a small archive that unpacks past the bound.
    writeArchive(stored("Bomb"), {{"state.ini", changesScope},
                                  {"zeros", QByteArray(dud::utils::fileLimits::stateUnpacked + 1, '\0')}});
    writeArchive(stored("Traces"), {{"state.ini", "[Core]\ntrigger\\scope=1\nchannel\\channels\\size=1\n"
                                                  "channel\\channels\\1\\traces\\size=2147483647\n"}});
    writeArchive(stored("Segments"), {{"state.ini", "[Core]\ntrigger\\scope=1\nsegments\\size=500002\n"}});
    writeArchive(stored("SegmentTable"), {{"state.ini", "[Core]\ntrigger\\scope=1\nsegment_rows=500002\n"}});
    writeArchive(stored("NoCore"), {{"state.ini", "[Other]\nkey=1\n"}});
    writeArchive(stored("EmptyState"), {{"state.ini", ""}});
    QFile empty(stored("EmptyFile"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    ASSERT_EQ(::mkfifo(QFile::encodeName(stored("Pipe")).constData(), 0600), 0);

    QSignalSpy failures(state, &ApplicationState::recallFailed);
    const std::vector<std::pair<const char*, int>> cases = {
        {"Link", -250},       {"Fifo", -250},      {"ManyEntries", -250},  {"Bomb", -250},
        {"Traces", -250},     {"Segments", -250},  {"SegmentTable", -250}, {"NoCore", -250},
        {"EmptyState", -250}, {"EmptyFile", -250}, {"Pipe", -250},         {"Missing", -256},
    };
    for (const auto& [name, code] : cases) {
        SCOPED_TRACE(name);
        const int before = failures.size();
        QFuture<void> recall = state->recallFromStorage(name);
        ASSERT_TRUE(recall.isFinished());
        EXPECT_EQ(recallError(recall), code);
        EXPECT_EQ(failures.size(), before + 1);
        EXPECT_EQ(trigger->scope(), dud::core::TriggerControl::Scope::ActiveChannel);
    }
    EXPECT_FALSE(QFileInfo::exists(QDir(outside).filePath("planted.txt")));
    EXPECT_EQ(recallError(state->recallFromStorage("../escape")), -257);
}

TEST_F(State, AFailedSaveKeepsTheStoredState)
{
    ASSERT_TRUE(state->saveToStorage("Keep"));
    const QByteArray before = [&] {
        QFile f(stored("Keep"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // The partial archive cannot be written: the disk is full.
    {
        const dud::test::FileSizeLimit full(0);
        ASSERT_TRUE(full.isSet());
        EXPECT_FALSE(state->saveToStorage("Keep"));
    }
    QFile after(stored("Keep"));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
    after.close();
    const QDir folder = QFileInfo(stored("Keep")).dir();
    const auto entries = [&] {
        return folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    };
    EXPECT_EQ(entries(), QStringList{"Keep.sta"});

    // What a killed save left beside the archive goes at the next start; the user's own files of
    // names alike stay, and a save passes them by.
    const QString leftover = folder.filePath(".Keep.sta.0123456789ab.zadudo.part");
    for (const QString& name : {leftover, folder.filePath(".Keep.sta.part")}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("half");
    }
    ASSERT_TRUE(QDir().mkpath(stored("Keep") + ".part/mine"));
    plugin.reset();
    plugin = std::make_unique<ZadUdoPlugin>();
    state = plugin->applicationState();
    waitFor(state->startupRecall(ApplicationState::Recent));
    EXPECT_FALSE(QFileInfo::exists(leftover));
    const QStringList own{".Keep.sta.part", "Keep.sta", "Keep.sta.part"};
    EXPECT_EQ(entries(), own);
    ASSERT_TRUE(state->saveToStorage("Keep"));
    EXPECT_EQ(entries(), own);
    EXPECT_TRUE(QFileInfo(stored("Keep") + ".part/mine").isDir());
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
    QFile blocker(ApplicationState::dataLocation().filePath(".default state.new"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(state->saveToDefaultLocation());
    EXPECT_EQ(stateKeys(ini), keys);
}

// A kill at any point of the default state's swap leaves the previous or the new state to come
// back at the next start: the files as each kill leaves them (the new state half or wholly written
// beside the old one, the old one set aside with or without the new one in place, and the same
// cut-off under the names the earlier swap used), then a start. The next save leaves nothing aside.
TEST_F(State, ADefaultStateSwapCutOffAnywhereComesBack)
{
    namespace fs = std::filesystem;
    const QDir data = ApplicationState::dataLocation();
    const QString folder = ApplicationState::defaultStateFolder();
    // The previous state and the new one, each as the save left it.
    for (const auto& [port, name] : {std::pair{6123, "previous"}, std::pair{7000, "new"}}) {
        plugin->automationControl()->setSocketPort(port);
        ASSERT_TRUE(state->saveToDefaultLocation());
        ASSERT_TRUE(QDir().rename(folder, data.filePath(name)));
    }
    QByteArray halfWritten;
    {
        QFile ini(QDir(data.filePath("new")).filePath("state.ini"));
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        halfWritten = ini.readAll();
        halfWritten.truncate(halfWritten.size() / 2);
    }
    struct Case
    {
        const char* name;
        const char* previousAt; // where the previous state lies, or nullptr
        const char* newAt;      // where the new state lies, or nullptr
        bool newHalfWritten;
        int expectedPort;
    };
    const Case cases[] = {
        {"while the new state is written", "default state", ".default state.new", true, 6123},
        {"once the new state is written", "default state", ".default state.new", false, 6123},
        {"between the renames", ".default state.old", ".default state.new", false, 6123},
        {"between the renames, the new state gone", ".default state.old", nullptr, false, 6123},
        {"after the second rename", ".default state.old", "default state", false, 7000},
        {"between the renames of the earlier swap", "default state.old", "default state.new", false, 6123},
        {"after the second rename of the earlier swap", "default state.old", "default state", false, 7000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plugin.reset();
        for (const char* place : {"default state", ".default state.new", ".default state.old",
                                  "default state.old", "default state.new"})
            QDir(data.filePath(place)).removeRecursively();
        std::error_code error;
        fs::copy(data.filePath("previous").toStdString(), data.filePath(c.previousAt).toStdString(),
                 fs::copy_options::recursive, error);
        ASSERT_FALSE(error) << error.message();
        if (c.newAt) {
            fs::copy(data.filePath("new").toStdString(), data.filePath(c.newAt).toStdString(),
                     fs::copy_options::recursive, error);
            ASSERT_FALSE(error) << error.message();
            if (c.newHalfWritten) {
                QFile ini(QDir(data.filePath(c.newAt)).filePath("state.ini"));
                ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
                ASSERT_EQ(ini.write(halfWritten), halfWritten.size());
            }
        }

        plugin = std::make_unique<ZadUdoPlugin>();
        state = plugin->applicationState();
        plugin->automationControl()->setSocketPort(5025);
        waitFor(state->startupRecall(ApplicationState::Recent));
        EXPECT_EQ(plugin->automationControl()->socketPort(), c.expectedPort);

        plugin->automationControl()->setSocketPort(8000 + c.expectedPort % 1000);
        ASSERT_TRUE(state->saveToDefaultLocation());
        EXPECT_EQ(stateKeys(QDir(folder).filePath("state.ini")).value("Core/automation/socket_port").toInt(),
                  8000 + c.expectedPort % 1000);
        for (const char* aside :
             {".default state.new", ".default state.old", "default state.old", "default state.new"})
            EXPECT_FALSE(QFileInfo::exists(data.filePath(aside))) << aside;
    }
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

namespace {

using dud::core::Channel;
using dud::core::IStimulus;
using dud::core::SegmentData;
using dud::core::SegmentStimulus;

SegmentStimulus* segmentsOf(Channel* channel)
{
    return dynamic_cast<SegmentStimulus*>(channel->stimulusKeeper()->currentStimulus());
}

// What a user sees of the channels: per channel its label, stimulus, traces and markers.
QStringList describe(dud::core::ChannelCollection* channels)
{
    QStringList lines;
    for (Channel* channel : *channels) {
        QString line = channels->labelOfChannel(channel) + " type " +
                       QString::number(int(channel->stimulusKeeper()->type()));
        if (SegmentStimulus* segments = segmentsOf(channel)) {
            for (const SegmentData& row : segments->controller()->segments())
                line += QStringLiteral(" [%1-%2 %3]").arg(row.start).arg(row.stop).arg(row.points);
        } else if (auto* sweep = dynamic_cast<dud::core::BaseFrequencyStimulus*>(
                       channel->stimulusKeeper()->currentStimulus())) {
            line += QStringLiteral(" points %1").arg(sweep->makeFrequencyPoints()->size());
        }
        for (dud::core::TraceView* trace : *channel->traces())
            line += QStringLiteral(" trace(%1 markers)").arg(trace->markers()->size());
        lines << line;
    }
    return lines;
}

} // namespace

TEST_F(State, AWholeSetUpComesBackFromItsArchive)
{
    selectAnalyzer();
    dud::core::ChannelController* controller = plugin->channelController();
    ASSERT_EQ(channels()->size(), 1);
    controller->addChannels(2);
    ASSERT_EQ(channels()->size(), 3);
    Channel* first = (*channels())[0];
    Channel* second = (*channels())[1];
    Channel* third = (*channels())[2];
    first->traceController()->addTraces(2);
    (*first->traces())[0]->markers()->addMarkers(3);
    waitFor(dynamic_cast<dud::core::BaseFrequencyStimulus*>(first->stimulusKeeper()->currentStimulus())
                ->requestSetPointCount(51));
    waitFor(second->stimulusKeeper()->requestSetType(IStimulus::Type::Segment));
    ASSERT_NE(segmentsOf(second), nullptr);
    waitFor(segmentsOf(second)->controller()->requestAssignSegments(
        {SegmentData{1e9, 2e9, 11, 1000, -10, 0}, SegmentData{3e9, 4e9, 5, 100, -5, 0}}));
    // A trace's search range and statistics bounds follow its sweep once its points are worked
    // out, apart from the stimulus: the set-up is saved once the segments reached the trace.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto points = (*second->traces())[0]->abscissa();
            return points && points->size() == 16 && points->at(0) == 1e9 && points->at(15) == 4e9;
        },
        30000));
    third->traceController()->addTrace();
    (*third->traces())[1]->markers()->addMarker();
    channels()->setLabelForChannel(third, "Filter");
    controller->activate(second);
    setScope(plugin->triggerControl(), dud::core::TriggerControl::Scope::ActiveChannel);
    plugin->systemImpedanceController()->setImpedance(1, {75.0, 0.0});
    const QStringList before = describe(channels());

    ASSERT_TRUE(state->saveToStorage("Bench"));
    const QVariantMap saved = archiveKeys(stored("Bench"));
    const QMap<QString, QByteArray> files = archiveFiles(stored("Bench"));
    for (const char* group :
         {"channel", "system_impedance", "trigger", "trigger_input_ports", "trigger_output_ports"})
        EXPECT_TRUE(std::any_of(saved.keyBegin(), saved.keyEnd(), [&](const QString& key) {
            return key.startsWith(QString("Core/%1/").arg(group));
        })) << group;
    for (const QString& file : files.keys())
        EXPECT_TRUE(file.startsWith("channel0/") || file.startsWith("channel1/") ||
                    file.startsWith("channel2/"))
            << qPrintable(file);
    // The segment table as the settings array "segments" of the channel's stimulus, a row an entry.
    const QString table = "Core/channel/channels/2/measurement/stimulus/abscissa/";
    EXPECT_EQ(saved.value(table + "segments/size").toInt(), 2);
    const double rows[2][6] = {{1e9, 2e9, 11, 1000, -10, 0}, {3e9, 4e9, 5, 100, -5, 0}};
    for (int row = 0; row < 2; ++row) {
        int column = 0;
        for (const char* key : {"start", "stop", "points", "ifbw", "power", "delay"}) {
            const QVariant value = saved.value(table + QString("segments/%1/%2").arg(row + 1).arg(key));
            EXPECT_TRUE(value.isValid()) << row << key;
            EXPECT_EQ(value.toDouble(), rows[row][column++]) << row << key;
        }
    }
    EXPECT_FALSE(saved.contains(table + "segment_rows"));
    EXPECT_FALSE(saved.contains(table + "segment_table"));

    // The factory preset leaves one channel with its defaults.
    waitFor(state->preset());
    ASSERT_EQ(channels()->size(), 1);
    EXPECT_EQ(plugin->triggerControl()->scope(), dud::core::TriggerControl::Scope::AllChannels);

    QFuture<void> recall = state->recallFromStorage("Bench");
    waitFor(recall);
    ASSERT_TRUE(recall.isFinished());
    EXPECT_FALSE(recall.isCanceled());
    EXPECT_EQ(describe(channels()), before) << "the recall ends once the channels are set up";
    EXPECT_EQ(controller->activeChannelIndex(), 1);
    EXPECT_EQ(plugin->triggerControl()->scope(), dud::core::TriggerControl::Scope::ActiveChannel);

    // Saved again, every group and every channel file is what it was.
    ASSERT_TRUE(state->saveToStorage("Again"));
    EXPECT_EQ(archiveKeys(stored("Again")), saved);
    EXPECT_EQ(archiveFiles(stored("Again")), files);
    QuaZip zip(stored("Again"));
    ASSERT_TRUE(zip.open(QuaZip::mdUnzip));
    EXPECT_TRUE(zip.getComment().contains("VNA: hb6382\nChannels count: 3\n"));
}

// Counts that each stay within their bounds are refused when together they ask for more than the
// sweeps may take: a state the program saved with the traces that are one too many at the analyzer's
// most points, those points written in; the same written by hand; a thousand diagrams; markers by the
// ten thousand. Each refusal comes before anything is applied and says why; the state as saved recalls.
TEST_F(State, StatesAskingMoreThanTheSweepsMayTakeAreRefused)
{
    using dud::core::ChannelLoad;
    namespace budget = dud::core::sweep_budget;
    selectAnalyzer();
    const dud::devices::VnaBase* vna = plugin->deviceSelector()->selectedVna();
    const dud::devices::DeviceConstraints& constraints = plugin->channelController()->constraints();
    ASSERT_TRUE(dud::test::waitUntil([&] {
        return constraints.portsCount() == vna->constraints().portsCount() &&
               constraints.pointsRange().max == vna->constraints().pointsRange().max;
    }));
    const qint64 ports = constraints.portsCount();
    const qint64 most = constraints.pointsRange().max;
    // The traces that take a channel one past the total at the analyzer's most points.
    const qint64 traces = (budget::maxBytes - budget::bytes(ChannelLoad{ports, most, 0, 1, 2})) /
                              budget::bytes(ChannelLoad{0, most, 1, 0, 0}) +
                          1;
    ASSERT_LE(traces, 128);
    ASSERT_GT(budget::bytes(ChannelLoad{ports, most, traces, 1, 2}), budget::maxBytes);
    ASSERT_LE(budget::bytes(ChannelLoad{ports, most, traces - 1, 1, 2}), budget::maxBytes);
    Channel* channel = (*channels())[0];
    channel->traceController()->addTraces(static_cast<int>(traces) - 1);
    (*channel->traces())[0]->markers()->addMarkers(2);
    ASSERT_EQ(channel->traces()->size(), traces);
    ASSERT_TRUE(state->saveToStorage("Saved"));
    // The saved state with its points raised: its keys as the program wrote them.
    QByteArray raised;
    {
        QTemporaryDir dir;
        JlCompress::extractDir(stored("Saved"), dir.path());
        QFile ini(dir.filePath("state.ini"));
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        raised = ini.readAll();
        const QByteArray key = "channel\\channels\\1\\measurement\\stimulus\\abscissa\\points_count=";
        const qsizetype at = raised.indexOf(key);
        ASSERT_GE(at, 0);
        raised.replace(at, raised.indexOf('\n', at) - at, key + QByteArray::number(most));
    }
    writeArchive(stored("Raised"), {{"state.ini", raised}});

    const QByteArray oneChannel = "[Core]\ntrigger\\scope=1\nchannel\\channels\\size=1\n";
    writeArchive(stored("Diagrams"),
                 {{"state.ini", oneChannel + "channel\\channels\\1\\traces\\traces\\size=1\n"
                                             "channel\\channels\\1\\diagrams\\diagrams\\size=1000\n"}});
    QByteArray markers = oneChannel + "channel\\channels\\1\\traces\\traces\\size=128\n";
    for (int trace = 1; trace <= 128; ++trace)
        markers += QByteArray("channel\\channels\\1\\traces\\traces\\") + QByteArray::number(trace) +
                   "\\markers\\markers\\size=1024\n";
    ASSERT_GT(budget::bytes(ChannelLoad{ports, 201, 128, 0, 128 * 1024}), budget::maxBytes);
    writeArchive(stored("Markers"), {{"state.ini", markers}});
    writeArchive(
        stored("Traces"),
        {{"state.ini", oneChannel + "channel\\channels\\1\\measurement\\stimulus\\abscissa\\points_count=" +
                           QByteArray::number(most) +
                           "\nchannel\\channels\\1\\traces\\traces\\size=" + QByteArray::number(traces) +
                           "\nchannel\\channels\\1\\diagrams\\diagrams\\size=1\n"
                           "channel\\channels\\1\\traces\\traces\\1\\markers\\size=2\n"}});

    auto* trigger = plugin->triggerControl();
    setScope(trigger, dud::core::TriggerControl::Scope::ActiveChannel);
    QSignalSpy failures(state, &ApplicationState::recallFailed);
    for (const char* name : {"Raised", "Diagrams", "Markers", "Traces"}) {
        SCOPED_TRACE(name);
        const int before = failures.size();
        QFuture<void> recall = state->recallFromStorage(name);
        ASSERT_TRUE(recall.isFinished());
        EXPECT_EQ(recallError(recall), -250);
        ASSERT_EQ(failures.size(), before + 1);
        EXPECT_TRUE(failures.last().at(0).toString().contains("more than the program can hold"));
        EXPECT_EQ(trigger->scope(), dud::core::TriggerControl::Scope::ActiveChannel);
        EXPECT_EQ(channels()->size(), 1);
        EXPECT_EQ(channel->traces()->size(), traces);
    }
    // The state as the program saved it comes back.
    channel->traceController()->removeTraces(1, static_cast<int>(traces) - 1);
    QFuture<void> recall = state->recallFromStorage("Saved");
    waitFor(recall);
    EXPECT_EQ(recallError(recall), 0);
    EXPECT_EQ((*channels())[0]->traces()->size(), traces);
}

// A default state the program cannot hold (its channels' sweeps past their memory budget, as a
// state from elsewhere may ask) is not read at start: the window says why and the program starts
// as without one, from its preset. The same state within the budget comes back.
TEST_F(State, ADefaultStatePastTheSweepBudgetIsRefusedAtStart)
{
    using dud::core::ChannelLoad;
    namespace budget = dud::core::sweep_budget;
    selectAnalyzer();
    const dud::devices::DeviceConstraints& constraints = plugin->channelController()->constraints();
    ASSERT_TRUE(dud::test::waitUntil([&] {
        return constraints.pointsRange().max == plugin->deviceSelector()->selectedVna()->constraints().pointsRange().max;
    }));
    const qint64 ports = constraints.portsCount();
    const qint64 most = constraints.pointsRange().max;
    const qint64 traces =
        (budget::maxBytes - budget::bytes(ChannelLoad{ports, most, 0, 1, 0})) / budget::bytes(ChannelLoad{0, most, 1, 0, 0}) + 1;
    ASSERT_LE(traces, 1024);
    // The two states differ in size too: a settings file read before is read again only then.
    const auto defaultState = [&](qint64 count) {
        QDir().mkpath(ApplicationState::defaultStateFolder());
        QFile file(QDir(ApplicationState::defaultStateFolder()).filePath("state.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Core]\napplication_state\\version=1\napplication_state\\startup_type=1\ntrigger\\scope=1\n"
                   "channel\\channels\\size=1\n"
                   "channel\\channels\\1\\measurement\\stimulus\\abscissa\\points_count=" +
                   QByteArray::number(most) + "\nchannel\\channels\\1\\traces\\traces\\size=" +
                   QByteArray::number(count) + "\nchannel\\channels\\1\\diagrams\\diagrams\\size=1\n" +
                   QByteArray(count < traces ? "channel\\channels\\1\\label=Within\n" : ""));
    };
    setScope(plugin->triggerControl(), dud::core::TriggerControl::Scope::ActiveChannel);
    QSignalSpy failures(state, &ApplicationState::recallFailed);
    ASSERT_NO_FATAL_FAILURE(defaultState(traces));
    waitFor(state->startupRecall(ApplicationState::Recent));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.last().at(0).toString().contains("default state"));
    EXPECT_TRUE(failures.last().at(0).toString().contains("more than the program can hold"));
    EXPECT_TRUE(plugin->notificationCenter()->contains("state-recall-failed"));
    EXPECT_EQ(channels()->size(), 1);
    EXPECT_EQ((*channels())[0]->traces()->size(), 1);
    EXPECT_EQ(plugin->triggerControl()->scope(), dud::core::TriggerControl::Scope::ActiveChannel);

    // One trace fewer fits: the default state is read (its trigger scope).
    ASSERT_NO_FATAL_FAILURE(defaultState(traces - 1));
    QFuture<void> startup = state->startupRecall(ApplicationState::Recent);
    waitFor(startup);
    EXPECT_EQ(failures.size(), 1);
    EXPECT_EQ(channels()->size(), 1);
    EXPECT_EQ(plugin->triggerControl()->scope(), dud::core::TriggerControl::Scope::AllChannels);
}

// What the program saves, it recalls: the largest set-up of channels, traces and diagrams (16
// channels of 16 traces, four of them with 64 diagrams, each of which brings a trace) is stored
// without an error and comes back whole.
TEST_F(State, TheLargestSetUpComesBackFromItsArchive)
{
    selectAnalyzer();
    waitFor(plugin->triggerControl()->requestSource(dud::core::triggersource::Source::Bus));
    dud::core::ChannelController* controller = plugin->channelController();
    controller->addChannels(15);
    ASSERT_EQ(channels()->size(), 16);
    for (int i = 0; i < 16; ++i) {
        Channel* channel = (*channels())[i];
        channel->traceController()->addTraces(16 - channel->traces()->size());
        if (i < 4)
            channel->diagramController()->allocateDiagrams(64);
    }
    const auto shape = [&] {
        std::vector<std::pair<int, int>> counts;
        for (const Channel* channel : *channels())
            counts.emplace_back(channel->traces()->size(), channel->diagramController()->diagrams()->size());
        return counts;
    };
    const std::vector<std::pair<int, int>> saved = shape();
    ASSERT_EQ(saved.front(), std::make_pair(16 + 63, 64));
    ASSERT_EQ(saved.back(), std::make_pair(16, 1));
    QSignalSpy saveFailures(state, &ApplicationState::saveFailed);
    ASSERT_TRUE(state->saveToStorage("Largest"));
    EXPECT_EQ(saveFailures.size(), 0);

    controller->resizeChannels(1);
    ASSERT_EQ(channels()->size(), 1);
    QSignalSpy recallFailures(state, &ApplicationState::recallFailed);
    QFuture<void> recall = state->recallFromStorage("Largest");
    waitFor(recall);
    EXPECT_EQ(recallError(recall), 0);
    EXPECT_EQ(recallFailures.size(), 0) << recallFailures.value(0).value(0).toString().toStdString();
    EXPECT_EQ(shape(), saved);
}

// Whether the window told of a change refused for the sweeps' memory budget ("Sweeps too large")
// since the last call: the notice is taken away.
namespace {
bool takeBudgetNotice(dud::core::notifications::NotificationCenter* center)
{
    const bool told = center->contains(QStringLiteral("memory-budget"));
    if (told)
        center->remove(QStringLiteral("memory-budget"));
    return told;
}
} // namespace

// The memory budget of the sweeps at the window's doors: the controls change a channel through its
// own objects (the points box, the sweep-type picker, the segment table, the trace, diagram and
// channel buttons), and each change that would take the sweeps of all channels past their budget
// is refused with a notice ("Sweeps too large") and changes nothing, while the same change within
// it is made. The fixture simulator's files are weighed with them.
TEST_F(State, EveryWindowControlThatGrowsTheSweepsWeighsThemAll)
{
    using dud::core::ChannelLoad;
    namespace budget = dud::core::sweep_budget;
    selectAnalyzer();
    // Sweeps only when asked: the set-ups near the budget are weighed, not swept.
    waitFor(plugin->triggerControl()->requestSource(dud::core::triggersource::Source::Bus));
    ASSERT_TRUE(dud::test::waitUntil([&] { return channels()->size() == 1; }));
    const auto first = [&]() -> Channel& { return *(*channels())[0]; };
    // The channel's sweep once the queued changes ran.
    const auto points = [&]() -> qint64 {
        const auto& abscissa = first().stimulusKeeper()->abscissa();
        return abscissa ? abscissa->size() : 0;
    };
    // Whether a refusal was told since the last call.
    const auto refusedAndTold = [&] { return takeBudgetNotice(plugin->notificationCenter()); };

    const auto& constraints = plugin->channelController()->constraints();
    const qint64 ports = constraints.portsCount();
    const qint64 most = constraints.pointsRange().max;
    // One trace more than fit at the analyzer's most points, and the most points those traces fit at.
    const qint64 traces = (budget::maxBytes - budget::bytes(ChannelLoad{ports, most, 0, 1, 0})) /
                              budget::bytes(ChannelLoad{0, most, 1, 0, 0}) + 1;
    qint64 full = 0;
    for (qint64 step = most; step > 0; step /= 2)
        while (full + step < most && budget::bytes(ChannelLoad{ports, full + step, traces, 1, 0}) <= budget::maxBytes)
            full += step;
    ASSERT_GT(full, constraints.pointsRange().min);
    ASSERT_LT(full, most);
    ASSERT_GT(budget::bytes(ChannelLoad{ports, full + 1, traces, 1, 0}), budget::maxBytes);

    auto* stimulus = qobject_cast<dud::core::BaseFrequencyStimulus*>(first().stimulusKeeper()->currentStimulus());
    ASSERT_NE(stimulus, nullptr);
    first().traceController()->addTraces(static_cast<int>(traces) - 1);
    stimulus->requestSetPointCountWithUndo(static_cast<int>(full));
    dud::test::waitUntil([&] { return points() == full; });
    ASSERT_EQ(points(), full);
    ASSERT_EQ(first().traces()->size(), traces);
    EXPECT_FALSE(refusedAndTold());

    // Each door one step past the budget: refused, told, nothing changed.
    stimulus->requestSetPointCountWithUndo(static_cast<int>(full + 1));
    // A refusal queues nothing: it is told at once.
    EXPECT_TRUE(refusedAndTold());
    EXPECT_EQ(points(), full);

    first().traceController()->addTrace();
    EXPECT_TRUE(refusedAndTold());
    EXPECT_EQ(first().traces()->size(), traces);

    auto* diagrams = first().diagramController();
    const int diagramCount = diagrams->diagrams()->size();
    diagrams->addDiagram();
    EXPECT_TRUE(refusedAndTold());
    diagrams->allocateDiagrams(diagramCount + 2);
    EXPECT_TRUE(refusedAndTold());
    EXPECT_EQ(diagrams->diagrams()->size(), diagramCount);
    EXPECT_EQ(first().traces()->size(), traces);

    plugin->channelController()->addChannel();
    EXPECT_TRUE(refusedAndTold());
    plugin->channelController()->resizeChannels(4);
    EXPECT_TRUE(refusedAndTold());
    EXPECT_EQ(channels()->size(), 1);

    // The fixture simulator's file (read, then weighed): a network the room left cannot take is
    // refused and told, and the port keeps no file.
    QTemporaryDir files;
    const QString fixture = files.filePath(QStringLiteral("fixture.s2p"));
    {
        QFile file(fixture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray text = "# Hz S RI R 50\n";
        for (int point = 0; point < 2001; ++point)
            text += QByteArray::number(1e6 + point * 1e6, 'g', 12) + " 0.01 0 0.9 0 0.9 0 0.02 0\n";
        ASSERT_EQ(file.write(text), text.size());
    }
    ASSERT_GT(budget::bytes(ChannelLoad{ports, full, traces, 1, 0, 4 * 2001}), budget::maxBytes);
    dud::core::EmbedDeembedManager* deembedding = first().ratioMeasurement()->deembeddingManager();
    QFuture<void> refusedFixture = deembedding->requestLoadPortData(0, fixture);
    waitFor(refusedFixture);
    EXPECT_TRUE(refusedFixture.isCanceled());
    EXPECT_TRUE(refusedAndTold());
    EXPECT_TRUE(deembedding->get(0, dud::core::EmbedDeembedManager::UserFile).toString().isEmpty());

    // The sweep type: a power sweep of fewer points makes room for a trace, and the linear sweep's
    // points with it are then too many to switch back to.
    dud::core::StimulusKeeper* keeper = first().stimulusKeeper();
    ASSERT_TRUE(keeper->supportedTypes().contains(IStimulus::Type::Power));
    keeper->requestSetTypeWithUndo(IStimulus::Type::Power);
    dud::test::waitUntil([&] { return keeper->type() == IStimulus::Type::Power; });
    ASSERT_EQ(keeper->type(), IStimulus::Type::Power);
    ASSERT_LT(points(), full);
    first().traceController()->addTrace();
    EXPECT_FALSE(refusedAndTold());
    ASSERT_EQ(first().traces()->size(), traces + 1);
    keeper->requestSetTypeWithUndo(IStimulus::Type::Linear);
    // Refused at once.
    EXPECT_TRUE(refusedAndTold());
    EXPECT_EQ(keeper->type(), IStimulus::Type::Power);

    // The segment table: a segment of more points than the budget leaves is not taken.
    ASSERT_TRUE(keeper->supportedTypes().contains(IStimulus::Type::Segment));
    keeper->requestSetTypeWithUndo(IStimulus::Type::Segment);
    dud::test::waitUntil([&] { return keeper->type() == IStimulus::Type::Segment; });
    ASSERT_EQ(keeper->type(), IStimulus::Type::Segment);
    auto* segments = qobject_cast<dud::core::SegmentStimulus*>(keeper->currentStimulus());
    ASSERT_NE(segments, nullptr);
    dud::core::SegmentController* table = segments->controller();
    const qint64 before = table->totalPointsCount();
    dud::core::SegmentData row = table->segments().front();
    row.points = static_cast<int>(full);
    waitFor(table->requestUpdateSegment(0, row));
    EXPECT_TRUE(refusedAndTold());
    EXPECT_EQ(table->totalPointsCount(), before);
    row.points = static_cast<int>(before) + 10;
    waitFor(table->requestUpdateSegment(0, row));
    EXPECT_FALSE(refusedAndTold());
    EXPECT_EQ(table->totalPointsCount(), before + 10);

    // Within the budget every door is open again: the power sweep's trace gone, back to linear.
    first().traceController()->removeTraces(static_cast<int>(traces), 1);
    keeper->requestSetTypeWithUndo(IStimulus::Type::Linear);
    dud::test::waitUntil([&] { return keeper->type() == IStimulus::Type::Linear && points() == full; });
    EXPECT_FALSE(refusedAndTold());
    EXPECT_EQ(keeper->type(), IStimulus::Type::Linear);
    EXPECT_EQ(points(), full);
    stimulus->requestSetPointCountWithUndo(1001);
    dud::test::waitUntil([&] { return points() == 1001; });
    plugin->channelController()->addChannel();
    diagrams->addDiagram();
    QFuture<void> takenFixture = deembedding->requestLoadPortData(0, fixture);
    waitFor(takenFixture);
    EXPECT_FALSE(takenFixture.isCanceled());
    EXPECT_FALSE(refusedAndTold());
    EXPECT_EQ(channels()->size(), 2);
    EXPECT_EQ(diagrams->diagrams()->size(), diagramCount + 1);
    EXPECT_EQ(deembedding->get(0, dud::core::EmbedDeembedManager::UserFile).toString(), fixture);
}

// Changes from the window's controls that are each within the budget, asked for one after the other
// before the first has been made (points wait for the channel's queue): each is weighed with those
// admitted and not made yet, so the second that would take the sweeps past the budget together is
// refused with a notice at once, and what is made in the end stays within the budget. The same for
// a sweep type whose points wait for the queue, and the points of a channel whose change was
// dropped are free again.
TEST_F(State, WindowChangesNotYetMadeCountInTheBudget)
{
    using dud::core::ChannelLoad;
    namespace budget = dud::core::sweep_budget;
    selectAnalyzer();
    waitFor(plugin->triggerControl()->requestSource(dud::core::triggersource::Source::Bus));
    ASSERT_TRUE(dud::test::waitUntil([&] { return channels()->size() == 1; }));
    plugin->channelController()->addChannel();
    ASSERT_EQ(channels()->size(), 2);
    const auto channel = [&](int i) -> Channel& { return *(*channels())[i]; };
    const auto points = [&](int i) -> qint64 {
        const auto& abscissa = channel(i).stimulusKeeper()->abscissa();
        return abscissa ? abscissa->size() : 0;
    };
    const auto refusedAndTold = [&] { return takeBudgetNotice(plugin->notificationCenter()); };
    const auto& constraints = plugin->channelController()->constraints();
    const qint64 ports = constraints.portsCount();
    const qint64 few = points(0);
    const qint64 most = constraints.pointsRange().max;
    // The fewest traces with which two channels at the most points no longer fit together, and the
    // fewest points at which they do not.
    qint64 traces = 1;
    while (budget::fits(std::vector<ChannelLoad>{{ports, most, traces, 1, 0}, {ports, most, traces, 1, 0}}))
        ++traces;
    qint64 big = 0;
    for (qint64 step = most; step > 0; step /= 2)
        while (big + step <= most && budget::fits(std::vector<ChannelLoad>{{ports, big + step, traces, 1, 0},
                                                                           {ports, big + step, traces, 1, 0}}))
            big += step;
    ++big;
    ASSERT_LE(big, most);
    ASSERT_TRUE(budget::fits(std::vector<ChannelLoad>{{ports, big, traces, 1, 0}, {ports, few, traces, 1, 0}}));
    ASSERT_FALSE(budget::fits(std::vector<ChannelLoad>{{ports, big, traces, 1, 0}, {ports, big, traces, 1, 0}}));
    for (int i = 0; i < 2; ++i) {
        channel(i).traceController()->addTraces(static_cast<int>(traces) - 1);
        ASSERT_EQ(channel(i).traces()->size(), traces);
    }
    ASSERT_FALSE(refusedAndTold());

    auto* first = qobject_cast<dud::core::BaseFrequencyStimulus*>(channel(0).stimulusKeeper()->currentStimulus());
    auto* second = qobject_cast<dud::core::BaseFrequencyStimulus*>(channel(1).stimulusKeeper()->currentStimulus());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Both asked for before either is made.
    first->requestSetPointCountWithUndo(static_cast<int>(big));
    EXPECT_FALSE(refusedAndTold());
    second->requestSetPointCountWithUndo(static_cast<int>(big));
    EXPECT_TRUE(refusedAndTold());
    ASSERT_TRUE(dud::test::waitUntil([&] { return points(0) == big; }));
    EXPECT_EQ(points(1), few);
    EXPECT_TRUE(budget::fits(budget::loadsOf(*channels())));

    // Back to few points on the first, and a sweep type on the second whose points wait in the queue
    // as well: the first's growth asked for meanwhile counts them.
    first->requestSetPointCountWithUndo(static_cast<int>(few));
    ASSERT_TRUE(dud::test::waitUntil([&] { return points(0) == few; }));
    dud::core::StimulusKeeper* keeper = channel(1).stimulusKeeper();
    ASSERT_TRUE(keeper->supportedTypes().contains(IStimulus::Type::Power));
    keeper->requestSetTypeWithUndo(IStimulus::Type::Power);
    ASSERT_TRUE(dud::test::waitUntil([&] { return keeper->type() == IStimulus::Type::Power; }));
    second->requestSetPointCountWithUndo(static_cast<int>(big)); // parked in the linear sweep
    ASSERT_TRUE(dud::test::waitUntil([&] { return second->pointCount() == big; }));
    EXPECT_FALSE(refusedAndTold());
    keeper->requestSetTypeWithUndo(IStimulus::Type::Linear);
    EXPECT_FALSE(refusedAndTold());
    first->requestSetPointCountWithUndo(static_cast<int>(big));
    EXPECT_TRUE(refusedAndTold());
    ASSERT_TRUE(dud::test::waitUntil([&] { return keeper->type() == IStimulus::Type::Linear && points(1) == big; }));
    EXPECT_EQ(points(0), few);
    EXPECT_TRUE(budget::fits(budget::loadsOf(*channels())));

    // Once made, nothing more is held: the second back to few points frees the room for the first.
    second->requestSetPointCountWithUndo(static_cast<int>(few));
    ASSERT_TRUE(dud::test::waitUntil([&] { return points(1) == few; }));
    first->requestSetPointCountWithUndo(static_cast<int>(big));
    EXPECT_FALSE(refusedAndTold());
    ASSERT_TRUE(dud::test::waitUntil([&] { return points(0) == big; }));
}

TEST_F(State, TheStartupMatrix)
{
    struct Case
    {
        ApplicationState::StartupType saved;
        ApplicationState::StartupType argument;
        bool defaultHoldsChannels;
        int channelsAfterStart;
    };
    // The analyzer's set-up starts with one channel; the saved set-up has three.
    const Case cases[] = {
        {ApplicationState::Recent, ApplicationState::Recent, true, 3},
        {ApplicationState::Recent, ApplicationState::Default, true, 1},
        {ApplicationState::Default, ApplicationState::Recent, false, 1},
        {ApplicationState::User, ApplicationState::Recent, false, 2},
        {ApplicationState::User, ApplicationState::Default, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "saved " << c.saved << ", argument " << c.argument);
        ApplicationState::dataLocation().removeRecursively();
        restart();
        selectAnalyzer();
        plugin->channelController()->addChannel();
        ASSERT_TRUE(state->saveToStorage("Two"));
        plugin->channelController()->addChannel();
        state->setStartupType(c.saved);
        state->setStartupStateName("Two");
        ASSERT_TRUE(state->saveToDefaultLocation());
        const QString folder = ApplicationState::defaultStateFolder();
        const QVariantMap keys = stateKeys(QDir(folder).filePath("state.ini"));
        EXPECT_EQ(keys.contains("Core/channel/channels/size"), c.defaultHoldsChannels);
        EXPECT_EQ(QDir(folder).exists("channel0"), c.defaultHoldsChannels);
        EXPECT_EQ(keys.value("Core/application_state/startup_type").toInt(), int(c.saved));

        restart();
        selectAnalyzer();
        QFuture<void> startup = state->startupRecall(c.argument);
        waitFor(startup);
        ASSERT_TRUE(startup.isFinished());
        EXPECT_EQ(channels()->size(), c.channelsAfterStart);
        EXPECT_EQ(state->startupType(), c.saved);
    }

    // Without a default state nothing is recalled.
    ApplicationState::dataLocation().removeRecursively();
    restart();
    selectAnalyzer();
    QFuture<void> startup = state->startupRecall(ApplicationState::Recent);
    EXPECT_TRUE(startup.isFinished());
    EXPECT_FALSE(startup.isCanceled());
    EXPECT_EQ(channels()->size(), 1);
    EXPECT_EQ(state->startupType(), ApplicationState::Recent);
}

TEST_F(State, FirstVersionAndDamagedDefaultStates)
{
    struct Case
    {
        const char* ini;
        ApplicationState::StartupType expected;
    };
    const Case cases[] = {
        {"[Core]\nsettings\\save_session=true\n", ApplicationState::Recent},
        {"[Core]\nsettings\\save_session=false\n", ApplicationState::Default},
        {"[Core]\napplication_state\\version=0\nsettings\\save_session=true\n", ApplicationState::Recent},
        {"[Core]\napplication_state\\version=1\n", ApplicationState::Default},
        {"[Core]\napplication_state\\version=1\napplication_state\\startup_type=9\n",
         ApplicationState::Default},
        {"[Core]\napplication_state\\version=2\napplication_state\\startup_type=1\nfuture\\x=1\nodd=2\n",
         ApplicationState::Recent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        state->setStartupType(ApplicationState::User);
        QDir().mkpath(ApplicationState::defaultStateFolder());
        QFile file(QDir(ApplicationState::defaultStateFolder()).filePath("state.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.ini);
        file.close();
        waitFor(state->startupRecall(ApplicationState::Recent));
        EXPECT_EQ(state->startupType(), c.expected);
    }
}

// A shutdown (the window closed, SIGTERM) while a recall or preset runs waits for it and then
// saves the default state: it is never lost because the shutdown came at a busy moment.
TEST_F(State, ShutdownDuringARecallStillSavesTheDefaultState)
{
    selectAnalyzer();
    ASSERT_TRUE(state->saveToStorage("Kept"));
    // A running trigger system makes the recall wait for its stop.
    dud::devices::DevicePool pool;
    pool.setVna(plugin->deviceSelector()->selectedVna());
    plugin->triggerControl()->initialize(&pool);
    QDir(ApplicationState::defaultStateFolder()).removeRecursively();
    const int saves = state->defaultSaveCount();
    QFuture<void> recall = state->recallFromStorage("Kept");
    ASSERT_FALSE(recall.isFinished());

    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    waitFor(recall);
    ASSERT_TRUE(recall.isFinished());
    dud::test::waitUntil([&] { return state->defaultSaveCount() != saves; });
    EXPECT_EQ(state->defaultSaveCount(), saves + 1);
    EXPECT_TRUE(QFileInfo(QDir(ApplicationState::defaultStateFolder()).filePath("state.ini")).isFile());
}

TEST_F(State, NothingIsLostWhileARecallRuns)
{
    selectAnalyzer();
    plugin->channelController()->addChannel();
    ASSERT_TRUE(state->saveToStorage("Kept"));
    ASSERT_TRUE(state->saveToDefaultLocation());
    const QString ini = QDir(ApplicationState::defaultStateFolder()).filePath("state.ini");
    const QVariantMap defaultKeys = stateKeys(ini);
    const QVariantMap storedKeys = archiveKeys(stored("Kept"));

    // A running trigger system makes the recall wait for its stop.
    dud::devices::DevicePool pool;
    pool.setVna(plugin->deviceSelector()->selectedVna());
    plugin->triggerControl()->initialize(&pool);
    plugin->channelController()->addChannel();
    QFuture<void> recall = state->recallFromStorage("Kept");
    ASSERT_FALSE(recall.isFinished());
    EXPECT_TRUE(state->isOperationRunning());

    EXPECT_FALSE(state->saveToDefaultLocation());
    EXPECT_FALSE(state->saveToStorage("Kept"));
    EXPECT_FALSE(state->save(home.filePath("elsewhere")));
    EXPECT_FALSE(QFileInfo::exists(home.filePath("elsewhere.sta")));
    // A second recall or a preset asked for meanwhile starts nothing: it gets the running recall.
    QFuture<void> second = state->recallFromStorage("Kept");
    QFuture<void> preset = state->preset();
    QFuture<void> third = state->requestRecall(home.filePath("none"));
    for (const QFuture<void>* waiting : {&second, &preset, &third}) {
        EXPECT_FALSE(waiting->isFinished());
        EXPECT_FALSE(waiting->isCanceled());
    }
    EXPECT_EQ(stateKeys(ini), defaultKeys);
    EXPECT_EQ(archiveKeys(stored("Kept")), storedKeys);

    waitFor(recall);
    ASSERT_TRUE(recall.isFinished());
    EXPECT_FALSE(recall.isCanceled());
    for (const QFuture<void>* waiting : {&second, &preset, &third}) {
        EXPECT_TRUE(waiting->isFinished());
        EXPECT_FALSE(waiting->isCanceled());
    }
    EXPECT_EQ(channels()->size(), 2);
    EXPECT_TRUE(plugin->triggerControl()->isInitialized()) << "the trigger system runs again";
    EXPECT_TRUE(state->saveToDefaultLocation());
    waitFor(plugin->triggerControl()->deinitalize());
}

// A save asked for while a recall or preset runs is never dropped without a word: the plain save
// writes nothing and says so (saveFailed), while the saves the window and the remote control use
// wait for the recall or preset to end and then write the state it left, to a file, under a name
// and under a new quick-save name alike; each future finishes once its file is written.
TEST_F(State, SavesAskedWhileARecallRunsWriteWhatItLeaves)
{
    selectAnalyzer();
    plugin->channelController()->addChannels(2);
    ASSERT_TRUE(state->saveToStorage("Three"));
    const QVariantMap three = archiveKeys(stored("Three"));
    // A running trigger system makes the recall or preset wait for its stop.
    dud::devices::DevicePool pool;
    pool.setVna(plugin->deviceSelector()->selectedVna());
    plugin->triggerControl()->initialize(&pool);
    waitFor(state->preset());
    ASSERT_EQ(channels()->size(), 1);
    ASSERT_TRUE(state->saveToStorage("Preset"));
    const QVariantMap preset = archiveKeys(stored("Preset"));
    ASSERT_NE(three, preset);
    QSignalSpy failures(state, &ApplicationState::saveFailed);

    for (const bool recall : {true, false}) {
        SCOPED_TRACE(recall ? "a recall" : "a preset");
        const QString prefix = recall ? QStringLiteral("recall ") : QStringLiteral("preset ");
        const QString quickName = state->generateUniqueStorageStateName("State");
        QFuture<void> operation = recall ? state->recallFromStorage("Three") : state->preset();
        ASSERT_FALSE(operation.isFinished());
        ASSERT_TRUE(state->isOperationRunning());

        failures.clear();
        EXPECT_FALSE(state->save(home.filePath(prefix + "plain")));
        EXPECT_FALSE(QFileInfo::exists(home.filePath(prefix + "plain.sta")));
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(failures[0][0].toString().contains("recall or preset is running"))
            << failures[0][0].toString().toStdString();

        const QList<QFuture<void>> saves{state->saveWhenIdle(home.filePath(prefix + "file")),
                                         state->saveToStorageWhenIdle(prefix + "named"),
                                         state->saveToStorageWhenIdle()};
        for (const QFuture<void>& save : saves)
            EXPECT_FALSE(save.isFinished());
        EXPECT_FALSE(QFileInfo::exists(home.filePath(prefix + "file.sta")));
        EXPECT_FALSE(QFileInfo::exists(stored(prefix + "named")));
        EXPECT_FALSE(QFileInfo::exists(stored(quickName)));

        waitFor(operation);
        for (const QFuture<void>& save : saves) {
            waitFor(save);
            EXPECT_TRUE(save.isFinished());
            EXPECT_FALSE(save.isCanceled());
        }
        EXPECT_EQ(channels()->size(), recall ? 3 : 1);
        const QVariantMap expected = recall ? three : preset;
        EXPECT_EQ(archiveKeys(home.filePath(prefix + "file.sta")), expected);
        EXPECT_EQ(archiveKeys(stored(prefix + "named")), expected);
        EXPECT_EQ(archiveKeys(stored(quickName)), expected);
        EXPECT_EQ(failures.size(), 1) << "the waiting saves wrote their files";
    }
    // With nothing running they write at once.
    const QFuture<void> now = state->saveWhenIdle(home.filePath("idle"));
    EXPECT_TRUE(now.isFinished());
    EXPECT_FALSE(now.isCanceled());
    EXPECT_EQ(archiveKeys(home.filePath("idle.sta")), preset);
    // One that stores nothing ends canceled.
    const QFuture<void> refused = state->saveToStorageWhenIdle("../outside");
    EXPECT_TRUE(refused.isCanceled());
    waitFor(plugin->triggerControl()->deinitalize());
}

TEST_F(State, PresetRecallsTheChosenStateOrTheFactoryPreset)
{
    selectAnalyzer();
    plugin->channelController()->addChannels(2);
    ASSERT_TRUE(state->saveToStorage("Three"));
    state->setPresetState("Three");
    waitFor(plugin->channelController()->requestSetChannelsCount(1));
    QFuture<void> preset = state->preset();
    waitFor(preset);
    EXPECT_FALSE(preset.isCanceled());
    EXPECT_EQ(channels()->size(), 3) << "the chosen state stands in for the factory preset";

    state->removeFromStorage("Three");
    preset = state->preset();
    waitFor(preset);
    EXPECT_FALSE(preset.isCanceled());
    EXPECT_EQ(channels()->size(), 1) << "its archive is gone: the factory preset";
}

// A chosen preset state that has been damaged is not half applied: the factory preset runs in its
// place, the window is told, the preset's future carries the error, and the file is kept.
TEST_F(State, ADamagedPresetStateIsReportedAndKept)
{
    selectAnalyzer();
    plugin->channelController()->addChannels(2);
    ASSERT_TRUE(state->saveToStorage("Chosen"));
    state->setPresetState("Chosen");
    ASSERT_EQ(state->presetStateName(), QStringLiteral("Chosen"));
    const QByteArray damaged("PK\x03\x04 no longer an archive");
    {
        QFile file(stored("Chosen"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
    }
    QSignalSpy failures(state, &ApplicationState::recallFailed);
    QFuture<void> preset = state->preset();
    waitFor(preset);
    EXPECT_EQ(recallError(preset), -250);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.at(0).at(0).toString().contains(QStringLiteral("Chosen")));
    EXPECT_EQ(channels()->size(), 1) << "the factory preset, whole";
    EXPECT_EQ(state->presetStateName(), QStringLiteral("Chosen"));
    QFile file(stored("Chosen"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), damaged);
}

TEST_F(State, DestroyingTheStateEndsARunningRecall)
{
    selectAnalyzer();
    ASSERT_TRUE(state->saveToStorage("Any"));
    auto pool = std::make_unique<dud::devices::DevicePool>();
    pool->setVna(plugin->deviceSelector()->selectedVna());
    plugin->triggerControl()->initialize(pool.get());
    QFuture<void> recall = state->recallFromStorage("Any");
    ASSERT_FALSE(recall.isFinished());
    plugin.reset();
    waitFor(recall);
    EXPECT_TRUE(recall.isCanceled());
}

// The default state holds the analyzer with the device list, the quick calibrations, the
// external devices and the connector functions; a user state holds the calibrations only. At the
// next start the stored analyzer is selected first and sweeps again once the recall has ended.
TEST_F(State, TheDefaultStateBringsBackTheAnalyzerAndItsGroups)
{
    selectAnalyzer();
    plugin->deviceSelector()->setHotPlugVnaEnabled(false);
    plugin->channelController()->addChannel();
    ASSERT_TRUE(state->saveToStorage("User"));
    const QVariantMap user = archiveKeys(stored("User"));
    const auto holdsGroup = [](const QVariantMap& keys, const QString& group) {
        return std::any_of(keys.keyBegin(), keys.keyEnd(),
                           [&](const QString& key) { return key.startsWith("Core/" + group + "/"); });
    };
    EXPECT_TRUE(holdsGroup(user, "calibration"));
    for (const char* group : {"devices", "external_devices", "connector_functions"})
        EXPECT_FALSE(holdsGroup(user, group)) << group << " belongs to the default state only";

    ASSERT_TRUE(state->saveToDefaultLocation());
    const QString ini = QDir(ApplicationState::defaultStateFolder()).filePath("state.ini");
    const QVariantMap saved = stateKeys(ini);
    for (const char* group : {"calibration", "devices", "external_devices", "connector_functions"})
        EXPECT_TRUE(holdsGroup(saved, group)) << group;
    EXPECT_EQ(saved.value("Core/devices/hot_plug_vna_enabled").toBool(), false);

    // A new start selects no analyzer of its own: the recall selects the stored one.
    restart();
    ASSERT_EQ(plugin->deviceSelector()->selectedVna(), nullptr);
    QFuture<void> startup = state->startupRecall(ApplicationState::Recent);
    waitFor(startup);
    ASSERT_TRUE(startup.isFinished());
    EXPECT_FALSE(startup.isCanceled());
    ASSERT_NE(plugin->deviceSelector()->selectedVna(), nullptr);
    EXPECT_EQ(plugin->deviceSelector()->selectedVna()->modelName(), "hb6382");
    EXPECT_FALSE(plugin->deviceSelector()->hotPlugVnaEnabled());
    EXPECT_EQ(channels()->size(), 2) << "the stored channels replace the analyzer's own";
    EXPECT_TRUE(plugin->triggerControl()->isInitialized()) << "the trigger system sweeps again";
    EXPECT_EQ(plugin->triggerControl()->pool(), plugin->deviceSelector()->devicePool());

    // Saved again, every group is what it was; a simulated analyzer's information is given a
    // new identity by every device manager.
    ASSERT_TRUE(state->saveToDefaultLocation());
    QVariantMap again = stateKeys(ini);
    QVariantMap before = saved;
    again.remove("Core/devices/device_info/uuid");
    before.remove("Core/devices/device_info/uuid");
    EXPECT_EQ(again, before);
}

// A channel shows at most 64 diagrams, however they are asked for: adding and allocating stop there,
// a state of 64 in a channel comes back, a state whose channel holds more is refused before
// anything changes and says which channel, and a default state that holds more (read at start
// without a check) makes the first 64, each trace in one of them.
TEST_F(State, DiagramsPastWhatAChannelShowsAreRefused)
{
    using dud::core::DiagramController;
    selectAnalyzer();
    plugin->channelController()->resizeChannels(2);
    ASSERT_EQ(channels()->size(), 2);
    Channel* second = (*channels())[1];
    DiagramController* diagrams = second->diagramController();
    diagrams->allocateDiagrams(DiagramController::maxDiagrams + 1);
    EXPECT_EQ(diagrams->diagrams()->size(), DiagramController::maxDiagrams);
    diagrams->addDiagram();
    EXPECT_EQ(diagrams->diagrams()->size(), DiagramController::maxDiagrams);
    EXPECT_EQ(second->traces()->size(), DiagramController::maxDiagrams) << "a trace came with each diagram";
    diagrams->allocateDiagrams(3);
    ASSERT_EQ(diagrams->diagrams()->size(), 3);
    ASSERT_EQ((*diagrams->diagrams())[0]->traces()->size(), DiagramController::maxDiagrams - 2);
    ASSERT_TRUE(state->saveToStorage("Saved"));

    // The saved state with the second channel's diagrams raised to the count given.
    const QByteArray saved = archivedStateFile(stored("Saved"));
    const QByteArray key = "channel\\channels\\2\\diagrams\\diagrams\\size=";
    ASSERT_GE(saved.indexOf(key + "3\n"), 0);
    const auto raised = [&](int count) {
        QByteArray text = saved;
        text.replace(key + "3\n", key + QByteArray::number(count) + "\n");
        return text;
    };
    const struct
    {
        const char* name;
        int diagrams;
        bool recalled;
    } cases[] = {{"Largest", 64, true}, {"OneTooMany", 65, false}, {"Hundreds", 680, false}, {"Thousand", 1000, false}};
    QSignalSpy failures(state, &ApplicationState::recallFailed);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeArchive(stored(c.name), {{"state.ini", raised(c.diagrams)}});
        diagrams->allocateDiagrams(2);
        plugin->channelController()->resizeChannels(3);
        const int before = failures.size();
        QFuture<void> recall = state->recallFromStorage(c.name);
        waitFor(recall);
        if (c.recalled) {
            EXPECT_EQ(recallError(recall), 0);
            ASSERT_EQ(channels()->size(), 2);
            EXPECT_EQ((*channels())[1]->diagramController()->diagrams()->size(), c.diagrams);
            EXPECT_EQ(failures.size(), before);
            second = (*channels())[1];
            diagrams = second->diagramController();
            continue;
        }
        EXPECT_EQ(recallError(recall), -250);
        ASSERT_EQ(failures.size(), before + 1);
        EXPECT_EQ(failures.last().at(0).toString(),
                  QStringLiteral("The state file \"%1.sta\" asks for more than the program can hold: channel 2 holds "
                                 "%2 diagrams, a channel shows at most 64.")
                      .arg(QLatin1String(c.name))
                      .arg(c.diagrams));
        EXPECT_EQ(channels()->size(), 3) << "nothing changed";
        EXPECT_EQ(diagrams->diagrams()->size(), 2);
    }

    // A default state of a channel of 680 diagrams is refused at start as a recall is: the program starts
    // without it and says why.
    plugin->channelController()->resizeChannels(2);
    ASSERT_TRUE(state->saveToDefaultLocation());
    const QString ini = QDir(ApplicationState::defaultStateFolder()).filePath("state.ini");
    {
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        const qsizetype at = text.indexOf(key);
        ASSERT_GE(at, 0);
        text.replace(at, text.indexOf('\n', at) - at, key + "680");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    restart();
    QSignalSpy refused(state, &ApplicationState::recallFailed);
    waitFor(state->startupRecall(ApplicationState::Recent));
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused.last().at(0).toString().contains("default state"));
    EXPECT_TRUE(refused.last().at(0).toString().contains("channel 2 holds 680 diagrams, a channel shows at most 64"));
    for (Channel* channel : *channels())
        EXPECT_LE(channel->diagramController()->diagrams()->size(), DiagramController::maxDiagrams);
}

// A set-up with the time domain recalled on an analyzer without it: the traces leave the time
// domain once the channels are recalled.
TEST_F(State, TheTimeDomainIsSwitchedOffOnAnAnalyzerWithoutIt)
{
    const dud::devices::IDeviceInfo* without =
        dud::core::findDemoVnaInfo(*plugin->deviceManager(), QStringLiteral("tyc9253"));
    if (without == nullptr)
        GTEST_SKIP() << "no simulated analyzer without the time domain";
    selectAnalyzer();
    dud::core::ITrace* trace = (*(*channels())[0]->traces())[0]->dataTrace();
    waitFor(trace->requestSetTimeDomainModeEnabled(true));
    ASSERT_TRUE(trace->timeDomainModeEnabled());
    ASSERT_TRUE(state->saveToStorage("Time"));

    // Recalled on the same analyzer, the time domain stays.
    waitFor(state->recallFromStorage("Time"));
    EXPECT_TRUE((*(*channels())[0]->traces())[0]->dataTrace()->timeDomainModeEnabled());

    plugin->deviceSelector()->requestSelectVna(without);
    waitFor(plugin->deviceSelector()->selectionFuture());
    ASSERT_FALSE(plugin->deviceSelector()->hasFeature(dud::core::VnaCapabilities::DeviceFeature::TimeDomain));
    QFuture<void> recall = state->recallFromStorage("Time");
    waitFor(recall);
    ASSERT_TRUE(recall.isFinished());
    EXPECT_FALSE(recall.isCanceled());
    ASSERT_EQ(channels()->size(), 1);
    dud::core::ITrace* recalled = (*(*channels())[0]->traces())[0]->dataTrace();
    EXPECT_TRUE(dud::test::waitUntil([recalled] { return !recalled->timeDomainModeEnabled(); }));
}

// A preset asked for while another analyzer is being selected waits for that selection: the
// selection's stop, clear and set-up of the channels do not interleave with the preset's, and
// the trigger system sweeps with the new analyzer afterwards.
TEST_F(State, APresetDuringASelectionWaitsForIt)
{
    selectAnalyzer();
    plugin->channelController()->addChannel();
    const dud::devices::IDeviceInfo* other =
        dud::core::findDemoVnaInfo(*plugin->deviceManager(), QStringLiteral("hb3725"));
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(plugin->triggerControl()->isInitialized());
    plugin->deviceSelector()->requestSelectVna(other);
    const QFuture<void> selection = plugin->deviceSelector()->selectionFuture();
    ASSERT_FALSE(selection.isFinished()) << "the running trigger system makes the selection wait";
    QFuture<void> preset = state->preset();
    waitFor(preset);
    ASSERT_TRUE(preset.isFinished());
    EXPECT_FALSE(preset.isCanceled());
    EXPECT_TRUE(selection.isFinished());
    EXPECT_EQ(plugin->deviceSelector()->selectedVna()->modelName(), "hb3725");
    EXPECT_EQ(channels()->size(), 1);
    EXPECT_TRUE(plugin->triggerControl()->isInitialized());
    EXPECT_EQ(plugin->triggerControl()->pool(), plugin->deviceSelector()->devicePool());
}

// A state that cannot be written or opened says why: an archive that fails part-way on a full disk
// is not "could not be created"; a sound archive whose unpacking into the temporary folder fails
// is not "damaged", and it comes back once there is room.
TEST_F(State, StatesThatCannotBeWrittenOrOpenedSayWhy)
{
    selectAnalyzer();
    // Fixtures of noisy values on both ports, which the channel keeps in its folder, one file a
    // port: the archive of the state is larger than any file it packs.
    QTemporaryDir files;
    auto* deembedding = (*channels())[0]->ratioMeasurement()->deembeddingManager();
    for (int port = 0; port < 2; ++port) {
        const QString fixture = files.filePath(QStringLiteral("noisy%1.s2p").arg(port));
        {
            QFile file(fixture);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            QRandomGenerator random(113 + port);
            QByteArray text = "# Hz S RI R 50\n";
            for (int point = 0; point < 4000; ++point) {
                text += QByteArray::number(1e6 + point * 1e6, 'g', 12);
                for (int value = 0; value < 8; ++value)
                    text += ' ' + QByteArray::number(random.generateDouble() - 0.5, 'g', 17);
                text += '\n';
            }
            ASSERT_EQ(file.write(text), text.size());
        }
        QFuture<void> loaded = deembedding->requestLoadPortData(port, fixture);
        waitFor(loaded);
        ASSERT_FALSE(loaded.isCanceled());
    }
    const QString whole = QDir(home.path()).filePath("whole.sta");
    ASSERT_TRUE(state->save(whole));
    qint64 largestFile = 0;
    {
        QTemporaryDir unpacked;
        for (const QString& path : JlCompress::extractDir(whole, unpacked.path()))
            largestFile = std::max(largestFile, QFileInfo(path).size());
    }
    const qint64 archiveSize = QFileInfo(whole).size();
    ASSERT_GT(archiveSize, largestFile + 2000);

    const QString cut = QDir(home.path()).filePath("cut.sta");
    QSignalSpy saveFailures(state, &ApplicationState::saveFailed);
    {
        const dud::test::FileSizeLimit full(rlim_t((largestFile + archiveSize) / 2));
        ASSERT_TRUE(full.isSet());
        EXPECT_FALSE(state->save(cut));
    }
    ASSERT_TRUE(state->lastSaveError().has_value());
    EXPECT_NE(*state->lastSaveError(), dud::utils::FileSaveError::CannotCreate);
    ASSERT_EQ(saveFailures.size(), 1);
    const QString saveMessage = saveFailures.first().first().toString();
    EXPECT_TRUE(saveMessage.contains("disk is full") || saveMessage.contains("could not be written"))
        << saveMessage.toStdString();
    EXPECT_EQ(QDir(home.path()).entryList({"cut*", ".cut*"}, QDir::AllEntries | QDir::Hidden), QStringList{});

    QSignalSpy recallFailures(state, &ApplicationState::recallFailed);
    QFuture<void> recall;
    {
        const dud::test::FileSizeLimit full(0);
        ASSERT_TRUE(full.isSet());
        recall = state->requestRecall(whole);
    }
    EXPECT_EQ(recallError(recall), -250);
    ASSERT_EQ(recallFailures.size(), 1);
    const QString recallMessage = recallFailures.first().first().toString();
    EXPECT_TRUE(recallMessage.contains("could not be opened in the temporary folder"))
        << recallMessage.toStdString();
    EXPECT_FALSE(recallMessage.contains("damaged")) << recallMessage.toStdString();
    recall = state->requestRecall(whole);
    waitFor(recall);
    EXPECT_EQ(recallError(recall), 0);
    EXPECT_EQ((*channels())[0]
                  ->ratioMeasurement()
                  ->deembeddingManager()
                  ->get(1, dud::core::EmbedDeembedManager::UserFile)
                  .toString(),
              files.filePath("noisy1.s2p"));
}

// Every writer of the program against a disk that fills up: with the file size limited to no
// byte, one byte, a quarter or a third of the new file, the write fails, the previous file
// (or folder) stays byte for byte as it was, nothing is left beside it, and the failure is
// reported (with why, where the writer gives a reason).
TEST_F(State, EveryWriterKeepsThePreviousFileOnAFullDisk)
{
    using dud::utils::FileSaveError;
    const auto reason = [](const auto& result) -> std::optional<QString> {
        if (result)
            return std::nullopt;
        if constexpr (std::is_same_v<std::decay_t<decltype(result.error())>, FileSaveError>)
            return dud::utils::fileSaveReason(result.error());
        else
            return QStringLiteral("failed");
    };
    const auto flag = [](bool written) -> std::optional<QString> {
        return written ? std::nullopt : std::optional<QString>(QStringLiteral("failed"));
    };

    dud::vna::csv::WriteOptions csv;
    csv.data = {{1e9, 2e9, 3e9}, {-1.5, -2.5, -3.5}};
    dud::NetworkData network(2);
    for (int point = 0; point < 4; ++point)
        network.addLine(1e9 * (point + 1), {{0.1, 0.2}, {0.3, 0.4}, {0.5, 0.6}, {0.7, 0.8}});
    dud::core::DataSourceRecord record;
    record.points = {1e9, 2e9};
    record.count = 2;
    record.values = {{1, 2}, {3, 4}};
    dud::core::SegmentController::Snapshot segments;
    segments.segments = {{1e9, 2e9, 11, 1e3, -10, 0}, {2e9, 3e9, 21, 1e3, -10, 0}};
    const dud::core::TraceLimitLineCollection limitLines;
    const dud::core::TraceRippleLineCollection rippleLines;
    dud::core::CoaxialConnectorSpecification connector("Writer", false, 50, 1e9);
    dud::core::CableCorrectionsController cables;
    cables.addCableCorrection({"Writer", 0.66, 0.5, 1e9});
    dud::core::CableCorrectionsManager cableExport(&cables, nullptr);

    struct Writer
    {
        const char* name;
        QString path;
        std::function<std::optional<QString>(const QString& path)> write;
        bool folder = false;
    };
    const QDir dir(home.path());
    const std::vector<Writer> writers = {
        {"CSV export", dir.filePath("data.csv"),
         [&](const QString& path) { return reason(dud::vna::CSV::write(path, csv, nullptr)); }},
        {"Touchstone export", dir.filePath("data.s2p"),
         [&](const QString& path) {
             return reason(dud::Touchstone::write(path, network, dud::touchstone::WriteOptions{}, nullptr));
         }},
        {"connector", dir.filePath("1_CN.cn"),
         [&](const QString& path) {
             return flag(dud::core::ConnectorSpecificationIO::saveToFile(
                 path, static_cast<dud::core::IConnectorSpecification*>(&connector)));
         }},
        {"limit lines", dir.filePath("lines.lim"),
         [&](const QString& path) { return reason(dud::core::writeLimitLineFile(path, limitLines)); }},
        {"ripple lines", dir.filePath("lines.rlm"),
         [&](const QString& path) { return reason(dud::core::writeRippleLineFile(path, rippleLines)); }},
        {"loss table", dir.filePath("loss.lct"),
         [&](const QString& path) {
             return flag(dud::core::LossCompensationsLctIO::save(path, {{1e9, 0.5}, {2e9, 1.5}}));
         }},
        {"segment table", dir.filePath("segments.seg"),
         [&](const QString& path) {
             return flag(dud::core::SegmentsLegacyIO::writeToFile(path.toStdString(), segments));
         }},
        {"cable correction", dir.filePath("cable.dat"),
         [&](const QString& path) -> std::optional<QString> {
             QSignalSpy told(&cableExport, &dud::core::CableCorrectionsManager::saveFailed);
             if (cableExport.saveCableCorrectionToFile(path, *cables.cableCorrection(0)))
                 return std::nullopt;
             return told.isEmpty() || !cableExport.lastSaveError()
                        ? QStringLiteral("failed")
                        : dud::utils::fileSaveReason(*cableExport.lastSaveError());
         }},
        {"trace data", dir.filePath("trace.dat"),
         [&](const QString& path) { return flag(dud::core::writeDataSourceRecord(record, path)); }},
        {"network data", dir.filePath("network.dat"),
         [&](const QString& path) { return flag(dud::core::saveNetworkDataFile(path, network)); }},
        {"report", dir.filePath("report.docx"),
         [&](const QString& path) -> std::optional<QString> {
             dud::core::DocxTemplate report;
             if (!report.openDefault())
                 return QStringLiteral("no template");
             report.appendImage(QPixmap(8, 8));
             return report.save(path) ? std::nullopt : std::optional<QString>(report.errorString());
         }},
        {"state", dir.filePath("state.sta"),
         [&](const QString& path) -> std::optional<QString> {
             if (state->save(path))
                 return std::nullopt;
             return state->lastSaveError() ? dud::utils::fileSaveReason(*state->lastSaveError())
                                           : QStringLiteral("failed");
         }},
        {"default state", ApplicationState::defaultStateFolder(),
         [&](const QString&) -> std::optional<QString> {
             if (state->saveToDefaultLocation())
                 return std::nullopt;
             return state->lastSaveError() ? dud::utils::fileSaveReason(*state->lastSaveError())
                                           : QStringLiteral("failed");
         },
         true},
    };
    const QByteArray old = "the previous file\n";
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        // Written once whole: the size of the new file.
        ASSERT_EQ(writer.write(writer.path), std::nullopt);
        const qint64 size = writer.folder ? 0 : QFileInfo(writer.path).size();
        qint64 largest = size;
        if (writer.folder) {
            for (const QFileInfo& info : QDir(writer.path).entryInfoList(QDir::Files | QDir::Hidden))
                largest = std::max(largest, info.size());
        }
        ASSERT_GT(largest, 1);
        const QString parent = QFileInfo(writer.path).absolutePath();
        // (A state archive's size varies with what the state holds at the time.)
        for (const rlim_t limit : {rlim_t(0), rlim_t(1), rlim_t(largest / 4), rlim_t(largest / 3)}) {
            SCOPED_TRACE(testing::Message() << "limit " << limit);
            if (!writer.folder) {
                QFile file(writer.path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                ASSERT_EQ(file.write(old), old.size());
            }
            const auto before = dud::test::folderSnapshot(parent);
            std::optional<QString> failure;
            {
                const dud::test::FileSizeLimit full(limit);
                ASSERT_TRUE(full.isSet());
                failure = writer.write(writer.path);
            }
            EXPECT_NE(failure, std::nullopt);
            EXPECT_FALSE(failure.value_or(QString()).isEmpty());
            if (failure && *failure != QStringLiteral("failed")) {
                EXPECT_TRUE(failure->contains(QStringLiteral("disk is full")) ||
                            failure->contains(QStringLiteral("write failed")))
                    << failure->toStdString();
            }
            EXPECT_EQ(dud::test::folderSnapshot(parent), before);
        }
    }
}
