/*
 * Keeps two layers of calibration settings: a record of what was requested or recalled, and an
 * applied configuration, which is that record fitted to the devices, characterizations,
 * calibration types and source ports at hand. Setters change the record, computeApplied derives
 * the fitted values, and notify emits signals for the differences; slots connected in the
 * constructor then refresh dependent lists, which can run notify again. The code also picks an ACM
 * module by its cabling unless one was chosen explicitly, reads the selected characterization
 * asynchronously, and condenses the state into one error status that gates the start. save and
 * recall work on the record, so a setting that does not fit the present devices is kept until it
 * does.
 */
#include <dud/core/acm/basicacmcalibrationconfig.h>

#include "distinctvalues.h"

#include <dud/core/externaldevices/acmcharacterizationcheck.h>

#include <dud/core/externaldevices/acmcharacterizationlists.h>
#include <dud/core/externaldevices/acmdeviceview.h>
#include <dud/core/calibrationworkflow/portpresetmodel.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/channels/measurement.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/channels/supportedmeasureparameters.h>
#include <dud/devices/vnabase.h>
#include <dud/units/unitformatter.h>
#include <dud/utils/futures.h>

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <set>

namespace dud::core {

namespace acmcalibration {

VnaAcmPortModel::VnaAcmPortModel(BasicAcmCalibrationConfig* config)
    : QAbstractListModel(config), m_config(config)
{}

int VnaAcmPortModel::rowCount(const QModelIndex& parent) const
{
    // Rows cover the relations both devices have ports for, including those beyond the used port
    // count. A valid parent has no rows because this is a flat list.
    return parent.isValid() ? 0 : m_config->maxPortCount();
}

QVariant VnaAcmPortModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == VnaPortIndex)
        return m_config->vnaPortForRelation(index.row());
    if (role == AcmPortIndex)
        return m_config->acmPortForRelation(index.row());
    return {};
}

// dataChanged is not emitted here. The config announces an applied change through
// portRelationChanged, which reaches relationChanged below, so edits made elsewhere update the
// view by the same path.
bool VnaAcmPortModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= rowCount())
        return false;
    if (role == VnaPortIndex) {
        m_config->setVnaPortForRelation(index.row(), value.toInt());
        return true;
    }
    if (role == AcmPortIndex) {
        m_config->setAcmPortForRelation(index.row(), value.toInt());
        return true;
    }
    return false;
}

QHash<int, QByteArray> VnaAcmPortModel::roleNames() const
{
    return {{VnaPortIndex, "vnaPortIndex"}, {AcmPortIndex, "acmPortIndex"}};
}

void VnaAcmPortModel::reset()
{
    // No data is swapped between the two calls, since data and rowCount read straight from the
    // config.
    beginResetModel();
    endResetModel();
}

void VnaAcmPortModel::relationChanged(int row)
{
    // The signal carries just the row, not which of its two ports changed, so both roles are
    // reported.
    emit dataChanged(index(row), index(row), {AcmPortIndex, VnaPortIndex});
}

} // namespace acmcalibration

namespace {

// The tolerance is relative to the smaller magnitude: two bounds near 8 GHz match when they differ
// by up to about 0.008 Hz. If one bound is 0 the tolerance is 0 too, so it matches nothing but an
// exact 0.
bool sameBound(double a, double b)
{
    return std::abs(a - b) <= std::min(std::abs(a), std::abs(b)) / 1e12;
}

// Both ends are inclusive and forgive rounding. A stimulus ending at 8000000000 Hz still lies
// inside a characterization ending at 7999999999.9999 Hz, because the difference of 0.0001 Hz is
// below the tolerance.
bool inside(const utils::Range<double>& stimulus, const utils::Range<double>& characterization)
{
    const bool lower = stimulus.min >= characterization.min || sameBound(stimulus.min, characterization.min);
    const bool upper = stimulus.max <= characterization.max || sameBound(stimulus.max, characterization.max);
    return lower && upper;
}

QString rangeText(const utils::Range<double>& range)
{
    const auto text = [](double f) {
        return units::UnitFormatter::normalize(f, units::UnitType::Hertz, 4,
                                               units::UnitFormatter::FormatTypes(2));
    };
    return QStringLiteral("%1 - %2").arg(text(range.min), text(range.max));
}

// The lowest value in 0 to count - 1 not in taken; 0 when all are taken.
int lowestFree(const std::set<int>& taken, int count)
{
    // With taken holding 0 and 2 and a count of 4, this returns 1. A count of 0 skips the loop and
    // gives 0.
    for (int value = 0; value < count; ++value) {
        if (!taken.contains(value))
            return value;
    }
    return 0;
}

// A stored number read as T, or the fallback when it is missing or does not convert.
int readInt(QSettings& settings, const char* key, int fallback)
{
    bool ok = false;
    const int value = settings.value(key).toInt(&ok);
    return ok ? value : fallback;
}

// Missing and unreadable values both come back as nullopt, so each caller picks its own default
// with value_or.
std::optional<unsigned> readUnsigned(QSettings& settings, const char* key)
{
    bool ok = false;
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return std::nullopt;
    // Text such as "-1" fails the unsigned conversion and goes on to the signed one below, where
    // the cast turns it into 4294967295.
    const unsigned number = value.toUInt(&ok);
    if (ok)
        return number;
    // A saved -1 (the factory characterization) reads back as the largest value.
    const int signedNumber = value.toInt(&ok);
    return ok ? std::optional<unsigned>(static_cast<unsigned>(signedNumber)) : std::nullopt;
}

} // namespace

