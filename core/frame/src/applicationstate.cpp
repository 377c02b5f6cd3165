#include <dud/core/frame/applicationstate.h>

#include "statearchiveunpacker.h"

#include <dud/automation/automation_error.h>
#include <dud/core/acm/acmcharacterization.h>
#include <dud/core/calibration/systemimpedance.h>
#include <dud/core/calibrationworkflow/calibrationkeepers.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/channelset/sweepbudget.h>
#include <dud/core/devices/connectorfunctionshub.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/devices/vnacapabilities.h>
#include <dud/core/externaldevices/externaldevices.h>
#include <dud/core/files/reportmanager.h>
#include <dud/core/frame/applicationsettings.h>
#include <dud/core/frame/automationcontrol.h>
#include <dud/core/frame/stepchain.h>
#include <dud/core/power/basicpowercalibrationconfig.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/remote/when_all.h>
#include <dud/core/stages/networkdatafile.h>
#include <dud/core/stimulus/istimulus.h>
#include <dud/core/stimulus/segmentstimulus.h>
#include <dud/core/traceviews/diagramcontroller.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/core/trigger/triggerinputportcontroller.h>
#include <dud/core/trigger/triggeroutputportcontroller.h>
#include <dud/devices/deviceconstraints.h>
#include <dud/devices/vnabase.h>
#include <dud/objkit/readsettings.h>
#include <dud/objkit/undomanager.h>
#include <dud/utils/files.h>
#include <dud/utils/futures.h>
#include <dud/utils/namedfile.h>
#include <dud/utils/savefile.h>
#include <dud/utils/userdirectorywriter.h>
#include <dud/utils/workfolder.h>

#include <quazip/JlCompress.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDirIterator>
#include <QPointer>
#include <QPromise>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace dud::core {

namespace {

const QString coreGroup = QStringLiteral("Core");
const QString internalGroup = QStringLiteral("application_state");
const QString stateFile = QStringLiteral("state.ini");
const QString stateExtension = QStringLiteral("sta");
constexpr uint stateVersion = 1;

// The undo manager's switch, group "undo_redo_manager".
class UndoStateGroup final : public StateGroup
{
public:
    explicit UndoStateGroup(objkit::UndoManager* manager) : m_manager(manager) {}
    QString name() const override { return QStringLiteral("undo_redo_manager"); }
    Scope scope() const override { return DefaultState; }
    void save(QSettings& settings) const override
    {
        settings.setValue(QStringLiteral("enabled"), m_manager->enabled());
    }
    void recall(QSettings& settings) override
    {
        m_manager->setEnabled(settings.value(QStringLiteral("enabled"), false).toBool());
    }

private:
    objkit::UndoManager* m_manager;
};

// The connector functions hub writes and reads its group "connector_functions" itself.
class ConnectorFunctionsStateGroup final : public StateGroup
{
public:
    explicit ConnectorFunctionsStateGroup(ConnectorFunctionsHub* hub) : m_hub(hub) {}
    QString name() const override { return QStringLiteral("connector_functions"); }
    Scope scope() const override { return DefaultState; }
    bool opensOwnGroup() const override { return true; }
    void save(QSettings& settings) const override { m_hub->save(settings); }
    void recall(QSettings& settings) override { m_hub->recall(settings); }

private:
    ConnectorFunctionsHub* m_hub;
};

// The selected analyzer, group "devices". Its recall selects an analyzer and finishes later, so
// the recall chain runs it as its first step (ApplicationState::recallDevices), not here.
class DevicesStateGroup final : public StateGroup
{
public:
    explicit DevicesStateGroup(DeviceSelector* selector) : m_selector(selector) {}
    QString name() const override { return QStringLiteral("devices"); }
    Scope scope() const override { return DefaultState; }
    void save(QSettings& settings) const override { m_selector->save(settings); }
    void recall(QSettings&) override {}

private:
    DeviceSelector* m_selector;
};

// Why a written file turned out incomplete: the writes themselves may have reported nothing.
utils::FileSaveError incompleteWriteReason(const QString& path, qint64 needed = 0)
{
    return utils::isDiskFull(QFileInfo(path).absolutePath(), needed) ? utils::FileSaveError::DiskFull
                                                              : utils::FileSaveError::CannotWrite;
}

// Why the settings file came out short: the settings tell no reason, so about as many bytes as
// it holds are written once more beside it through the checked writer, which tells, and dropped.
utils::FileSaveError settingsWriteReason(const QString& path, const QSettings& settings)
{
    qint64 bytes = 0;
    for (const QString& key : settings.allKeys())
        bytes += key.size() + settings.value(key).toString().size() + 2;
    utils::SaveFile probe(QFileInfo(path).absolutePath() + QStringLiteral("/.") + QFileInfo(path).fileName() +
                          QStringLiteral(".probe"));
    if (!probe.open(QIODevice::WriteOnly))
        return probe.saveError().value_or(utils::FileSaveError::CannotWrite);
    const QByteArray block(1 << 16, ' ');
    for (qint64 left = bytes; left > 0 && !probe.saveError(); left -= block.size())
        probe.write(block.constData(), std::min<qint64>(left, block.size()));
    const std::optional<utils::FileSaveError> error = probe.saveError();
    probe.cancelWriting();
    return error.value_or(incompleteWriteReason(path));
}

// The bytes of the files below a folder.
qint64 folderBytes(const QString& folder)
{
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

// Puts the file's bytes on the disk; false when the system reports they cannot all be there.
bool syncFileToDisk(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

// The archive opens and every entry reads back whole with its checksum: a short or damaged file
// fails here whatever its writes reported.
bool isWholeArchive(const QString& path)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip))
        return false;
    bool whole = true;
    for (bool more = zip.goToFirstFile(); whole && more; more = zip.goToNextFile()) {
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::ReadOnly)) {
            whole = false;
            break;
        }
        char buffer[1 << 14];
        qint64 read = 0;
        while ((read = entry.read(buffer, sizeof buffer)) > 0) {
        }
        entry.close();
        whole = read == 0 && entry.getZipError() == UNZ_OK;
    }
    whole = whole && zip.getZipError() == UNZ_OK;
    zip.close();
    return whole;
}

// The settings file holds every key the settings wrote, through to its last line.
bool isWholeSettingsFile(const QString& path, const QStringList& keys)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    if (size == 0)
        return keys.isEmpty();
    char last = 0;
    if (!file.seek(size - 1) || !file.getChar(&last) || last != '\n')
        return false;
    file.close();
    QSettings written(path, QSettings::IniFormat);
    return written.status() == QSettings::NoError && written.allKeys() == keys;
}

