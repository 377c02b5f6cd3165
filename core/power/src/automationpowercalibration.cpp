#include <dud/core/power/automationpowercalibration.h>

#include <dud/automation/automation_error.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/power/basicpowercalibration.h>
#include <dud/core/power/nopowerreadingerror.h>
#include <dud/core/powercorrection/powercorrectionmanager.h>
#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/core/stimulus/powerselector.h>
#include <dud/core/traces/traceconstants.h>
#include <dud/devices/vnabase.h>
#include <dud/utils/futures.h>

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <utility>

namespace dud::core {

using automation::AutomationError;

namespace {

// The code and reason of a measurement that failed because the sensor gave no power reading: 240 when it read
// no power (it is at another port, or nothing reaches it), -240 when it gave no reading at all (it did not
// answer, or answered no number). The reason names the sensor that was read: with several sensors connected
// the user learns which one missed the port. -200 with no reason for any other failure.
std::pair<short, QString> collectionFailure(QFuture<void> finished, const PowerSensorDeviceView* sensor)
{
    try {
        finished.waitForFinished();
    } catch (const NoPowerReadingError& error) {
        QString reason = QString::fromUtf8(error.what());
        if (sensor)
            reason += QStringLiteral(" (sensor read: %1 %2)").arg(sensor->modelName(), sensor->serialNumber());
        return {short(error.unread() ? -240 : 240), reason};
    } catch (...) {
    }
    return {short(-200), QStringLiteral("the sweep of the collection failed")};
}

} // namespace

AutomationPowerCalibration::AutomationPowerCalibration(
    utils::Association<TriggerControl> triggerControl,
    utils::Association<ChannelController> channelController,
    utils::Association<PowerCalibrationKeeper> keeper, utils::Association<DeviceSelector> deviceSelector,
    QObject* parent)
    : QObject(parent), m_triggerControl(triggerControl), m_channelController(channelController),
      m_keeper(keeper), m_deviceSelector(deviceSelector)
{}

AutomationPowerCalibration::~AutomationPowerCalibration() = default;

void AutomationPowerCalibration::assertPortInRange(int port) const
{
    const devices::VnaBase* vna = m_deviceSelector ? m_deviceSelector->selectedVna() : nullptr;
    if (!vna)
        throw AutomationError(200);
    if (port < 0 || port >= vna->constraints().portsCount())
        throw AutomationError(221);
}

Channel* AutomationPowerCalibration::validatedChannelAndPort(int channel, int port) const
{
    ChannelCollection* channels = m_channelController ? m_channelController->channels() : nullptr;
    if (!channels)
        throw AutomationError(200);
    if (channel < 0 || channel >= channels->size())
        throw AutomationError(201);
    Channel* found = (*channels)[channel];
    if (!found)
        throw AutomationError(200);
    assertPortInRange(port);
    return found;
}

bool AutomationPowerCalibration::lossCompensationEnabled(int channel, int port) const
{
    validatedChannelAndPort(channel, port);
    if (!m_keeper)
        throw AutomationError(200);
    return m_keeper->configuration()->lossCompensationEnabled();
}

void AutomationPowerCalibration::setLossCompensationEnabled(int channel, int port, bool enabled)
{
    validatedChannelAndPort(channel, port);
    if (!m_keeper)
        throw AutomationError(200);
    m_keeper->configuration()->setLossCompensationEnabled(enabled);
}

std::vector<double> AutomationPowerCalibration::lossTable(int channel, int port) const
{
    validatedChannelAndPort(channel, port);
    if (!m_keeper)
        throw AutomationError(200);
    const QList<LossCompensationsModel::Entry> entries =
        m_keeper->configuration()->lossCompensations()->entries();
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(2 * entries.size() + 1));
    values.push_back(static_cast<double>(entries.size()));
    for (const auto& entry : entries) {
        values.push_back(entry.frequency);
        values.push_back(entry.loss);
    }
    return values;
}