BasicAcmCalibrationConfig::BasicAcmCalibrationConfig(utils::Association<AcmCollection> acms,
                                                     utils::Association<ChannelController> channelController,
                                                     QObject* parent)
    : QuickCalibrationConfig(parent), m_connectedAcms(acms.get()), m_acmDevices(&m_connectedAcms, this),
      m_calibrationTypes(std::make_unique<AvailableCalibrationTypesModel>()), m_portRelationsModel(this),
      m_channelController(channelController)
{
    connect(&m_acmDevices, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        // Watching comes first, so that the new modules' cabling signals are connected before one
        // of them may be selected.
        watchCabling();
        onDevicesInserted(first, last);
    });
    connect(&m_acmDevices, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { onDevicesAboutToBeRemoved(first, last); });
    connect(&m_acmDevices, &QAbstractItemModel::modelReset, this, [this] {
        watchCabling();
        // A chosen module that is gone after the reset can no longer bind the selection, so the
        // choice lapses and the automatic rule takes over.
        if (m_acm && m_acmDevices.indexOf(m_acm) < 0)
            m_moduleChosen = false;
        if (!m_moduleChosen)
            refreshAutomaticModule();
    });

    // These connections are made before the relationsChanged ones below. Direct slots run in the
    // order of connection, so the port model passes a change on before source ports and
    // calibration types are recomputed and raise further signals.
    connect(this, &BasicAcmCalibrationConfig::portRelationsReset, &m_portRelationsModel,
            &acmcalibration::VnaAcmPortModel::reset);
    connect(this, &BasicAcmCalibrationConfig::portRelationChanged, &m_portRelationsModel,
            &acmcalibration::VnaAcmPortModel::relationChanged);

    // refreshData has to run first: it brings the port counts and applied relations up to date,
    // and the error status and the source ports are computed from these.
    connect(this, &BasicAcmCalibrationConfig::vnaDeviceViewChanged, this, [this] {
        refreshData();
        updateErrorStatus();
        cancelCalibration();
        refreshSourcePorts();
    });
    connect(this, &BasicAcmCalibrationConfig::acmDeviceViewChanged, this, [this] {
        refreshData();
        updateErrorStatus();
        cancelCalibration();
        // The characterization data belongs to the module, so it is read again even when the index
        // stays the same.
        readSelectedCharacterization();
    });
    const auto relationsChanged = [this] {
        updateErrorStatus();
        // setPortRelations raises the flag while it writes relations, so those changes do not ask
        // for the calibration to be cancelled. Other changes to the relations do.
        if (!m_replacingRelations)
            cancelCalibration();
        refreshSourcePorts();
        refreshCalibrationTypes();
    };
    connect(this, &BasicAcmCalibrationConfig::portRelationsReset, this, relationsChanged);
    connect(this, &BasicAcmCalibrationConfig::portRelationChanged, this, relationsChanged);
    connect(this, &BasicAcmCalibrationConfig::usedPortCountChanged, this, [this] {
        updateErrorStatus();
        cancelCalibration();
        emit hasSourcePortRelationChanged();
        refreshSourcePorts();
        refreshCalibrationTypes();
    });
    connect(this, &BasicAcmCalibrationConfig::calibrationTypeChanged, this, [this] {
        updateErrorStatus();
        cancelCalibration();
        emit hasSourcePortRelationChanged();
        // Which relations can be the source depends on the calibration type, so the list is
        // rebuilt here.
        refreshSourcePorts();
    });
    connect(this, &BasicAcmCalibrationConfig::characterizationIndexChanged, this,
            &BasicAcmCalibrationConfig::readSelectedCharacterization);
    // These changes can alter the verdict, but on their own they neither cancel a calibration nor
    // require a list to be rebuilt.
    for (auto signal : {&BasicAcmCalibrationConfig::maxPortCountChanged,
                        &BasicAcmCalibrationConfig::sourcePortRelationIndexChanged,
                        &BasicAcmCalibrationConfig::availableSourcePortsChanged,
                        &BasicAcmCalibrationConfig::orientationChanged}) {
        connect(this, signal, this, &BasicAcmCalibrationConfig::updateErrorStatus);
    }
    connect(m_calibrationTypes.get(), &QAbstractItemModel::modelReset, this,
            &BasicAcmCalibrationConfig::updateErrorStatus);
    if (m_channelController) {
        connect(m_channelController.get(), &ChannelController::activeChannelChanged, this, [this] {
            // The stimulus connection moves to the new channel before the status is judged, so
            // later frequency changes are heard from the right one.
            watchActiveChannel();
            updateErrorStatus();
        });
    }

    // The first selection waits until the slots above are connected, because selecting a module
    // fills the port counts and characterizations through acmDeviceViewChanged.
    watchActiveChannel();
    watchCabling();
    refreshAutomaticModule();
    // With no module to select, no signal runs the slots, so the applied values are computed here
    // as the starting point for later comparisons.
    m_applied = computeApplied();
}

// QObject drops its connections in its own destructor, which runs after the members declared here
// are destroyed. Without the explicit disconnects, a signal sent during that time could run a
// lambda that uses members already gone.
BasicAcmCalibrationConfig::~BasicAcmCalibrationConfig()
{
    // The list and the lambdas refer to this object: nothing may reach it while it goes.
    disconnect(&m_acmDevices, nullptr, this, nullptr);
    QObject::disconnect(m_stimulusConnection);
    if (m_channelController)
        disconnect(m_channelController.get(), nullptr, this, nullptr);
}

devices::VnaBase* BasicAcmCalibrationConfig::vnaDeviceView() const
{
    return m_vna.data();
}

QAbstractItemModel* BasicAcmCalibrationConfig::characterizationsModel() const
{
    return m_characterizations.get();
}

// Judged by the applied type, so a requested type that was replaced because it is not listed has
// no influence.
bool BasicAcmCalibrationConfig::hasSourcePortRelation() const
{
    return m_applied.calibrationType == CalibrationType::ResponseThru ||
           m_applied.calibrationType == CalibrationType::OnePathNPort;
}

// A relation needs a port on both devices, so the smaller count limits them: a VNA with 4 ports
// and an ACM with 2 allow 2 relations. The result is 0 while either device is missing.
int BasicAcmCalibrationConfig::devicePortCount() const
{
    return std::min(m_vnaPortCount, static_cast<int>(m_acmPortCount));
}