// Renames over an existing file or folder in one step where the system allows it.
// The largest array a state may hold: segment rows up to the largest point count an analyzer
// sweeps, the diagrams of a channel as many as it shows; every other list (channels, traces,
// markers, correctors, ports) stays far below the bound for the rest.
constexpr int maxStateSegmentRows = 500001;
constexpr int maxStateArraySize = 1024;

// The entries of the largest set-up the program makes fit in a state archive: the state file; for
// each channel its folder, its traces folder, its embedding and de-embedding folders with a fixture
// file for each of 16 ports, its power corrections folder with a corrector for each port; for each
// of its traces (those of its own and one for each of its diagrams) a folder, a data file and a
// memory folder. Memory traces add one file each; a state of more entries is refused when saved.
constexpr int maxStatePorts = 16;
constexpr int maxStateTracesPerChannel = 64 + 64;
constexpr int stateChannelEntries = 4 + 2 * maxStatePorts + 1 + maxStatePorts;
constexpr int stateTraceEntries = 3;
static_assert(1 + ChannelController::maxChannelCount *
                          (stateChannelEntries + maxStateTracesPerChannel * stateTraceEntries) <=
              utils::fileLimits::stateEntries);

// Why a state folder could not be recalled once packed (more entries or more bytes than a state
// archive may hold), or an empty text.
QString oversizedStateFolder(const QString& folder)
{
    qint64 entries = 0;
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++entries;
        if (it.fileInfo().isFile())
            bytes += it.fileInfo().size();
    }
    if (entries > utils::fileLimits::stateEntries)
        return QCoreApplication::translate("dud::core::ApplicationState", "%1 files and folders, more than the %2 a state may hold")
            .arg(entries)
            .arg(utils::fileLimits::stateEntries);
    if (bytes > utils::fileLimits::stateUnpacked)
        return QCoreApplication::translate("dud::core::ApplicationState",
                                           "%1 MiB, more than the %2 MiB a state may hold")
            .arg((bytes + utils::fileLimits::MiB - 1) >> 20)
            .arg(utils::fileLimits::stateUnpacked >> 20);
    return {};
}

// The first array of the state file (whose keys are given) longer than the program can hold, or an
// empty text.
QString oversizedArray(const QSettings& settings, const QStringList& keys)
{
    const QString sizeKey = QStringLiteral("/size");
    const QString segmentRowsKey = QStringLiteral("/segment_rows");
    for (const QString& key : keys) {
        if (key.endsWith(segmentRowsKey)) {
            bool ok = false;
            const qlonglong rows = settings.value(key).toLongLong(&ok);
            if (!ok || rows < 0 || rows > maxStateSegmentRows)
                return key;
            continue;
        }
        if (!key.endsWith(sizeKey))
            continue;
        const QString name = key.section(QLatin1Char('/'), -2, -2);
        const int bound = name == QLatin1String("segments")   ? maxStateSegmentRows
                          : name == QLatin1String("diagrams") ? DiagramController::maxDiagrams
                                                              : maxStateArraySize;
        bool ok = false;
        const qlonglong size = settings.value(key).toLongLong(&ok);
        if (!ok || size < 0 || size > bound)
            return key;
    }
    return {};
}

// What the channels of a state file (its settings at the top, above "Core", and all its keys) ask
// for, on an analyzer with the constraints given: each channel's points as its stimulus states them
// (brought inside the analyzer's range, as the recall does), its traces with their memory traces, its
// diagrams and its markers.
std::vector<ChannelLoad> stateChannelLoads(const QSettings& settings, const QStringList& keys,
                                           const devices::DeviceConstraints& constraints, const QDir& folder)
{
    const QString channels = QStringLiteral("Core/channel/channels/");
    const qint64 count = std::clamp<qint64>(settings.value(channels + QStringLiteral("size")).toLongLong(), 0,
                                            ChannelController::maxChannelCount);
    const utils::Range<int> range = constraints.pointsRange();
    std::vector<ChannelLoad> loads(static_cast<std::size_t>(count));
    for (qint64 i = 0; i < count; ++i) {
        ChannelLoad& load = loads[static_cast<std::size_t>(i)];
        load.ports = constraints.portsCount();
        const QString stimulus = channels + QStringLiteral("%1/measurement/stimulus/").arg(i + 1);
        const QString abscissa = stimulus + QStringLiteral("abscissa/");
        qint64 points = constraints.defaultPointsCount();
        switch (settings.value(stimulus + QStringLiteral("type"), 0).toInt()) {
        case static_cast<int>(IStimulus::Type::Segment): {
            points = 0;
            if (settings.contains(abscissa + QStringLiteral("segment_table"))) {
                // A table the recall would not read (longer than the analyzer sweeps, or damaged)
                // adds nothing.
                const qint64 rows = settings.value(abscissa + QStringLiteral("segment_rows")).toLongLong();
                if (rows > 0 && rows <= range.max) {
                    if (const auto table = SegmentStimulus::unpackRows(
                            settings.value(abscissa + QStringLiteral("segment_table")).toString(), rows)) {
                        for (const SegmentData& row : *table)
                            points += std::max(row.points, 0);
                    }
                }
                break;
            }
            const qint64 rows = settings.value(abscissa + QStringLiteral("segments/size")).toLongLong();
            for (qint64 row = 1; row <= rows && row <= range.max; ++row)
                points += std::max<qint64>(
                    settings.value(abscissa + QStringLiteral("segments/%1/points").arg(row)).toLongLong(), 0);
            break;
        }
        case static_cast<int>(IStimulus::Type::Power):
        case static_cast<int>(IStimulus::Type::ContinuousWave):
            points = settings.value(abscissa + QStringLiteral("points"), points).toLongLong();
            break;
        default:
            points = settings.value(abscissa + QStringLiteral("points_count"), points).toLongLong();
            break;
        }
        load.points = std::clamp<qint64>(points, range.min, range.max);
    }
    // Arrays anywhere in a channel's group: its traces, memory traces, diagrams and markers.
    const QString sizeKey = QStringLiteral("/size");
    for (const QString& key : keys) {
        if (!key.startsWith(channels) || !key.endsWith(sizeKey))
            continue;
        bool ok = false;
        const qint64 index = key.section(QLatin1Char('/'), 3, 3).toLongLong(&ok) - 1;
        if (!ok || index < 0 || index >= count)
            continue;
        ChannelLoad& load = loads[static_cast<std::size_t>(index)];
        const qint64 size = std::max<qint64>(settings.value(key).toLongLong(), 0);
        const QString array = key.section(QLatin1Char('/'), -2, -2);
        if (array == QLatin1String("traces") || array == QLatin1String("memory_trace"))
            load.traces += size;
        else if (array == QLatin1String("diagrams"))
            load.diagrams += size;
        else if (array == QLatin1String("markers"))
            load.markers += size;
    }
    // The fixture networks the channels' embedding and de-embedding stages would read, each as
    // large as its file says.
    for (qint64 i = 0; i < count; ++i) {
        ChannelLoad& load = loads[static_cast<std::size_t>(i)];
        for (const QString& stage : {QStringLiteral("deembedding"), QStringLiteral("embedding")}) {
            const QDir fixtures(folder.filePath(QStringLiteral("channel%1/%2").arg(i).arg(stage)));
            for (const QString& name : fixtures.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
                bool numbered = false;
                name.toInt(&numbered);
                if (numbered)
                    load.fixtureValues += networkDataFileValues(fixtures.filePath(name));
            }
        }
    }
    return loads;
}

} // namespace

