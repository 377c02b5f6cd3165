/*
 * Calibrates the source power of analyzer ports against an external power sensor. The free
 * functions turn readings into corrections, being wanted level minus reading minus known loss, and
 * word the reasons for refusing a result. A run prepares one controller and one process for the
 * active channel; each finished measurement reaches processPassResult, which adds its corrections
 * to a per-port sum and then finishes, installs the sum as a preview corrector for another pass,
 * or measures a final check. Cancelling removes that preview, re-enables the correctors it
 * replaced and drops the run. The power check is a separate single measurement with its own
 * controller, refused while a run is in progress.
 */
#include <dud/core/power/basicpowercalibration.h>

#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/externaldevices/powersensordeviceview.h>
#include <dud/core/power/powercalibrationkeeper.h>
#include <dud/core/powercorrection/powercorrectionmanager.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/core/stimulus/powerselector.h>
#include <dud/core/stimulus/powerstimulus.h>
#include <dud/core/traces/traceconstants.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/devices/vnabase.h>
#include <dud/utils/futures.h>

#include <sdk/stimulus.h>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace dud::core {

namespace {

// Null for a null channel and for one without a ratio measurement, so callers need a single test
// of the result before using the manager.
PowerCorrectionManager* powerManagerOf(Channel* channel)
{
    RatioMeasurement* ratio = channel ? channel->ratioMeasurement() : nullptr;
    return ratio ? ratio->powerCorrectionManager() : nullptr;
}

// Null also when the current stimulus is not a frequency-based one. processPassResult and
// onCheckPowerResult rely on that: without a selector they take the target from powerTargetOf,
// which can read a level per point.
PowerSelector* powerSelectorOf(Channel* channel)
{
    if (!channel || !channel->stimulusKeeper())
        return nullptr;
    auto* frequency = qobject_cast<BaseFrequencyStimulus*>(channel->stimulusKeeper()->currentStimulus());
    return frequency ? frequency->power() : nullptr;
}

// The sign is dropped, so values of -1.5 and 0.8 dB give 1.5. An empty list gives 0.
double largestMagnitude(const QList<PowerCorrectionPoint>& points)
{
    double largest = 0.0;
    for (const PowerCorrectionPoint& point : points)
        largest = std::max(largest, std::abs(point.value));
    return largest;
}

} // namespace

// Reads the wanted level of a port from the channel's current stimulus. A frequency stimulus gives
// one level for the whole sweep, a power sweep a list with one level per point. With any other
// stimulus, or without a channel, the target is returned as constructed, and callers must look at
// isSet before they hold a source to it.
PowerTarget powerTargetOf(Channel* channel, int port)
{
    PowerTarget target;
    IStimulus* stimulus = channel && channel->stimulusKeeper() ? channel->stimulusKeeper()->currentStimulus() : nullptr;
    if (auto* frequency = qobject_cast<BaseFrequencyStimulus*>(stimulus)) {
        if (const PowerSelector* selector = frequency->power()) {
            target.level = selector->activePowerAtPort(port);
            target.isSet = true;
        }
    } else if (auto* power = qobject_cast<PowerStimulus*>(stimulus)) {
        // The levels the analyzer is asked for, as its power corrections over a level axis read them.
        if (const std::unique_ptr<sdk::IStimulus> swept = power->toSdkStimulus()) {
            target.levels.reserve(swept->pointCount());
            for (int i = 0; i < swept->pointCount(); ++i)
                target.levels.append(swept->power(i, port));
            // A sweep without points sets no target; this also guards the front() call on the next
            // line against an empty list.
            target.isSet = !target.levels.isEmpty();
            // The first level of the sweep stands in where a single number is wanted, as in
            // setTargetPowerDbm.
            target.level = target.isSet ? target.levels.front() : 0.0;
        }
    }
    return target;
}

// One level for every point: the empty list in the target means that there are no levels per
// point.
QList<PowerCorrectionPoint> computePowerCorrectionData(const PowerCalibrationPortData& data, double targetDbm,
                                                       const QList<PowerCorrectionPoint>& lossTable)
{
    return computePowerCorrectionData(data, PowerTarget{targetDbm, {}, true}, lossTable);
}

// Gives the change in dB the source still needs at each point. With a target of 0 dBm, a reading
// of -3.5 dBm and a known loss of 3 dB, the value is 0 + 3.5 - 3 = 0.5 dB: the loss explains 3 dB
// of the shortfall and the source has to make up the rest. A positive value raises the source.
QList<PowerCorrectionPoint> computePowerCorrectionData(const PowerCalibrationPortData& data,
                                                       const PowerTarget& target,
                                                       const QList<PowerCorrectionPoint>& lossTable)
{
    // If the two lists differ in length, only points that have both a frequency and a reading get
    // a correction.
    const qsizetype n = std::min(data.frequencies.size(), data.measuredPower.size());
    QList<PowerCorrectionPoint> points;
    points.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const double f = data.frequencies[i];
        const double loss = lossTable.isEmpty() ? 0.0 : correctionValueAt(lossTable, f);
        const double level = target.at(i);
        // The point is keyed by the axis the corrector will later be looked up on: the level over
        // a power sweep, otherwise the frequency. The loss is looked up by frequency in both
        // cases.
        points.append({target.overPower() ? level : f, level - data.measuredPower[i] - loss});
    }
    return points;
}

namespace {

// Where a point lies: its frequency, and over a power sweep its level at that frequency.
QString pointText(const PowerTarget& target, qsizetype point, double frequency)
{
    // Ten significant digits keep closely spaced points apart in the text, and the g format drops
    // trailing zeros: 1234567890 Hz becomes 1234.56789 and 1e9 Hz becomes 1000.
    const QString megahertz = QString::number(frequency / 1e6, 'g', 10);
    if (!target.overPower())
        return QCoreApplication::translate("dud::core::BasicPowerCalibration", "at %1 MHz").arg(megahertz);
    // A frequency of 0 is how powerCorrectionBeyondSource says that it does not know the
    // frequency. The negated comparison catches a NaN as well.
    if (!(frequency > 0.0))
        return QCoreApplication::translate("dud::core::BasicPowerCalibration", "at the level %1 dBm")
            .arg(target.at(point), 0, 'f', 2);
    return QCoreApplication::translate("dud::core::BasicPowerCalibration", "at the level %1 dBm (%2 MHz)")
        .arg(target.at(point), 0, 'f', 2)
        .arg(megahertz);
}

} // namespace

