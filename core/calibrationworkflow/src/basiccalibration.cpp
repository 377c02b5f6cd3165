/*
 * Keeps an interactive calibration in step with the selected device, the kit, the port assignment
 * and the active channel. A change in one of them leads to refreshCalibrationTypes(), which
 * gathers the inputs, rebuilds the calibration process and works out the error status. The user's
 * choices live in m_data and are put back into each new process and into the port model;
 * m_restoreGuard is raised meanwhile, so that the values being restored are not recorded as new
 * choices. A run goes from startCalibration() to applyCalibration() or cancelCalibration(), and
 * while it lasts neither the process nor the watched channel follows other changes, apart from the
 * removal of its kit or channel.
 */
#include <dud/core/calibrationworkflow/basiccalibration.h>

#include <dud/core/calibration/correctionmanager.h>
#include <dud/core/calibration/systemimpedance.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/channels/supportedmeasureparameters.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/devices/vnacapabilities.h>
#include <dud/core/stimulus/frequencypoints.h>
#include <dud/devices/vnabase.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QLoggingCategory>

#include <limits>

namespace dud::core {

using basiccalibration::PortPresetModel;

namespace {

// The kit's family whose classes the calibration type measures.
const IFamily& familyOfType(const ICalibrationKit& kit, CalibrationType type)
{
    // TRL is the only type with a family of its own here; all others, one-port and normalization
    // types included, take their standards from the solt() family.
    if (type == CalibrationType::TRL)
        return kit.classes().trl();
    return kit.classes().solt();
}

} // namespace

void BasicCalibration::ProcessDeleter::operator()(CalibrationProcessBase* process) const
{
    // Deletion waits for the event loop, since a process can be replaced while one of its own
    // signals is still being delivered and must outlive that call.
    if (process)
        process->deleteLater();
}

BasicCalibration::BasicCalibration(not_null<TriggerControl*> triggerControl,
                                   not_null<ChannelController*> channelController,
                                   not_null<CalibrationKitCollection*> kits,
                                   not_null<ConnectorCollection*> connectors,
                                   not_null<SystemImpedanceController*> impedance,
                                   not_null<DeviceSelector*> deviceSelector)
    : m_triggerControl(triggerControl.get()), m_channelController(channelController.get()),
      m_kits(kits.get()), m_impedance(impedance.get()), m_deviceSelector(deviceSelector.get()),
      m_portPresetModel(kits, connectors)
{
    // A change of device takes the same path as a change of kit: the record is applied again to
    // whatever ports and calibration types are now available.
    connect(m_deviceSelector.data(), &DeviceSelector::selectedVnaChanged, this,
            &BasicCalibration::onKitChanged);
    connect(&m_portPresetModel, &PortPresetModel::selectedKitChanged, this, &BasicCalibration::onKitChanged);
    // The order matters. The refresh builds a process for the new preset and gives it the recorded
    // settings; only then does the record take over what that process accepted. Recording first
    // would read the process of the old preset.
    connect(&m_portPresetModel, &PortPresetModel::presetChanged, this, [this] {
        refreshCalibrationTypes();
        refreshRecord();
        refreshErrorStatus();
    });
    connect(&m_portPresetModel, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
                // While the record is being restored, the edits come from the record itself.
                // Writing them back would replace the user's choice by the substitute that
                // appliedPortRelations() picked for the present device.
                if (m_restoreGuard != 0)
                    return;
                for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
                    takePortPresetRow(row, roles);
            });
    m_data.selectedKitName = m_portPresetModel.selectedKitName();
    // A run stays with the channel it was started on. The change is not lost: cancelCalibration()
    // and applyCalibration() both look up the active channel again when they are done.
    connect(m_channelController.data(), &ChannelController::activeChannelChanged, this, [this] {
        if (!m_process || !m_process->inProgress())
            updateWatchedChannel();
    });
    connect(m_kits.data(), &CalibrationKitCollection::kitAboutToBeRemoved, this,
            [this](ICalibrationKit* kit) {
                if (m_process && m_process->portPreset().kit == kit) {
                    // Read before cancelling, which ends the run; the message is meant only for a
                    // run that was really interrupted.
                    const bool running = m_process->inProgress();
                    cancelCalibration();
                    // Released after the cancel, because cancelCalibration() may move on to
                    // another channel and build a new process on the way.
                    releaseProcess();
                    if (running)
                        setStopMessage(tr("Calibration stopped: its calibration kit was removed"));
                }
            });
    if (ChannelCollection* channels = m_channelController->channels()) {
        connect(channels, &ChannelCollection::channelAboutToBeRemoved, this, [this](Channel* channel) {
            if (channel == m_watchedChannel) {
                const bool running = m_process && m_process->inProgress();
                cancelCalibration();
                // Set to null explicitly: cancelCalibration() goes back to the active channel,
                // which may still be the one about to be removed.
                updateWatchedChannel(nullptr);
                if (running)
                    setStopMessage(tr("Calibration stopped: the calibrated channel was removed"));
            }
        });
    }
    updateWatchedChannel();
}