ApplicationState::ApplicationState(const Collaborators& collaborators, QObject* parent)
    : QObject(parent), m_collaborators(collaborators), m_watcher(std::make_unique<QFileSystemWatcher>()),
      m_storageStates(std::make_unique<QStringListModel>())
{
    // Saving order of the groups that exist: the groups of every state first, then those of
    // the default state only; recall reads them in its own order (recallOrder).
    const auto add = [this](std::unique_ptr<StateGroup> group) { m_groups.push_back(std::move(group)); };
    if (collaborators.channelController) {
        add(makeStateGroup(QStringLiteral("channel"), StateGroup::Both, collaborators.channelController));
        m_channelGroup = m_groups.back().get();
    }
    if (collaborators.impedanceController)
        add(makeStateGroup(QStringLiteral("system_impedance"), StateGroup::Both,
                           collaborators.impedanceController));
    if (collaborators.triggerControl)
        add(makeStateGroup(QStringLiteral("trigger"), StateGroup::Both, collaborators.triggerControl));
    if (collaborators.triggerInputs)
        add(makeStateGroup(QStringLiteral("trigger_input_ports"), StateGroup::Both,
                           collaborators.triggerInputs));
    if (collaborators.triggerOutputs)
        add(makeStateGroup(QStringLiteral("trigger_output_ports"), StateGroup::Both,
                           collaborators.triggerOutputs));
    if (collaborators.calibrationGroup)
        add(makeStateGroup(QStringLiteral("calibration"), StateGroup::Both, collaborators.calibrationGroup));
    if (collaborators.connectorFunctions)
        add(std::make_unique<ConnectorFunctionsStateGroup>(collaborators.connectorFunctions));
    if (collaborators.applicationSettings)
        add(makeStateGroup(QStringLiteral("settings"), StateGroup::DefaultState,
                           collaborators.applicationSettings));
    if (collaborators.undoManager)
        add(std::make_unique<UndoStateGroup>(collaborators.undoManager));
    if (collaborators.deviceSelector)
        add(std::make_unique<DevicesStateGroup>(collaborators.deviceSelector));
    if (collaborators.automationControl)
        add(makeStateGroup(QStringLiteral("automation"), StateGroup::DefaultState,
                           collaborators.automationControl));
    if (collaborators.reportManager)
        add(makeStateGroup(QStringLiteral("report_manager_key"), StateGroup::DefaultState,
                           collaborators.reportManager));
    if (collaborators.externalDevices)
        add(makeStateGroup(QStringLiteral("external_devices"), StateGroup::DefaultState,
                           collaborators.externalDevices));
    if (collaborators.acmCharacterization)
        add(makeStateGroup(QStringLiteral("acm_characterization"), StateGroup::DefaultState,
                           collaborators.acmCharacterization));

    m_watcher->addPath(stateStorageLocation().absolutePath());
    updateStorageStates();
    connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, this,
            &ApplicationState::updateStorageStates);
}

ApplicationState::~ApplicationState()
{
    m_watcher->disconnect(this);
    // A recall or preset that still runs stops before its next step: its steps run on this
    // object's thread and are dropped with it, so nothing waits here. A finished one is left
    // alone: Qt 6.4 keeps a pointer to the continuation a caller attached (`*RST` attaches one),
    // which is gone once it ran, and cancelling walks into it.
    if (!m_operation.isFinished())
        m_operation.cancel();
}

QDir ApplicationState::dataLocation()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QString ApplicationState::defaultStateFolder()
{
    return dataLocation().filePath(QStringLiteral("default state"));
}

QDir ApplicationState::stateStorageLocation() const
{
    QDir dir = dataLocation();
    dir.mkpath(QStringLiteral("states"));
    dir.cd(QStringLiteral("states"));
    return dir;
}

void ApplicationState::setStartupType(StartupType type)
{
    if (type == m_startupType)
        return;
    m_startupType = type;
    emit startupTypeChanged();
}

void ApplicationState::setStartupStateName(const QString& name)
{
    if (!m_storageStates->stringList().contains(name) || name == m_startupStateName)
        return;
    m_startupStateName = name;
    emit startupStateNameChanged();
}

QString ApplicationState::presetStateName() const
{
    return QFileInfo(m_presetStatePath).completeBaseName();
}

void ApplicationState::setPresetStateName(const QString& path)
{
    if (path == m_presetStatePath)
        return;
    m_presetStatePath = path;
    emit presetStateNameChanged();
}

void ApplicationState::setPresetState(const QString& storageStateName)
{
    if (m_storageStates->stringList().contains(storageStateName))
        setPresetStateName(storedStatePath(storageStateName));
}

void ApplicationState::resetPresetState()
{
    setPresetStateName(QString());
}

void ApplicationState::resetUserStartupState()
{
    m_startupStateName.clear();
    emit startupStateNameChanged();
}

bool ApplicationState::isValidStateName(const QString& name)
{
    return !name.trimmed().isEmpty() && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('\0'));
}

QString ApplicationState::storedStatePath(const QString& name) const
{
    return utils::addExtension(stateStorageLocation().absoluteFilePath(name), stateExtension);
}