void AutomationPowerCalibration::setLossTable(int channel, int port, const std::vector<double>& values)
{
    validatedChannelAndPort(channel, port);
    const devices::VnaBase* vna = m_deviceSelector ? m_deviceSelector->selectedVna() : nullptr;
    if (!vna || !m_keeper)
        throw AutomationError(200);
    if (values.empty())
        throw AutomationError(220);
    const double count = values.front();
    if (!std::isfinite(count) || count != std::floor(count) || count < 0 || count > MaxLossEntries)
        throw AutomationError(220);
    const auto n = static_cast<std::size_t>(count);
    if (values.size() != 2 * n + 1)
        throw AutomationError(220);
    if (std::any_of(values.begin() + 1, values.end(), [](double v) { return std::isnan(v); }))
        throw AutomationError(220);
    const utils::Range<double> range = vna->constraints().frequencyRange();
    QList<LossCompensationsModel::Entry> entries;
    entries.reserve(static_cast<qsizetype>(n));
    for (std::size_t i = 0; i < n; ++i) {
        entries.append({std::clamp(values[1 + 2 * i], range.min, range.max),
                        std::clamp(values[2 + 2 * i], -MaxLossDb, MaxLossDb)});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.frequency < b.frequency; });
    m_keeper->configuration()->lossCompensations()->setEntries(std::move(entries));
}

QFuture<void> AutomationPowerCalibration::requestCollect(int channel, int port)
{
    Channel* target = validatedChannelAndPort(channel, port);
    if (!m_keeper)
        throw AutomationError(200);
    PowerSensorDeviceView* sensor = m_keeper->resolvePowerSensor(port);
    if (!sensor)
        throw AutomationError(240,
                              "no power sensor is connected (for port " + std::to_string(port + 1) + ")");
    if (!target->measurement())
        throw AutomationError(200);
    if (!target->measurement()->supportedMeasureParams().contains(
            MeasureParameter(constants::powerType(), vna::ScanPorts(port, port))))
        throw AutomationError(221);
    // A sensor the bench cables to another port reads nothing of this one: refused before it is read, naming
    // where it is, as the calibration window refuses it.
    if (const QString elsewhere = sensorOnAnotherPort(sensor, port); !elsewhere.isEmpty())
        throw AutomationError(-221, elsewhere.toStdString());
    devices::VnaBase* vna = m_deviceSelector ? m_deviceSelector->selectedVna() : nullptr;
    if (!vna)
        throw AutomationError(200);

    const BasicPowerCalibrationConfig* config = m_keeper->configuration();
    CollectContext context;
    if (config->lossCompensationEnabled())
        context.lossTable = lossEntriesToCorrectionData(config->lossCompensations()->entries());
    context.vnaModel = vna->modelName();
    context.sensorSerial = sensor->serialNumber();
    context.sourceRange = vna->constraints().powerRange();
    context.sensor = sensor;
    context.toleranceDb = config->tolerance();
    context.trial = std::make_shared<QUuid>();
    context.trialPoints = std::make_shared<QList<PowerCorrectionPoint>>();
    context.trialAxis = std::make_shared<CorrectionAxisType>(CorrectionAxisType::FrequencyAxis);
    context.trialFrequency = std::make_shared<std::optional<double>>();
    context.setAside = std::make_shared<std::vector<QUuid>>();
    context.controller = std::make_shared<PowerCalibrationController>(m_triggerControl);
    (void)context.controller->setVnaDevice(PowerCalibrationController::VnaAssociation(vna));
    (void)context.controller->setPowerSensor(PowerCalibrationController::SensorAssociation(sensor));
    // The channel stays prepared through the collection and the check after it, and is put back as the
    // collection found it before a corrector is kept: a corrector on trial never reaches its saved state.
    context.controller->suppressNextChannelFinalize(target);
    const auto started = context.controller->performMeasureProcess(target, port);
    if (!started)
        throw AutomationError(-200);
    context.channel = target;
    context.port = port;
    context.result = std::make_shared<QFutureInterface<void>>();
    context.result->reportStarted();
    context.completed = std::make_shared<bool>(false);
    const QFuture<void> future = context.result->future();

    utils::onFinished(*started, this,
                      [context](QFuture<void> finished) mutable { afterSweep(context, finished, &collect); });
    return future;
}