QString powerCorrectionBeyondSource(const QList<PowerCorrectionPoint>& corrections, double targetDbm,
                                    utils::Range<double> sourceRange, int port)
{
    return powerCorrectionBeyondSource(corrections, PowerTarget{targetDbm, {}, true}, sourceRange, port);
}

// Reports the first point where level plus correction leaves the source's range, or an empty
// string if every point fits. A level of 10 dBm with a correction of 3.5 dB asks for 13.5 dBm,
// which a source ending at 13 dBm cannot give. Corrections, target levels, frequencies and
// readings are matched by index, so they must come from the same sweep. The text depends on
// whether there is a reading for the point and whether that reading stands clear of the sensor's
// offset.
QString powerCorrectionBeyondSource(const QList<PowerCorrectionPoint>& corrections, const PowerTarget& target,
                                    utils::Range<double> sourceRange, int port, const QList<double>& frequencies,
                                    const QList<double>& readingsDbm, double sensorOffsetWatts)
{
    // Rounding of the tables' values is no reason to refuse.
    constexpr double slackDb = 1e-6;
    for (qsizetype i = 0; i < corrections.size(); ++i) {
        const PowerCorrectionPoint& point = corrections[i];
        const double level = target.at(i);
        const double asked = level + point.value;
        // A correction that is NaN or infinite counts as outside the range instead of slipping
        // through the comparisons.
        if (std::isfinite(asked) && asked >= sourceRange.min - slackDb && asked <= sourceRange.max + slackDb)
            continue;
        // Over a power sweep point.x is a level in dBm and must not be taken for a frequency,
        // hence the 0, which pointText leaves out of the text.
        const double frequency = i < frequencies.size() ? frequencies[i] : (target.overPower() ? 0.0 : point.x);
        const QString where = pointText(target, i, frequency);
        const QString beyond =
            QCoreApplication::translate("dud::core::BasicPowerCalibration",
                                        "the correction of %1 dB would ask the source for %2 dBm, outside its "
                                        "range of %3 to %4 dBm")
                .arg(point.value, 0, 'f', 2)
                .arg(asked, 0, 'f', 2)
                .arg(sourceRange.min, 0, 'g', 6)
                .arg(sourceRange.max, 0, 'g', 6);
        // processPassResult hands over readings in the first pass only. Later the correction is a
        // sum over several passes, so no single reading explains it and the shorter text is used.
        if (i >= readingsDbm.size()) {
            return QCoreApplication::translate("dud::core::BasicPowerCalibration",
                                               "The source of port %1 cannot bring it to %2 dBm %3: %4.")
                .arg(port + 1)
                .arg(level, 0, 'f', 2)
                .arg(where, beyond);
        }
        const double read = readingsDbm[i];
        // dBm to watts: -60 dBm is 1e-6 mW, which is 1e-9 W or 1 nW.
        const double readWatts = std::pow(10.0, read / 10.0) * 1e-3;
        // With an offset of 1 nW this covers readings up to 2 nW, about -57 dBm. An offset of 0,
        // which unzeroedSensorOffsetWatts returns for a zeroed sensor, skips the branch.
        if (sensorOffsetWatts > 0.0 && readWatts <= 2.0 * sensorOffsetWatts) {
            // The reading is no more than what the sensor reads with nothing at its input.
            return QCoreApplication::translate(
                       "dud::core::BasicPowerCalibration",
                       "The power sensor read %1 dBm from port %2 %3, no more than its own zero offset of up to "
                       "%4 nW: it did not read the port's power (%5). Check that the sensor is connected to port "
                       "%2, and zero it.")
                .arg(read, 0, 'f', 2)
                .arg(port + 1)
                .arg(where)
                .arg(sensorOffsetWatts * 1e9, 0, 'g', 3)
                .arg(beyond);
        }
        // Above its top, the sensor read less than the level: a loss the table leaves out; below its bottom,
        // more: a loss the table holds that the path lacks.
        const QString cause =
            asked > sourceRange.max
                ? QCoreApplication::translate("dud::core::BasicPowerCalibration",
                                              "a pad or cable between the port and the sensor that the loss table "
                                              "does not hold lowers the reading by its loss.")
                : QCoreApplication::translate("dud::core::BasicPowerCalibration",
                                              "a loss in the loss table that is not between the port and the "
                                              "sensor asks the source for less by that loss.");
        // The last two texts go in through one arg call, which fills both places in a single pass;
        // text inserted for the first is not searched for the second's marker.
        return QCoreApplication::translate(
                   "dud::core::BasicPowerCalibration",
                   "The source of port %1 cannot bring it to %2 dBm %3: the power sensor read %4 dBm there, and "
                   "%5. Set a level the source can reach there; %6")
            .arg(port + 1)
            .arg(level, 0, 'f', 2)
            .arg(where)
            .arg(read, 0, 'f', 2)
            .arg(beyond, cause);
    }
    return {};
}

QString powerMissesTarget(const PowerCalibrationPortData& data, double targetDbm,
                          const QList<PowerCorrectionPoint>& lossTable, double toleranceDb)
{
    return powerMissesTarget(data, PowerTarget{targetDbm, {}, true}, lossTable, toleranceDb);
}

// Computes the correction that would still be needed and reports the point where it is largest in
// either direction. It returns an empty string when that point is within the tolerance. The
// measurement must have been taken with the corrections in force, as the text says so.
QString powerMissesTarget(const PowerCalibrationPortData& data, const PowerTarget& target,
                          const QList<PowerCorrectionPoint>& lossTable, double toleranceDb)
{
    const QList<PowerCorrectionPoint> off = computePowerCorrectionData(data, target, lossTable);
    const auto worst =
        std::ranges::max_element(off, {}, [](const PowerCorrectionPoint& p) { return std::abs(p.value); });
    // A deviation equal to the tolerance still passes. Without any points there is no worst one,
    // and nothing is reported.
    if (worst == off.end() || std::abs(worst->value) <= toleranceDb)
        return {};
    const qsizetype i = worst - off.begin();
    // The sign is turned round for the reader: a correction of +0.8 dB still needed means that the
    // port measured 0.8 dB too low, shown as -0.80.
    return QCoreApplication::translate("dud::core::BasicPowerCalibration",
                                       "The source of port %1 did not reach %2 dBm: with the correction in "
                                       "force it measured %3 dB off "
                                       "%4, more than the tolerance of %5 dB. Nothing was applied.")
        .arg(data.port + 1)
        .arg(target.at(i), 0, 'f', 2)
        .arg(-worst->value, 0, 'f', 2)
        .arg(pointText(target, i, i < data.frequencies.size() ? data.frequencies[i] : worst->x))
        .arg(toleranceDb, 0, 'g', 6);
}