// Fits the record to the current devices and lists without changing either. It does not read the
// previous applied values, so calling it again with the same inputs gives the same result.
BasicAcmCalibrationConfig::AppliedConfiguration BasicAcmCalibrationConfig::computeApplied() const
{
    AppliedConfiguration applied;
    const int count = devicePortCount();
    applied.maxPortCount = count;
    // A recorded count of 6 on 4 possible relations is applied as 4, and a recorded 0 as 1. The
    // record keeps its number, so 6 returns when larger devices are connected.
    applied.usedPortCount = count < 1 ? 0 : std::clamp(m_record.usedPortCount, 1, count);

    // The factory characterization stands in whenever the recorded user index has no entry, which
    // includes the time when there is no list at all.
    applied.characterizationIndex = FactoryCharacterization;
    if (m_record.characterizationIndex != FactoryCharacterization && m_characterizations &&
        m_record.characterizationIndex < m_characterizations->userCharacterizationCount()) {
        applied.characterizationIndex = m_record.characterizationIndex;
    }

    const auto& types = m_calibrationTypes->items();
    const bool listed = std::any_of(types.begin(), types.end(),
                                    [&](const auto& item) { return item.type == m_record.calibrationType; });
    // An empty list gives nothing to judge by, so the recorded type stays. Once types are listed,
    // an unlisted one is replaced by the first entry.
    applied.calibrationType = types.empty() || listed ? m_record.calibrationType : types.front().type;

    std::set<int> vnaTaken;
    std::set<int> acmTaken;
    const int acmCount = static_cast<int>(m_acmPortCount);
    for (int i = 0; i < count; ++i) {
        PortRelation relation = static_cast<std::size_t>(i) < m_record.portRelations.size()
                                    ? m_record.portRelations[static_cast<std::size_t>(i)]
                                    : PortRelation{i, i};
        // A port the device does not have is replaced by the lowest one that earlier rows have not
        // used: recorded VNA ports 0 and 6 on a device with 4 ports become 0 and 1. Ports within
        // range stay as recorded even if they repeat, and evaluateErrorStatus reports the
        // repetition.
        if (relation.vnaPort < 0 || relation.vnaPort >= m_vnaPortCount)
            relation.vnaPort = lowestFree(vnaTaken, m_vnaPortCount);
        if (relation.acmPort < 0 || relation.acmPort >= acmCount)
            relation.acmPort = lowestFree(acmTaken, acmCount);
        vnaTaken.insert(relation.vnaPort);
        acmTaken.insert(relation.acmPort);
        applied.portRelations.push_back(relation);
    }

    // The source index must name a used relation. Without a list of possible sources it is
    // clamped, so a recorded 5 with 2 used relations becomes 1. With a list of 1 and 2, a recorded
    // 0 falls back to 1, the first entry.
    if (applied.usedPortCount < 1) {
        applied.sourcePortRelationIndex = InvalidPortRelationIndex;
    } else if (m_availableSourcePorts.isEmpty()) {
        applied.sourcePortRelationIndex =
            std::clamp(m_record.sourcePortRelationIndex, 0, applied.usedPortCount - 1);
    } else {
        applied.sourcePortRelationIndex = m_availableSourcePorts.contains(m_record.sourcePortRelationIndex)
                                              ? m_record.sourcePortRelationIndex
                                              : m_availableSourcePorts.front();
    }
    return applied;
}

// Appends pairs of equal ports until each possible relation has an entry. It does not shorten the
// record, so relations set up for a larger device outlast a smaller one.
void BasicAcmCalibrationConfig::growRecord()
{
    const int count = devicePortCount();
    for (int k = static_cast<int>(m_record.portRelations.size()); k < count; ++k)
        m_record.portRelations.push_back({k, k});
}

template <class F> void BasicAcmCalibrationConfig::changeRecord(F&& change)
{
    // A copy is needed because notify overwrites m_applied before it compares.
    const AppliedConfiguration before = m_applied;
    change();
    notify(before);
}

void BasicAcmCalibrationConfig::notify(const AppliedConfiguration& before)
{
    // The applied values are complete before the first signal goes out, so a slot that reads
    // several of them sees a matching set.
    m_applied = computeApplied();
    // This is a reference, not a copy. A slot may trigger a nested notify, and the remaining
    // comparisons then use the newest values against this call's snapshot, so one change can be
    // announced more than once.
    const AppliedConfiguration& after = m_applied;
    if (after.maxPortCount != before.maxPortCount)
        emit maxPortCountChanged();
    // A different number of relations changes the row count of the port model, which single row
    // updates cannot express, so a full reset is sent.
    if (after.portRelations.size() != before.portRelations.size()) {
        emit portRelationsReset();
    } else {
        for (std::size_t i = 0; i < after.portRelations.size(); ++i) {
            if (after.portRelations[i] != before.portRelations[i])
                emit portRelationChanged(static_cast<int>(i));
        }
    }
    if (after.usedPortCount != before.usedPortCount)
        emit usedPortCountChanged();
    if (after.characterizationIndex != before.characterizationIndex)
        emit characterizationIndexChanged();
    if (after.calibrationType != before.calibrationType)
        emit calibrationTypeChanged();
    if (after.sourcePortRelationIndex != before.sourcePortRelationIndex)
        emit sourcePortRelationIndexChanged();
}

void BasicAcmCalibrationConfig::applyRecord(const Record& record)
{
    const AppliedConfiguration before = m_applied;
    const Orientation orientation = m_orientation;
    m_record = record;
    // The orientation is not fitted to the devices and is no part of m_applied, so it is compared
    // and announced separately from notify.
    m_orientation = record.orientation;
    growRecord();
    if (m_orientation != orientation)
        emit orientationChanged();
    notify(before);
}

// Returns the used relations, unlike m_applied.portRelations, which holds as many as the devices
// allow. With 4 applied relations and a used count of 2, the first two come back.
std::vector<BasicAcmCalibrationConfig::PortRelation> BasicAcmCalibrationConfig::portRelations() const
{
    const auto count = std::min(m_applied.portRelations.size(),
                                static_cast<std::size_t>(std::max(m_applied.usedPortCount, 0)));
    return {m_applied.portRelations.begin(), m_applied.portRelations.begin() + static_cast<long>(count)};
}

