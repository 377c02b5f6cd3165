/*
 * Runs a receiver power calibration on the active channel, from configuration to a stored
 * corrector. startCalibration builds the steps and a process; each finished receiver step is
 * cached, and source power is measured here on the process's request. When the process asks to
 * apply, the cached readings are checked, turned into correction tables and handed to the
 * measurement's correction manager. Failure, cancellation and a change of analyzer or sweep axis
 * go through releaseRun, which returns to Configuration without a corrector. m_channel is set for
 * the length of a run, and the handlers rely on it.
 */
#include <dud/core/power/receiverpowercalibration.h>

#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/power/basicpowercalibration.h>
#include <dud/core/power/nopowerreadingerror.h>
#include <dud/core/power/powercalibrationcontroller.h>
#include <dud/core/powercorrection/powercorrectionmanager.h>
#include <dud/core/powercorrection/receivercorrectionmanager.h>
#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/core/stimulus/powerselector.h>
#include <dud/devices/vnabase.h>
#include <dud/utils/futures.h>

#include <QDateTime>
#include <QPromise>

#include <algorithm>
#include <cmath>
#include <limits>

namespace dud::core {

namespace {

using Complex = std::complex<double>;

// value / z by Smith's method; NaN parts for a NaN input or a vanishing denominator.
Complex divide(double value, Complex z)
{
    // Dividing by the larger part first avoids squaring both, which could overflow or vanish. For
    // 10 / (4 + 3i), q is 0.75 and d is 6.25, giving 1.6 - 1.2i; for 1 / (3 + 4i) the second
    // branch gives 0.12 - 0.16i. A zero z lands in the second branch, where 0 / 0 makes d NaN.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    if (std::isnan(z.real()) || std::isnan(z.imag()))
        return {nan, nan};
    if (std::abs(z.real()) > std::abs(z.imag())) {
        const double q = z.imag() / z.real();
        const double d = z.real() + q * z.imag();
        if (std::isnan(d) || d == 0.0)
            return {nan, nan};
        return {value / d, -q * value / d};
    }
    const double q = z.real() / z.imag();
    const double d = q * z.real() + z.imag();
    if (std::isnan(d) || d == 0.0)
        return {nan, nan};
    return {q * value / d, -value / d};
}

// Sorts a copy by frequency and leaves the model's order alone; entries of equal frequency keep
// their order. A null model gives an empty table, which computeCorrectionTable counts as 0 dB of
// loss.
QList<PowerCorrectionPoint> lossPoints(const LossCompensationsModel* model)
{
    QList<LossCompensationsModel::Entry> entries =
        model ? model->entries() : QList<LossCompensationsModel::Entry>{};
    std::ranges::stable_sort(entries, {}, &LossCompensationsModel::Entry::frequency);
    QList<PowerCorrectionPoint> points;
    points.reserve(entries.size());
    for (const auto& entry : entries)
        points.append({entry.frequency, entry.loss});
    return points;
}

// Null for a missing channel and for a measurement of another kind, so callers have one case to
// check.
RatioMeasurement* ratioOf(Channel* channel)
{
    return channel ? qobject_cast<RatioMeasurement*>(channel->measurement()) : nullptr;
}

} // namespace

void ReceiverPowerCalibration::ProcessDeleter::operator()(ReceiverCalibrationProcess* process) const
{
    // The process may be the one emitting the signal that ends it.
    if (process)
        process->deleteLater();
}

ReceiverPowerCalibration::ReceiverPowerCalibration(utils::Association<PowerSensorsCollection> sensors,
                                                   utils::Association<TriggerControl> triggerControl,
                                                   utils::Association<ChannelController> channelController,
                                                   QObject* parent)
    : QuickCalibration(parent), m_sensors(sensors), m_triggerControl(triggerControl),
      m_channelController(channelController),
      m_configuration(std::make_unique<ReceiverPowerCalibrationConfig>(sensors, channelController)),
      m_powerController(new PowerCalibrationController(triggerControl, this)),
      m_zeroing(new PowerSensorZeroingController(this))
{
    connect(m_zeroing, &PowerSensorZeroingController::completed, this,
            [this](ZeroingResult result, const QString& message) {
                // Cleared before the signal, so that a listener may start the next zeroing from
                // its handler.
                setZeroingInProgress(false);
                emit zeroingCompleted(result, message);
            });
}

ReceiverPowerCalibration::~ReceiverPowerCalibration()
{
    disconnectFromChannelConfigurationChanges();
    // The process goes before the controller's data, since it works through that controller.
    m_process.reset();
    if (m_receiverController)
        m_receiverController->cleanupAllChannelData();
}

devices::VnaBase* ReceiverPowerCalibration::vnaDeviceView() const
{
    return static_cast<devices::VnaBase*>(m_vna.data());
}

void ReceiverPowerCalibration::setVnaDeviceView(devices::VnaBase* vna)
{
    // Compared before m_vna is overwritten; afterwards the two would be equal and a running
    // calibration would go on with readings from two analyzers.
    const bool changed = vnaDeviceView() != vna;
    m_vna = vna;
    m_configuration->setVnaDeviceView(vna);
    // A run measures one analyzer: another one (or none) ends it.
    if (changed && m_process && state() == InProgress)
        failRun(tr("Calibration cancelled: the analyzer changed."));
}

void ReceiverPowerCalibration::initialize()
{
    if (state() != Uninitialized)
        return;
    m_configuration->setVnaDeviceView(vnaDeviceView());
    // Undone in deinitialize, so that going through both again leaves one connection and a zeroing
    // request is handled once.
    connect(m_configuration.get(), &ReceiverPowerCalibrationConfig::zeroCorrectionRequested, this,
            &ReceiverPowerCalibration::performZeroing, Qt::UniqueConnection);
    setState(Configuration);
}

void ReceiverPowerCalibration::deinitialize()
{
    disconnect(m_configuration.get(), &ReceiverPowerCalibrationConfig::zeroCorrectionRequested, this,
               nullptr);
    releaseRun();
    setState(Uninitialized);
}

// Drops what a run holds and may be called with no run active. It does not set the state;
// cancelCalibration and deinitialize choose a different one each.
void ReceiverPowerCalibration::releaseRun()
{
    disconnectFromChannelConfigurationChanges();
    if (m_process) {
        // Disconnected before cancel(), which signals each step and the state: the handlers here
        // would otherwise react to a run that is being taken down. The controller has to live
        // until after cancel(), which drops the channel data through it.
        m_process->disconnect(this);
        m_process->cancel();
        m_process.reset();
        emit processChanged();
    }
    if (m_receiverController) {
        m_receiverController->cleanupAllChannelData();
        m_receiverController.reset();
    }
    m_stepDataCache.clear();
    m_sourcePowerData.clear();
    m_readUnzeroed = false;
    m_powerController->cleanupAllChannelData();
}

void ReceiverPowerCalibration::startCalibration()
{
    // Members stay untouched until the step list is known to hold something, so a call that cannot
    // start a run leaves them as they were.
    Channel* channel = m_channelController ? m_channelController->activeChannel() : nullptr;
    if (state() != Configuration ||
        m_configuration->errorStatus() != ReceiverPowerCalibrationConfig::ErrorStatus::NoError || !channel)
        return;
    auto controller = std::make_unique<ReceiverCalibrationController>(m_triggerControl);
    if (devices::VnaBase* vna = m_configuration->vnaDeviceView())
        controller->setVnaDevice(ReceiverCalibrationController::VnaAssociation(vna));
    controller->setPowerSensor(m_configuration->usedPowerSensor());

    const int r = m_configuration->receiverPortIndex();
    const int s = m_configuration->sourcePortIndex();
    const int n = m_configuration->vnaPortCount();
    const auto selection = m_configuration->receiverSelection();
    const RatioMeasurement* ratio = ratioOf(channel);
    // Corrected only by a corrector over the axis the sweep follows: one over the other axis does not act on
    // the source, whose power is then measured.
    const PowerCorrectionManager* powers = ratio ? ratio->powerCorrectionManager() : nullptr;
    const auto sourceCorrector = powers ? powers->activeCorrectorForPort(s) : std::nullopt;
    const bool sourceCorrected = sourceCorrector && powers->axisFitsStimulus(sourceCorrector->axis);
    using Selection = ReceiverPowerCalibrationConfig::ReceiverSelection;
    // Source power comes before the test receiver, whose table needs the power the source really
    // delivered. With receiver port 1, source port 0, both receivers selected and no corrector,
    // the steps are reference (1, 1), source power (0, 0) and test (1, 0). With a fitting
    // corrector the source step starts out as measured.
    std::vector<ReceiverCalibrationProcess::StepDescriptor> steps;
    if (selection != Selection::Test)
        steps.push_back({r, r, ReceiverMeasurementType::ReferenceReceiver, false});
    if (selection != Selection::Reference && n > 1) {
        steps.push_back({s, s, ReceiverMeasurementType::SourcePower, sourceCorrected});
        steps.push_back({r, s, ReceiverMeasurementType::TestReceiver, false});
    }
    // Happens when the test receiver alone is selected on an analyzer with one port.
    if (steps.empty())
        return;

    m_stepDataCache.clear();
    m_sourcePowerData.clear();
    m_readUnzeroed = false;
    m_receiverController = std::move(controller);
    m_process.reset(new ReceiverCalibrationProcess(m_receiverController.get(), channel, std::move(steps)));
    setupConnectionsToProcess();
    emit processChanged();
    // Sets m_channel. Without it cacheStepData would store nothing, source power could not be
    // measured and applying would return at once.
    connectToChannelConfigurationChanges();
    setState(InProgress);
}

void ReceiverPowerCalibration::cancelCalibration()
{
    if (!m_process || state() != InProgress)
        return;
    releaseRun();
    setState(Configuration);
}

void ReceiverPowerCalibration::failRun(const QString& message)
{
    // The run is taken down before the signal, so listeners find no process and may start again.
    cancelCalibration();
    emit calibrationFailed(message);
}

void ReceiverPowerCalibration::setupConnectionsToProcess()
{
    // For a finished step the process reports the status before the state, so its data is cached
    // before the run can become ready to apply.
    ReceiverCalibrationProcess* process = m_process.get();
    connect(process, &ReceiverCalibrationProcess::applyRequested, this,
            &ReceiverPowerCalibration::onApplyRequested);
    connect(process, &ReceiverCalibrationProcess::sourcePowerMeasureRequested, this,
            &ReceiverPowerCalibration::onSourcePowerMeasureRequested);
    connect(process, &ReceiverCalibrationProcess::stepStatusChanged, this,
            &ReceiverPowerCalibration::cacheStepData);
    connect(process, &ReceiverCalibrationProcess::stateChanged, this,
            &ReceiverPowerCalibration::onProcessStateChanged);
}

void ReceiverPowerCalibration::onProcessStateChanged()
{
    if (!m_process)
        return;
    // Both branches release m_process while it is still inside its own emit; ProcessDeleter's
    // deferred deletion keeps the object alive until that returns.
    if (m_process->state() == ReceiverCalibrationProcess::State::Failed) {
        failRun(m_process->errorMessage());
    } else if (m_process->state() == ReceiverCalibrationProcess::State::Completed) {
        endRun();
    }
}

// The end of a completed run. Unlike releaseRun it does not cancel the process and leaves the step
// and source power caches to onApplyRequested, which empties them beforehand.
void ReceiverPowerCalibration::endRun()
{
    disconnectFromChannelConfigurationChanges();
    m_process->disconnect(this);
    m_process.reset();
    emit processChanged();
    if (m_receiverController) {
        m_receiverController->cleanupAllChannelData();
        m_receiverController.reset();
    }
    setState(Configuration);
}

void ReceiverPowerCalibration::connectToChannelConfigurationChanges()
{
    Channel* channel = m_channelController ? m_channelController->activeChannel() : nullptr;
    if (channel == m_channel && m_channelLink)
        return;
    disconnectFromChannelConfigurationChanges();
    m_channel = channel;
    if (!channel)
        return;
    // Readings are tied to the points they were taken at, so a changed abscissa ends the run;
    // other configuration changes are let through.
    m_channelLink = connect(channel->stimulusKeeper(), &StimulusKeeper::configurationChanged, this,
                            [this](IStimulus::ConfigurationChange change) {
                                if (change == IStimulus::Abscissa && state() == InProgress)
                                    failRun(tr("Calibration cancelled: channel configuration changed."));
                            });
}

void ReceiverPowerCalibration::disconnectFromChannelConfigurationChanges()
{
    if (m_channelLink)
        disconnect(m_channelLink);
    m_channelLink = {};
    m_channel = nullptr;
}

// Called for each status change, not just for finished steps. What it stores is the controller's
// port data as it stands, so the copy for a later step can also hold entries of earlier ones.
void ReceiverPowerCalibration::cacheStepData(int stepIndex)
{
    if (!m_process)
        return;
    const ReceiverMeasurementType type = m_process->measurementTypeAt(stepIndex);
    // A step that reads the sensor, as it starts and as it ends: readings taken before a zeroing keep the
    // offset.
    if (type != ReceiverMeasurementType::TestReceiver) {
        const PowerSensorDeviceView* sensor = m_configuration->usedPowerSensor();
        // Set here and not cleared by a later zeroing: one reading from an unzeroed sensor counts
        // until the run ends.
        if (sensor && !sensor->isZeroed())
            m_readUnzeroed = true;
    }
    if (!m_receiverController || !m_channel ||
        m_process->stepStatusAt(stepIndex) != ReceiverCalibrationProcess::StepStatus::Measured)
        return;
    // Source power is kept in m_sourcePowerData, not in the receiver controller, so looking for it
    // there would fail the step.
    if (type == ReceiverMeasurementType::SourcePower)
        return;
    const auto data = m_receiverController->makeCalibrationData(m_channel.data());
    const int port = m_process->portIndexAt(stepIndex);
    const bool present =
        data && std::ranges::any_of(data->portData, [&](const ReceiverCalibrationPortData& e) {
            return e.portIndex == port && e.measurementType == type && !e.receiverValues.isEmpty();
        });
    if (!present) {
        // A step reported measured whose data cannot be read would give a corrector without its table.
        failRun(tr("Measurement failed for step %1.").arg(stepIndex + 1));
        return;
    }
    m_stepDataCache.insert(stepIndex, data->portData);
}

// Gives 0 dBm when there is no channel, the stimulus is not a frequency one or it has no power
// setting.
double ReceiverPowerCalibration::channelSourcePower() const
{
    if (!m_channel)
        return 0.0;
    const auto* stimulus =
        qobject_cast<const BaseFrequencyStimulus*>(m_channel->stimulusKeeper()->currentStimulus());
    if (!stimulus || !stimulus->power())
        return 0.0;
    return stimulus->power()->value();
}

// A power sweep brings its own level for each point. Any other sweep gets one constant level,
// while isSet is carried over so that later checks still know whether a level was set at all.
PowerTarget ReceiverPowerCalibration::sweepTarget(int port) const
{
    const PowerTarget swept = powerTargetOf(m_channel.data(), port);
    if (swept.overPower())
        return swept;
    return PowerTarget{channelSourcePower(), {}, swept.isSet};
}

// Each way out with a live process answers it, at once or from the callback; without an answer the
// process would stay in Measuring.
void ReceiverPowerCalibration::onSourcePowerMeasureRequested(int stepIndex, int sourcePort)
{
    if (!m_process)
        return;
    if (const QString elsewhere = sensorOnAnotherPort(m_configuration->usedPowerSensor(), sourcePort);
        !elsewhere.isEmpty()) {
        m_process->failDelegatedStep(stepIndex, elsewhere);
        return;
    }
    const std::optional<QFuture<void>> measured = measureSourcePowerInto(sourcePort);
    if (!measured) {
        m_process->failDelegatedStep(stepIndex);
        return;
    }
    utils::onFinished(*measured, this, [this, stepIndex, sourcePort](QFuture<void> done) {
        // The run may have ended while the sensor was read; its result then has no process to go
        // to.
        if (!m_process)
            return;
        if (done.isCanceled() || utils::hasException(done) || !m_sourcePowerData.contains(sourcePort))
            m_process->failDelegatedStep(stepIndex,
                                         utils::hasException(done) ? sensorFailureCause(done) : QString());
        else
            m_process->completeDelegatedStep(stepIndex);
    });
}

// Returns nullopt if nothing was started. The future returned is not the measurement's own but
// that of a promise finished after the table is stored, so the caller can look for the port in
// m_sourcePowerData as soon as it completes.
std::optional<QFuture<void>> ReceiverPowerCalibration::measureSourcePowerInto(int port)
{
    PowerSensorDeviceView* sensor = m_configuration->usedPowerSensor();
    if (!m_channel || !sensor)
        return std::nullopt;
    if (devices::VnaBase* vna = m_configuration->vnaDeviceView())
        m_powerController->setVnaDevice(PowerCalibrationController::VnaAssociation(vna));
    m_powerController->setPowerSensor(PowerCalibrationController::SensorAssociation(sensor));
    const auto started = m_powerController->performMeasureProcess(m_channel.data(), port);
    if (!started)
        return std::nullopt;
    // An older table for this port must go, or the caller's contains() check would take it for the
    // new result.
    m_sourcePowerData.remove(port);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const QFuture<void> measured = *started;
    utils::onFinished(measured, this, [this, port, promise, measured] {
        if (measured.isCanceled() || utils::hasException(measured)) {
            // Canceled before it is finished, so that the waiting caller sees a failed measurement
            // and not an empty success.
            promise->future().cancel();
            promise->finish();
            return;
        }
        if (m_channel) {
            if (const auto data = m_powerController->makePowerCalibrationData(m_channel.data())) {
                const PowerTarget target = sweepTarget(port);
                for (const PowerCalibrationPortData& entry : data->ports) {
                    if (entry.port != port)
                        continue;
                    QList<PowerCorrectionPoint> points;
                    // The correction is the set level less the reading: set to -10 dBm and read as
                    // -10.4 dBm gives +0.4 dB. The shorter list sets the number of points. In a
                    // power sweep they are placed by level, otherwise by frequency.
                    const qsizetype count = std::min(entry.frequencies.size(), entry.measuredPower.size());
                    for (qsizetype i = 0; i < count; ++i)
                        points.append({target.overPower() ? target.at(i) : entry.frequencies[i],
                                       target.at(i) - entry.measuredPower[i]});
                    m_sourcePowerData.insert(port, points);
                    break;
                }
            }
        }
        promise->finish();
    });
    return promise->future();
}

QList<PowerCorrectionPoint> ReceiverPowerCalibration::getSourceCorrectionData(int port) const
{
    // A port whose power correction is enabled was not measured here: its active corrector acts on
    // the source while the test receiver is measured, so the port delivers the set power itself.
    return m_sourcePowerData.value(port);
}

ReceiverCorrectionTable ReceiverPowerCalibration::computeCorrectionTable(
    const ReceiverCalibrationPortData& portData, double powerDbm, double offsetDb,
    const QList<PowerCorrectionPoint>& lossTable, const QList<PowerCorrectionPoint>& sourceCorrection)
{
    return computeCorrectionTable(portData, PowerTarget{powerDbm, {}, true}, offsetDb, lossTable, sourceCorrection);
}

// Each factor is the amplitude the receiver should show divided by the one it showed. With a level
// of -10 dBm, a source correction of 4 dB, no offset and 6 dB of loss, the expected level is -20
// dB, an amplitude of 0.1; a receiver value of 0.05 then gives the factor 2.
ReceiverCorrectionTable ReceiverPowerCalibration::computeCorrectionTable(
    const ReceiverCalibrationPortData& portData, const PowerTarget& target, double offsetDb,
    const QList<PowerCorrectionPoint>& lossTable, const QList<PowerCorrectionPoint>& sourceCorrection)
{
    ReceiverCorrectionTable table;
    const qsizetype count = std::min(portData.abscissaValues.size(), portData.receiverValues.size());
    // As many abscissa values as factors: the resampler reads them pairwise.
    table.abscissa.reserve(count);
    table.values.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const double f = portData.abscissaValues[i];
        const double level = target.at(i);
        const double x = target.overPower() ? level : f;
        // Loss is looked up by the measured abscissa even in a power sweep, because the loss table
        // is kept by frequency. The source correction was placed by level in such a sweep, so it
        // is looked up by x.
        const double l = lossTable.isEmpty() ? 0.0 : correctionValueAt(lossTable, f);
        const double s = sourceCorrection.isEmpty() ? 0.0 : correctionValueAt(sourceCorrection, x);
        const double amplitude = std::pow(10.0, (((level - s) + offsetDb) - l) / 20.0);
        const Complex z = portData.receiverValues[i];
        table.abscissa.append(x);
        // A receiver value of exactly zero gets the neutral factor 1, where a division would give
        // NaN. A NaN value does give NaN parts.
        table.values.append(z.real() == 0.0 && z.imag() == 0.0 ? Complex(1.0, 0.0) : divide(amplitude, z));
    }
    return table;
}