QString ApplicationState::generateUniqueStorageStateName(const QString& base) const
{
    const QRegularExpression expression(
        QStringLiteral("^%1(?:\\s*\\((\\d+)\\))?$").arg(QRegularExpression::escape(base)),
        QRegularExpression::UseUnicodePropertiesOption);
    int highest = -1;
    for (const QString& name : m_storageStates->stringList()) {
        const QRegularExpressionMatch match = expression.match(name);
        if (!match.hasMatch())
            continue;
        if (match.captured(1).isEmpty()) {
            highest = std::max(highest, 0);
            continue;
        }
        bool ok = false;
        const int number = match.captured(1).toInt(&ok);
        if (ok)
            highest = std::max(highest, number);
    }
    return highest < 0 ? base : QStringLiteral("%1 (%2)").arg(base).arg(highest + 1);
}

void ApplicationState::updateStorageStates()
{
    const QStringList names = utils::fileNamesByExtension(stateStorageLocation(), stateExtension);
    if (names != m_storageStates->stringList())
        m_storageStates->setStringList(names);
}

void ApplicationState::saveInternalState(QSettings& settings) const
{
    settings.setValue(QStringLiteral("version"), stateVersion);
    settings.setValue(QStringLiteral("preset_state_name"), m_presetStatePath);
    settings.setValue(QStringLiteral("startup_type"), static_cast<int>(m_startupType));
    settings.setValue(QStringLiteral("startup_user_state_name"), m_startupStateName);
}

bool ApplicationState::saveImpl(const QString& path, SaveType type)
{
    // While a recall or preset runs nothing is written, and the caller keeps what it had.
    if (m_operation.isRunning())
        return false;
    // Every part writes its files beside the state file (correctors, fixtures, kits, tables): one
    // that cannot be written fails the save, whatever the part made of it.
    const utils::WriteFailureWatch parts;
    QSettings settings(path, QSettings::IniFormat);
    settings.clear();
    settings.beginGroup(coreGroup);
    settings.setValue(QStringLiteral("app_version"), QCoreApplication::applicationVersion());
    const auto write = [&settings](const StateGroup& group) {
        if (group.opensOwnGroup()) {
            group.save(settings);
            return;
        }
        settings.beginGroup(group.name());
        group.save(settings);
        settings.endGroup();
    };
    // The groups of every state; the default state holds the channels only for Recent.
    for (const auto& group : m_groups) {
        if (group->scope() != StateGroup::Both)
            continue;
        if (group.get() == m_channelGroup && type == SaveType::DefaultLocation && m_startupType != Recent)
            continue;
        write(*group);
    }
    if (type == SaveType::DefaultLocation) {
        settings.beginGroup(internalGroup);
        saveInternalState(settings);
        settings.endGroup();
        for (const auto& group : m_groups)
            if (group->scope() == StateGroup::DefaultState)
                write(*group);
    }
    settings.endGroup();
    if (parts.failure()) {
        qWarning().noquote() << "ApplicationState: the state could not be written:" << parts.failedPath()
                             << "-" << utils::fileSaveReason(*parts.failure());
        m_lastSaveError = *parts.failure();
        return false;
    }
    settings.sync();
    // Every key read back from the disk, and the file synced to it: a short file is a failed save.
    if (settings.status() != QSettings::NoError || !isWholeSettingsFile(path, settings.allKeys()) ||
        !syncFileToDisk(path)) {
        m_lastSaveError = settingsWriteReason(path, settings);
        return false;
    }
    return true;
}

bool ApplicationState::saveToDefaultLocation()
{
    // The new state is written into a folder beside the old one and swapped in only when it is
    // whole, so a failed save (or one refused while a recall runs) keeps the previous state, and
    // a kill between the two renames of the swap leaves the previous one to put back at start.
    m_lastSaveError.reset();
    const auto failed = [this](utils::FileSaveError error) {
        m_lastSaveError = error;
        emit saveFailed(tr("The default state could not be saved: %1. The previous one is kept.")
                            .arg(utils::fileSaveReason(error)));
        return false;
    };
    recoverDefaultState();
    utils::UserDirectoryWriter writer(defaultStateFolder());
    if (!writer.begin())
        return failed(writer.error());
    if (!saveImpl(writer.stagingPath(stateFile), SaveType::DefaultLocation))
        // Refused while a recall runs: nothing was to be written.
        return m_lastSaveError ? failed(*m_lastSaveError) : false;
    if (!writer.commit())
        return failed(writer.error());
    ++m_defaultSaveCount;
    emit savedToDefaultLocation();
    return true;
}

void ApplicationState::recoverDefaultState()
{
    const QString folder = defaultStateFolder();
    utils::UserDirectoryWriter::recover(folder);
    // The swap of earlier versions wrote into "default state.new" and set the previous state aside
    // as "default state.old".
    const QString earlierAside = folder + QStringLiteral(".old");
    if (QFileInfo(earlierAside).isDir()) {
        if (!QFileInfo::exists(folder))
            QDir().rename(earlierAside, folder);
        else
            QDir(earlierAside).removeRecursively();
    }
    QDir(folder + QStringLiteral(".new")).removeRecursively();
    // Archives of stored states a killed save left half written, and the folders a killed save or
    // recall packed or unpacked a state in.
    utils::removeLeftoverWrites(dataLocation().filePath(QStringLiteral("states")));
    utils::removeAbandonedWorkFolders();
}