// Gives 0 for a missing sensor as well as for a zeroed one; powerCorrectionBeyondSource takes 0 as
// no offset to consider.
double unzeroedSensorOffsetWatts(const PowerSensorDeviceView* sensor)
{
    return sensor && !sensor->isZeroed() ? sensor->zeroOffsetWatts() : 0.0;
}

// Estimates how far the zero offset can have lifted the lowest reading, and returns a text if that
// is too much for the tolerance. With an offset of 1 nW and a lowest reading of -50 dBm (10 nW),
// the shift is 10 log10(10 / 9), about 0.46 dB, far above the 0.1 dB allowed at a tolerance of 1
// dB. At -30 dBm (1000 nW) it is about 0.004 dB and nothing is returned.
QString unzeroedSensorOffsetMatters(const PowerSensorDeviceView* sensor, const PowerCalibrationPortData& data,
                                    double toleranceDb, std::optional<bool> readZeroed)
{
    // Below this an offset weighs nothing, however tight the tolerance.
    constexpr double minimumWeightDb = 0.01;
    const double offset = sensor ? sensor->zeroOffsetWatts() : 0.0;
    // A readZeroed value from the caller takes precedence over the state the sensor reports now.
    // Past this line there is at least one reading, which the min_element call below needs, and
    // the offset is greater than 0.
    if (!sensor || readZeroed.value_or(sensor->isZeroed()) || !(offset > 0.0) || data.measuredPower.isEmpty())
        return {};
    // The offset is a fixed power, so it weighs most in the smallest reading; if that one passes,
    // the others do too.
    const double lowest = *std::ranges::min_element(data.measuredPower);
    const double read = std::pow(10.0, lowest / 10.0) * 1e-3; // W
    // The reading holds up to the offset besides the port's power.
    const double moved =
        read > offset ? 10.0 * std::log10(read / (read - offset)) : std::numeric_limits<double>::infinity();
    // The offset may use up a tenth of the tolerance, but the limit does not drop below the
    // minimum weight: a tolerance of 0.05 dB gives a limit of 0.01 dB, not 0.005.
    if (moved <= std::max(toleranceDb / 10.0, minimumWeightDb))
        return {};
    // A reading no higher than the offset makes the shift infinite, and the text then shows it as
    // >100.
    return QCoreApplication::translate(
               "dud::core::BasicPowerCalibration",
               "The power sensor %1 is not zeroed: at the %2 dBm it reads, its zero offset of up to %3 nW "
               "could "
               "move its readings by %4 dB. Zero the sensor with the RF output off, then calibrate again.")
        .arg(sensor->serialNumber())
        .arg(lowest, 0, 'f', 2)
        .arg(offset * 1e9, 0, 'g', 3)
        .arg(std::isfinite(moved) ? QString::number(moved, 'f', 2) : QStringLiteral(">100"));
}

// Objects only when the sensor names a port and it is a different one.
QString sensorOnAnotherPort(const PowerSensorDeviceView* sensor, int port)
{
    // Without a sensor the port is -1, and a negative port raises no objection. Ports count from 0
    // in the code and from 1 in the texts.
    const int at = sensor ? sensor->terminatedPort() : -1;
    if (at < 0 || port < 0 || at == port)
        return {};
    return QCoreApplication::translate(
               "dud::core::BasicPowerCalibration",
               "The power sensor %1 #%2 is connected to port %3, not to port %4 that is measured: it reads "
               "nothing of port %4. Connect it to port %4, or choose the sensor connected there, then "
               "calibrate "
               "again.")
        .arg(sensor->modelName(), sensor->serialNumber())
        .arg(at + 1)
        .arg(port + 1);
}

// Remembers which correctors are switched on, so that enablePowerCorrectors can bring back exactly
// these later. Without a manager the list is empty.
std::vector<QUuid> enabledPowerCorrectors(const PowerCorrectionManager* manager)
{
    std::vector<QUuid> ids;
    if (manager)
        for (const PowerCorrectorRecord& record : manager->powerCorrectors())
            if (record.enabled)
                ids.push_back(record.id);
    return ids;
}

// Only switches on and leaves every corrector not listed as it is. A preview must therefore be
// removed by the caller, as removeTransientCorrector does first.
void enablePowerCorrectors(PowerCorrectionManager* manager, const std::vector<QUuid>& ids)
{
    if (manager)
        for (const QUuid& id : ids)
            manager->setPowerCorrectorEnabled(id, true);
}

// Adds what the corrector in force contributed during the measurement, because the new table is to
// replace it, not to act on top of it. If the old corrector raised the source by 2 dB and the port
// still read 0.5 dB low, the new table must hold 2.5 dB. The points come back unchanged if no
// fitting corrector acted on the port.
QList<PowerCorrectionPoint> includingActiveCorrection(const PowerCorrectionManager* manager, int port,
                                                      QList<PowerCorrectionPoint> points,
                                                      const PowerCalibrationPortData& data, const PowerTarget& target,
                                                      std::optional<utils::Range<double>> sourceRange)
{
    const auto active = manager ? manager->activeCorrectorForPort(port) : std::nullopt;
    // Only a corrector over the axis the sweep follows acts on its source.
    if (!active || !active->tables.contains(port) || !manager->axisFitsStimulus(active->axis) ||
        (active->axis == CorrectionAxisType::PowerAxis && !target.isSet))
        return points;
    // The corrector in force acted at each point where its own axis puts it: at the point's frequency, or
    // at the level the point was set to.
    const QList<PowerCorrectionPoint> acting = active->tables.value(port);
    for (qsizetype i = 0; i < points.size(); ++i) {
        // Without a frequency for the point, its own x serves as the place to look up.
        const double x = active->axis == CorrectionAxisType::PowerAxis
                             ? target.at(i)
                             : (i < data.frequencies.size() ? data.frequencies[i] : points[i].x);
        double moved = correctionValueAt(acting, x);
        // What the source was set to is what the sensor read: the level and the correction, as far as the
        // source's range lets it go (exact: the same bound the source applies, no reading involved).
        if (sourceRange && target.isSet) {
            // Counts only the part of the old correction the source could follow. At a level of 10
            // dBm, with a correction of 5 dB and a source ending at 13 dBm, the source rose by 3
            // dB, so 3 is added; adding 5 would overstate the new table by 2 dB.
            const double level = target.at(i);
            moved = std::clamp(level + moved, sourceRange->min, sourceRange->max) - level;
        }
        points[i].value += moved;
    }
    return points;
}

