/*
 * Keeps one BasicCalibration alive while it is in use and carries its data over the times when
 * none exists. Creation and removal both pass through setCalibration, which moves data between the
 * live object and a stored copy, follows the current process and works out the state again. The
 * settings functions write the data key by key and read it back with fallbacks for entries that
 * are missing or unreadable. CalibrationStateGroup then places the keeper and three further
 * configurations in named settings groups, passing over those it was not given.
 */
#include <dud/core/calibrationworkflow/calibrationkeepers.h>

#include <dud/core/calibration/systemimpedance.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/objkit/readsettings.h>

#include <QLoggingCategory>

namespace dud::core {

// Leaves the deletion to the event loop, so a calibration dropped from within one of its own
// signals still exists until that call has returned.
void BasicCalibrationKeeper::CalibrationDeleter::operator()(BasicCalibration* calibration) const
{
    if (calibration)
        calibration->deleteLater();
}

BasicCalibrationKeeper::BasicCalibrationKeeper(utils::Association<TriggerControl> triggerControl,
                                               utils::Association<ChannelController> channelController,
                                               utils::Association<CalibrationKitCollection> kits,
                                               utils::Association<ConnectorCollection> connectors,
                                               utils::Association<SystemImpedanceController> impedance,
                                               utils::Association<DeviceSelector> deviceSelector,
                                               QObject* parent)
    : QuickCalibration(parent), m_triggerControl(triggerControl), m_channelController(channelController),
      m_kits(kits), m_connectors(connectors), m_impedance(impedance), m_deviceSelector(deviceSelector)
{}

// Releasing the pointer first bypasses the deleter, which would only schedule the deletion.
BasicCalibrationKeeper::~BasicCalibrationKeeper()
{
    // The calibration goes with the keeper, not later: its dependencies may follow the keeper.
    delete m_calibration.release();
}

void BasicCalibrationKeeper::initialize()
{
    // Calls are counted: a second one raises 1 to 2 and keeps the existing calibration with its
    // data.
    if (m_initializeCount != 0) {
        ++m_initializeCount;
        return;
    }
    setCalibration(new BasicCalibration(m_triggerControl.get(), m_channelController.get(), m_kits.get(),
                                        m_connectors.get(), m_impedance.get(), m_deviceSelector.get()));
    m_initializeCount = 1;
}

void BasicCalibrationKeeper::deinitialize()
{
    // The count before the decrement decides. From 2 it drops to 1 and the calibration stays; from
    // 1 it drops to 0 and the calibration goes. An extra call at 0 leaves the count at 0 but still
    // runs setCalibration, which signals the change again.
    const int before = m_initializeCount;
    if (m_initializeCount > 0)
        --m_initializeCount;
    if (before <= 1)
        setCalibration(nullptr);
}

// Takes ownership of the calibration; null leaves the keeper without one.
void BasicCalibrationKeeper::setCalibration(BasicCalibration* calibration)
{
    // The data must be read out before the reset below gives the object up. The disconnect is
    // needed because deletion is deferred: until then the old object could still emit into this
    // keeper.
    if (m_calibration) {
        m_storedData = m_calibration->data();
        disconnect(m_calibration.get(), nullptr, this, nullptr);
    }
    m_calibration.reset(calibration);
    if (calibration) {
        calibration->setPhysicalPortCount(m_physicalPortCount);
        calibration->setData(m_storedData);
        // Connected only after the port count and data are set, so that filling the new object
        // does not call back here; the direct call below picks up its process once.
        connect(calibration, &BasicCalibration::currentCalibrationChanged, this,
                &BasicCalibrationKeeper::updateWatchedProcess);
    }
    updateWatchedProcess();
    emit calibrationChanged();
    // Not redundant: updateWatchedProcess returns early when the process is unchanged. A new
    // calibration without a current process goes from null to null there, and the state would stay
    // Uninitialized without this call.
    updateState();
}

void BasicCalibrationKeeper::updateWatchedProcess()
{
    ICalibrationProcess* process = m_calibration ? m_calibration->currentCalibration() : nullptr;
    if (process == m_watchedProcess)
        return;
    // Only the process is disconnected; the connection to the calibration itself has to survive a
    // change of process.
    if (m_watchedProcess)
        disconnect(m_watchedProcess.data(), nullptr, this, nullptr);
    m_watchedProcess = process;
    if (process)
        connect(process, &ICalibrationProcess::inProgressChanged, this, &BasicCalibrationKeeper::updateState);
    updateState();
}

void BasicCalibrationKeeper::updateState()
{
    if (!m_calibration) {
        setState(Uninitialized);
        return;
    }
    // Finished outlasts later progress changes and a change of process. Removing the calibration
    // still ends it, because that check comes first.
    if (state() == Finished)
        return;
    setState(m_watchedProcess && m_watchedProcess->inProgress() ? InProgress : Configuration);
}

bool BasicCalibrationKeeper::applyCalibration()
{
    // A failed apply leaves the state as it was.
    if (!m_calibration || !m_calibration->applyCalibration())
        return false;
    setState(Finished);
    return true;
}

void BasicCalibrationKeeper::setPhysicalPortCount(int count)
{
    // Remembered even without a calibration, so that setCalibration can hand it to the next one.
    m_physicalPortCount = count;
    if (m_calibration)
        m_calibration->setPhysicalPortCount(count);
}

BasicCalibration::Data BasicCalibrationKeeper::data() const
{
    // While a calibration exists the stored copy may be out of date, so the live object takes
    // precedence.
    return m_calibration ? m_calibration->data() : m_storedData;
}

void BasicCalibrationKeeper::save(QSettings& settings) const
{
    const BasicCalibration::Data current = data();
    settings.setValue("version", 0u);
    settings.setValue("selected_kit_name", current.selectedKitName);
    basiccalibration::saveRecord(settings, current.record);
}

void BasicCalibrationKeeper::recall(QSettings& settings)
{
    bool ok = false;
    const uint version = settings.value("version", 0u).toUInt(&ok);
    // A missing version reads as 0, and one that is not a number is let through as well. Only a
    // readable value other than 0, such as 1, is refused, and then the present data stays
    // untouched.
    if (ok && version != 0) {
        qWarning() << "Unexpected RecallVersion encountered:" << version << settings.group();
        return;
    }
    // Starts from the present data so that a missing kit name keeps the current one. The record,
    // in contrast, is replaced as a whole.
    BasicCalibration::Data recalled = data();
    recalled.selectedKitName = settings.value("selected_kit_name", recalled.selectedKitName).toString();
    // Thru-reflect-line is a type only where the analyzer has the feature.
    const bool trlAvailable =
        !m_deviceSelector || m_deviceSelector->hasFeature(VnaCapabilities::DeviceFeature::TrlCalibration);
    recalled.record = basiccalibration::recallRecord(settings, trlAvailable);
    // Stored first, so that a recall without a calibration takes effect at the next initialize.
    m_storedData = recalled;
    if (m_calibration)
        m_calibration->setData(m_storedData);
}

namespace basiccalibration {

namespace {

int readInt(QSettings& settings, const char* key, int fallback)
{
    // A missing key gives an invalid variant, whose conversion fails just as unreadable text does;
    // both end in the fallback.
    bool ok = false;
    const int value = settings.value(key).toInt(&ok);
    return ok ? value : fallback;
}

bool readBool(QSettings& settings, const char* key, bool fallback)
{
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return fallback;
    // Compared as text because an INI file returns strings. Any other word, such as "yes", gives
    // the fallback rather than true.
    const QString text = value.toString().toLower();
    if (text == "true" || text == "1")
        return true;
    if (text == "false" || text == "0")
        return false;
    return fallback;
}

} // namespace

BasicCalibration::Record recallRecord(QSettings& settings, bool trlAvailable)
{
    BasicCalibration::Record record;
    const int type = readInt(settings, "calibration_type", 1);
    // The number is checked before it is cast to the enum. A TRL record recalled where TRL is
    // unavailable becomes FullNPort, while its other fields are still read.
    const bool known = isValidCalibrationType(type) &&
                       (trlAvailable || static_cast<CalibrationType>(type) != CalibrationType::TRL);
    record.calibrationType = known ? static_cast<CalibrationType>(type) : CalibrationType::FullNPort;
    record.usedPortCount = readInt(settings, "used_port_count", 1);
    record.sourcePortIndex = readInt(settings, "source_port_index", -1);
    record.commonPortIndex = readInt(settings, "common_port_index", -1);
    record.measureLoad = readBool(settings, "measure_load", false);
    record.reduceTransmission = readBool(settings, "reduce_transmission", false);
    record.reduceReflection = readBool(settings, "reduce_reflection", false);
    record.portRelations = recallPortRelations(settings);
    return record;
}

void saveRecord(QSettings& settings, const BasicCalibration::Record& record)
{
    settings.setValue("calibration_type", static_cast<int>(record.calibrationType));
    settings.setValue("used_port_count", record.usedPortCount);
    settings.setValue("source_port_index", record.sourcePortIndex);
    settings.setValue("common_port_index", record.commonPortIndex);
    settings.setValue("measure_load", record.measureLoad);
    settings.setValue("reduce_transmission", record.reduceTransmission);
    settings.setValue("reduce_reflection", record.reduceReflection);
    // Two parallel lists: entry i of both describes one relation. Ports 1 and 2 with genders 0 and
    // 2 are written as 1, 2 and 0, 2.
    QVariantList indices;
    QVariantList genders;
    for (const BasicCalibration::PortRelation& relation : record.portRelations) {
        indices.append(relation.portIndex);
        genders.append(static_cast<int>(relation.gender));
    }
    settings.setValue("port_indices", indices);
    settings.setValue("port_genders", genders);
}

QList<BasicCalibration::PortRelation> recallPortRelations(QSettings& settings)
{
    const QVariantList indices = settings.value("port_indices").toList();
    const QVariantList genders = settings.value("port_genders").toList();
    QList<BasicCalibration::PortRelation> relations;
    // With lists of different length the pairing is lost, so no relation is taken over.
    if (indices.isEmpty() || indices.size() != genders.size())
        return relations;
    for (qsizetype i = 0; i < indices.size(); ++i) {
        bool indexOk = false;
        bool genderOk = false;
        const int index = indices[i].toInt(&indexOk);
        const int gender = genders[i].toInt(&genderOk);
        // A bad entry is replaced, not dropped, so the later relations keep their positions. Index
        // "x" with gender 7 becomes port index 0 with Male.
        const bool knownGender = genderOk && gender >= 0 && gender <= 2;
        relations.append({indexOk ? index : 0, knownGender ? static_cast<ConnectorEnums::Gender>(gender)
                                                           : ConnectorEnums::Gender::Male});
    }
    return relations;
}

} // namespace basiccalibration

CalibrationStateGroup::CalibrationStateGroup(
    utils::Association<BasicCalibrationKeeper> keeper,
    utils::Association<QuickCalibrationConfig> acmConfig,
    utils::Association<QuickCalibrationConfig> powerConfig,
    utils::Association<QuickCalibrationConfig> receiverConfig, QObject* parent)
    : QObject(parent), m_keeper(keeper), m_acmConfig(acmConfig), m_powerConfig(powerConfig),
      m_receiverConfig(receiverConfig)
{}

CalibrationStateGroup::~CalibrationStateGroup() = default;

void CalibrationStateGroup::save(QSettings& settings) const
{
    // Each group is closed before the next is opened; otherwise the next name would nest inside
    // it.
    settings.beginGroup("quick_calibration");
    if (m_keeper)
        m_keeper->save(settings);
    settings.endGroup();
    if (m_acmConfig) {
        settings.beginGroup("quick_acm_calibration");
        m_acmConfig->save(settings);
        settings.endGroup();
    }
    if (m_powerConfig) {
        settings.beginGroup("quick_power_calibration");
        m_powerConfig->save(settings);
        settings.endGroup();
    }
    if (m_receiverConfig) {
        settings.beginGroup("quick_receiver_calibration");
        m_receiverConfig->save(settings);
        settings.endGroup();
    }
}

void CalibrationStateGroup::recall(QSettings& settings)
{
    // The reader lives only for its if statement, so it is gone before the next group is read.
    // Groups are found by name, so their order need not match that of save. A part that is passed
    // over keeps what it had.
    if (objkit::ReadSettings group(settings, "quick_calibration"); group && m_keeper)
        m_keeper->recall(group.settings());
    if (objkit::ReadSettings group(settings, "quick_acm_calibration"); group && m_acmConfig)
        m_acmConfig->recall(group.settings());
    if (objkit::ReadSettings group(settings, "quick_receiver_calibration"); group && m_receiverConfig)
        m_receiverConfig->recall(group.settings());
    if (objkit::ReadSettings group(settings, "quick_power_calibration"); group && m_powerConfig)
        m_powerConfig->recall(group.settings());
}

} // namespace dud::core

#include <dud/core/calibrationworkflow/moc_calibrationkeepers.cpp>