bool ApplicationState::save(const QString& filepath)
{
    m_lastSaveError.reset();
    m_lastSaveRefusal.clear();
    if (filepath.isEmpty())
        return false;
    const QString archive = utils::addExtension(filepath, stateExtension);
    const auto failed = [this, &archive](utils::FileSaveError error) {
        m_lastSaveError = error;
        emit saveFailed(utils::fileSaveErrorText(error, archive));
        return false;
    };
    // What a killed save or recall left in the temporary folder goes first.
    utils::removeAbandonedWorkFolders();
    utils::WorkFolder folder;
    if (!folder.isValid())
        return failed(utils::creationErrorIn(QDir::tempPath()));
    if (!saveImpl(folder.filePath(stateFile), SaveType::UserState)) {
        if (m_lastSaveError)
            return failed(*m_lastSaveError);
        // Refused while a recall or preset runs: the file there stays, and the window says so.
        m_lastSaveRefusal = tr("a state recall or preset is running");
        const QString message =
            tr("The state was not saved to \"%1\": a state recall or preset is running.").arg(archive);
        qWarning().noquote() << "ApplicationState:" << message;
        emit saveFailed(message);
        return false;
    }
    // What the recall would refuse is not saved: the file there stays, and the window says why.
    const auto refuse = [this, &archive](const QString& reason) {
        m_lastSaveRefusal = tr("the state holds %1").arg(reason);
        const QString message =
            tr("The state was not saved to \"%1\": it holds %2, and could not be recalled.").arg(archive, reason);
        qWarning().noquote() << "ApplicationState:" << message;
        emit saveFailed(message);
        return false;
    };
    if (const QString reason = oversizedStateFolder(folder.path()); !reason.isEmpty())
        return refuse(reason);

    // The archive is packed into a temporary file of the program's own beside it, made empty first:
    // a file that cannot be made is told apart from one whose writing failed (the packer removes
    // what it wrote, so afterwards nothing tells them apart). What a killed save left there goes.
    utils::removeLeftoverWrites(QFileInfo(archive).absolutePath());
    utils::PartialFile partialFile(archive);
    if (!partialFile.isOpen())
        return failed(utils::creationErrorIn(QFileInfo(archive).absolutePath()));
    const QString partial = partialFile.path();
    if (!JlCompress::compressDir(partial, folder.path(), true)) {
        const utils::FileSaveError error = incompleteWriteReason(partial, folderBytes(folder.path()));
        return failed(error);
    }
    const devices::VnaBase* vna =
        m_collaborators.deviceSelector ? m_collaborators.deviceSelector->selectedVna() : nullptr;
    const ChannelCollection* channels =
        m_collaborators.channelController ? m_collaborators.channelController->channels() : nullptr;
    const int channelCount = channels ? channels->size() : 0;
    const QString comment =
        QStringLiteral("Application version: %1\nDate: %2\nVNA: %3\nChannels count: %4\n")
            .arg(QCoreApplication::applicationVersion(), QDateTime::currentDateTime().toString(Qt::TextDate),
                 vna ? vna->modelName() : QString())
            .arg(channelCount);
    QuaZip zip(partial);
    bool commented = zip.open(QuaZip::mdAdd);
    if (commented) {
        zip.setComment(comment);
        zip.close();
        commented = zip.getZipError() == 0;
    }
    // The archive takes the old one's place only when it reads back whole from the disk.
    if (!commented || !isWholeArchive(partial) || !syncFileToDisk(partial)) {
        const utils::FileSaveError error = incompleteWriteReason(partial, folderBytes(folder.path()));
        return failed(error);
    }
    if (const qint64 size = QFileInfo(partial).size(); size > utils::fileLimits::stateArchive) {
        partialFile.discard();
        return refuse(tr("%1 MiB packed, more than the %2 MiB of a state file")
                          .arg((size + utils::fileLimits::MiB - 1) >> 20)
                          .arg(utils::fileLimits::stateArchive >> 20));
    }
    if (partialFile.putInPlace(archive) != 0)
        return failed(utils::FileSaveError::CannotWrite);
    return true;
}

bool ApplicationState::saveToStorage(const QString& name)
{
    if (!isValidStateName(name)) {
        qWarning() << "ApplicationState: invalid state name" << name;
        return false;
    }
    const bool saved = save(storedStatePath(name));
    updateStorageStates();
    return saved;
}

bool ApplicationState::saveToStorage()
{
    return saveToStorage(generateUniqueStorageStateName(QStringLiteral("State")));
}

void ApplicationState::removeFromStorage(const QString& stateName)
{
    if (!isValidStateName(stateName))
        return;
    QFile::remove(storedStatePath(stateName));
    updateStorageStates();
}

void ApplicationState::removeAllFromStorage()
{
    const QStringList names = m_storageStates->stringList();
    for (const QString& name : names)
        removeFromStorage(name);
}

bool ApplicationState::saveStorageStateToFile(const QString& stateName, const QString& filepath)
{
    if (!isValidStateName(stateName))
        return false;
    m_lastSaveError.reset();
    // A copy never replaces a file that is there.
    const QFileInfo target(filepath);
    if (target.exists() || target.isSymLink())
        return false;
    const auto bytes = utils::readNamedFile(storedStatePath(stateName), utils::fileLimits::stateArchive);
    if (!bytes)
        return false;
    // The copy replaces a file there only once every byte of it is on the disk.
    if (const auto saved = utils::saveFile(filepath, *bytes); !saved) {
        m_lastSaveError = saved.error();
        emit saveFailed(utils::fileSaveErrorText(saved.error(), filepath));
        return false;
    }
    return true;
}

QDateTime ApplicationState::storageStateLastModified(const QString& storageStateName) const
{
    if (!isValidStateName(storageStateName))
        return {};
    return QFileInfo(storedStatePath(storageStateName)).fileTime(QFileDevice::FileModificationTime);
}

QString ApplicationState::storageStateInfo(const QString& storageStateName) const
{
    if (!isValidStateName(storageStateName))
        return {};
    const QString path = storedStatePath(storageStateName);
    QuaZip zip(path);
    QString comment;
    if (zip.open(QuaZip::mdUnzip)) {
        comment = zip.getComment();
        zip.close();
    }
    return comment + QStringLiteral("Date: ") +
           QFileInfo(path).fileTime(QFileDevice::FileModificationTime).toString(Qt::TextDate);
}

QFuture<void> ApplicationState::requestRecall(const QString& filepath)
{
    std::expected<QFuture<void>, RecallFailure> recall = tryRecallState(filepath);
    if (recall)
        return *recall;
    return failRecall(recall.error());
}

QFuture<void> ApplicationState::failRecall(const RecallFailure& failure)
{
    // Nothing was applied: the window says why, and a remote client finds the error in its queue.
    qWarning().noquote() << "ApplicationState:" << failure.message;
    emit recallFailed(failure.message);
    return utils::exceptionalFuture<void>(
        automation::AutomationError(failure.code, failure.message.toStdString()));
}

QFuture<void> ApplicationState::runningOperation() const
{
    return m_operation.isRunning() ? m_operation : utils::readyFuture();
}

QFuture<void> ApplicationState::recallFromStorage(const QString& stateName)
{
    if (!isValidStateName(stateName))
        return failRecall({fileNameError, tr("\"%1\" is not a valid state name.").arg(stateName)});
    return requestRecall(storedStatePath(stateName));
}