// Turns the user's loss entries into a table in ascending frequency order.
QList<PowerCorrectionPoint> lossEntriesToCorrectionData(const QList<LossCompensationsModel::Entry>& entries)
{
    // Sorts a copy, so the caller's list keeps its order. Entries with equal frequency are all
    // kept, but std::sort does not promise their order among themselves.
    QList<LossCompensationsModel::Entry> sorted = entries;
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.frequency < b.frequency; });
    QList<PowerCorrectionPoint> points;
    points.reserve(sorted.size());
    for (const auto& entry : sorted)
        points.append({entry.frequency, entry.loss});
    return points;
}

// Each part is used only if it is present: without a keeper there is no configuration and no
// zeroing, without a channel controller no active channel to follow.
BasicPowerCalibration::BasicPowerCalibration(utils::Association<PowerCalibrationKeeper> keeper,
                                             utils::Association<TriggerControl> triggerControl,
                                             utils::Association<ChannelController> channelController,
                                             QObject* parent)
    : QuickCalibration(parent), m_keeper(keeper), m_triggerControl(triggerControl),
      m_channelController(channelController)
{
    if (m_keeper) {
        connect(m_keeper.get(), &PowerCalibrationKeeper::zeroingInProgressChanged, this,
                &BasicPowerCalibration::zeroingInProgressChanged);
        connect(m_keeper.get(), &PowerCalibrationKeeper::zeroingCompleted, this,
                [this](PowerCalibrationKeeper::ZeroingResult result, const QString& message) {
                    // The cast goes by number, so this class's ZeroingResult must keep the same
                    // values in the same order as the keeper's.
                    emit zeroingCompleted(static_cast<ZeroingResult>(result), message);
                });
        // The ports on offer depend on the analyzer, its port count and the active channel, so a
        // change of any of the three computes them again.
        BasicPowerCalibrationConfig* config = configuration();
        connect(config, &BasicPowerCalibrationConfig::vnaPortCountChanged, this,
                &BasicPowerCalibration::refreshAvailableSourcePorts);
        connect(config, &BasicPowerCalibrationConfig::vnaDeviceViewChanged, this,
                &BasicPowerCalibration::refreshAvailableSourcePorts);
    }
    if (m_channelController)
        connect(m_channelController.get(), &ChannelController::activeChannelChanged, this,
                &BasicPowerCalibration::refreshAvailableSourcePorts);
}

BasicPowerCalibration::~BasicPowerCalibration()
{
    // A run still open leaves neither a preview corrector nor a prepared channel behind.
    removeTransientCorrector();
    // Must follow removeTransientCorrector: dropRun clears m_watchedChannel, and without it the
    // manager holding the preview corrector can no longer be found.
    dropRun();
    m_checkPowerController.reset();
}

// Null without a keeper; the methods here test the result before they use it.
BasicPowerCalibrationConfig* BasicPowerCalibration::configuration() const
{
    return m_keeper ? m_keeper->configuration() : nullptr;
}

bool BasicPowerCalibration::zeroingInProgress() const
{
    return m_keeper && m_keeper->zeroingInProgress();
}

// A port is offered if the channel's measurement supports the power parameter with that port in
// both places of ScanPorts. The list is empty without a channel, a measurement or a configuration.
QList<int> BasicPowerCalibration::computeAvailableSourcePorts(Channel* channel) const
{
    QList<int> ports;
    const BasicPowerCalibrationConfig* config = configuration();
    if (!channel || !channel->measurement() || !config)
        return ports;
    const auto& supported = channel->measurement()->supportedMeasureParams();
    for (int port = 0; port < config->vnaPortCount(); ++port) {
        if (supported.contains(MeasureParameter(constants::powerType(), vna::ScanPorts(port, port))))
            ports.append(port);
    }
    return ports;
}

// Without an active channel the configuration receives an empty list, so ports of an earlier
// channel do not linger.
void BasicPowerCalibration::refreshAvailableSourcePorts()
{
    if (BasicPowerCalibrationConfig* config = configuration())
        config->setAvailableSourcePorts(computeAvailableSourcePorts(
            m_channelController ? m_channelController->activeChannel() : nullptr));
}

void BasicPowerCalibration::initialize()
{
    // A repeated call does nothing; otherwise the zero request would be connected twice and each
    // request would start zeroing twice.
    if (state() != Uninitialized)
        return;
    refreshAvailableSourcePorts();
    // The connection is kept in m_zeroRequestLink so that deinitialize can cut it again.
    if (BasicPowerCalibrationConfig* config = configuration())
        m_zeroRequestLink = connect(config, &BasicPowerCalibrationConfig::zeroCorrectionRequested,
                                    m_keeper.get(), &PowerCalibrationKeeper::performZeroing);
    setState(Configuration);
}

void BasicPowerCalibration::deinitialize()
{
    // Leaving InProgress first turns any cancelCalibration call triggered by the clean-up below
    // into a no-op.
    setState(Uninitialized);
    removeTransientCorrector();
    disconnect(m_zeroRequestLink);
    dropRun();
}

// Works only while the channel is still watched, so it has to run before dropRun. Calling it
// without a preview in place just clears the two members.
void BasicPowerCalibration::removeTransientCorrector()
{
    if (m_watchedChannel && !m_transientCorrectorId.isNull())
        if (PowerCorrectionManager* manager = powerManagerOf(m_watchedChannel)) {
            manager->removePowerCorrectorById(m_transientCorrectorId);
            // What the preview set aside is in force again: an unapplied run changes nothing.
            enablePowerCorrectors(manager, m_setAside);
        }
    // Cleared even if the channel or its manager is gone, so that a later call cannot act on ids
    // of an ended run.
    m_transientCorrectorId = QUuid();
    m_setAside.clear();
}