// Changes ACM ports alone: each given relation is matched to a row by its VNA port, and entries
// whose VNA port is not applied are skipped. It works in either orientation, whereas
// setAcmPortForRelation ignores edits in Auto.
void BasicAcmCalibrationConfig::setPortRelations(const std::vector<PortRelation>& relations)
{
    m_replacingRelations = true;
    // The copy keeps the search iterators valid while m_applied is replaced inside the loop.
    const std::vector<PortRelation> applied = m_applied.portRelations;
    for (const PortRelation& relation : relations) {
        const auto found = std::find_if(applied.begin(), applied.end(),
                                        [&](const PortRelation& r) { return r.vnaPort == relation.vnaPort; });
        if (found == applied.end())
            continue;
        // With applied VNA ports 0, 1 and 2, a given relation of VNA port 2 and ACM port 0 finds
        // row 2 and sets its ACM port to 0.
        const auto k = static_cast<std::size_t>(found - applied.begin());
        growRecord();
        if (k < m_record.portRelations.size() && m_record.portRelations[k].acmPort != relation.acmPort) {
            const AppliedConfiguration before = m_applied;
            m_record.portRelations[k].acmPort = relation.acmPort;
            m_applied = computeApplied();
            emit portRelationChanged(static_cast<int>(k));
            // Other fields may follow the new relation (the source ports): tell them too.
            if (m_applied.sourcePortRelationIndex != before.sourcePortRelationIndex)
                emit sourcePortRelationIndexChanged();
        }
    }
    m_replacingRelations = false;
}

void BasicAcmCalibrationConfig::setVnaDeviceView(devices::VnaBase* device)
{
    if (device == m_vna.data())
        return;
    // The previous device must stop triggering refreshes, as the lambda reads whichever device is
    // current.
    QObject::disconnect(m_vnaConnection);
    m_vna = device;
    if (device) {
        m_vnaConnection = connect(device, &devices::VnaBase::constraintsUpdated, this, [this] {
            refreshData();
            refreshCalibrationTypes();
            refreshSourcePorts();
        });
    }
    // The measure plan comes from the new device, so both lists are rebuilt before listeners hear
    // of it. The port counts follow in the slot on vnaDeviceViewChanged.
    refreshCalibrationTypes();
    refreshSourcePorts();
    emit vnaDeviceViewChanged();
}

// This is the explicit choice, which automatic selection respects while the module stays listed.
// Null ends the choice and leaves no module selected until the next automatic refresh.
void BasicAcmCalibrationConfig::setAcmDeviceView(AcmDeviceView* device)
{
    // Set even when the device is already selected, so choosing the module found automatically
    // pins it.
    m_moduleChosen = device != nullptr;
    if (device != m_acm.data())
        m_cablingChecked = false; // told again at the next start
    selectModule(device);
}

// Shared by the explicit and the automatic selection, and so leaves m_moduleChosen to the callers.
void BasicAcmCalibrationConfig::selectModule(AcmDeviceView* device)
{
    if (device == m_acm.data())
        return;
    QObject::disconnect(m_acmConnection);
    m_acm = device;
    if (device)
        m_acmConnection = connect(device, &AcmDeviceView::portCountChanged, this, [this] { refreshData(); });
    refreshSourcePorts();
    emit acmDeviceViewChanged();
}

// The comparison is with the record, not the applied value. Index 3 with 2 user characterizations
// is recorded while the factory one stays applied and no signal is sent; it takes effect once the
// list has at least 4.
void BasicAcmCalibrationConfig::setCharacterizationIndex(quint32 value)
{
    if (value == m_record.characterizationIndex)
        return;
    changeRecord([&] { m_record.characterizationIndex = value; });
}

void BasicAcmCalibrationConfig::setCalibrationType(int value)
{
    // The cast accepts any number. If types are listed and this one is not among them,
    // computeApplied uses the first listed type instead.
    const auto type = static_cast<CalibrationType>(value);
    if (type == m_record.calibrationType)
        return;
    changeRecord([&] { m_record.calibrationType = type; });
}

void BasicAcmCalibrationConfig::setOrientation(Orientation value)
{
    if (value == m_orientation)
        return;
    m_orientation = value;
    emit orientationChanged();
}

void BasicAcmCalibrationConfig::setUsedPortCount(int value)
{
    // Negative counts are refused, while 0 and counts that are too large are recorded and fitted
    // in computeApplied.
    if (value < 0 || value == m_record.usedPortCount)
        return;
    changeRecord([&] { m_record.usedPortCount = value; });
}

void BasicAcmCalibrationConfig::setSourcePortRelationIndex(int relationIndex)
{
    if (relationIndex == m_record.sourcePortRelationIndex)
        return;
    changeRecord([&] { m_record.sourcePortRelationIndex = relationIndex; });
}

// The member pointer lets one bounds check serve both ports. An index outside the applied
// relations yields 0, which is also a valid port number, so callers cannot tell the two apart.
int BasicAcmCalibrationConfig::appliedPort(int relationIndex, std::int32_t PortRelation::*port) const
{
    if (relationIndex < 0 || static_cast<std::size_t>(relationIndex) >= m_applied.portRelations.size())
        return 0;
    return m_applied.portRelations[static_cast<std::size_t>(relationIndex)].*port;
}

void BasicAcmCalibrationConfig::setRecordedPort(int relationIndex, std::int32_t PortRelation::*port,
                                                int value)
{
    if (relationIndex < 0 || relationIndex >= maxPortCount())
        return;
    // Makes sure an entry exists at this index before it is accessed below.
    growRecord();
    // The reference is used before notify runs. Slots called from notify may append to the vector
    // and move its elements, so it must not be used after changeRecord.
    auto& relation = m_record.portRelations[static_cast<std::size_t>(relationIndex)];
    if (relation.*port == value)
        return;
    changeRecord([&] { relation.*port = value; });
}