std::expected<QFuture<void>, ApplicationState::RecallFailure> ApplicationState::tryRecallState(const QString& path)
{
    // Another recall or preset runs: this one is not applied; the caller waits for the running one.
    if (m_operation.isRunning())
        return m_operation;
    const auto located = [this](const QString& file) {
        return QDir::isRelativePath(file) ? stateStorageLocation().absoluteFilePath(file) : file;
    };
    const auto present = [](const QString& file) {
        return QFileInfo::exists(file) || QFileInfo(file).isSymLink();
    };
    QString archive = located(utils::addExtension(path, stateExtension));
    // A file named exactly as given is taken when there is none with ".sta" added: it is then
    // read (or refused, when it is no regular file) like any state file.
    if (!path.isEmpty() && !present(archive) && present(located(path)))
        archive = located(path);
    const QString name = QFileInfo(archive).fileName();
    if (!present(archive))
        return std::unexpected(RecallFailure{fileNotFound, tr("The state \"%1\" does not exist.").arg(name)});

    std::shared_ptr<QTemporaryDir> folder = std::make_shared<utils::WorkFolder>();
    if (!folder->isValid())
        return std::unexpected(RecallFailure{
            massStorageError, utils::isDiskFull(QDir::tempPath())
                                  ? tr("No temporary folder to open the state in: the disk is full.")
                                  : tr("No temporary folder to open the state in.")});
    if (const auto unpacked = unpackStateArchive(archive, folder->path()); !unpacked) {
        // A bound passed is named with its size, rounded up (so that a little past it never reads as it).
        const auto mib = [](qint64 bytes) {
            return (bytes + utils::fileLimits::MiB - 1) / utils::fileLimits::MiB;
        };
        QString reason;
        switch (unpacked.error()) {
        case StateArchiveError::CannotOpen:
            reason = tr("The file \"%1\" is not a state file or cannot be read.").arg(name);
            break;
        case StateArchiveError::NotRegularFile:
            reason = tr("\"%1\" is not a regular file and was refused.").arg(name);
            break;
        case StateArchiveError::FileTooLarge:
            reason = tr("The state file \"%1\" is %2 MiB, more than the %3 MiB of a state file.")
                         .arg(name, QString::number(mib(QFileInfo(archive).size())),
                              QString::number(mib(utils::fileLimits::stateArchive)));
            break;
        case StateArchiveError::RefusedEntry:
            reason = tr("The state file \"%1\" holds a link or a name outside its folder and was refused.")
                         .arg(name);
            break;
        case StateArchiveError::TooManyEntries:
            reason = tr("The state file \"%1\" holds more than the %2 files and folders a state may hold.")
                         .arg(name, QString::number(utils::fileLimits::stateEntries));
            break;
        case StateArchiveError::TooLarge:
            reason = tr("The state file \"%1\" unpacks to more than the %2 MiB a state may hold.")
                         .arg(name, QString::number(mib(utils::fileLimits::stateUnpacked)));
            break;
        case StateArchiveError::CannotUnpack:
            reason = tr("The state file \"%1\" is damaged.").arg(name);
            break;
        case StateArchiveError::CannotWrite:
            // The archive is sound: the temporary folder it opens in could not take it.
            reason =
                tr("The state file \"%1\" could not be opened in the temporary folder: %2.")
                    .arg(name, utils::fileSaveReason(incompleteWriteReason(folder->filePath(stateFile))));
            break;
        }
        return std::unexpected(RecallFailure{massStorageError, reason});
    }
    const QString settingsPath = folder->filePath(stateFile);
    if (!QFileInfo(settingsPath).isFile())
        return std::unexpected(RecallFailure{massStorageError, tr("The state file \"%1\" holds no state.").arg(name)});
    // Checked whole before anything is applied: a broken state leaves the current one as it is.
    // The file is read once, for the check and the recall.
    const auto settings = std::make_shared<QSettings>(settingsPath, QSettings::IniFormat);
    if (std::optional<RecallFailure> refusal = refusalOf(*settings, settingsPath, name))
        return std::unexpected(std::move(*refusal));
    // A user state's channels are always recalled; the unpacked folder lives until the end.
    return requestRecallImpl(settings, Recent, std::move(folder));
}

std::optional<ApplicationState::RecallFailure> ApplicationState::refusalOf(QSettings& settings,
                                                                          const QString& settingsPath,
                                                                          const QString& name) const
{
    if (settings.status() != QSettings::NoError || !objkit::holdsGroup(settings, coreGroup))
        return RecallFailure{massStorageError, tr("The state file \"%1\" holds no state.").arg(name)};
    // One list of the keys serves every weighing: a state of many channels holds tens of thousands.
    const QStringList keys = settings.allKeys();
    if (const QString key = oversizedArray(settings, keys); !key.isEmpty()) {
        if (key.endsWith(QLatin1String("/diagrams/diagrams/size")))
            return RecallFailure{massStorageError,
                                 tr("The state file \"%1\" asks for more than the program can hold: channel %3 holds "
                                    "%2 diagrams, a channel shows at most %4.")
                                     .arg(name, settings.value(key).toString(), key.section(QLatin1Char('/'), 3, 3))
                                     .arg(DiagramController::maxDiagrams)};
        return RecallFailure{massStorageError,
                             tr("The state file \"%1\" asks for more than the program can hold (%2).").arg(name, key)};
    }
    // Counts that each stay within their bounds may still multiply past what the sweeps can take.
    if (const ChannelController* controller = m_collaborators.channelController) {
        const qint64 bytes = sweep_budget::bytes(
            stateChannelLoads(settings, keys, controller->constraints(), QFileInfo(settingsPath).absoluteDir()));
        if (bytes > sweep_budget::maxBytes)
            return RecallFailure{
                massStorageError,
                tr("The state file \"%1\" asks for more than the program can hold: its channels, traces, "
                   "points, diagrams, markers and fixtures would take %2 MiB, more than the %3 MiB of the "
                   "sweeps.")
                    .arg(name)
                    .arg(bytes >> 20)
                    .arg(sweep_budget::maxBytes >> 20)};
    }
    return std::nullopt;
}

QFuture<void> ApplicationState::stopTrigger(const std::shared_ptr<devices::IDevicePool*>& pool)
{
    TriggerControl* trigger = m_collaborators.triggerControl;
    if (!trigger)
        return utils::readyFuture();
    *pool = trigger->pool();
    return trigger->deinitalize();
}

void ApplicationState::restartTrigger(devices::IDevicePool* pool)
{
    TriggerControl* trigger = m_collaborators.triggerControl;
    if (!trigger || trigger->isInitialized())
        return;
    if (DeviceSelector* selector = m_collaborators.deviceSelector) {
        // A selection under way starts the trigger system itself once its analyzer is set up;
        // starting it now would sweep the channels that selection is about to clear.
        if (selector->selectionFuture().isFinished())
            selector->initTrigger();
        return;
    }
    // Without a device selector the trigger system goes on with the pool it had.
    if (pool)
        trigger->initialize(pool);
}