// Ends the run's objects: the channel is no longer watched, the process is cancelled and deleted,
// and the controller puts the channel back as it was before it is deleted.
void BasicPowerCalibration::dropRun()
{
    disconnectFromChannelConfigurationChanges();
    if (m_process) {
        // Deleted once its own signal has been delivered; it tells this object nothing more.
        std::unique_ptr<BasicPowerCalibrationProcess> process = std::move(m_process);
        // Cut off before cancel, so that the state changes cancelling causes do not come back into
        // onProcessStateChanged.
        process->disconnect(this);
        process->cancel();
        emit processChanged();
        process.release()->deleteLater();
    }
    if (m_calibrationController) {
        // Comes after the process has been cancelled, because the process was given a plain
        // pointer to this controller.
        m_calibrationController->cleanupAllChannelData();
        m_calibrationController.reset();
    }
    // startCalibration does not reset m_betweenPasses. Left set, it would make
    // onProcessStateChanged ignore an interrupted step of the next run.
    m_betweenPasses = false;
    m_verifying = false;
}

bool BasicPowerCalibration::isVnaConnected() const
{
    const BasicPowerCalibrationConfig* config = configuration();
    const devices::VnaBase* vna = config ? config->vnaDeviceView() : nullptr;
    return vna && vna->connectionState() == devices::VnaBase::Connected;
}

// Stored with every corrector this class appends, as is sensorInfo; empty without a device.
QString BasicPowerCalibration::vnaInfo() const
{
    const BasicPowerCalibrationConfig* config = configuration();
    return config && config->vnaDeviceView() ? config->vnaDeviceView()->modelName() : QString();
}

QString BasicPowerCalibration::sensorInfo() const
{
    const BasicPowerCalibrationConfig* config = configuration();
    return config && config->usedPowerSensor() ? config->usedPowerSensor()->serialNumber() : QString();
}

// An empty table, returned when compensation is off, counts as a loss of 0 dB in
// computePowerCorrectionData.
QList<PowerCorrectionPoint> BasicPowerCalibration::lossTable() const
{
    const BasicPowerCalibrationConfig* config = configuration();
    if (!config || !config->lossCompensationEnabled())
        return {};
    return computeLossTable(config->lossCompensations()->entries());
}

// Checks everything before it creates anything, so a refused start leaves nothing to undo. A wrong
// state or a configuration error returns silently; a missing connection, a missing channel or a
// sensor on another port is told through calibrationFailed.
void BasicPowerCalibration::startCalibration()
{
    BasicPowerCalibrationConfig* config = configuration();
    if (state() != Configuration || !config || config->errorStatus() != BasicPowerCalibrationConfig::NoError)
        return;
    if (!isVnaConnected()) {
        emit calibrationFailed(tr("VNA is not connected."));
        return;
    }
    Channel* channel = m_channelController ? m_channelController->activeChannel() : nullptr;
    if (!channel) {
        emit calibrationFailed(tr("No active channel."));
        return;
    }
    // A sensor cabled to another port would read nothing of the calibrated one.
    for (const int port : config->selectedVnaPorts()) {
        if (const QString elsewhere = sensorOnAnotherPort(config->usedPowerSensor(), port);
            !elsewhere.isEmpty()) {
            emit calibrationFailed(elsewhere);
            return;
        }
    }
    // Created before the process, which takes a pointer to it.
    m_calibrationController = std::make_unique<PowerCalibrationController>(m_triggerControl);
    if (config->vnaDeviceView())
        (void)m_calibrationController->setVnaDevice(
            PowerCalibrationController::VnaAssociation(config->vnaDeviceView()));
    if (config->usedPowerSensor())
        (void)m_calibrationController->setPowerSensor(
            PowerCalibrationController::SensorAssociation(config->usedPowerSensor()));
    m_process = std::make_unique<BasicPowerCalibrationProcess>(m_calibrationController.get(), channel,
                                                               config->selectedVnaPorts());
    // Clears what an earlier run left in these members; the sums in particular stay filled after a
    // run has ended.
    m_currentPassIndex = 0;
    m_verifying = false;
    m_lastMaxDeviationDb = 0.0;
    m_accumulatedCorrections.clear();
    // A null id tells processPassResult that the first pass ran without a preview, with the user's
    // own correctors in force.
    m_transientCorrectorId = QUuid();
    m_interruptions = 0;
    emit currentPassChanged();
    emit lastMaxDeviationDbChanged();

    // The connections are made before the first measurement starts, so none of its state changes
    // is missed.
    connect(m_process.get(), &BasicPowerCalibrationProcess::applyRequested, this,
            &BasicPowerCalibration::onApplyRequested);
    connect(m_process.get(), &BasicPowerCalibrationProcess::zeroingRequested, m_keeper.get(),
            &PowerCalibrationKeeper::performZeroing);
    connect(m_process.get(), &BasicPowerCalibrationProcess::stateChanged, this,
            &BasicPowerCalibration::onProcessStateChanged);
    emit processChanged();
    // Sets m_watchedChannel, without which processPassResult and onApplyRequested return at once.
    connectToChannelConfigurationChanges();
    // Has to precede the measurement: cancelCalibration and the handling of an interrupted step
    // act only in the InProgress state.
    setState(InProgress);
    // The channel stays prepared through every pass and the check after them, and is put back as the run
    // found it at the end: a preview corrector never reaches its saved state.
    m_calibrationController->suppressNextChannelFinalize(channel);
    m_process->measureCurrentStep();
}