int BasicAcmCalibrationConfig::acmPortForRelation(int relationIndex) const
{
    return appliedPort(relationIndex, &PortRelation::acmPort);
}

void BasicAcmCalibrationConfig::setAcmPortForRelation(int relationIndex, int acmPortIndex)
{
    // In Auto, hand edits of the ACM port are ignored; setPortRelations still writes them.
    if (m_orientation != Auto)
        setRecordedPort(relationIndex, &PortRelation::acmPort, acmPortIndex);
}

int BasicAcmCalibrationConfig::vnaPortForRelation(int relationIndex) const
{
    return appliedPort(relationIndex, &PortRelation::vnaPort);
}

void BasicAcmCalibrationConfig::setVnaPortForRelation(int relationIndex, int vnaPortIndex)
{
    setRecordedPort(relationIndex, &PortRelation::vnaPort, vnaPortIndex);
}

void BasicAcmCalibrationConfig::startCalibration()
{
    // The order of the two operands matters: moduleFitsThePorts may select another module and
    // updates the error status, which is then read.
    if (moduleFitsThePorts() && m_errorStatus == NoError)
        emit startCalibrationRequested();
}

// More than a query: it may change the selected module, switches the cabling check on and updates
// the error status before it answers.
bool BasicAcmCalibrationConfig::moduleFitsThePorts()
{
    // The bench's cables may have changed since the settings last looked.
    if (!m_moduleChosen)
        refreshAutomaticModule();
    // From here on evaluateErrorStatus judges the cabling as well, until setAcmDeviceView brings
    // in a different module.
    m_cablingChecked = true;
    updateErrorStatus();
    const Cabling cabling = cablingOf(m_acm, calibratedVnaPorts());
    // Unknown passes, so a module that reports no terminated ports does not block the start.
    return m_acm && (cabling == Cabling::All || cabling == Cabling::Unknown);
}

bool BasicAcmCalibrationConfig::moduleCabledTo(const AcmDeviceView* module, const std::vector<int>& vnaPorts) const
{
    const Cabling cabling = cablingOf(module, vnaPorts);
    return module && (cabling == Cabling::All || cabling == Cabling::Unknown);
}

// For terminated ports 0, 1 and 2, asking for 0 and 1 gives All, 2 and 3 gives Some, and 4 and 5
// gives None. A missing module or one without terminated ports gives Unknown, which callers treat
// apart from None.
BasicAcmCalibrationConfig::Cabling
BasicAcmCalibrationConfig::cablingOf(const AcmDeviceView* module, const std::vector<int>& vnaPorts) const
{
    const std::vector<int> cabled = module ? module->terminatedPorts() : std::vector<int>{};
    if (cabled.empty())
        return Cabling::Unknown;
    const auto onAnalyzer = [&](int port) {
        // A port number beyond the analyzer's own count does not count as cabled. While that count
        // is not known, the upper limit is dropped.
        return port >= 0 && (m_vnaPortCount <= 0 || port < m_vnaPortCount) &&
               std::find(cabled.begin(), cabled.end(), port) != cabled.end();
    };
    // With no particular ports asked for, a single cable to the analyzer is enough for All.
    if (vnaPorts.empty())
        return std::any_of(cabled.begin(), cabled.end(), onAnalyzer) ? Cabling::All : Cabling::None;
    const auto found = std::count_if(vnaPorts.begin(), vnaPorts.end(), onAnalyzer);
    if (found == static_cast<std::ptrdiff_t>(vnaPorts.size()))
        return Cabling::All;
    return found > 0 ? Cabling::Some : Cabling::None;
}

std::vector<int> BasicAcmCalibrationConfig::calibratedVnaPorts() const
{
    std::vector<int> ports;
    for (const PortRelation& relation : portRelations())
        ports.push_back(relation.vnaPort);
    return ports;
}

namespace {

// The first row whose module passes the test, skipping rows first to last.
template <class Test> AcmDeviceView* firstModule(const AcmDeviceList& list, int first, int last, Test test)
{
    for (int row = 0; row < list.rowCount(); ++row) {
        // The skipped range includes both ends. Passing -1 and -2 makes it empty, so that no row
        // is skipped.
        if (row >= first && row <= last)
            continue;
        if (AcmDeviceView* view = list.at(row); view && test(view))
            return view;
    }
    return nullptr;
}

// Ports are counted from 0 internally and shown from 1, so 0 and 2 read "1, 3".
QString portList(const std::vector<int>& ports)
{
    QStringList numbers;
    for (const int port : ports)
        numbers << QString::number(port + 1);
    return numbers.join(QStringLiteral(", "));
}

} // namespace

// Tries the candidates in order: the current module, any fully cabled one, the current one with
// unknown cabling, then any with unknown cabling. Unlike automaticModule, it returns null rather
// than a module known to miss some of the ports.
AcmDeviceView* BasicAcmCalibrationConfig::moduleForPorts(const std::vector<int>& vnaPorts) const
{
    const auto fits = [&](const AcmDeviceView* view, Cabling wanted) {
        return cablingOf(view, vnaPorts) == wanted;
    };
    const bool listed = m_acm && m_acmDevices.indexOf(m_acm) >= 0;
    // An explicitly chosen module with unknown cabling is preferred to another that is fully
    // cabled. Without that choice, the fully cabled one wins.
    if (listed && (fits(m_acm, Cabling::All) || (m_moduleChosen && fits(m_acm, Cabling::Unknown))))
        return m_acm;
    if (AcmDeviceView* cabled =
            firstModule(m_acmDevices, -1, -2, [&](auto* view) { return fits(view, Cabling::All); }))
        return cabled;
    if (listed && fits(m_acm, Cabling::Unknown))
        return m_acm;
    return firstModule(m_acmDevices, -1, -2, [&](auto* view) { return fits(view, Cabling::Unknown); });
}

