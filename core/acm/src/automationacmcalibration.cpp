#include <dud/core/acm/automationacmcalibration.h>

#include <dud/automation/automation_error.h>
#include <dud/core/acm/basicacmcalibration.h>
#include <dud/core/acm/basicacmcalibrationconfig.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channels/measurement.h>
#include <dud/core/channels/supportedmeasureparameters.h>
#include <dud/core/channelset/channelcontroller.h>

#include <QFutureInterface>
#include <QFutureWatcher>
#include <QPointer>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace dud::core {

namespace {

using automation::AutomationError;
using Single = BasicAcmSingleStepCalibrationProcess;

constexpr short objectMissing = 200;
constexpr short channelOutOfRange = 201;
constexpr short portRepeated = 220;
constexpr short portOutOfRange = 221;
constexpr short stimulusOutsideCharacterization = 235;
constexpr short characterizationUnusable = 236;
constexpr short devicesMissing = 240;

// What the reactions of one remote calibration share: the promise ends exactly once.
struct RemoteRun
{
    QFutureInterface<void> promise;
    bool finished = false;
    bool measurementRequested = false;
    // The run failed with an error of its process: the open window's settings say why.
    bool failed = false;
    QString failure;
    std::array<QMetaObject::Connection, 4> connections;
    QPointer<Single> process;
    // Tells when the caller cancels the run (a server that stops, the program ending).
    QPointer<QFutureWatcher<void>> cancelWatcher;
};

} // namespace

std::string formatAcmModuleInfo(const QString& modelName, int serialNumber, int revision, unsigned portCount)
{
    return modelName.toStdString() + ',' + std::to_string(serialNumber) + ',' + std::to_string(revision) +
           ',' + std::to_string(portCount);
}

AutomationAcmCalibration::AutomationAcmCalibration(BasicAcmCalibration* calibration,
                                                   ChannelController* channelController, QObject* parent)
    : QObject(parent), m_calibration(calibration), m_channelController(channelController)
{}

AutomationAcmCalibration::~AutomationAcmCalibration() = default;

std::uint32_t AutomationAcmCalibration::characterizationIndex(Characterization characterization)
{
    if (characterization == Factory)
        return BasicAcmCalibrationConfig::FactoryCharacterization;
    return static_cast<std::uint32_t>(characterization) - 1;
}

short AutomationAcmCalibration::errorNumber(std::optional<AcmCalibrationProcess::ErrorCode> code)
{
    using Code = AcmCalibrationProcess::ErrorCode;
    if (!code)
        return objectMissing;
    switch (*code) {
    case Code::StimulusOutsideCharacterization:
        return stimulusOutsideCharacterization;
    case Code::CharacterizationEmpty:
    case Code::CharacterizationReadFailed:
        return characterizationUnusable;
    default:
        return objectMissing;
    }
}

Channel* AutomationAcmCalibration::validateChannel(int channel) const
{
    ChannelCollection* channels = m_channelController ? m_channelController->channels() : nullptr;
    if (!channels || channel < 0 || channel >= channels->size())
        throw AutomationError(channelOutOfRange);
    Channel* result = (*channels)[channel];
    if (!result)
        throw AutomationError(channelOutOfRange);
    return result;
}

void AutomationAcmCalibration::ensureInitialized() const
{
    if (m_calibration && m_calibration->state() == QuickCalibration::Uninitialized)
        m_calibration->initialize();
}

BasicAcmCalibrationConfig* AutomationAcmCalibration::requireConfiguration() const
{
    ensureInitialized();
    BasicAcmCalibrationConfig* settings = m_calibration ? m_calibration->configuration() : nullptr;
    if (!settings)
        throw AutomationError(objectMissing);
    if (!settings->vnaDeviceView())
        throw AutomationError(devicesMissing, "no analyzer is connected");
    if (!settings->acmDeviceView())
        throw AutomationError(devicesMissing, "no calibration module is connected");
    return settings;
}

int AutomationAcmCalibration::mappedAcmPort(int vnaPort) const
{
    const auto entry = m_portMap.find(vnaPort);
    return entry == m_portMap.end() ? vnaPort : entry->second;
}

AutomationAcmCalibration::Characterization AutomationAcmCalibration::characterization(int channel) const
{
    validateChannel(channel);
    return m_characterization;
}

void AutomationAcmCalibration::setCharacterization(int channel, Characterization characterization)
{
    validateChannel(channel);
    m_characterization = characterization;
}

int AutomationAcmCalibration::acmPortForVnaPort(int channel, int vnaPort) const
{
    validateChannel(channel);
    const BasicAcmCalibrationConfig* settings = requireConfiguration();
    if (vnaPort < 0 || vnaPort >= settings->vnaPortCount())
        throw AutomationError(portOutOfRange);
    return mappedAcmPort(vnaPort);
}