// Watches the active channel for the length of a run. Calling it again for the same channel keeps
// the existing links instead of doubling them.
void BasicPowerCalibration::connectToChannelConfigurationChanges()
{
    Channel* active = m_channelController ? m_channelController->activeChannel() : nullptr;
    if (active && active == m_watchedChannel)
        return;
    disconnectFromChannelConfigurationChanges();
    m_watchedChannel = active;
    if (!active)
        return;
    // A changed abscissa moves the points the sums are stored by, so earlier passes no longer
    // match and the run ends. Other stimulus changes do not cancel here; a step they interrupt is
    // measured again.
    m_stimulusLink = connect(active->stimulusKeeper(), &StimulusKeeper::configurationChanged, this,
                             [this](IStimulus::ConfigurationChange change) {
                                 if (change == IStimulus::Abscissa)
                                     cancelCalibration();
                             });
    // The run cannot outlive its channel, so its destruction cancels like any other stop.
    m_destroyedLink = connect(active, &QObject::destroyed, this, &BasicPowerCalibration::cancelCalibration);
}

void BasicPowerCalibration::disconnectFromChannelConfigurationChanges()
{
    disconnect(m_stimulusLink);
    disconnect(m_destroyedLink);
    m_watchedChannel.clear();
}

// Drives the run: each state the process reaches decides the next step here. Several branches take
// m_process away, so it must not be used after them.
void BasicPowerCalibration::onProcessStateChanged()
{
    if (!m_process)
        return;
    switch (m_process->state()) {
    case BasicPowerCalibrationProcess::ReadyToApply:
        // The limit is meant for interruptions in a row, so each completed measurement starts the
        // count again.
        m_interruptions = 0;
        processPassResult();
        break;
    case BasicPowerCalibrationProcess::Failed: {
        // Copied first, because cancelCalibration takes the process away together with its
        // message.
        const QString message = m_process->errorMessage();
        cancelCalibration();
        emit calibrationFailed(message);
        break;
    }
    case BasicPowerCalibrationProcess::Ready:
        // During a run, Ready means an interrupted step, except between passes, where the pass
        // already scheduled will start the measurement itself.
        if (state() != InProgress || m_betweenPasses)
            break;
        if (isVnaConnected()) {
            remeasureInterruptedStep();
        } else {
            cancelCalibration();
            emit calibrationFailed(tr("VNA is not connected."));
        }
        break;
    case BasicPowerCalibrationProcess::Completed: {
        disconnectFromChannelConfigurationChanges();
        std::unique_ptr<BasicPowerCalibrationProcess> process = std::move(m_process);
        // Unlike dropRun this does not cancel: the process has finished and its corrector has been
        // applied. It is detached and deleted later, since its own signal is still being
        // delivered.
        process->disconnect(this);
        emit processChanged();
        process.release()->deleteLater();
        if (m_calibrationController) {
            m_calibrationController->cleanupAllChannelData();
            m_calibrationController.reset();
        }
        setState(Configuration);
        break;
    }
    default:
        break;
    }
}

// A measurement interrupted by the channel (an IF bandwidth or power change) is taken again from
// the event loop; one interrupted again and again ends the run instead of spinning.
void BasicPowerCalibration::remeasureInterruptedStep()
{
    // Counts before comparing, so maxInterruptions repeats are allowed and the next interruption
    // ends the run.
    if (++m_interruptions > maxInterruptions) {
        cancelCalibration();
        emit calibrationFailed(tr("The measurement was interrupted."));
        return;
    }
    // The process is captured in a QPointer because the run may end, or a new one begin, before
    // the event loop gets here.
    QTimer::singleShot(0, this, [this, process = QPointer<BasicPowerCalibrationProcess>(m_process.get())] {
        // Measures only if the same process is still current, the run is still going and the step
        // is still waiting; otherwise the request is out of date and is dropped.
        if (process && process == m_process.get() && state() == InProgress && !m_betweenPasses &&
            m_process->state() == BasicPowerCalibrationProcess::Ready)
            m_process->measureCurrentStep();
    });
}

// Signals only a real change, so a pass at an unchanged level raises no signal.
void BasicPowerCalibration::setTargetPowerDbm(double target)
{
    if (target == m_targetPowerDbm)
        return;
    m_targetPowerDbm = target;
    emit targetPowerDbmChanged();
}