BasicCalibration::~BasicCalibration()
{
    // A running process works with a plain pointer to the measurer, so it has to be stopped before
    // the measurer is destroyed. The process object itself may live a little longer, as its
    // deletion is deferred.
    if (m_process)
        m_process->cancel();
    m_measurer.reset();
}

Channel* BasicCalibration::watchedChannel() const
{
    return m_watchedChannel.data();
}

void BasicCalibration::onKitChanged()
{
    // The name must be taken first, since restoreRecord() selects the kit named in m_data and
    // would otherwise switch back to the previous kit at once.
    m_data.selectedKitName = m_portPresetModel.selectedKitName();
    restoreRecord();
}

void BasicCalibration::updateWatchedChannel()
{
    updateWatchedChannel(m_channelController ? m_channelController->activeChannel() : nullptr);
}

void BasicCalibration::updateWatchedChannel(Channel* channel)
{
    if (channel == m_watchedChannel)
        return;
    // Removes only the connections from this keeper to this object; without it, sweep changes of a
    // channel no longer watched would still trigger refreshes.
    if (m_watchedChannel)
        disconnect(m_watchedChannel->stimulusKeeper(), nullptr, this, nullptr);
    // Stored before the refresh below, which reads its inputs from the watched channel.
    m_watchedChannel = channel;
    if (channel) {
        connect(channel->stimulusKeeper(), &StimulusKeeper::configurationChanged, this,
                [this](IStimulus::ConfigurationChange change) {
                    if (change == 0)
                        refreshCalibrationTypes();
                });
    }
    refreshCalibrationTypes();
}

// Collects everything a process depends on and ends by rebuilding it. Without a channel there are
// no frequency points and the preset is generated for no ports, so no process can be built, but
// the error status is still worked out.
void BasicCalibration::refreshCalibrationTypes()
{
    Channel* channel = m_watchedChannel.data();
    if (channel) {
        IStimulus* stimulus = channel->stimulusKeeper()->currentStimulus();
        const SupportedMeasureParameters& supported = channel->measurement()->supportedMeasureParams();
        m_portPreset = m_portPresetModel.generatePortPreset(supported.referencePorts());
        auto points = stimulus ? stimulus->makeFrequencyPoints() : nullptr;
        // Shared, because the process is handed the same points in its setup. A channel without a
        // stimulus leaves this null, which frequenciesUsable() treats like too few points.
        m_frequencies = std::shared_ptr<vna::IFrequencyPoints>(std::move(points));
        m_supportedMeasureParameters = supportedParameterTable(*channel->measurement());
    } else {
        m_portPreset = m_portPresetModel.generatePortPreset({});
        m_frequencies.reset();
        m_supportedMeasureParameters.clear();
    }
    // Stays empty when there is no device, or when the device offers no plan to read the receivers
    // from.
    devices::ReceiverTable table;
    bool trlCapable = false;
    if (devices::VnaBase* vna = m_deviceSelector ? m_deviceSelector->selectedVna() : nullptr) {
        trlCapable =
            VnaCapabilities::hasFeature(vna->modelName(), VnaCapabilities::DeviceFeature::TrlCalibration);
        if (devices::IMeasurePlanFactory* factory = vna->measurePlanFactory()) {
            if (auto plan = factory->create())
                table = plan->receiverTable();
        }
    }
    m_typesModel.setPortsMeas(table);
    // TRL needs both sides: a device with the feature and a kit that allows it.
    m_typesModel.setTrlAvailable(trlCapable && kitAllowsTrl(m_portPreset.kit));
    std::vector<int> ports;
    for (const CalibrationPort& port : m_portPreset.ports)
        ports.push_back(port.index);
    m_typesModel.setVnaPorts(ports);
    // Must follow the updates of the types model, which is asked there whether the chosen type is
    // supported.
    refreshCalibration();
    refreshErrorStatus();
}