void AutomationPowerCalibration::afterSweep(CollectContext& context, const QFuture<void>& finished,
                                            void (*next)(const CollectContext&))
{
    if (utils::hasException(finished)) {
        const auto [code, reason] = collectionFailure(finished, context.sensor.data());
        finishWithCode(context, code, reason);
    } else if (finished.isCanceled()) {
        finishWithCode(context, -200);
    } else {
        next(context);
    }
    // The controller goes with the last copy of the context: it puts the channel back.
    context.controller.reset();
}

void AutomationPowerCalibration::finishWithCode(const CollectContext& context, short code,
                                                const QString& reason)
{
    if (*context.completed)
        return;
    if (context.controller && context.channel)
        context.controller->finalizeChannelNow(context.channel.data());
    withdrawTrial(context);
    *context.completed = true;
    context.result->reportException(AutomationError(code, reason.toStdString()));
    context.result->reportFinished();
}

void AutomationPowerCalibration::keepCorrector(const CollectContext& context, PowerCorrectionManager& manager,
                                               const QList<PowerCorrectionPoint>& points)
{
    const QUuid id = manager.appendPowerCorrector({{context.port, points}}, *context.trialAxis, context.vnaModel,
                                                  context.sensorSerial, true, *context.trialFrequency);
    if (id.isNull())
        throw AutomationError(-200);
    manager.setPowerCorrectorEnabled(id, true);
    manager.commitTransientPowerCorrector(id);
    *context.completed = true;
    context.result->reportFinished();
}

void AutomationPowerCalibration::finishWithCurrentError(const CollectContext& context)
{
    try {
        throw;
    } catch (const AutomationError& error) {
        finishWithCode(
            context, error.code(),
            QString::fromUtf8(error.detail().data(), static_cast<qsizetype>(error.detail().size())));
    } catch (...) {
        finishWithCode(context, 200);
    }
}

void AutomationPowerCalibration::withdrawTrial(const CollectContext& context)
{
    if (!context.trial || context.trial->isNull())
        return;
    RatioMeasurement* ratio = context.channel ? context.channel->ratioMeasurement() : nullptr;
    if (PowerCorrectionManager* manager = ratio ? ratio->powerCorrectionManager() : nullptr) {
        manager->removePowerCorrectorById(*context.trial);
        enablePowerCorrectors(manager, *context.setAside);
    }
    *context.trial = QUuid();
}

PowerCalibrationPortData AutomationPowerCalibration::measuredPort(const CollectContext& context,
                                                                  PowerCorrectionManager*& manager)
{
    Channel* channel = context.channel.data();
    RatioMeasurement* ratio = channel ? channel->ratioMeasurement() : nullptr;
    manager = ratio ? ratio->powerCorrectionManager() : nullptr;
    if (!manager)
        throw AutomationError(-200);
    const auto data = context.controller->makePowerCalibrationData(channel);
    if (!data)
        throw AutomationError(-200);
    const auto entry =
        std::ranges::find_if(data->ports, [&](const auto& p) { return p.port == context.port; });
    if (entry == data->ports.end())
        throw AutomationError(-200);
    return *entry;
}