void AutomationAcmCalibration::setAcmPortForVnaPort(int channel, int vnaPort, int acmPort)
{
    validateChannel(channel);
    const BasicAcmCalibrationConfig* settings = requireConfiguration();
    if (vnaPort < 0 || vnaPort >= settings->vnaPortCount() || acmPort < 0 ||
        acmPort >= settings->acmPortCount())
        throw AutomationError(portOutOfRange);
    m_portMap[vnaPort] = acmPort;
}

QFuture<void> AutomationAcmCalibration::calibrateOnePort(int channel, int port)
{
    validateChannel(channel);
    return runCalibration(channel, port, std::nullopt);
}

QFuture<void> AutomationAcmCalibration::calibrateTwoPort(int channel, int port1, int port2)
{
    validateChannel(channel);
    if (port1 == port2)
        throw AutomationError(portRepeated);
    return runCalibration(channel, port1, port2);
}

std::string AutomationAcmCalibration::moduleInfo(int channel) const
{
    validateChannel(channel);
    // The module a calibration would use: one cabled to a port of the analyzer.
    BasicAcmCalibrationConfig* settings = requireConfiguration();
    QString reason;
    if (!settings->selectModuleForPorts({}, &reason))
        throw AutomationError(devicesMissing, reason.toStdString());
    const AcmDeviceView* module = settings->acmDeviceView();
    return formatAcmModuleInfo(module->modelName(), module->serialNumber(), module->revision(),
                               module->portCount());
}

namespace {

// "S21" for the pair (test port 1, source port 0), both numbers as wide as the larger.
std::string scatteringName(int testPort, int activePort)
{
    const std::string test = std::to_string(testPort + 1);
    const std::string active = std::to_string(activePort + 1);
    const std::size_t width = std::max(test.size(), active.size());
    return "S" + std::string(width - test.size(), '0') + test + std::string(width - active.size(), '0') +
           active;
}

} // namespace

void AutomationAcmCalibration::refuseUnmeasuredPorts(Channel* target, int port1, std::optional<int> port2)
{
    // A calibration of ports the analyzer cannot measure every S-parameter of cannot be solved: it
    // is refused before the module is driven, naming what is missing.
    if (!target || !target->measurement())
        return;
    const SupportedMeasureParameters& supported = target->measurement()->supportedMeasureParams();
    const int count = target->measurement()->portsCount();
    std::vector<int> ports{port1};
    if (port2)
        ports.push_back(*port2);
    std::string missing;
    for (const int active : ports) {
        for (const int test : ports) {
            // A port outside the analyzer is refused as such further on.
            if (test < 0 || active < 0 || test >= count || active >= count ||
                supported.contains(MeasureParameter(constants::scattering(), vna::ScanPorts{test, active})))
                continue;
            missing += (missing.empty() ? "" : ", ") + scatteringName(test, active);
        }
    }
    if (!missing.empty())
        throw AutomationError(objectMissing, "this analyzer does not measure " + missing +
                                                 ", which the calibration of these ports needs");
}

QFuture<void> AutomationAcmCalibration::runCalibration(int channel, int port1, std::optional<int> port2)
{
    if (!m_calibration)
        throw AutomationError(objectMissing);
    if (m_calibration->state() == QuickCalibration::InProgress)
        m_calibration->cancelCalibration();
    else if (m_calibration->state() == QuickCalibration::Finished)
        m_calibration->deinitialize();

    Channel* target = validateChannel(channel);
    refuseUnmeasuredPorts(target, port1, port2);
    m_channelController->activate(target);
    BasicAcmCalibrationConfig* settings = requireConfiguration();

    std::vector<int> vnaPorts{port1};
    if (port2)
        vnaPorts.push_back(*port2);
    if (std::ranges::any_of(vnaPorts, [&](int port) { return port < 0 || port >= settings->vnaPortCount(); }))
        throw AutomationError(portOutOfRange);
    // The module cabled to these ports (the user's choice first); one cabled elsewhere is never used.
    QString reason;
    if (!settings->selectModuleForPorts(vnaPorts, &reason))
        throw AutomationError(devicesMissing, reason.toStdString());

    // A slot the module does not have would leave the settings on the factory data: the client
    // asked for a user characterization, so the calibration is refused rather than run on another.
    const std::uint32_t index = characterizationIndex(m_characterization);
    settings->setCharacterizationIndex(index);
    if (settings->characterizationIndex() != index)
        throw AutomationError(characterizationUnusable);
    settings->setCalibrationType(port2 ? 1 : 0);
    settings->setOrientation(BasicAcmCalibrationConfig::Manual);

    const int vnaPortCount = settings->vnaPortCount();
    const int acmPortCount = settings->acmPortCount();
    const int used = static_cast<int>(vnaPorts.size());
    settings->setUsedPortCount(used);
    if (settings->usedPortCount() != used)
        throw AutomationError(portOutOfRange);

    std::vector<int> acmPorts;
    for (int k = 0; k < used; ++k) {
        const int vnaPort = vnaPorts[static_cast<std::size_t>(k)];
        const int acmPort = mappedAcmPort(vnaPort);
        if (vnaPort < 0 || vnaPort >= vnaPortCount || acmPort < 0 || acmPort >= acmPortCount)
            throw AutomationError(portOutOfRange);
        if (std::ranges::find(acmPorts, acmPort) != acmPorts.end())
            throw AutomationError(portRepeated);
        acmPorts.push_back(acmPort);
        settings->setVnaPortForRelation(k, vnaPort);
        settings->setAcmPortForRelation(k, acmPort);
    }
    return driveProcessToCompletion();
}