bool BasicCalibration::frequenciesUsable() const
{
    // Fewer than two points cannot be calibrated here: a sweep of a single point ends as
    // NoAbscissa.
    return m_frequencies && m_frequencies->size() >= 2;
}

void BasicCalibration::refreshCalibration()
{
    // A running process keeps the preset and the points it was started with. Replacing it here
    // would throw away the standards already measured.
    if (m_process && m_process->inProgress())
        return;
    // With a single port the full calibration becomes a one-port one, but only in this local copy.
    // The record still says FullNPort, so the full calibration returns as soon as a second port is
    // selected.
    CalibrationType type = m_data.record.calibrationType;
    if (type == CalibrationType::FullNPort && m_portPreset.ports.size() == 1)
        type = CalibrationType::FullOnePort;
    if (frequenciesUsable() && m_typesModel.isCalibrationSupported(type)) {
        // Ownership passes through release() because m_process has its own deleter, the one that
        // defers the deletion.
        m_process.reset(makeCalibrationProcess(type).release());
        // The settings are connected only after the setup, so that defaults reported during it
        // cannot reach the record before restoreCalibration() has read it.
        m_process->setup(m_portPreset, m_frequencies, m_supportedMeasureParameters);
        connectProcessSettings();
        restoreCalibration();
        emit currentCalibrationChanged();
    } else {
        releaseProcess();
    }
}

void BasicCalibration::releaseProcess()
{
    m_process.reset();
    // Sent after the reset, so that listeners already find no process.
    emit currentCalibrationChanged();
}

void BasicCalibration::connectProcessSettings()
{
    // A setting changed on the process is written to the record, where it outlasts this process
    // and is given to the next one.
    const auto refresh = [this] {
        refreshRecord();
        refreshErrorStatus();
    };
    if (auto* full = qobject_cast<FullMultiPortCalibrationProcess*>(m_process.get())) {
        connect(full, &FullMultiPortCalibrationProcess::reduceTransmissionsChanged, this, refresh);
        connect(full, &FullMultiPortCalibrationProcess::reduceReflectionsChanged, this, refresh);
        connect(full, &FullMultiPortCalibrationProcess::commonPortIndexChanged, this, refresh);
    } else if (auto* thru = qobject_cast<TransmissionNormalizationCalibrationProcess*>(m_process.get())) {
        connect(thru, &TransmissionNormalizationCalibrationProcess::sourcePortIndexChanged, this, refresh);
    } else if (auto* enhanced = qobject_cast<EnhancedResponseCalibrationProcess*>(m_process.get())) {
        connect(enhanced, &EnhancedResponseCalibrationProcess::sourcePortIndexChanged, this, refresh);
    } else if (auto* reflection = qobject_cast<ReflectionNormalizationCalibrationProcess*>(m_process.get())) {
        connect(reflection, &ReflectionNormalizationCalibrationProcess::measureLoadChanged, this, refresh);
    }
    // Every process: a start or an end of its run changes what the user may do.
    connect(m_process.get(), &ICalibrationProcess::validChanged, this, &BasicCalibration::refreshErrorStatus);
}