// Evaluates one finished measurement. For each port it finds the target, computes the corrections
// and adds them to the port's sum, then refuses the run if the source cannot follow or the
// sensor's offset weighs too much. After all ports it finishes, or puts the sums in force and
// schedules another measurement. A measurement flagged as the check only compares with the
// tolerance and leaves the sums alone.
void BasicPowerCalibration::processPassResult()
{
    if (!m_calibrationController || !m_watchedChannel)
        return;
    const auto data = m_calibrationController->makePowerCalibrationData(m_watchedChannel.data());
    if (!data)
        return;
    const BasicPowerCalibrationConfig* config = configuration();
    PowerSelector* selector = powerSelectorOf(m_watchedChannel);
    const QList<PowerCorrectionPoint> loss = lossTable();
    // Without multi-pass the limit is 1: one pass and, if that was not within the tolerance, the
    // check.
    const int passLimit = config && config->multiPassEnabled() ? config->passCountLimit() : 1;
    const double tolerance = config ? config->tolerance() : 1.0;
    PowerCorrectionManager* manager = powerManagerOf(m_watchedChannel);
    // Takes the flag and clears it in one step, so it applies to this measurement only.
    const bool verifying = std::exchange(m_verifying, false);

    double maximum = 0.0;
    bool levelsSet = true; // every port's target is a level its source is set to
    QString missed; // the first port that misses its target by more than the tolerance
    for (const PowerCalibrationPortData& entry : data->ports) {
        PowerTarget target;
        if (selector) {
            // Starts from the common level, which stays in use if the ports are coupled or if the
            // port has no entry of its own.
            target.level = selector->value();
            target.isSet = true;
            if (!selector->portCoupled()) {
                const int index = selector->indexForPort(entry.port);
                const QList<double> powers = selector->portPowers();
                if (index >= 0 && index < powers.size())
                    target.level = powers[index];
            }
        } else {
            // A power sweep: each point's own level, at its fixed frequency.
            target = powerTargetOf(m_watchedChannel.data(), entry.port);
        }
        // One port without a level is enough to turn off the final check for the whole run.
        levelsSet = levelsSet && target.isSet;
        if (missed.isEmpty())
            missed = powerMissesTarget(entry, target, loss, tolerance);
        // The check of the summed corrections, measured with them in force: it adds nothing.
        if (verifying)
            continue;
        // With several ports, the level shown and the axis stored end up as those of the last
        // port.
        setTargetPowerDbm(target.level);
        m_axis = target.axis();
        // A power sweep runs at one fixed frequency, which is stored with the corrector. A table
        // over frequency needs none.
        m_sweepFrequency = target.overPower() && !entry.frequencies.isEmpty()
                               ? std::optional(entry.frequencies.front())
                               : std::nullopt;
        const QList<PowerCorrectionPoint> corrections = computePowerCorrectionData(entry, target, loss);
        // The first pass sets the port's table and later ones add to it. If the first pass gives
        // 2.5 dB and the second, measured with that in force, still finds the port 0.3 dB low, the
        // sum becomes 2.8 dB.
        if (m_currentPassIndex == 0) {
            // The first pass measures with the port's corrector in force acting on the source.
            const QList<PowerCorrectionPoint> table =
                m_transientCorrectorId.isNull()
                    ? includingActiveCorrection(manager, entry.port, corrections, entry, target,
                                                config && config->vnaDeviceView()
                                                    ? std::optional(config->vnaDeviceView()->constraints().powerRange())
                                                    : std::nullopt)
                    : corrections;
            m_accumulatedCorrections.insert(entry.port, table);
        } else {
            QList<PowerCorrectionPoint>& stored = m_accumulatedCorrections[entry.port];
            // Adds only where both lists have a point, so a pass of different length cannot write
            // past the end of the stored table.
            const qsizetype n = std::min(stored.size(), corrections.size());
            for (qsizetype i = 0; i < n; ++i)
                stored[i].value += corrections[i].value;
        }
        // Taken from this pass's corrections, not from the sums: it tells how far the ports are
        // off now, over all ports.
        if (!corrections.isEmpty())
            maximum = std::max(maximum, largestMagnitude(corrections));
        // A correction the source cannot follow is no calibration: nothing of the run is applied.
        if (const devices::VnaBase* vna = target.isSet && config ? config->vnaDeviceView() : nullptr) {
            const PowerSensorDeviceView* sensor = config->usedPowerSensor();
            // The sum is tested, not this pass's share, because the sum is what the source will be
            // asked to add to its level.
            const QString beyond = powerCorrectionBeyondSource(
                m_accumulatedCorrections.value(entry.port), target, vna->constraints().powerRange(), entry.port,
                entry.frequencies, m_currentPassIndex == 0 ? entry.measuredPower : QList<double>{},
                unzeroedSensorOffsetWatts(sensor));
            if (!beyond.isEmpty()) {
                // Cancelled before the signal, so a listener finds the preview removed and the
                // state back at Configuration.
                cancelCalibration();
                emit calibrationFailed(beyond);
                return;
            }
        }
        // A sensor whose offset weighs at this level reads its offset, not the port.
        if (const QString unzeroed =
                target.isSet && config ? unzeroedSensorOffsetMatters(config->usedPowerSensor(), entry, tolerance)
                                   : QString();
            !unzeroed.isEmpty()) {
            cancelCalibration();
            emit calibrationFailed(unzeroed);
            return;
        }
    }
    if (verifying) {
        if (!missed.isEmpty()) {
            cancelCalibration();
            emit calibrationFailed(missed);
            return;
        }
        // From here on the measurement is done. An abscissa change raised while the channel is
        // being put back must no longer cancel the run.
        disconnect(m_stimulusLink);
        m_calibrationController->finalizeChannelNow(m_watchedChannel.data());
        return;
    }
    // Compared strictly with the tolerance below: at 0.5 dB a maximum of 0.3 finishes the run,
    // while one of exactly 0.5 leads to another measurement.
    m_lastMaxDeviationDb = maximum;
    emit lastMaxDeviationDbChanged();

    // A pass within the tolerance measured the port on target with the corrections before it in force.
    // Over a sweep that sets no level there is no target a check could measure.
    if (tolerance > maximum || (!levelsSet && m_currentPassIndex + 1 >= passLimit)) {
        disconnect(m_stimulusLink);
        m_calibrationController->finalizeChannelNow(m_watchedChannel.data());
        return;
    }
    applyTransientCorrection(m_accumulatedCorrections);
    // After the last pass the port is measured once more with the summed corrections in force: a run whose
    // port still misses its target by more than the tolerance applies nothing.
    scheduleNextPass(m_currentPassIndex + 1 < passLimit ? NextPass::Pass : NextPass::Check);
}

// Makes the sums act on the source for the next measurement. The first call creates the preview
// corrector; later calls replace its data under the same id.
void BasicPowerCalibration::applyTransientCorrection(const CorrectionMap& corrections)
{
    PowerCorrectionManager* manager = powerManagerOf(m_watchedChannel);
    if (!manager)
        return;
    if (m_transientCorrectorId.isNull()) {
        // Recorded before the preview is added, so its id is not in the list and a later clean-up
        // re-enables only what was on before the run.
        m_setAside = enabledPowerCorrectors(manager);
        m_transientCorrectorId =
            manager->appendPowerCorrector(corrections, m_axis, vnaInfo(), sensorInfo(), true, m_sweepFrequency);
        if (!m_transientCorrectorId.isNull())
            manager->setPowerCorrectorEnabled(m_transientCorrectorId, true);
    } else {
        manager->updatePowerCorrectorData(m_transientCorrectorId, corrections);
    }
}

// Starts another measurement on the prepared channel, either a pass that will add to the sums or
// the check that only judges them.
void BasicPowerCalibration::scheduleNextPass(NextPass next)
{
    if (next == NextPass::Check) {
        // The pass index stays as it is: the check is not a pass and must not count towards the
        // limit.
        m_verifying = true;
    } else {
        ++m_currentPassIndex;
        emit currentPassChanged();
    }
    // Asked for again before each measurement, since the request covers only the next finalizing
    // of the channel.
    m_calibrationController->suppressNextChannelFinalize(m_watchedChannel.data());
    // Set before the process is reset, so a Ready state reported by the reset is not taken for an
    // interrupted step.
    m_betweenPasses = true;
    m_process->resetForNextPass();
    // The next pass never starts inside the handling of the previous one.
    QTimer::singleShot(0, this, [this] {
        m_betweenPasses = false;
        // The run may have been cancelled before the event loop came round, in which case there is
        // no process left.
        if (m_process)
            m_process->measureCurrentStep();
    });
}