QFuture<void> AutomationAcmCalibration::driveProcessToCompletion()
{
    auto run = std::make_shared<RemoteRun>();
    run->promise.reportStarted();
    const QFuture<void> future = run->promise.future();

    const QPointer<AutomationAcmCalibration> self(this);
    const auto cleanUp = [self, run] {
        QMetaObject::invokeMethod(
            self.data(),
            [self, run] {
                if (!self || !self->m_calibration)
                    return;
                BasicAcmCalibration* calibration = self->m_calibration.data();
                // Another calibration started meanwhile keeps its run; none at all (the run was
                // abandoned and its process retired) still leaves the calibration idle.
                if (calibration->process() && calibration->process() != run->process.data())
                    return;
                if (calibration->state() == QuickCalibration::InProgress)
                    calibration->cancelCalibration();
                // The window shown meanwhile keeps the calibration on its settings, with the stop
                // reason the run left; one that finished before the window came starts afresh there.
                if (!calibration->windowShown()) {
                    calibration->deinitialize();
                    return;
                }
                if (calibration->state() != QuickCalibration::Configuration) {
                    calibration->deinitialize();
                    calibration->initialize();
                }
                if (run->failed)
                    calibration->showRunFailure(run->failure);
            },
            Qt::QueuedConnection);
    };
    const auto end = [run, cleanUp](std::optional<short> code, const QString& reason = {}) {
        if (run->finished)
            return;
        run->finished = true;
        for (auto& connection : run->connections)
            QObject::disconnect(connection);
        if (run->cancelWatcher) {
            run->cancelWatcher->disconnect();
            run->cancelWatcher->deleteLater();
        }
        cleanUp();
        if (code)
            run->promise.reportException(AutomationError(*code, reason.toStdString()));
        run->promise.reportFinished();
    };

    m_calibration->startRemoteCalibration();
    Single* process = m_calibration->process();
    run->process = process;
    if (!process) {
        end(objectMissing);
        return future;
    }

    // The process failed: the client reads the number and the text, and the open window the text.
    const auto fail = [run, end](std::optional<AcmCalibrationProcess::ErrorCode> code, const QString& reason) {
        if (run->finished)
            return;
        run->failed = true;
        run->failure = reason;
        end(errorNumber(code), reason);
    };

    const auto react = [run, fail, end] {
        Single* process = run->process.data();
        if (run->finished || !process)
            return;
        if (!process->errorMessage().isEmpty()) {
            fail(process->lastErrorCode(), process->errorMessage());
            return;
        }
        switch (process->state()) {
        case Single::ReadyToMeasure:
            if (run->measurementRequested) {
                fail(process->lastErrorCode(), process->lastErrorText());
            } else {
                run->measurementRequested = true;
                process->triggerMeasurement();
            }
            break;
        case Single::ReadyToApply:
            process->applyCorrection();
            break;
        case Single::Completed:
            end(std::nullopt);
            break;
        default:
            break;
        }
    };
    run->connections[0] = connect(process, &Single::stateChanged, this, react);
    run->connections[1] = connect(process, &Single::errorMessageChanged, this, [run, fail] {
        if (run->process && !run->process->errorMessage().isEmpty())
            fail(run->process->lastErrorCode(), run->process->errorMessage());
    });
    run->connections[2] = connect(process, &QObject::destroyed, this, [end] {
        end(objectMissing, QStringLiteral("the calibration was cancelled before its correction was applied"));
    });
    // Stopped because what it was set up for changed (its module taken off the ports, the analyzer,
    // the ports or the calibration type changed): told before the processes are cancelled.
    run->connections[3] = connect(m_calibration.data(), &BasicAcmCalibration::calibrationStopped, this,
                                  [end](const QString& reason) {
                                      end(objectMissing, QStringLiteral("the calibration stopped: ") + reason);
                                  });
    // A cancelled run stops measuring: its calibration is cancelled and put away, and the run
    // ends at once instead of going on to apply a correction nobody waits for.
    run->cancelWatcher = new QFutureWatcher<void>(this);
    connect(run->cancelWatcher.data(), &QFutureWatcherBase::canceled, this, [end] { end(objectMissing); });
    run->cancelWatcher->setFuture(future);
    react();
    return future;
}

} // namespace dud::core

#include <dud/core/acm/moc_automationacmcalibration.cpp>