void BasicCalibration::refreshRecord()
{
    if (m_restoreGuard != 0)
        return;
    // Each kind of process writes only the fields it has, so the settings of the others survive a
    // change of type. The source port is one field shared by the transmission normalization and
    // the enhanced response.
    Record& record = m_data.record;
    record.usedPortCount = m_portPresetModel.selectedPortCount();
    if (auto* thru = qobject_cast<TransmissionNormalizationCalibrationProcess*>(m_process.get())) {
        record.sourcePortIndex = thru->sourcePortIndex();
    } else if (auto* enhanced = qobject_cast<EnhancedResponseCalibrationProcess*>(m_process.get())) {
        record.sourcePortIndex = enhanced->sourcePortIndex();
    } else if (auto* reflection = qobject_cast<ReflectionNormalizationCalibrationProcess*>(m_process.get())) {
        record.measureLoad = reflection->measureLoad();
    } else if (auto* full = qobject_cast<FullMultiPortCalibrationProcess*>(m_process.get())) {
        record.commonPortIndex = full->commonPortIndex();
        record.reduceTransmission = full->reduceTransmissions();
        record.reduceReflection = full->reduceReflections();
    }
}

void BasicCalibration::takePortPresetRow(int row, const QList<int>& roles)
{
    QList<PortRelation>& relations = m_data.record.portRelations;
    // Rows can arrive in any order, so the list is filled up to the edited row: a first edit of
    // row 2 creates three entries, of which rows 0 and 1 hold port 0. appliedPortRelations() later
    // resolves such duplicates.
    while (relations.size() < row + 1)
        relations.append(PortRelation{0, ConnectorEnums::Gender::None});
    // An empty role list is Qt's way of saying that all roles may have changed.
    if (roles.isEmpty() || roles.contains(PortPresetModel::PortIndex))
        relations[row].portIndex = m_portPresetModel.get(row, PortPresetModel::PortIndex).toInt();
    if (roles.isEmpty() || roles.contains(PortPresetModel::Gender))
        relations[row].gender =
            m_portPresetModel.get(row, PortPresetModel::Gender).value<ConnectorEnums::Gender>();
}

void BasicCalibration::restoreCalibration()
{
    // The guard is a counter and not a flag because restoreRecord() calls this with the guard
    // already raised; a flag would be cleared too early.
    ++m_restoreGuard;
    if (m_process && !m_process->inProgress()) {
        // A port index of -1 in the record means that none was chosen yet: the process keeps its
        // own first usable port rather than being left without one.
        const Record& record = m_data.record;
        if (auto* thru = qobject_cast<TransmissionNormalizationCalibrationProcess*>(m_process.get())) {
            if (record.sourcePortIndex >= 0)
                thru->setSourcePortIndex(record.sourcePortIndex);
        } else if (auto* enhanced = qobject_cast<EnhancedResponseCalibrationProcess*>(m_process.get())) {
            if (record.sourcePortIndex >= 0)
                enhanced->setSourcePortIndex(record.sourcePortIndex);
        } else if (auto* reflection =
                       qobject_cast<ReflectionNormalizationCalibrationProcess*>(m_process.get())) {
            reflection->setMeasureLoad(record.measureLoad);
        } else if (auto* full = qobject_cast<FullMultiPortCalibrationProcess*>(m_process.get())) {
            // The reductions are set first, since the test below asks the process whether they are
            // on. A reduction needs a common port, so a recorded -1 then becomes port 0; without a
            // reduction, -1 leaves the process's own choice alone.
            full->setReduceTransmissions(record.reduceTransmission);
            full->setReduceReflections(record.reduceReflection);
            if (record.commonPortIndex >= 0 || full->reduceReflections() || full->reduceTransmissions())
                full->setCommonPortIndex(std::max(record.commonPortIndex, 0));
        }
    }
    --m_restoreGuard;
}