// Stores the summed corrections as a corrector of the channel. A failure is handed to the process
// through failApply, which keeps the reason.
void BasicPowerCalibration::onApplyRequested()
{
    if (!m_calibrationController || !m_watchedChannel || !m_process)
        return;
    PowerCorrectionManager* manager = powerManagerOf(m_watchedChannel);
    if (!manager) {
        m_process->failApply(tr("The channel has no power correction manager."));
        return;
    }
    if (m_accumulatedCorrections.isEmpty()) {
        m_process->failApply(tr("No power correction was measured."));
        return;
    }
    // Uses the axis and the sweep frequency recorded by processPassResult, so the table is keyed
    // as it was measured.
    const QUuid id =
        manager->appendPowerCorrector(m_accumulatedCorrections, m_axis, vnaInfo(), sensorInfo(), true,
                                      m_sweepFrequency);
    if (id.isNull()) {
        m_process->failApply(tr("The power correction could not be stored."));
        return;
    }
    manager->setPowerCorrectorEnabled(id, true);
    manager->commitTransientPowerCorrector(id);
    m_setAside.clear(); // the applied corrector takes their place for good
    // Comes last: once the process reports Completed, onProcessStateChanged gives up both the
    // process and the controller.
    m_process->finishApply();
}

// Ends a run without keeping anything of it, and does nothing if none is in progress, so signals
// may call it at any time. It reports no reason itself; callers emit calibrationFailed afterwards
// where there is one.
void BasicPowerCalibration::cancelCalibration()
{
    if (!m_process || state() != InProgress)
        return;
    // Needs the watched channel, which the next call clears.
    removeTransientCorrector();
    dropRun();
    setState(Configuration);
}

void BasicPowerCalibration::setCheckPowerInProgress(bool inProgress)
{
    if (inProgress == m_checkPowerInProgress)
        return;
    m_checkPowerInProgress = inProgress;
    emit checkPowerInProgressChanged();
}

// Measures one port once and reports how far it is off, without storing a correction. Requests are
// ignored while a check or a calibration is in progress, or while the sensor, analyzer or channel
// is missing.
void BasicPowerCalibration::checkPower()
{
    const BasicPowerCalibrationConfig* config = configuration();
    Channel* channel = m_channelController ? m_channelController->activeChannel() : nullptr;
    if (m_checkPowerInProgress || state() == InProgress || !config || !config->usedPowerSensor() ||
        !config->vnaDeviceView() || !channel)
        return;
    if (!isVnaConnected()) {
        emit checkPowerCompleted(false, tr("VNA is not connected."), 0.0);
        return;
    }
    if (const QString elsewhere = sensorOnAnotherPort(config->usedPowerSensor(), config->sourcePortIndex());
        !elsewhere.isEmpty()) {
        emit checkPowerCompleted(false, elsewhere, 0.0);
        return;
    }
    // Set before the measurement starts, so a second request arriving meanwhile is turned away.
    setCheckPowerInProgress(true);
    m_checkPowerController = std::make_unique<PowerCalibrationController>(m_triggerControl);
    (void)m_checkPowerController->setVnaDevice(
        PowerCalibrationController::VnaAssociation(config->vnaDeviceView()));
    (void)m_checkPowerController->setPowerSensor(
        PowerCalibrationController::SensorAssociation(config->usedPowerSensor()));
    const int port = config->sourcePortIndex();
    const auto started = m_checkPowerController->performMeasureProcess(channel, port);
    if (!started) {
        // A measurement that could not start also ends through endCheck, which releases the
        // controller and clears the flag.
        endCheck(false, QString::fromStdString(started.error().message()), 0.0);
        return;
    }
    const QPointer<Channel> guarded(channel);
    // The exception is asked for before the cancellation, so that a failure is not reported as an
    // interruption. The guarded pointer notices a channel deleted while the measurement ran.
    utils::onFinished(*started, this, [this, port, guarded](QFuture<void> finished) {
        if (utils::hasException(finished))
            endCheck(false, tr("Check Power measurement failed."), 0.0);
        else if (finished.isCanceled())
            endCheck(false, tr("Check Power measurement interrupted."), 0.0);
        else if (!guarded)
            endCheck(false, tr("Check Power measurement failed."), 0.0);
        else
            onCheckPowerResult(port);
    });
    m_checkedChannel = guarded;
}

// Judges the finished check with the same arithmetic as a calibration pass, including the loss
// table. The deviation is the largest magnitude over the port's points, so it carries no sign.
void BasicPowerCalibration::onCheckPowerResult(int port)
{
    Channel* channel = m_checkedChannel.data();
    if (!m_checkPowerController || !channel) {
        endCheck(false, tr("Check Power measurement failed."), 0.0);
        return;
    }
    const auto data = m_checkPowerController->makePowerCalibrationData(channel);
    if (!data) {
        endCheck(false, tr("Check Power measurement failed."), 0.0);
        return;
    }
    const PowerSelector* selector = powerSelectorOf(channel);
    // Over a power sweep each point's own level.
    const PowerTarget target = selector ? PowerTarget{selector->value(), {}, true} : powerTargetOf(channel, port);
    setTargetPowerDbm(target.level);
    double deviation = 0.0;
    const auto entry = std::ranges::find_if(data->ports, [port](const auto& p) { return p.port == port; });
    if (entry != data->ports.end())
        deviation = largestMagnitude(computePowerCorrectionData(*entry, target, lossTable()));
    endCheck(true, {}, deviation);
}

// The common end of a check that was started, whether it succeeded or not. The flag is cleared
// before the signal, so a listener may start the next check straight from it.
void BasicPowerCalibration::endCheck(bool success, const QString& message, double deviation)
{
    // The controller puts the channel back before the result is told.
    if (m_checkPowerController) {
        std::unique_ptr<PowerCalibrationController> controller = std::move(m_checkPowerController);
        controller->cleanupAllChannelData();
        // Deleted from the event loop, since this may run while the controller's own measurement
        // is still reporting its end.
        controller.release()->deleteLater();
    }
    m_checkedChannel.clear();
    setCheckPowerInProgress(false);
    emit checkPowerCompleted(success, message, deviation);
}

} // namespace dud::core

#include <dud/core/power/moc_basicpowercalibration.cpp>