bool BasicAcmCalibrationConfig::selectModuleForPorts(const std::vector<int>& vnaPorts, QString* reason)
{
    AcmDeviceView* module = moduleForPorts(vnaPorts);
    if (!module) {
        if (reason)
            *reason = vnaPorts.empty()
                          ? tr("No connected ACM is cabled to a port of the VNA")
                          : tr("No connected ACM is cabled to the VNA ports %1").arg(portList(vnaPorts));
        return false;
    }
    // Moving away from a chosen module ends the choice, so later cabling changes may select
    // automatically again. Keeping the same module preserves it.
    if (module != m_acm)
        m_moduleChosen = false;
    selectModule(module);
    return true;
}

// The excluded rows allow a replacement to be found while the rows being removed are still in the
// list.
AcmDeviceView* BasicAcmCalibrationConfig::automaticModule(int excludedFirst, int excludedLast) const
{
    const std::vector<int> ports = calibratedVnaPorts();
    const int current = m_acm ? m_acmDevices.indexOf(m_acm) : -1;
    const bool kept = current >= 0 && (current < excludedFirst || current > excludedLast);
    // The whole list is tried for full cabling before unknown cabling is accepted, and the current
    // module wins a tie. If it is Unknown and another is All, the other is taken; if both are All,
    // the current one stays.
    for (const Cabling wanted : {Cabling::All, Cabling::Unknown}) {
        if (kept && cablingOf(m_acm, ports) == wanted)
            return m_acm;
        if (AcmDeviceView* found = firstModule(m_acmDevices, excludedFirst, excludedLast,
                                               [&](auto* view) { return cablingOf(view, ports) == wanted; }))
            return found;
    }
    // None is cabled to the ports: one stays shown, and the error status says why it is not used.
    if (kept)
        return m_acm;
    // Null results just when no row outside the excluded range holds a module.
    return firstModule(m_acmDevices, excludedFirst, excludedLast, [](auto*) { return true; });
}

void BasicAcmCalibrationConfig::refreshAutomaticModule()
{
    selectModule(automaticModule());
}

void BasicAcmCalibrationConfig::watchCabling()
{
    for (int row = 0; row < m_acmDevices.rowCount(); ++row) {
        // This runs after each insertion and reset, over modules that may be connected already.
        // The unique connection prevents repeated calls, and since Qt supports it for member
        // functions but not for lambdas, the slot has to stay a method.
        if (AcmDeviceView* view = m_acmDevices.at(row))
            connect(view, &AcmDeviceView::cablingChanged, this, &BasicAcmCalibrationConfig::onCablingChanged,
                    Qt::UniqueConnection);
    }
}

void BasicAcmCalibrationConfig::onCablingChanged()
{
    // A module now cabled to the ports takes the place of one that is not, unless the user chose it.
    if (!m_moduleChosen)
        refreshAutomaticModule();
    // A chosen module is not replaced, but its changed cabling can still set or clear the error.
    updateErrorStatus();
}

void BasicAcmCalibrationConfig::cancelCalibration()
{
    emit cancelCalibrationRequested();
}

void BasicAcmCalibrationConfig::refreshData()
{
    // Taken before the counts change, so that notify at the end compares against the state
    // listeners last knew.
    const AppliedConfiguration before = m_applied;
    const int vnaCount = m_vna ? m_vna->constraints().portsCount() : 0;
    if (vnaCount != m_vnaPortCount) {
        // The new count is stored before the signal, so a slot that asks for it gets the current
        // number.
        m_vnaPortCount = vnaCount;
        emit vnaPortCountChanged();
    }
    const unsigned acmCount = m_acm ? m_acm->portCount() : 0u;
    if (acmCount != m_acmPortCount) {
        m_acmPortCount = acmCount;
        emit acmPortCountChanged();
    }
    // The characterization list must belong to the current module before notify fits the index to
    // it, and growRecord needs both new counts.
    refreshCharacterizationsModel();
    growRecord();
    notify(before);
}

void BasicAcmCalibrationConfig::refreshCharacterizationsModel()
{
    if (!AcmCharacterizationList::renew(m_characterizations, m_acm, this))
        return;
    if (m_characterizations)
        connect(m_characterizations.get(), &AcmCharacterizationList::characterizationCountChanged, this, [this] {
            // The signal is sent even when the applied index stays the same, because it also makes
            // the selected characterization be read again.
            m_applied = computeApplied();
            emit characterizationIndexChanged();
        });
    emit characterizationsModelChanged();
}

void BasicAcmCalibrationConfig::refreshCalibrationTypes()
{
    const AppliedConfiguration before = m_applied;
    // Stays empty when there is no device, no used port, no factory or no plan, and the type model
    // then works from an empty table.
    devices::ReceiverTable table;
    if (m_vna && m_applied.usedPortCount > 0) {
        if (devices::IMeasurePlanFactory* factory = m_vna->measurePlanFactory()) {
            if (auto plan = factory->create())
                table = plan->receiverTable();
        }
    }
    m_calibrationTypes->setPortsMeas(table);
    std::vector<int> ports;
    for (const PortRelation& relation : portRelations())
        ports.push_back(relation.vnaPort);
    m_calibrationTypes->setVnaPorts(ports);
    // The applied type is fitted to the model's items, so it can change with them even though the
    // record did not.
    notify(before);
}