// Fits the recorded assignment to the present device without changing the record. Each row keeps
// its port if that exists and no earlier row has it; otherwise it gets the lowest free one. With 4
// physical ports, recorded ports 1, 1, 5, 0 become 1, 0, 2, 3: the second 1 is taken, 5 is out of
// range, and 0 has by then been given to the second row.
QList<BasicCalibration::PortRelation> BasicCalibration::appliedPortRelations() const
{
    QList<PortRelation> applied;
    const int physical = m_portPresetModel.physicalPortCount();
    QSet<int> used;
    for (int row = 0; row < PortPresetModel::rowCountFixed; ++row) {
        PortRelation relation = row < m_data.record.portRelations.size()
                                    ? m_data.record.portRelations.at(row)
                                    : PortRelation{row, m_portPresetModel.defaultGender()};
        if (row < physical) {
            int port = relation.portIndex;
            if (port < 0 || port >= physical || used.contains(port)) {
                port = -1;
                // A free port is always found: each earlier row has taken exactly one, so at most
                // `row` ports are in use, and row is below the physical count.
                for (int candidate = 0; candidate < physical; ++candidate) {
                    if (!used.contains(candidate)) {
                        port = candidate;
                        break;
                    }
                }
            }
            if (port >= 0)
                used.insert(port);
            relation.portIndex = port;
            // A gender that the model does not currently offer is replaced by the default one; the
            // recorded gender stays and applies again once it is available.
            if (!m_portPresetModel.availableGenders().contains(relation.gender))
                relation.gender = m_portPresetModel.defaultGender();
        } else {
            // Rows past the device's ports remain in the list but are marked as having no port.
            relation.portIndex = -1;
        }
        applied.append(relation);
    }
    return applied;
}

// Applies the record to the port model and the process: kit, then port count, then the port and
// gender of each row. The guard stays up throughout, so the adjusted values do not flow back into
// the record.
void BasicCalibration::restoreRecord()
{
    ++m_restoreGuard;
    const int kitRow = m_portPresetModel.kitIndexForName(m_data.selectedKitName);
    // A recorded kit that is not in the model gives way to the currently selected one, and its
    // name is forgotten.
    if (kitRow < 0)
        m_data.selectedKitName = m_portPresetModel.selectedKitName();
    else if (kitRow != m_portPresetModel.selectedKitIndex())
        m_portPresetModel.selectKit(kitRow);
    const int physical = m_portPresetModel.physicalPortCount();
    // The device without ports is handled apart because std::clamp requires the lower bound not to
    // exceed the upper one. On a 2-port device a recorded count of 4 becomes 2, and 0 becomes 1.
    m_portPresetModel.selectPortCount(physical < 1 ? 0
                                                   : std::clamp(m_data.record.usedPortCount, 1, physical));
    // Computed as a whole before the first row is written, so each row's choice rests on the
    // record and not on a half-updated model.
    const QList<PortRelation> relations = appliedPortRelations();
    for (int row = 0; row < relations.size(); ++row) {
        const QModelIndex index = m_portPresetModel.index(row);
        m_portPresetModel.setData(index, relations[row].portIndex, PortPresetModel::PortIndex);
        m_portPresetModel.setData(index, QVariant::fromValue(relations[row].gender), PortPresetModel::Gender);
    }
    refreshCalibrationTypes();
    restoreCalibration();
    refreshErrorStatus();
    --m_restoreGuard;
}

void BasicCalibration::setData(const Data& data)
{
    if (data == m_data)
        return;
    // Data without a kit name and with a default record is a reset of the settings only: the kit
    // selected now is kept.
    if (data.selectedKitName.isEmpty() && data.record == Record{})
        m_data.record = Record{};
    else
        m_data = data;
    restoreRecord();
}

void BasicCalibration::setCalibrationType(int value)
{
    // The value comes as a plain number, so unknown ones are dropped before the cast. A refused
    // type changes nothing and sends no signal.
    if (!isValidCalibrationType(value))
        return;
    const auto type = static_cast<CalibrationType>(value);
    if (type == CalibrationType::TRL && m_deviceSelector &&
        !m_deviceSelector->hasFeature(VnaCapabilities::DeviceFeature::TrlCalibration))
        return;
    if (type == m_data.record.calibrationType)
        return;
    // Stored before the signal, so that listeners read the new type, and before the refresh, which
    // builds the process from it.
    m_data.record.calibrationType = type;
    emit calibrationTypeChanged();
    refreshCalibration();
    refreshErrorStatus();
}