void AutomationPowerCalibration::collect(const CollectContext& context)
{
    if (*context.completed)
        return;
    try {
        Channel* channel = context.channel.data();
        PowerCorrectionManager* manager = nullptr;
        const PowerCalibrationPortData measured = measuredPort(context, manager);
        const PowerCalibrationPortData* entry = &measured;
        // The port's set level over a frequency sweep, each point's level over a power sweep (the corrector
        // then follows the level); 0 dBm, set by nothing, over any other sweep.
        const PowerTarget target = powerTargetOf(channel, context.port);
        // The port was measured with its corrector in force acting on the source: the new
        // corrector replaces it, so it carries that corrector's values besides what is left over.
        const QList<PowerCorrectionPoint> points =
            includingActiveCorrection(manager, context.port,
                                      computePowerCorrectionData(*entry, target, context.lossTable), *entry, target,
                                      context.sourceRange);
        // A correction the source cannot follow is refused, with what the sensor read: no corrector is added.
        if (const QString beyond =
                target.isSet ? powerCorrectionBeyondSource(points, target, context.sourceRange, context.port,
                                                           entry->frequencies, entry->measuredPower,
                                                           unzeroedSensorOffsetWatts(context.sensor.data()))
                             : QString();
            !beyond.isEmpty()) {
            qWarning("%s", qPrintable(beyond));
            throw AutomationError(-222, beyond.toStdString());
        }
        // A sensor that reads its own offset rather than the port at this level calibrates nothing.
        if (const QString unzeroed =
                target.isSet ? unzeroedSensorOffsetMatters(context.sensor.data(), *entry, context.toleranceDb)
                             : QString();
            !unzeroed.isEmpty())
            throw AutomationError(-221, unzeroed.toStdString());
        const std::vector<QUuid> enabled = enabledPowerCorrectors(manager);
        const std::optional<double> frequency =
            target.overPower() && !entry->frequencies.isEmpty() ? std::optional(entry->frequencies.front())
                                                                : std::nullopt;
        const QUuid id = manager->appendPowerCorrector({{context.port, points}}, target.axis(), context.vnaModel,
                                                       context.sensorSerial, true, frequency);
        if (id.isNull())
            throw AutomationError(-200);
        manager->setPowerCorrectorEnabled(id, true);
        *context.trial = id;
        *context.setAside = enabled;
        *context.trialPoints = points;
        *context.trialAxis = target.axis();
        *context.trialFrequency = frequency;
        if (!target.isSet) { // the sweep sets the source to no level to check
            context.controller->finalizeChannelNow(channel);
            withdrawTrial(context);
            keepCorrector(context, *manager, points);
            return;
        }
        // The port is measured once more with the corrector in force: it is kept only when the source
        // followed it to the target.
        CollectContext verification = context;
        verification.target = target;
        // Measured once the corrector reaches the source (and the user correction it switches on is in
        // force, so that the channel is put back with it).
        // The application carries the continuations: a channel that goes meanwhile ends the collection with
        // an error, not never.
        QObject* application = QCoreApplication::instance();
        const QFuture<void> configured = channel->ratioMeasurement()->requestWaitConfigured();
        utils::onFinished(configured, application, [verification](const QFuture<void>&) mutable {
            Channel* measured = verification.channel.data();
            if (!measured) {
                finishWithCode(verification, -200);
                return;
            }
            const auto again = verification.controller->performMeasureProcess(measured, verification.port);
            if (!again) {
                finishWithCode(verification, -200);
                return;
            }
            utils::onFinished(*again, QCoreApplication::instance(),
                              [verification](QFuture<void> finished) mutable {
                                  afterSweep(verification, finished, &verify);
                              });
        });
    } catch (...) {
        finishWithCurrentError(context);
    }
}

void AutomationPowerCalibration::verify(const CollectContext& context)
{
    if (*context.completed)
        return;
    try {
        PowerCorrectionManager* manager = nullptr;
        const PowerCalibrationPortData measured = measuredPort(context, manager);
        const PowerCalibrationPortData* entry = &measured;
        if (context.trial->isNull())
            throw AutomationError(-200);
        if (const QString miss =
                powerMissesTarget(*entry, context.target, context.lossTable, context.toleranceDb);
            !miss.isEmpty()) {
            qWarning("%s", qPrintable(miss));
            throw AutomationError(-222, miss.toStdString());
        }
        // The channel is back as the collection found it (the trial gone with its preparation): the
        // corrector that passed is kept.
        withdrawTrial(context);
        keepCorrector(context, *manager, *context.trialPoints);
    } catch (...) {
        finishWithCurrentError(context);
    }
}

} // namespace dud::core

#include <dud/core/power/moc_automationpowercalibration.cpp>
