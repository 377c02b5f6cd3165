/*
 * Runs a calibration with an ACM module from the user's settings and explains in plain words why a
 * run failed or was stopped. BasicAcmCalibration owns the settings, the working process and a
 * front over that process; starting a run builds the latter two and stores a snapshot of the
 * settings in m_run. Signals from the settings, the module collection, the channels and the
 * stimulus lead to stopCalibration, with the reason often found by comparing the settings with the
 * snapshot. The front passes a request on when its state allows it and turns process errors into
 * messages. Ended processes are parked and destroyed later from the event loop.
 */
#include <dud/core/acm/basicacmcalibration.h>

#include <dud/core/calibrationworkflow/portpresetmodel.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/channels/measurement.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/devices/vnabase.h>

#include <QCoreApplication>
#include <QDebug>
#include <QStringList>

namespace dud::core {

namespace {

using CalibrationCode = AcmCalibrationProcess::ErrorCode;

// Setup faults the user cannot act on share one general text; lastErrorCode still tells them
// apart. There is no default label, so a compiler that checks switches can point out a new code,
// and the return after the switch catches a value that no case names.
QString codeText(CalibrationCode code)
{
    // A free function has no tr of its own, so the texts are looked up in the translation context
    // of the front class.
    const auto tr = [](const char* text) {
        return BasicAcmSingleStepCalibrationProcess::tr(text);
    };
    switch (code) {
    case CalibrationCode::UnknownError:
        return tr("Unknown error during ACM calibration");
    case CalibrationCode::NoAcmDevice:
    case CalibrationCode::NoVnaDevice:
    case CalibrationCode::NoChannel:
    case CalibrationCode::KitNotConfigured:
    case CalibrationCode::ChooseCalibrationFailed:
    case CalibrationCode::MeasurementCreationFailed:
    case CalibrationCode::InvalidMeasurement:
    case CalibrationCode::OperationInProgress:
        return tr("Internal error during ACM configuration");
    case CalibrationCode::AcmDeviceError:
        return tr("Error response from ACM device");
    case CalibrationCode::CorrectorCreationFailed:
        return tr("Failed to create calibration corrector");
    case CalibrationCode::ChannelConfigurationChanged:
        return tr("Measurement interrupted by a configuration change");
    case CalibrationCode::OrientationFailed:
        return tr("Auto orientation error. Check connection or map the ports manually");
    case CalibrationCode::CharacterizationEmpty:
        return tr("Selected characterization is empty");
    case CalibrationCode::CharacterizationReadFailed:
        return tr("Failed to read the selected characterization from the ACM");
    case CalibrationCode::StimulusOutsideCharacterization:
        return tr("Stimulus range exceeds the ACM characterization frequency range");
    }
    return tr("Unknown error during ACM calibration");
}

// The messages of the error's causes, outermost first.
QStringList causeMessages(const AcmCalibrationProcess::Error& error)
{
    QStringList messages;
    const auto chain = utils::errorChain(error);
    // Index 0 is the error itself, so the causes begin at 1. An error without a cause gives an
    // empty list.
    for (std::size_t i = 1; i < chain.size(); ++i)
        messages << QString::fromStdString(chain[i]->message());
    return messages;
}

// "acm4815 #1001".
QString moduleName(const AcmDeviceView* view)
{
    // A null view gives an empty name, so callers need not check first.
    return view ? QStringLiteral("%1 #%2").arg(view->modelName()).arg(view->serialNumber()) : QString();
}

using Relations = std::vector<BasicAcmCalibrationConfig::PortRelation>;

// The order of the relations is kept, which makes comparisons of the result order sensitive: ports
// {0, 1} and {1, 0} count as different.
std::vector<int> vnaPortsOf(const Relations& relations)
{
    std::vector<int> ports;
    for (const auto& relation : relations)
        ports.push_back(relation.vnaPort);
    return ports;
}

std::vector<int> acmPortsOf(const Relations& relations)
{
    std::vector<int> ports;
    for (const auto& relation : relations)
        ports.push_back(relation.acmPort);
    return ports;
}

// The analyzer ports as the user reads them: "1, 2".
QString vnaPortText(const std::vector<int>& ports)
{
    QStringList numbers;
    // Ports are counted from 0 inside the program and from 1 in texts, so {0, 2} reads "1, 3".
    for (const int port : ports)
        numbers << QString::number(port + 1);
    return numbers.join(QStringLiteral(", "));
}

// The module ports by their letters: "A, B".
QString acmPortText(const std::vector<int>& ports)
{
    QStringList names;
    // Ports 0 to 3 become A to D. A port outside that range falls back to its number counted from
    // 1, so 4 reads "5" rather than a wrong letter.
    for (const int port : ports)
        names << (port >= 0 && port < 4 ? QString(QChar(u'A' + port)) : QString::number(port + 1));
    return names.join(QStringLiteral(", "));
}

} // namespace

// Without a process the front stays inert: nothing is connected, and the public calls return
// without effect or with an empty result.
BasicAcmSingleStepCalibrationProcess::BasicAcmSingleStepCalibrationProcess(
    AcmCalibrationProcess::Config config, utils::Association<AcmCalibrationProcess> process)
    : m_process(process), m_config(std::move(config))
{
    if (!m_process)
        return;
    connect(m_process.get(), &AcmCalibrationProcess::stateChanged, this,
            [this](AcmCalibrationProcess::State, AcmCalibrationProcess::State state) {
                // The old error is cleared before the new state is announced, so listeners of
                // stateChanged do not see a message left from the previous state. A later error
                // sets its own message.
                setErrorMessage(QString());
                // The cast relies on both State enums using the same values for the same states; a
                // change to one must be made to the other.
                setState(static_cast<State>(state));
            });
    connect(m_process.get(), &AcmCalibrationProcess::errorOccurred, this,
            [this](const AcmCalibrationProcess::Error& error) {
                qWarning().noquote() << "Calibration process error occurred:" << logText(error);
                setErrorMessage(userText(error));
            });
}

BasicAcmSingleStepCalibrationProcess::~BasicAcmSingleStepCalibrationProcess() = default;

// Empty both when there is no process and when its last run has no error, so the result alone does
// not prove that a run succeeded.
std::optional<AcmCalibrationProcess::ErrorCode> BasicAcmSingleStepCalibrationProcess::lastErrorCode() const
{
    if (!m_process)
        return std::nullopt;
    const auto error = m_process->lastRunError();
    return error ? std::optional(error->value()) : std::nullopt;
}

QString BasicAcmSingleStepCalibrationProcess::lastErrorText() const
{
    if (!m_process)
        return {};
    const auto error = m_process->lastRunError();
    return error ? userText(*error) : QString();
}

void BasicAcmSingleStepCalibrationProcess::startCalibration()
{
    if (m_state != Idle || !m_process)
        return;
    // The state stays Idle when the analyzer is not connected, so the same front can be started
    // again later.
    if (!vnaConnected()) {
        setErrorMessage(tr("VNA is not connected."));
        return;
    }
    m_process->setup(m_config);
}

void BasicAcmSingleStepCalibrationProcess::triggerMeasurement()
{
    // ReadyToApply is accepted too, which lets the user repeat a measurement before applying it.
    if ((m_state != ReadyToMeasure && m_state != ReadyToApply) || !m_process)
        return;
    if (!vnaConnected()) {
        setErrorMessage(tr("VNA is not connected."));
        return;
    }
    // Orientation is detected from ReadyToMeasure only. A repeat from ReadyToApply goes straight
    // to measuring with the ports already found.
    if (m_config.autoOrientation && m_state == ReadyToMeasure)
        m_process->detectOrientation();
    else
        m_process->measure();
}

void BasicAcmSingleStepCalibrationProcess::cancel()
{
    if (m_process)
        m_process->cancelMeasure();
}

void BasicAcmSingleStepCalibrationProcess::applyCorrection()
{
    // A request in a different state is dropped silently, so a correction is not applied before
    // the measurement is ready.
    if (m_state == ReadyToApply && m_process)
        m_process->applyCorrection();
}

QString BasicAcmSingleStepCalibrationProcess::userText(const AcmCalibrationProcess::Error& error)
{
    // The translated text comes first and the causes follow on one line: with causes "a" and "b"
    // the result ends in ": a; b".
    QString text = codeText(error.value());
    const QStringList causes = causeMessages(error);
    if (!causes.isEmpty())
        text += QStringLiteral(": ") + causes.join(QStringLiteral("; "));
    return text;
}

QString BasicAcmSingleStepCalibrationProcess::logText(const AcmCalibrationProcess::Error& error)
{
    // The log takes the error's own message instead of the translated one and puts each cause on
    // an indented line of its own.
    QString text = QString::fromStdString(error.message());
    for (const QString& cause : causeMessages(error))
        text += QStringLiteral("\n  ") + cause;
    return text;
}

void BasicAcmSingleStepCalibrationProcess::setState(State state)
{
    if (state == m_state)
        return;
    // The value is stored before the signal goes out, because a slot may call straight back into
    // methods that check m_state.
    m_state = state;
    emit stateChanged(state);
}

void BasicAcmSingleStepCalibrationProcess::setErrorMessage(const QString& message)
{
    if (message == m_errorMessage)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

bool BasicAcmSingleStepCalibrationProcess::vnaConnected() const
{
    // The order matters: the device is dereferenced only after the association is known to be set
    // and its object alive.
    return m_config.vnaDevice && m_config.vnaDevice->isAlive() &&
           (*m_config.vnaDevice)->connectionState() == devices::VnaBase::Connected;
}

BasicAcmCalibration::BasicAcmCalibration(utils::Association<AcmCollection> acms,
                                         utils::Association<TriggerControl> triggerControl,
                                         utils::Association<ChannelController> channelController,
                                         utils::Association<ConnectorCollection> connectors,
                                         utils::Association<SystemImpedanceController> impedance,
                                         QObject* parent)
    : QuickCalibration(parent), m_acms(acms), m_triggerControl(triggerControl),
      m_channelController(channelController), m_connectors(connectors), m_impedance(impedance),
      m_configuration(std::make_unique<BasicAcmCalibrationConfig>(acms, channelController))
{
    if (m_acms) {
        connect(m_acms.get(), &AcmCollection::acmDeviceViewAboutToBeRemoved, this,
                &BasicAcmCalibration::onAcmDeviceViewAboutToBeRemoved);
    }
    // A run whose module is no longer cabled to the calibrated ports (or no longer the settings' module)
    // stops before anything more is measured or applied, saying why.
    const auto stopWhenUncabled = [this] {
        // The settings also signal while nothing runs, when m_run holds no snapshot to compare
        // with.
        if (state() != InProgress)
            return;
        if (const QString change = moduleChange(); !change.isEmpty())
            stopCalibration(change);
    };
    connect(m_configuration.get(), &BasicAcmCalibrationConfig::errorStatusChanged, this, stopWhenUncabled);
    connect(m_configuration.get(), &BasicAcmCalibrationConfig::acmDeviceViewChanged, this, stopWhenUncabled);
    // The calibrated channel removed (the channels cleared for another analyzer, or by the user): the run
    // stops while the channel is still whole.
    if (ChannelCollection* channels = m_channelController ? m_channelController->channels() : nullptr) {
        // The null test on the channel matters because m_watchedChannel is null between runs, and
        // two nulls would otherwise match.
        connect(channels, &ChannelCollection::channelAboutToBeRemoved, this, [this](Channel* channel) {
            if (channel && channel == m_watchedChannel.data())
                stopCalibration(tr("the calibrated channel was removed"));
        });
    }
    // The settings ask for it when the analyzer, the module, the ports or the calibration type change:
    // a run set up for what no longer holds stops, and nothing of it is applied.
    connect(m_configuration.get(), &BasicAcmCalibrationConfig::cancelCalibrationRequested, this, [this] {
        if (state() != InProgress)
            return;
        // A request alone does not stop the run. If the settings still match the snapshot, as when
        // automatic orientation merely filled in the module ports, the text is empty and the run
        // goes on.
        const QString change = changedSetup();
        if (!change.isEmpty())
            stopCalibration(change);
    });
}

BasicAcmCalibration::~BasicAcmCalibration()
{
    // Disconnected first, so a stimulus change during the teardown cannot call back into this
    // half-destroyed object.
    stopWatchingStimulus();
    // The front goes before the process it watches, the process before the settings.
    m_process.reset();
    m_calibrationProcess.reset();
    // Processes still waiting for their queued release go now, since Qt drops the pending call
    // together with its context object.
    m_retired.clear();
}

void BasicAcmCalibration::setVnaDeviceView(devices::VnaBase* vna)
{
    // Kept here as well as in the settings, because initialize() hands it over again.
    m_vna = vna;
    m_configuration->setVnaDeviceView(vna);
}

void BasicAcmCalibration::initialize()
{
    if (state() != Uninitialized)
        return;
    m_configuration->setVnaDeviceView(m_vna.data());
    setState(Configuration);
}

void BasicAcmCalibration::deinitialize()
{
    setStopMessage({});
    // The state changes before anything is cancelled. Signals raised by the cancelling then find
    // no run in progress, so the stop handlers ignore them instead of reporting a stop.
    setState(Uninitialized);
    stopWatchingStimulus();
    if (m_process)
        m_process->cancel();
    if (m_calibrationProcess)
        m_calibrationProcess->cancelCalibration();
    retireProcesses();
    emit processChanged();
}

// Puts the current processes aside instead of deleting them, because this can be reached from a
// slot of one of their own signals, where destroying the sender would crash.
void BasicAcmCalibration::retireProcesses()
{
    // The snapshot is lost here even when there is no process to retire, so a caller that needs it
    // for a message must build the text beforehand.
    m_run = {};
    if (!m_process && !m_calibrationProcess)
        return;
    for (QObject* retired :
         {static_cast<QObject*>(m_process.get()), static_cast<QObject*>(m_calibrationProcess.get())}) {
        // Only the connections to this object are cut; the front stays connected to its process
        // until both are destroyed.
        if (retired)
            disconnect(retired, nullptr, this, nullptr);
    }
    // The front first: it watches the process.
    m_retired.push_back(std::move(m_process));
    m_retired.push_back(std::move(m_calibrationProcess));
    // Queued, so the release happens after the current call stack has returned to the event loop.
    QMetaObject::invokeMethod(
        this, [this] { m_retired.clear(); }, Qt::QueuedConnection);
}

// Gathers the settings and the currently active channel for a new process. A missing module,
// analyzer or channel leaves its field at the default.
AcmCalibrationProcess::Config BasicAcmCalibration::processConfig() const
{
    const BasicAcmCalibrationConfig& settings = *m_configuration;
    AcmCalibrationProcess::Config config;
    if (AcmDeviceView* view = settings.acmDeviceView())
        config.acmDevice = view->acmDevice();
    if (devices::VnaBase* vna = settings.vnaDeviceView())
        config.vnaDevice = utils::Association<const devices::VnaBase>(vna);
    if (Channel* channel = m_channelController ? m_channelController->activeChannel() : nullptr)
        config.channel = utils::Association<Channel>(channel);
    // The fields are in the opposite order here: the settings list the analyzer port first, the
    // process the module port. A relation with vnaPort 0 and acmPort 1 becomes {1, 0}.
    for (const auto& relation : settings.portRelations())
        config.portRelations.push_back({static_cast<std::uint32_t>(relation.acmPort), relation.vnaPort});
    // A negative index means no source port and must not reach the cast, which would turn -1 into
    // 4294967295.
    if (settings.sourcePortRelationIndex() >= 0)
        config.sourcePortRelationIndex = static_cast<std::uint32_t>(settings.sourcePortRelationIndex());
    config.characterizationIndex = settings.characterizationIndex();
    config.calibrationType = settings.calibrationType();
    config.autoOrientation = settings.orientation() == BasicAcmCalibrationConfig::Auto;
    return config;
}

void BasicAcmCalibration::setWindowShown(bool shown)
{
    if (shown == m_windowShown)
        return;
    // Also read when a remote run completes, to decide whether the window returns to its settings.
    m_windowShown = shown;
    emit windowShownChanged();
}

void BasicAcmCalibration::startCalibration()
{
    start(false);
}

void BasicAcmCalibration::startRemoteCalibration()
{
    start(true);
}

// Accepted in the Configuration state only, so a start during a run or after a finished one is
// ignored. The local and remote entries differ only in the flag kept for the completion handler.
void BasicAcmCalibration::start(bool remote)
{
    if (state() != Configuration || !m_configuration)
        return;
    // A module cabled to none of the calibrated ports is never measured: the settings say why.
    if (!m_configuration->moduleFitsThePorts())
        return;
    auto calibrationProcess = std::make_unique<AcmCalibrationProcess>(m_triggerControl, m_channelController,
                                                                      m_connectors, m_impedance);
    // Writes the detected ports back to the settings so that they show the real cabling. This
    // changes the settings in mid-run, which changedSetup() tolerates when orientation is
    // automatic.
    connect(calibrationProcess.get(), &AcmCalibrationProcess::orientationDetected, this,
            [this](const AcmCalibrationProcess::Config::PortRelations& relations) {
                std::vector<BasicAcmCalibrationConfig::PortRelation> detected;
                for (const auto& relation : relations)
                    detected.push_back({relation.vnaPort, static_cast<std::int32_t>(relation.acmPort)});
                m_configuration->setPortRelations(detected);
            });
    // Has to come before m_run is filled below, because retiring clears it.
    retireProcesses();
    m_calibrationProcess = std::move(calibrationProcess);
    m_process =
        std::make_unique<BasicAcmSingleStepCalibrationProcess>(processConfig(), m_calibrationProcess.get());
    // From here on m_run records what the run was set up with; moduleChange() and changedSetup()
    // compare the live settings against it. A setting that should stop a run when it changes needs
    // a copy here and a check there.
    m_run.vna = m_configuration->vnaDeviceView();
    m_run.acm = m_configuration->acmDeviceView();
    // Stored as text so that a stop message can still name the module after its view is gone.
    m_run.acmName = moduleName(m_run.acm.data());
    m_run.relations = m_configuration->portRelations();
    m_run.sourcePortRelationIndex = m_configuration->sourcePortRelationIndex();
    m_run.calibrationType = m_configuration->calibrationType();
    m_run.autoOrientation = m_configuration->orientation() == BasicAcmCalibrationConfig::Auto;
    m_run.remote = remote;
    setStopMessage({});
    connect(m_process.get(), &BasicAcmSingleStepCalibrationProcess::stateChanged, this,
            [this](BasicAcmSingleStepCalibrationProcess::State state) {
                if (state != BasicAcmSingleStepCalibrationProcess::Completed)
                    return;
                // The result is complete, so a later change of the stimulus must no longer count
                // as a reason to stop.
                stopWatchingStimulus();
                // A remote run was not started from the open window: its end leaves the window
                // open, back on its settings with the correction applied. The processes are put
                // away once everyone told of the completion has seen it.
                if (m_run.remote && m_windowShown) {
                    // By the time the queued call runs, the user may have cancelled or started
                    // another run. The guarded pointer and the comparison with m_process make sure
                    // that only the completed run is ended.
                    const QPointer<BasicAcmSingleStepCalibrationProcess> completed(m_process.get());
                    QMetaObject::invokeMethod(
                        this,
                        [this, completed] {
                            if (this->state() == InProgress && completed && completed == m_process.get())
                                endRun();
                        },
                        Qt::QueuedConnection);
                    return;
                }
                // For other runs the processes are kept, so the completed front stays available in
                // the Finished state.
                setState(Finished);
            });
    // Announced before the start, so listeners can attach to the new front and see its first state
    // change.
    emit processChanged();
    // Watching begins before the setup, but stopCalibration() does nothing until the state is
    // InProgress, so a stimulus change signalled directly from within the setup does not end the
    // run.
    watchStimulus();
    m_process->startCalibration();
    setState(InProgress);
}

void BasicAcmCalibration::cancelCalibration()
{
    if (state() != InProgress || !m_process)
        return;
    endRun();
}

// Needs a live m_process, which both callers check. The front is cancelled before its process, and
// the state changes last, so whoever reacts to Configuration finds the old processes already put
// away.
void BasicAcmCalibration::endRun()
{
    stopWatchingStimulus();
    m_process->cancel();
    if (m_calibrationProcess)
        m_calibrationProcess->cancelCalibration();
    retireProcesses();
    emit processChanged();
    setState(Configuration);
}

void BasicAcmCalibration::watchStimulus()
{
    Channel* active = m_channelController ? m_channelController->activeChannel() : nullptr;
    // The same channel keeps its existing connection; connecting again would report one change
    // twice.
    if (active == m_watchedChannel.data())
        return;
    stopWatchingStimulus();
    // Set even when the channel has no measurement, because its removal must still stop the run.
    m_watchedChannel = active;
    if (active && active->measurement()) {
        m_stimulusConnection =
            connect(active->measurement()->stimulusKeeper(), &StimulusKeeper::configurationChanged, this,
                    [this] { stopCalibration(tr("the stimulus of the calibrated channel changed")); });
    }
}

void BasicAcmCalibration::stopWatchingStimulus()
{
    // Disconnecting an empty or already cut connection does no harm, so this may be called at any
    // time.
    QObject::disconnect(m_stimulusConnection);
    // Must be cleared too: otherwise the next run on the same channel would look already watched
    // and get no stimulus connection.
    m_watchedChannel.clear();
}

void BasicAcmCalibration::onAcmDeviceViewAboutToBeRemoved(AcmDeviceView* view)
{
    if (state() != InProgress || !view)
        return;
    // Both are checked because the selection in the settings may already differ from the module
    // the run started with. The view still exists at this point, so its name can be read.
    if (view == m_run.acm.data() || view == m_configuration->acmDeviceView())
        stopCalibration(tr("ACM %1 was disconnected").arg(moduleName(view)));
}

void BasicAcmCalibration::stopCalibration(const QString& reason)
{
    if (state() != InProgress || !m_process)
        return;
    qWarning().noquote() << "Calibration stopped:" << reason;
    // Sent while the run is still InProgress. If a slot cancels the run itself, the cancel below
    // simply does nothing.
    emit calibrationStopped(reason);
    // The reason stays on the settings page the run returns to.
    cancelCalibration();
    setStopMessage(tr("Calibration stopped: %1").arg(reason));
}

void BasicAcmCalibration::showRunFailure(const QString& reason)
{
    // Ignored unless the settings page is current, so a late failure cannot put its message over a
    // new run.
    if (state() != Configuration)
        return;
    setStopMessage(reason.isEmpty() ? tr("Calibration failed") : tr("Calibration failed: %1").arg(reason));
}

void BasicAcmCalibration::setStopMessage(const QString& message)
{
    if (message == m_stopMessage)
        return;
    m_stopMessage = message;
    emit stopMessageChanged();
}

// Compares the run's module with the settings and returns an empty text when nothing changed. It
// is meaningful only while m_run is filled.
QString BasicAcmCalibration::moduleChange() const
{
    // The ports come from the snapshot, since the question is whether the module still sits where
    // the run began.
    const std::vector<int> ports = vnaPortsOf(m_run.relations);
    const AcmDeviceView* now = m_configuration->acmDeviceView();
    // Checked before the selection, so a module that was unplugged and therefore deselected is
    // reported by its actual cause.
    if (m_run.acm && !m_configuration->moduleCabledTo(m_run.acm.data(), ports))
        return tr("ACM %1 was taken off the VNA ports %2").arg(m_run.acmName, vnaPortText(ports));
    if (now == m_run.acm.data())
        return {};
    if (!now)
        return tr("ACM %1 is no longer selected").arg(m_run.acmName);
    return tr("the ACM changed from %1 to %2").arg(m_run.acmName, moduleName(now));
}

QString BasicAcmCalibration::changedSetup() const
{
    const BasicAcmCalibrationConfig& settings = *m_configuration;
    QStringList changes;
    devices::VnaBase* vna = settings.vnaDeviceView();
    // Without an analyzer nothing else of the settings holds.
    if (!vna)
        return tr("no VNA is selected any more");
    // Compared by object, so another analyzer of the same model also counts as a change.
    if (vna != m_run.vna.data())
        changes << tr("the VNA changed to %1 %2").arg(vna->modelName(), vna->serialNumber());
    if (const QString module = moduleChange(); !module.isEmpty())
        changes << module;
    const auto relations = settings.portRelations();
    // With different sizes only the count is reported; comparing the lists would describe the same
    // change again. Going from 2 to 4 ports gives one entry, not several.
    if (relations.size() != m_run.relations.size()) {
        changes << tr("the number of ports changed from %1 to %2").arg(m_run.relations.size()).arg(relations.size());
    } else {
        // For example, a run on {0, 1} with settings now at {0, 2} reports a change from "1, 2" to
        // "1, 3".
        if (vnaPortsOf(relations) != vnaPortsOf(m_run.relations)) {
            changes << tr("the VNA ports changed from %1 to %2")
                           .arg(vnaPortText(vnaPortsOf(m_run.relations)), vnaPortText(vnaPortsOf(relations)));
        }
        // With automatic orientation the module ports are found by the run itself.
        if (!m_run.autoOrientation && acmPortsOf(relations) != acmPortsOf(m_run.relations)) {
            changes << tr("the ACM ports changed from %1 to %2")
                           .arg(acmPortText(acmPortsOf(m_run.relations)), acmPortText(acmPortsOf(relations)));
        }
    }
    // A new type is reported alone, even if the source port changed with it. The source port is
    // compared only when the type and the number of ports are the same.
    if (settings.calibrationType() != m_run.calibrationType) {
        changes << tr("the calibration type changed from %1 to %2")
                       .arg(AvailableCalibrationTypesModel::typeName(m_run.calibrationType),
                            AvailableCalibrationTypesModel::typeName(settings.calibrationType()));
    } else if (settings.hasSourcePortRelation() && relations.size() == m_run.relations.size() &&
               settings.sourcePortRelationIndex() != m_run.sourcePortRelationIndex) {
        // The index is a position in the relations, not a port number: with analyzer ports {0, 2},
        // index 1 gives "3". An index outside the list gives "-".
        const auto sourcePort = [](const std::vector<BasicAcmCalibrationConfig::PortRelation>& from, int index) {
            return index >= 0 && index < static_cast<int>(from.size())
                       ? QString::number(from[static_cast<std::size_t>(index)].vnaPort + 1)
                       : QStringLiteral("-");
        };
        changes << tr("the source port changed from Port %1 to Port %2")
                       .arg(sourcePort(m_run.relations, m_run.sourcePortRelationIndex),
                            sourcePort(relations, settings.sourcePortRelationIndex()));
    }
    // An empty list joins to an empty text, which the caller takes as nothing having changed.
    return changes.join(QStringLiteral("; "));
}

} // namespace dud::core

#include <dud/core/acm/moc_basicacmcalibration.cpp>