void BasicCalibration::setPhysicalPortCount(int count)
{
    if (m_portPresetModel.physicalPortCount() == count)
        return;
    // Changing the count alters rows of the model, which must not be taken for edits by the user.
    // The record therefore survives: going from 4 ports to 2 and back brings the old assignment
    // back, if nothing was edited in between.
    ++m_restoreGuard;
    m_portPresetModel.setPhysicalPortCount(count);
    --m_restoreGuard;
    restoreRecord();
}

// Reports the first obstacle found, from the device down to the process. The order is also needed
// by the code: the family is read from the kit, which has been checked for null by then.
void BasicCalibration::refreshErrorStatus()
{
    const auto status = [this]() -> ErrorStatus {
        if (!m_deviceSelector || !m_deviceSelector->selectedVna())
            return NoVnaDevice;
        if (!m_portPreset.kit)
            return NoCalibrationKit;
        const auto& ports = m_portPreset.ports;
        if (ports.empty() ||
            std::any_of(ports.begin(), ports.end(), [](const auto& p) { return p.connectorType.isEmpty(); }))
            return NoConnector;
        QSet<int> indices;
        for (const CalibrationPort& port : ports) {
            if (indices.contains(port.index))
                return NotUniqueVnaPorts;
            indices.insert(port.index);
        }
        const IFamily& family = familyOfType(*m_portPreset.kit, m_data.record.calibrationType);
        // A kit whose standards are all unallocated is as useless as an empty one. Of 5 standards,
        // 5 unallocated ones give the error, while 4 let the check pass.
        const int standards = family.mainCollection()->size();
        if (standards == 0 || standards == family.unallocated()->size())
            return NoCalibrationStandards;
        if (!frequenciesUsable())
            return NoAbscissa;
        const auto& items = m_typesModel.items();
        if (std::none_of(items.begin(), items.end(),
                         [this](const auto& item) { return item.type == m_data.record.calibrationType; }))
            return CalibrationTypeNotSupported;
        // The process has the last word, as it knows whether the standards suffice for the ports
        // and frequencies. Having no process at all counts as not supported.
        return m_process && m_process->isValid() ? NoError : CalibrationNotSupported;
    }();
    setErrorStatus(status);
}

void BasicCalibration::setErrorStatus(ErrorStatus status)
{
    if (m_errorStatus == status)
        return;
    m_errorStatus = status;
    emit errorStatusChanged();
}

QString BasicCalibration::errorStatusString(int status) const
{
    // The class name is the context under which tr() looks up this class's texts, so these
    // translations are found in the same place.
    static const char* const context = staticMetaObject.className();
    switch (status) {
    case NoError:
        return {};
    case NoVnaDevice:
        return QCoreApplication::translate(context, "No VNA device selected");
    case NoCalibrationKit:
        return QCoreApplication::translate(context, "No available calibration kits.");
    case NoConnector:
        return QCoreApplication::translate(context, "No available connector");
    case NotUniqueVnaPorts:
        return QCoreApplication::translate(context, "All ports must be unique.");
    case NoCalibrationStandards:
        return QCoreApplication::translate(context, "No available calibration standards.");
    case NoAbscissa:
        return QCoreApplication::translate(context, "No abscissa available.");
    case CalibrationTypeNotSupported:
        return QCoreApplication::translate(context, "Calibration type not supported");
    // The only status that goes on below, where a more precise reason is sought: first the kit's
    // frequency range, then the process's own text, and last a general sentence.
    case CalibrationNotSupported:
        break;
    default:
        return {};
    }
    if (m_portPreset.kit && m_frequencies && m_frequencies->size() >= 2) {
        const FamilyCollection* main =
            familyOfType(*m_portPreset.kit, m_data.record.calibrationType).mainCollection();
        if (main->size() > 0) {
            // Start values that the first usable standard replaces. If no entry is usable they
            // remain, and the comparison below then reports the range as not covered.
            double low = std::numeric_limits<double>::max();
            double high = std::numeric_limits<double>::min();
            for (int row = 0; row < main->size(); ++row) {
                const FamilyStandardProxy entry = (*main)[row];
                const StandardView* view = entry.standard;
                // Entries without a standard, or with class type 0, must not widen the range.
                if (!view || !view->standard() || entry.classType == 0)
                    continue;
                low = std::min(low, view->standard()->minimumFrequency());
                high = std::max(high, view->standard()->maximumFrequency());
            }
            // The first point is taken as the lowest frequency and the last as the highest. With
            // standards of 0 to 9 GHz and 1 to 18 GHz the span is 0 to 18 GHz, so a sweep up to 20
            // GHz gets this message.
            if (m_frequencies->at(m_frequencies->size() - 1) > high || low > m_frequencies->at(0))
                return QCoreApplication::translate(context,
                                                   "This kit does not cover the current frequency range");
        }
    }
    if (m_process && !m_process->errorText().isEmpty())
        return m_process->errorText();
    return QCoreApplication::translate(context, "Calibration not supported");
}