QFuture<void> ApplicationState::waitForSelection()
{
    // Finishes (never cancelled) once an analyzer selection under way has ended, however it ended:
    // its chain stops and starts the trigger system and replaces the channels.
    DeviceSelector* selector = m_collaborators.deviceSelector;
    const QFuture<void> running = selector ? selector->selectionFuture() : utils::readyFuture();
    if (running.isFinished())
        return utils::readyFuture();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    utils::onFinished(running, this, [promise] { promise->finish(); });
    return promise->future();
}

QFuture<void> ApplicationState::recallDevices(const std::shared_ptr<QSettings>& settings)
{
    DeviceSelector* selector = m_collaborators.deviceSelector;
    if (!selector)
        return utils::readyFuture();
    return selector->recall(objkit::ReadSettings{*settings, QStringLiteral("devices")});
}

QFuture<void> ApplicationState::requestRecallImpl(const std::shared_ptr<QSettings>& opened, StartupType type,
                                                  std::shared_ptr<QTemporaryDir> folder)
{
    if (m_operation.isRunning())
        return m_operation;
    auto settings = opened;
    if (settings->status() != QSettings::NoError || !objkit::holdsGroup(*settings, coreGroup)) {
        qWarning() << "ApplicationState: the state file" << settings->fileName() << "holds no group" << coreGroup;
        return utils::canceledFuture();
    }
    settings->beginGroup(coreGroup);
    auto pool = std::make_shared<devices::IDevicePool*>(nullptr);
    std::vector<ChainStep> steps;
    // The analyzer a state names is selected first (only the default state names one), then the
    // trigger system stops before the measurement set-up is replaced.
    steps.push_back([this] { return waitForSelection(); });
    steps.push_back([this, settings] { return recallDevices(settings); });
    steps.push_back([this, pool] { return stopTrigger(pool); });
    steps.push_back([this, settings, type] {
        warnUnknownEntries(*settings);
        return recallChannels(settings, type);
    });
    steps.push_back([this, settings, pool, folder]() mutable {
        recallGroups(*settings, *pool);
        settings->endGroup();
        settings.reset();
        folder.reset();
        return utils::readyFuture();
    });
    // The recall has ended once the channels have carried out what it asked of them.
    steps.push_back([this] { return waitForChannels(); });
    steps.push_back([this] { return releaseRecalledTimeRanges(); });
    m_operation = chainSteps(this, std::move(steps));
    return m_operation;
}

QFuture<void> ApplicationState::waitForChannels()
{
    std::vector<ChainStep> waits;
    if (ChannelController* controller = m_collaborators.channelController) {
        for (Channel* channel : *controller->channels()) {
            waits.push_back([channel = QPointer<Channel>(channel)] {
                return channel ? channel->ratioMeasurement()->requestWaitConfigured() : utils::readyFuture();
            });
        }
    }
    return chainSteps(this, std::move(waits));
}

QFuture<void> ApplicationState::releaseRecalledTimeRanges()
{
    ChannelController* controller = m_collaborators.channelController;
    if (!controller)
        return utils::readyFuture();
    // Channel by channel, each once its traces took the sweep its configuration brought them.
    std::vector<ChainStep> steps;
    for (Channel* channel : *controller->channels()) {
        const QPointer<Channel> guarded(channel);
        steps.push_back([guarded] {
            return guarded ? guarded->requestReleaseRecalledTimeRanges() : utils::readyFuture();
        });
    }
    return chainSteps(this, std::move(steps));
}

void ApplicationState::warnUnknownEntries(QSettings& settings) const
{
    QStringList known{internalGroup};
    for (const auto& group : m_groups)
        known << group->name();
    for (const QString& group : settings.childGroups())
        if (!known.contains(group))
            qWarning() << "ApplicationState: group" << group << "of the state file is not recalled";
    for (const QString& key : settings.childKeys())
        if (key != QLatin1String("app_version"))
            qWarning() << "ApplicationState: unknown key" << key << "of the state file ignored";
}

QFuture<void> ApplicationState::recallChannels(const std::shared_ptr<QSettings>& settings, StartupType type)
{
    static const QString channelGroup = QStringLiteral("channel");
    ChannelController* controller = m_collaborators.channelController;
    if (!controller || type != Recent || !objkit::holdsGroup(*settings, channelGroup))
        return utils::readyFuture();
    settings->beginGroup(channelGroup);
    auto recall = std::make_shared<ChannelController::Recall>(controller, *settings);
    // Each channel is made in a turn of its own, and they replace the current ones in one more: the
    // window's input and the remote clients are answered between them.
    std::vector<ChainStep> steps;
    for (int row = 0; row < recall->count(); ++row) {
        steps.push_back([this, recall] {
            recall->recallNext(); // nothing once the rows ended early
            return utils::afterQueuedEvents(this);
        });
    }
    steps.push_back([this, settings, recall] {
        recall->apply();
        settings->endGroup();
        resetUnsupportedTimeDomain();
        return utils::afterQueuedEvents(this);
    });
    return chainSteps(this, std::move(steps));
}

void ApplicationState::recallGroups(QSettings& settings, devices::IDevicePool* pool)
{
    static const QString restartStep = QStringLiteral("<trigger>");
    static const QString connectorFunctions = QStringLiteral("connector_functions");
    static const QStringList recallOrder{QStringLiteral("channel"),
                                         QStringLiteral("system_impedance"),
                                         QStringLiteral("calibration"),
                                         restartStep,
                                         internalGroup,
                                         connectorFunctions,
                                         QStringLiteral("settings"),
                                         QStringLiteral("automation"),
                                         QStringLiteral("trigger"),
                                         QStringLiteral("trigger_input_ports"),
                                         QStringLiteral("trigger_output_ports"),
                                         QStringLiteral("report_manager_key"),
                                         QStringLiteral("external_devices"),
                                         QStringLiteral("acm_characterization"),
                                         QStringLiteral("undo_redo_manager")};

    for (const QString& name : recallOrder) {
        if (name == restartStep) {
            restartTrigger(pool);
            continue;
        }
        if (name == internalGroup) {
            recallInternalState(settings);
            continue;
        }
        const auto it = std::find_if(m_groups.begin(), m_groups.end(),
                                     [&name](const auto& group) { return group->name() == name; });
        if (it == m_groups.end())
            continue;
        // The channels came before, a channel in each turn (recallChannels).
        if (it->get() == m_channelGroup)
            continue;
        if ((*it)->opensOwnGroup()) {
            // Only a state that holds the group replaces what the object keeps: a user state
            // has none, and recalling it keeps the settings of every analyzer seen so far.
            if (objkit::holdsGroup(settings, name))
                (*it)->recall(settings);
            continue;
        }
        if (objkit::ReadSettings guard{settings, name}) {
            (*it)->recall(*guard);
            if (it->get() == m_channelGroup)
                resetUnsupportedTimeDomain();
        }
    }
}