void BasicAcmCalibrationConfig::refreshSourcePorts()
{
    const AppliedConfiguration before = m_applied;
    QList<int> available;
    // The used count is read from the applied values, so this has to run again whenever that count
    // changes, as the slot on usedPortCountChanged does.
    const int used = m_applied.usedPortCount;
    if (m_vna && used > 0) {
        devices::IMeasurePlanFactory* factory = m_vna->measurePlanFactory();
        auto plan = factory ? factory->create() : nullptr;
        if (plan) {
            const SupportedMeasureParameters supported(plan->receiverTable(), used);
            const auto relations = portRelations();
            // The target port comes first in the pair and the source second, the order of an
            // S-parameter: driving VNA port 0 and receiving at port 1 asks for 1, 0.
            const auto drives = [&](std::size_t source, std::size_t target) {
                return supported.contains(
                    MeasureParameter(constants::scattering(),
                                     vna::ScanPorts{relations[target].vnaPort, relations[source].vnaPort}));
            };
            // OnePathNPort needs a source that drives every other used relation, ResponseThru one
            // that drives at least one, and other types accept each relation. With three relations
            // and just 0 to 1 measurable, ResponseThru lists 0 and OnePathNPort lists none. A
            // single relation passes for OnePathNPort but not for ResponseThru.
            for (std::size_t i = 0; i < relations.size(); ++i) {
                bool listed = true;
                if (m_applied.calibrationType == CalibrationType::OnePathNPort) {
                    for (std::size_t j = 0; j < relations.size() && listed; ++j)
                        listed = j == i || drives(i, j);
                } else if (m_applied.calibrationType == CalibrationType::ResponseThru) {
                    listed = false;
                    for (std::size_t j = 0; j < relations.size() && !listed; ++j)
                        listed = j != i && drives(i, j);
                }
                if (listed)
                    available.append(static_cast<int>(i));
            }
        }
    }
    if (available != m_availableSourcePorts) {
        m_availableSourcePorts = available;
        emit availableSourcePortsChanged();
    }
    // Runs even if the list is unchanged, and fits the source index to the list stored above.
    notify(before);
}

void BasicAcmCalibrationConfig::readSelectedCharacterization()
{
    // Until the answer arrives there is no result, and evaluateErrorStatus skips its
    // characterization checks instead of judging by the previous one.
    m_selectedCharacterization.reset();
    // Each call takes a new number. If reads 4 and 5 are both under way, the answer to 4 is
    // dropped whenever it arrives, as the counter has moved on.
    const quint64 generation = ++m_readGeneration;
    if (m_acm && m_acm->acmDevice()) {
        const AcmDeviceAssociation device = m_acm->acmDevice();
        const CharacterizationIndex index = m_applied.characterizationIndex;
        utils::onValue(
            device->characterizationData(index), this, [this, device, index, generation](auto answer) {
                const auto result = consistentCharacterization(std::move(answer));
                // The answer may come after the module, its device or the index has changed, and
                // storing it then would judge the stimulus against the wrong characterization.
                if (!m_acm || m_acm->acmDevice() != device.get() ||
                    m_applied.characterizationIndex != index || generation != m_readGeneration)
                    return;
                if (result)
                    m_selectedCharacterization = CharacterizationRead(
                        utils::Range<double>{result->minFrequency, result->maxFrequency});
                else
                    m_selectedCharacterization = CharacterizationRead(std::unexpect, result.error().value());
                updateErrorStatus();
            });
    }
    // Needed at once, since clearing the old result may already lift an error.
    updateErrorStatus();
}

// The first failing check decides, so the order is the priority. Later checks build on earlier
// ones: the cabling message, for instance, reads the module that was tested for null above.
std::pair<BasicAcmCalibrationConfig::ErrorStatus, QString>
BasicAcmCalibrationConfig::evaluateErrorStatus() const
{
    if (!m_vna)
        return {VnaDeviceNotSet, tr("VNA device not set")};
    if (!m_acm)
        return {AcmDeviceNotSet, tr("ACM device not set")};
    const auto relations = portRelations();
    std::vector<int> vnaPorts;
    std::vector<int> acmPorts;
    for (const PortRelation& relation : relations) {
        vnaPorts.push_back(relation.vnaPort);
        acmPorts.push_back(relation.acmPort);
    }
    if (!allDistinct(vnaPorts))
        return {NotUniqueVnaPorts, tr("VNA ports must be unique")};
    // ACM ports have to differ in Manual alone; in Auto repeated ones are tolerated.
    if (m_orientation == Manual && !allDistinct(acmPorts))
        return {NotUniqueAcmPorts, tr("ACM ports must be unique")};
    // Before a start has been attempted the cabling counts as Unknown, which raises no error.
    if (const Cabling cabling = m_cablingChecked ? cablingOf(m_acm, vnaPorts) : Cabling::Unknown;
        cabling == Cabling::Some || cabling == Cabling::None)
        return {AcmDeviceNotConnected, tr("ACM %1 #%2 is not cabled to the VNA ports %3")
                                           .arg(m_acm->modelName())
                                           .arg(m_acm->serialNumber())
                                           .arg(portList(vnaPorts))};
    // An empty type list also ends here, because then no entry matches.
    if (std::none_of(m_calibrationTypes->items().begin(), m_calibrationTypes->items().end(),
                     [&](const auto& item) { return item.type == m_applied.calibrationType; }))
        return {CalibrationTypeNotSupported, tr("Calibration type not supported")};
    if (hasSourcePortRelation() && !m_availableSourcePorts.contains(m_applied.sourcePortRelationIndex))
        return {InvalidSourcePort, tr("Invalid source port")};
    // There are three states: not read yet, read with an error, and read with a range. Of the
    // errors, an empty slot is the one reported here.
    if (m_selectedCharacterization && !*m_selectedCharacterization &&
        m_selectedCharacterization->error() == devices::IAcmDevice::ErrorCode::EmptySlot)
        return {CharacterizationEmpty, tr("Selected characterization is empty")};
    if (m_selectedCharacterization && *m_selectedCharacterization) {
        const Channel* channel = m_channelController ? m_channelController->activeChannel() : nullptr;
        const Measurement* measurement = channel ? channel->measurement() : nullptr;
        const auto stimulus = measurement ? measurement->stimulusKeeper()->frequencyRange() : std::nullopt;
        const utils::Range<double>& range = **m_selectedCharacterization;
        // Without an active channel, a measurement or a frequency range there is nothing to
        // compare, and the check passes.
        if (stimulus && !inside(*stimulus, range)) {
            // The limits are written out when they form a real interval; otherwise the shorter
            // message is used.
            if (range.min < range.max) {
                return {StimulusOutsideAcmRange, tr("Stimulus %1 is outside the ACM range %2")
                                                     .arg(rangeText(*stimulus), rangeText(range))};
            }
            return {StimulusOutsideAcmRange, tr("Stimulus is outside the ACM range")};
        }
    }
    return {NoError, QString()};
}