// All tables are computed and checked in a local record before the correction manager is touched,
// so a reading that is refused leaves the measurement's existing corrections as they were. Each
// failure ends the run through failRun.
void ReceiverPowerCalibration::onApplyRequested()
{
    if (!m_process || !m_channel)
        return;
    const double referenceOffset = m_configuration->referenceOffsetDb();
    const double testOffset = m_configuration->testOffsetDb();
    QList<PowerCorrectionPoint> referenceLoss;
    QList<PowerCorrectionPoint> testLoss;
    // With compensation off both tables stay empty and count as 0 dB. In Shared mode the test
    // receiver uses the reference table.
    if (m_configuration->lossCompensationEnabled()) {
        referenceLoss = lossPoints(m_configuration->referenceLossCompensations());
        testLoss = m_configuration->lossTableMode() == ReceiverPowerCalibrationConfig::LossTableMode::Shared
                       ? referenceLoss
                       : lossPoints(m_configuration->testLossCompensations());
    }

    ReceiverCorrectorRecord record;
    record.id = QUuid::createUuid();
    if (const devices::VnaBase* vna = m_configuration->vnaDeviceView()) {
        record.vnaInfo = vna->modelName();
        record.sensorInfo = vna->serialNumber();
    }
    record.date = QDateTime::currentDateTime();
    // Over a power sweep the tables follow the level, as the sweep's corrections are looked up.
    record.axis = sweepTarget(0).axis();
    // A sensor reading further from the set power than the source can be set (its floor or offset, not
    // the port's power) makes no receiver correction: nothing is applied. (A sweep that sets no level has
    // no power to compare with.)
    const devices::VnaBase* analyzer = m_configuration->vnaDeviceView();
    const PowerSensorDeviceView* sensor = m_configuration->usedPowerSensor();
    const auto beyondSource = [&](const QList<PowerCorrectionPoint>& sensed, const PowerTarget& target, int port,
                                  const QList<double>& frequencies) {
        // An empty text means no objection, so without an analyzer or a set level the check is
        // passed over.
        if (!analyzer || !target.isSet)
            return QString();
        // What the sensor read at each point: the set power less the correction it gave.
        QList<double> readings;
        // Undoes the subtraction that made the correction: a level of -10 dBm and a correction of
        // 0.4 dB give back the reading of -10.4 dBm.
        for (qsizetype i = 0; i < sensed.size(); ++i)
            readings.append(target.at(i) - sensed[i].value);
        return powerCorrectionBeyondSource(sensed, target, analyzer->constraints().powerRange(), port, frequencies,
                                           readings, unzeroedSensorOffsetWatts(sensor));
    };
    // A sensor that is not zeroed reads its offset besides the port's power: where that moves a reading by a
    // hundredth of a dB or more, the receivers would be corrected by it, and nothing is applied.
    const auto unzeroed = [&](const QList<PowerCorrectionPoint>& sensed, const PowerTarget& target,
                              int port) {
        PowerCalibrationPortData read{port, {}, {}};
        for (qsizetype i = 0; i < sensed.size(); ++i)
            read.measuredPower.append(target.at(i) - sensed[i].value);
        // The last argument speaks for the moment of reading, not for now: a sensor zeroed since
        // then still has its offset in readings taken earlier.
        return unzeroedSensorOffsetMatters(sensor, read, 0.0, !m_readUnzeroed);
    };
    for (auto it = m_stepDataCache.cbegin(); it != m_stepDataCache.cend(); ++it) {
        const int sourcePort = m_process->sourcePortIndexAt(it.key());
        const PowerTarget target = sweepTarget(sourcePort);
        const QList<PowerCorrectionPoint> sourceCorrection = getSourceCorrectionData(sourcePort);
        // In a power sweep point.x holds levels, so an empty list is passed on in place of these
        // values, which would otherwise be taken for frequencies.
        QList<double> sourceFrequencies;
        for (const PowerCorrectionPoint& point : sourceCorrection)
            sourceFrequencies.append(point.x);
        if (const QString beyond = beyondSource(sourceCorrection, target, sourcePort,
                                                target.overPower() ? QList<double>{} : sourceFrequencies);
            !beyond.isEmpty()) {
            // failRun clears m_stepDataCache, which this loop is walking, so the method has to
            // return at once; the same holds for the failures below.
            failRun(beyond);
            return;
        }
        if (const QString offset = unzeroed(sourceCorrection, target, sourcePort); !offset.isEmpty()) {
            failRun(offset);
            return;
        }
        for (const ReceiverCalibrationPortData& entry : *it) {
            if (entry.measurementType == ReceiverMeasurementType::ReferenceReceiver) {
                // Expressed as a correction so that the shared formula applies: subtracting it
                // from the level gives back the sensor's reading. With -10 dBm set and -10.4 dBm
                // read, sensed is 0.4 dB and the receiver is compared with -10.4 dBm, the power
                // really present.
                QList<PowerCorrectionPoint> sensed;
                const qsizetype count = std::min(entry.abscissaValues.size(), entry.measuredPower.size());
                for (qsizetype i = 0; i < count; ++i)
                    sensed.append({target.overPower() ? target.at(i) : entry.abscissaValues[i],
                                   target.at(i) - entry.measuredPower[i]});
                if (const QString beyond = beyondSource(sensed, target, entry.portIndex, entry.abscissaValues);
                    !beyond.isEmpty()) {
                    failRun(beyond);
                    return;
                }
                if (const QString offset = unzeroed(sensed, target, entry.portIndex); !offset.isEmpty()) {
                    failRun(offset);
                    return;
                }
                record.tablesR.insert(entry.portIndex, computeCorrectionTable(entry, target, referenceOffset,
                                                                              referenceLoss, sensed));
            } else {
                // The test receiver has no sensor reading of its own; its reference is the power
                // found at the source port, with the test offset and loss added in.
                record.tablesT.insert(entry.portIndex, computeCorrectionTable(entry, target, testOffset, testLoss,
                                                                              sourceCorrection));
            }
        }
    }

    RatioMeasurement* ratio = ratioOf(m_channel.data());
    ReceiverCorrectionManager* manager = ratio ? ratio->receiverCorrectionManager() : nullptr;
    ReceiverCorrectorRecord stored = record;
    // The stored copy is marked transient while it is appended and enabled, and committed after
    // that. The record sent to listeners does not get this mark.
    stored.transient = true;
    const QUuid id = manager ? manager->appendReceiverCorrector(stored) : QUuid();
    // A null id stands for both a missing manager and a refused corrector, so manager is known to
    // be valid after this block.
    if (id.isNull()) {
        // Nothing reached the measurement: the run ends as a failure, not as a completed one.
        failRun(manager ? tr("The receiver correction could not be stored.")
                        : tr("The channel has no receiver correction."));
        return;
    }
    manager->setReceiverCorrectorEnabled(id, true);
    manager->commitTransientReceiverCorrector(id);

    // Emptied first, because finishApply leads through stateChanged to endRun, which leaves these
    // alone and resets m_process. The process must not be used after that call; record is a local
    // and can still be sent, with the state already back at Configuration.
    m_stepDataCache.clear();
    m_sourcePowerData.clear();
    m_readUnzeroed = false;
    m_process->finishApply();
    emit calibrationCompleted(record);
}

void ReceiverPowerCalibration::performZeroing()
{
    // The chosen sensor, connected or not; with none chosen, the one a calibration would use.
    PowerSensorDeviceView* sensor = m_configuration->powerSensor();
    if (!sensor)
        sensor = m_configuration->usedPowerSensor();
    // One zeroing at a time: a request made while one runs is dropped, not queued.
    if (m_zeroingInProgress || !sensor || !m_configuration->vnaDeviceView())
        return;
    m_zeroing->setVna(m_configuration->vnaDeviceView());
    m_zeroing->setSensor(sensor);
    // Set before the start, so that a completion arriving during performZeroing clears it; in the
    // other order the flag would stay set and block later requests.
    setZeroingInProgress(true);
    m_zeroing->performZeroing();
}

void ReceiverPowerCalibration::setZeroingInProgress(bool inProgress)
{
    if (m_zeroingInProgress == inProgress)
        return;
    m_zeroingInProgress = inProgress;
    emit zeroingInProgressChanged();
}

} // namespace dud::core

#include <dud/core/power/moc_receiverpowercalibration.cpp>
