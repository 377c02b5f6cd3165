#include <dud/core/calibrationworkflow/calibrationmeasurer.h>

#include <dud/core/ratio/embeddeembedmanager.h>
#include <dud/core/ratio/portextensionmanager.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/collections/tracetype.h>
#include <dud/core/powercorrection/receivercorrectionmanager.h>
#include <dud/core/traces/traceconstants.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/utils/futures.h>
#include <dud/devices/vnabase.h>

#include <QDir>
#include <QPromise>
#include <QSettings>

namespace dud::core {

namespace {

constexpr const char* snapshotFile = "snapshot.ini";
constexpr const char* snapshotData = "data";
// Kept on a channel held for a measurement with a power sensor: the mode to restore, and a count
// of the measurements that held it.
constexpr const char* heldModeProperty = "_calibrationHeldTriggerMode";
constexpr const char* heldGenerationProperty = "_calibrationHeldGeneration";

std::optional<TraceType> traceTypeOf(const dud::id& measureType)
{
    if (measureType == constants::scattering())
        return constants::scatteringTrace();
    if (measureType == constants::referenceRawType())
        return constants::referenceReceiverTrace();
    if (measureType == constants::testRawType())
        return constants::testReceiverTrace();
    if (measureType == constants::powerType())
        return constants::powerTrace();
    return std::nullopt;
}

} // namespace

CalibrationMeasurer::CalibrationMeasurer(TriggerControl* triggerControl, Channel* channel, DataDomain domain)
    : m_channel(channel), m_triggerControl(triggerControl), m_runFuture(utils::canceledFuture()),
      m_dataDomain(domain)
{
    if (channel) {
        connect(channel->stimulusKeeper(), &StimulusKeeper::configurationChanged, this,
                &CalibrationMeasurer::stimulusConfigurationChanged);
    }
}

CalibrationMeasurer::~CalibrationMeasurer()
{
    cancel();
    finalizeNow();
    m_undoGuard.reset();
}

QFuture<void> CalibrationMeasurer::requestMeasure(std::span<const MeasureParameter> parameters)
{
    if (!m_channel || inProgress())
        return utils::canceledFuture();
    if (m_channelPrepared)
        updateTraces(parameters);
    else
        prepareChannel(parameters);
    prepareData(parameters);
    return requestRun();
}

void CalibrationMeasurer::prepareChannel(std::span<const MeasureParameter> parameters)
{
    if (!m_channel)
        return;
    if (objkit::UndoManager* undo = m_channel->undoManager()) {
        undo->clear();
        m_undoGuard.reset();
        m_undoGuard.emplace(undo);
    }

    auto snapshot = std::make_shared<QTemporaryDir>();
    {
        QSettings settings(snapshot->filePath(snapshotFile), QSettings::IniFormat);
        QDir dir(snapshot->filePath(snapshotData));
        dir.mkpath(".");
        m_channel->save(settings, dir);
        settings.sync();
    }
    m_snapshot = std::move(snapshot);

    // With a power sensor every sweep of the prepared channel reads it at every point: the
    // free-running trigger leaves the channel alone while it is prepared, so that only the
    // measurer's own sweeps read the sensor. A channel still held by an earlier measurement takes
    // its mode over, so that the mode the user set comes back once, at the end.
    const QVariant pendingMode = m_channel->property(heldModeProperty);
    if (m_powerSensor || pendingMode.isValid()) {
        m_heldTriggerMode = pendingMode.isValid() ? pendingMode.toInt() : static_cast<int>(m_channel->mode());
        m_channel->setProperty(heldModeProperty, *m_heldTriggerMode);
        m_channel->setProperty(heldGenerationProperty,
                               m_channel->property(heldGenerationProperty).toInt() + 1);
        m_hold = m_channel->requestSetMode(Triggerable::Mode::Hold);
    }

    RatioMeasurement* ratio = m_channel->ratioMeasurement();
    if (!ratio)
        return;
    ratio->setMeasurementMode(1);
    const bool on = m_dataDomain == DataDomain::Corrected;
    ratio->requestEnableSystemCorrection(on);
    // The user power correctors stay as they are: a power calibration measures the corrected source.
    ratio->requestEnableUserCorrection(on, RatioMeasurement::SourcePower::Unchanged);
    if (auto* receivers = ratio->receiverCorrectionManager()) {
        m_savedReceiverCorrection = receivers->isGloballyEnabled();
        receivers->setGloballyEnabled(on);
    }
    if (auto* extension = ratio->portExtensionManager())
        extension->requestSetEnabled(false);
    if (auto* deembedding = ratio->deembeddingManager())
        deembedding->requestEnable(false);
    if (auto* embedding = ratio->embeddingManager())
        embedding->requestEnable(false);
    if (m_powerSensor)
        ratio->selectPowerSensor(m_powerSensor);
    // A sweep under way goes on until the hold comes into force: it must not meet a power trace
    // yet, which would make it read the sensor at every point.
    if (m_heldTriggerMode)
        m_parametersAfterHold.assign(parameters.begin(), parameters.end());
    else
        updateTraces(parameters);
    m_channelPrepared = true;
}

void CalibrationMeasurer::updateTraces(std::span<const MeasureParameter> parameters)
{
    if (!m_channel)
        return;
    if (std::equal(parameters.begin(), parameters.end(), m_tracedParameters.begin(),
                   m_tracedParameters.end()))
        return;
    TraceController* traces = m_channel->traceController();
    traces->removeAllTraces();
    std::vector<TraceConfiguration> configurations;
    for (const MeasureParameter& parameter : parameters) {
        if (const auto type = traceTypeOf(parameter.measureType()))
            configurations.push_back(TraceConfiguration{*type, parameter.ports()});
    }
    traces->addTraces(configurations);
    m_tracedParameters.assign(parameters.begin(), parameters.end());
}

void CalibrationMeasurer::prepareData(std::span<const MeasureParameter> parameters)
{
    m_measuredData.clear();
    for (const MeasureParameter& parameter : parameters)
        m_measuredData[parameter];
}

QFuture<void> CalibrationMeasurer::requestRun()
{
    const bool systemTrigger = m_triggerSource == CalibrationEnums::TriggerSource::System;
    const std::uint32_t id = ++m_runId;
    const QFuture<void> wait = requestReady(id);

    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    m_runFuture = promise->future();

    // Ends the run with its outcome. Only the current run touches the channel: a late step of a
    // cancelled run (whose channel was restored by cancel) leaves a newer run alone. A restored
    // channel ends the run only once its restored settings are in force: a query right after the
    // run, or the snapshot of the next one, then meets the user's settings, not the calibration's.
    auto finish = [this, promise, id](bool succeeded) {
        const auto end = [promise, succeeded] {
            if (!succeeded)
                promise->future().cancel();
            promise->finish();
        };
        if (id != m_runId) {
            end();
            return;
        }
        m_exclusiveTriggerPending = false;
        const bool restoring = m_channelPrepared && !m_suppressFinalize;
        finalizeChannel();
        RatioMeasurement* ratio = restoring && m_channel ? m_channel->ratioMeasurement() : nullptr;
        if (!ratio) {
            end();
            return;
        }
        utils::onFinished(ratio->requestWaitConfigured(), this, [end](const QFuture<void>&) { end(); });
    };

    utils::onFinished(wait, this, [this, id, systemTrigger, finish](QFuture<void> configured) {
        if (id != m_runId || !m_channel || configured.isCanceled() || utils::hasException(configured)) {
            finish(false);
            return;
        }
        const QFuture<void> sweep =
            m_triggerControl
                ? m_triggerControl->requestExclusiveTrigger(
                      m_channel.data(), systemTrigger ? TriggerControl::ExclusiveRunMode::Triggered
                                                      : TriggerControl::ExclusiveRunMode::Immediate)
                : utils::canceledFuture();
        m_exclusiveTriggerPending = !sweep.isFinished();
        utils::onFinished(sweep, this, [this, id, finish](QFuture<void> swept) {
            const bool succeeded = !swept.isCanceled() && !utils::hasException(swept);
            if (succeeded && id == m_runId && m_channel) {
                const Measurement* measurement = m_channel->measurement();
                for (auto& [parameter, values] : m_measuredData)
                    values = *measurement->data(parameter);
            }
            finish(succeeded && id == m_runId);
        });
    });
    return m_runFuture;
}

QFuture<void> CalibrationMeasurer::requestReady(std::uint32_t runId)
{
    RatioMeasurement* ratio = m_channel ? m_channel->ratioMeasurement() : nullptr;
    if (m_parametersAfterHold.empty())
        return ratio ? ratio->requestWaitConfigured() : utils::readyFuture();
    auto ready = std::make_shared<QPromise<void>>();
    ready->start();
    utils::onFinished(m_hold, this, [this, runId, ready](const QFuture<void>&) {
        // A run cancelled meanwhile has restored the channel: it gets no traces any more.
        if (runId != m_runId || !m_channel || !m_channelPrepared) {
            ready->future().cancel();
            ready->finish();
            return;
        }
        updateTraces(std::exchange(m_parametersAfterHold, {}));
        RatioMeasurement* measurement = m_channel->ratioMeasurement();
        const QFuture<void> configured =
            measurement ? measurement->requestWaitConfigured() : utils::readyFuture();
        utils::onFinished(configured, this, [ready](const QFuture<void>& done) {
            if (done.isCanceled())
                ready->future().cancel();
            ready->finish();
        });
    });
    return ready->future();
}

QList<std::complex<double>> CalibrationMeasurer::takeData(const MeasureParameter& parameter,
                                                          const utils::Segment& segment)
{
    const auto found = m_measuredData.find(parameter);
    if (found == m_measuredData.end())
        return {};
    const QList<std::complex<double>> values = std::move(found->second);
    m_measuredData.erase(found);
    if (!segment.isValid())
        return {};
    return values.mid(segment.begin(), segment.length());
}

std::unique_ptr<StimulusFrequencyPoints> CalibrationMeasurer::frequencies() const
{
    if (!m_channel || !m_channel->stimulusKeeper()->currentStimulus())
        return nullptr;
    return m_channel->stimulusKeeper()->currentStimulus()->makeFrequencyPoints();
}

const std::shared_ptr<vna::IAbscissa>& CalibrationMeasurer::abscissa() const
{
    static const std::shared_ptr<vna::IAbscissa> none;
    return m_channel ? m_channel->stimulusKeeper()->abscissa() : none;
}

std::optional<PowerConfiguration> CalibrationMeasurer::powerConfiguration() const
{
    if (!m_channel || !m_channel->stimulusKeeper()->currentStimulus())
        return std::nullopt;
    return m_channel->stimulusKeeper()->currentStimulus()->powerConfiguration();
}

Channel* CalibrationMeasurer::channel() const
{
    return m_channel.data();
}

devices::VnaBase* CalibrationMeasurer::vna() const
{
    devices::IDevicePool* pool = m_triggerControl ? m_triggerControl->pool() : nullptr;
    return pool ? pool->vna() : nullptr;
}

void CalibrationMeasurer::setPowerSensor(PowerSensorDeviceView* sensor)
{
    m_powerSensor = sensor;
}

void CalibrationMeasurer::finalizeChannel()
{
    if (!m_channel)
        return;
    if (m_suppressFinalize) {
        m_suppressFinalize = false;
        return;
    }
    m_channelPrepared = false;
    m_tracedParameters.clear();
    m_parametersAfterHold.clear();
    if (m_snapshot) {
        QSettings settings(m_snapshot->filePath(snapshotFile), QSettings::IniFormat);
        QDir dir(m_snapshot->filePath(snapshotData));
        m_channel->recall(settings, dir);
        // The restored traces hold their time-domain and gate ranges as saved until the restored
        // sweep has reached them.
        m_channel->requestReleaseRecalledTimeRanges();
    }
    // A held channel stays held until the restored configuration is in place: a sweep started
    // before would still measure the calibration's power trace and read the sensor at every point.
    if (m_heldTriggerMode) {
        const auto mode = static_cast<Triggerable::Mode>(*m_heldTriggerMode);
        m_heldTriggerMode.reset();
        m_channel->requestSetMode(Triggerable::Mode::Hold);
        const int generation = m_channel->property(heldGenerationProperty).toInt();
        RatioMeasurement* ratio = m_channel->ratioMeasurement();
        const QFuture<void> configured = ratio ? ratio->requestWaitConfigured() : utils::readyFuture();
        // A measurement prepared meanwhile holds the channel now and puts the mode back itself.
        utils::onFinished(configured, m_channel.data(),
                          [channel = m_channel, mode, generation](const QFuture<void>&) {
                              if (!channel || channel->property(heldGenerationProperty).toInt() != generation)
                                  return;
                              channel->setProperty(heldModeProperty, QVariant());
                              channel->requestSetMode(mode);
                          });
    }
    // The receiver correction's switch is not part of the channel's saved state: put it back.
    if (m_savedReceiverCorrection) {
        if (RatioMeasurement* ratio = m_channel->ratioMeasurement())
            if (auto* receivers = ratio->receiverCorrectionManager())
                receivers->setGloballyEnabled(*m_savedReceiverCorrection);
        m_savedReceiverCorrection.reset();
    }
    m_undoGuard.reset();
}

void CalibrationMeasurer::finalizeNow()
{
    // A keep asked for a measurement that never came ends here too: the next run restores as usual.
    m_suppressFinalize = false;
    if (!m_channelPrepared)
        return;
    finalizeChannel();
}

void CalibrationMeasurer::cancel()
{
    if (!inProgress())
        return;
    ++m_runId;
    if (!m_runFuture.isCanceled()) {
        m_runFuture.cancel();
        m_runFuture = utils::canceledFuture();
    }
    if (m_channel) {
        m_channel->interrupt();
        if (m_exclusiveTriggerPending) {
            m_exclusiveTriggerPending = false;
            if (m_triggerControl)
                m_triggerControl->interrupt();
        }
        finalizeChannel();
    }
}

} // namespace dud::core

#include <dud/core/calibrationworkflow/moc_calibrationmeasurer.cpp>