void BasicCalibration::startCalibration()
{
    if (!m_process || !m_process->isValid()) {
        qWarning() << "Can't start calibration: no calibration process set";
        return;
    }
    if (m_process->inProgress()) {
        qWarning() << "Can't start calibration: calibration already in progress";
        return;
    }
    if (!m_watchedChannel || !m_triggerControl) {
        qWarning() << "Can't start calibration: no channel to calibrate";
        return;
    }
    // Each run gets a new measurer. Replacing the old one is possible only because the check above
    // has ruled out a run that still uses it.
    m_measurer = std::make_unique<CalibrationMeasurer>(m_triggerControl.data(), m_watchedChannel.data(),
                                                       CalibrationMeasurer::DataDomain::Raw);
    if (RatioMeasurement* ratio = m_watchedChannel->ratioMeasurement())
        m_measurer->setCalibrationTriggerSource(
            static_cast<CalibrationEnums::TriggerSource>(ratio->calibrationTriggerSource()));
    // The reason why an earlier run stopped no longer applies once a new one begins.
    setStopMessage({});
    m_process->start(m_measurer.get());
}

void BasicCalibration::setStopMessage(const QString& message)
{
    if (message == m_stopMessage)
        return;
    m_stopMessage = message;
    emit stopMessageChanged();
}

void BasicCalibration::cancelCalibration()
{
    if (!m_process)
        return;
    m_process->cancel();
    // Catches up with a change of the active channel that was held back during the run.
    updateWatchedChannel();
}

bool BasicCalibration::applyCalibration()
{
    if (!m_process) {
        qWarning() << "Can't apply calibration: no calibration process set";
        return false;
    }
    if (!m_watchedChannel)
        return false;
    // Without a corrector nothing has been changed yet: the impedances and the measurement's
    // corrections stay as they are, and the caller gets false.
    std::unique_ptr<ICorrector> corrector = m_process->finish();
    if (!corrector)
        return false;
    // Must come before updateWatchedChannel(), which may replace the process and with it the
    // preset of the ports just calibrated.
    changeSystemImpedanceIfNeeded(m_process->portPreset());
    // The device's identity and the time in UTC are written while the corrector is still owned
    // here; it is moved away just below. A missing device leaves them out but does not stop the
    // calibration from being applied.
    if (devices::VnaBase* vna = m_deviceSelector ? m_deviceSelector->selectedVna() : nullptr)
        corrector->setCalibrationMeta(
            {vna->modelName(), vna->serialNumber(), QDateTime::currentDateTimeUtc()});
    else
        qWarning() << "No device selected";
    if (RatioMeasurement* ratio = m_watchedChannel->ratioMeasurement())
        ratio->correctionManager()->appendCorrector(std::move(corrector), true);
    updateWatchedChannel();
    return true;
}

void BasicCalibration::changeSystemImpedanceIfNeeded(const PortPreset& preset)
{
    // With automatic selection off, the impedances set by the user are left alone. With it on,
    // each calibrated port takes its own value as a real number, 50 ohms becoming 50 + 0i.
    if (!m_impedance || !m_impedance->autoSelectImpedance())
        return;
    for (const CalibrationPort& port : preset.ports)
        m_impedance->setImpedance(port.index, std::complex<double>(port.impedance, 0.0));
}

} // namespace dud::core

#include <dud/core/calibrationworkflow/moc_basiccalibration.cpp>