void BasicAcmCalibrationConfig::updateErrorStatus()
{
    auto [status, message] = evaluateErrorStatus();
    // The message is compared too, because the same status can name other ports, for example after
    // the relations were changed.
    if (status == m_errorStatus && message == m_errorMessage)
        return;
    m_errorStatus = status;
    m_errorMessage = message;
    emit errorStatusChanged();
}

void BasicAcmCalibrationConfig::watchActiveChannel()
{
    // Dropping the old connection first keeps a single stimulus connection, so a channel that is
    // no longer active does not trigger updates.
    QObject::disconnect(m_stimulusConnection);
    Channel* channel = m_channelController ? m_channelController->activeChannel() : nullptr;
    if (channel && channel->measurement()) {
        m_stimulusConnection =
            connect(channel->measurement()->stimulusKeeper(), &StimulusKeeper::configurationChanged, this,
                    &BasicAcmCalibrationConfig::updateErrorStatus);
    }
}

// The row numbers are not needed, as the automatic selection looks through the whole list. An
// empty selection is filled even if the choice flag is still set.
void BasicAcmCalibrationConfig::onDevicesInserted(int first, int last)
{
    Q_UNUSED(first)
    Q_UNUSED(last)
    // A module cabled to the ports takes the place of one that is not, unless the user chose it.
    if (!m_acm || !m_moduleChosen)
        refreshAutomaticModule();
}

void BasicAcmCalibrationConfig::onDevicesAboutToBeRemoved(int first, int last)
{
    const int selected = m_acm ? m_acmDevices.indexOf(m_acm) : -1;
    // A module that is not listed has index -1, which lies below first, so this returns for it as
    // well.
    if (selected < first || selected > last)
        return;
    m_moduleChosen = false;
    // The rows are still in the list at this point. Without the exclusion, the departing module
    // could be selected again.
    selectModule(automaticModule(first, last));
}

// Writes the record rather than the applied values: a setup for 4 ports saved while a module with
// 2 ports is connected still holds its 4 relations. The orientation comes from m_orientation,
// where setOrientation keeps it.
void BasicAcmCalibrationConfig::save(QSettings& settings) const
{
    settings.setValue("version", 0u);
    settings.setValue("used_port_count", m_record.usedPortCount);
    // Stored as a signed number, so the factory characterization is written as -1, the form
    // readUnsigned converts back.
    settings.setValue("characterization_index", static_cast<int>(m_record.characterizationIndex));
    settings.setValue("calibration_type", static_cast<int>(m_record.calibrationType));
    settings.setValue("orientation", static_cast<int>(m_orientation));
    settings.setValue("source_port_relation_index", m_record.sourcePortRelationIndex);
    // The relations are split into two parallel lists; entries at the same position form a pair,
    // and recall relies on equal lengths.
    QVariantList vnaPorts;
    QVariantList acmPorts;
    for (const PortRelation& relation : m_record.portRelations) {
        vnaPorts.append(relation.vnaPort);
        acmPorts.append(relation.acmPort);
    }
    settings.setValue("vna_ports", vnaPorts);
    settings.setValue("acm_ports", acmPorts);
}

// Collects everything in a fresh record with defaults for missing values and applies it in one
// step, so listeners are not told of each setting as it is read.
void BasicAcmCalibrationConfig::recall(QSettings& settings)
{
    // A missing version counts as 0. Any other version leaves the current settings untouched.
    const unsigned version = readUnsigned(settings, "version").value_or(0u);
    if (version != 0) {
        qWarning() << "Unexpected RecallVersion encountered:" << version << settings.group();
        return;
    }
    Record record;
    // A count beyond what an int holds is fitted like any other too large count.
    const unsigned used = readUnsigned(settings, "used_port_count").value_or(1u);
    // The cap keeps the cast from turning negative: 4294967295 becomes 2147483647, which
    // computeApplied then reduces to the available ports.
    record.usedPortCount = static_cast<int>(std::min<unsigned>(used, 0x7fffffffu));
    record.characterizationIndex =
        readUnsigned(settings, "characterization_index").value_or(FactoryCharacterization);
    const int type = readInt(settings, "calibration_type", 1);
    // A number outside 0 to 6 is replaced here by FullNPort, before it can enter the record as a
    // type.
    record.calibrationType =
        type >= 0 && type <= 6 ? static_cast<CalibrationType>(type) : CalibrationType::FullNPort;
    const QVariantList vnaPorts = settings.value("vna_ports").toList();
    const QVariantList acmPorts = settings.value("acm_ports").toList();
    // Lists of different lengths cannot be paired and are both ignored. The record then has no
    // relations, and growRecord fills in pairs of equal ports.
    if (!vnaPorts.isEmpty() && vnaPorts.size() == acmPorts.size()) {
        bool usable = true;
        for (qsizetype i = 0; i < vnaPorts.size() && usable; ++i) {
            bool vnaOk = false;
            bool acmOk = false;
            const int vna = vnaPorts[i].toInt(&vnaOk);
            const int acm = acmPorts[i].toInt(&acmOk);
            // A value that is no number is dropped with the list, like a negative one.
            usable = vnaOk && acmOk && vna >= 0 && acm >= 0;
            // The pair is added before its verdict is acted on, which is harmless because one
            // unusable value ends the loop and clears the whole list below.
            record.portRelations.push_back({vna, acm});
        }
        if (!usable)
            record.portRelations.clear();
    }
    // A missing index becomes the invalid one, which computeApplied fits to the available sources.
    record.sourcePortRelationIndex =
        readInt(settings, "source_port_relation_index", InvalidPortRelationIndex);
    const int orientation = readInt(settings, "orientation", Manual);
    record.orientation = orientation == Auto ? Auto : Manual;
    applyRecord(record);
    // applyRecord sends signals for differences alone, so the status is updated here even when
    // nothing changed.
    updateErrorStatus();
}

} // namespace dud::core

#include <dud/core/acm/moc_basicacmcalibrationconfig.cpp>