void ApplicationState::resetUnsupportedTimeDomain()
{
    // A state saved on an analyzer with the time domain may be recalled on one without it.
    DeviceSelector* selector = m_collaborators.deviceSelector;
    if (selector && m_collaborators.channelController &&
        !selector->hasFeature(VnaCapabilities::DeviceFeature::TimeDomain))
        m_collaborators.channelController->resetTimeDomainForAllTraces();
}

void ApplicationState::recallInternalState(QSettings& settings)
{
    {
        objkit::ReadSettings group{settings, internalGroup};
        if (group) {
            bool ok = false;
            uint version = group->value(QStringLiteral("version")).toUInt(&ok);
            if (!ok)
                version = 0;
            if (version > stateVersion)
                qWarning() << "ApplicationState: state version" << version << "is newer than" << stateVersion
                           << "; reading the keys it knows";
            setPresetStateName(group->value(QStringLiteral("preset_state_name")).toString());
            setStartupStateName(group->value(QStringLiteral("startup_user_state_name")).toString());
            if (version >= 1) {
                const int type = group->value(QStringLiteral("startup_type"), 0).toInt(&ok);
                if (ok && (type < Default || type > User))
                    qWarning() << "ApplicationState: unknown startup type" << type << "read as Default";
                setStartupType(ok && type >= Default && type <= User ? static_cast<StartupType>(type)
                                                                     : Default);
                return;
            }
        }
    }
    recallFirstVersionStartupType(settings);
}

void ApplicationState::recallFirstVersionStartupType(QSettings& settings)
{
    if (objkit::ReadSettings group{settings, QStringLiteral("settings")})
        setStartupType(group->value(QStringLiteral("save_session"), false).toBool() ? Recent : Default);
}

QFuture<void> ApplicationState::startupRecall(StartupType type)
{
    m_lastStartupType = type;
    recoverDefaultState();
    const QString path = QDir(defaultStateFolder()).filePath(stateFile);
    // The default state is weighed as every other state: one the program cannot hold is not read,
    // and the program starts as on its first start.
    // The file is read once, for the weighing and the recall.
    QFuture<void> defaultState = utils::readyFuture();
    if (QFileInfo::exists(path)) {
        const auto settings = std::make_shared<QSettings>(path, QSettings::IniFormat);
        if (const std::optional<RecallFailure> refusal = refusalOf(*settings, path, QStringLiteral("default state"))) {
            const QString message =
                tr("The default state was not recalled; the program starts from its preset. %1").arg(refusal->message);
            qWarning().noquote() << "ApplicationState:" << message;
            emit recallFailed(message);
            return utils::readyFuture();
        }
        defaultState = requestRecallImpl(settings, type);
    }
    return chainSteps(this,
                      {[defaultState] { return defaultState; },
                       [this, type] {
                           // The start-up type now held is the one the default state chose.
                           if (type != Default && m_startupType == User && !m_startupStateName.isEmpty())
                               return recallFromStorage(m_startupStateName);
                           return utils::readyFuture();
                       }});
}

QFuture<void> ApplicationState::preset()
{
    if (m_presetStatePath.isEmpty() || !QFileInfo::exists(m_presetStatePath))
        return presetImpl();
    std::expected<QFuture<void>, RecallFailure> recall = tryRecallState(m_presetStatePath);
    if (recall)
        return *recall;
    // The chosen preset state cannot be recalled (nothing of it was applied): the factory preset
    // runs in its place, the window says so, the file stays as it is, and the future ends with the
    // recall's error once the factory preset is done, so that a remote client finds it in its queue.
    const RecallFailure failure = recall.error();
    const QString message = tr("The preset state \"%1\" cannot be recalled; the factory preset was applied instead. %2")
                                .arg(presetStateName(), failure.message);
    qWarning().noquote() << "ApplicationState:" << message;
    emit recallFailed(message);
    return presetImpl().then(this, [code = failure.code, detail = message.toStdString()] {
        throw automation::AutomationError(code, detail);
    });
}

QFuture<void> ApplicationState::presetWhenIdle()
{
    return afterRunningOperation([this] { return runningOperation(); }, this, [this] { return preset(); });
}

QFuture<void> ApplicationState::requestRecallWhenIdle(const QString& filepath)
{
    return afterRunningOperation([this] { return runningOperation(); }, this,
                                 [this, filepath] { return requestRecall(filepath); });
}

QFuture<void> ApplicationState::recallFromStorageWhenIdle(const QString& stateName)
{
    return afterRunningOperation([this] { return runningOperation(); }, this,
                                 [this, stateName] { return recallFromStorage(stateName); });
}

QFuture<void> ApplicationState::saveWhenIdle(const QString& filepath)
{
    return afterRunningOperation([this] { return runningOperation(); }, this, [this, filepath] {
        return save(filepath) ? utils::readyFuture() : utils::canceledFuture();
    });
}

QFuture<void> ApplicationState::saveToStorageWhenIdle(const QString& name)
{
    return afterRunningOperation([this] { return runningOperation(); }, this, [this, name] {
        return saveToStorage(name) ? utils::readyFuture() : utils::canceledFuture();
    });
}

QFuture<void> ApplicationState::saveToStorageWhenIdle()
{
    return afterRunningOperation([this] { return runningOperation(); }, this, [this] {
        return saveToStorage() ? utils::readyFuture() : utils::canceledFuture();
    });
}

QFuture<void> ApplicationState::presetImpl()
{
    if (m_operation.isRunning())
        return m_operation;
    auto pool = std::make_shared<devices::IDevicePool*>(nullptr);
    std::vector<ChainStep> steps;
    steps.push_back([this] { return waitForSelection(); });
    steps.push_back([this, pool] { return stopTrigger(pool); });
    steps.push_back([this] {
        TriggerControl* trigger = m_collaborators.triggerControl;
        return trigger ? trigger->requestPreset() : utils::readyFuture();
    });
    steps.push_back([this] {
        if (m_collaborators.channelController)
            m_collaborators.channelController->preset();
        if (m_collaborators.powerCalibrationConfig)
            m_collaborators.powerCalibrationConfig->resetLossCompensation();
        return waitForChannels();
    });
    steps.push_back([this, pool] {
        restartTrigger(*pool);
        return utils::readyFuture();
    });
    m_operation = chainSteps(this, std::move(steps));
    return m_operation;
}

} // namespace dud::core

#include <dud/core/frame/moc_applicationstate.cpp>
