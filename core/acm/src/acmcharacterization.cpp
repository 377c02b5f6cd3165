/*
 * Takes a module characterization from setup to finish, owning the configuration, the measuring
 * process and the single-step front placed over that process. initialize() builds the
 * configuration from the saved records; detectOrientation() and characterize() both pass through
 * prepareRun() and share one process. While data is being written to the module, deinitialize()
 * and the loss of the VNA are just noted in m_pendingTeardown and carried out when the front
 * reports its next state. Objects that are given up go through retire(), because they may still be
 * on the call stack.
 */
#include <dud/core/acm/acmcharacterization.h>

#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/channels/measurement.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/collections/readsetting.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/devices/vnabase.h>

#include <QSettings>

namespace dud::core {

AcmCharacterization::AcmCharacterization(utils::Association<AcmCollection> acms,
                                         utils::Association<TriggerControl> triggerControl,
                                         utils::Association<ChannelController> channelController,
                                         QObject* parent)
    : QObject(parent), m_acms(acms), m_triggerControl(triggerControl), m_channelController(channelController)
{
    // Without a collection there are no removals to follow, and savedAcmDeviceView() finds
    // nothing.
    if (m_acms) {
        connect(m_acms.get(), &AcmCollection::acmDeviceViewAboutToBeRemoved, this,
                &AcmCharacterization::onAcmDeviceViewAboutToBeRemoved);
    }
}

AcmCharacterization::~AcmCharacterization()
{
    // Signals are cut before the members are destroyed, so nothing they emit while going down
    // reaches this half-destroyed object.
    disconnectFromChannelConfigurationChanges();
    for (QObject* object : {static_cast<QObject*>(m_singleStep.get()), static_cast<QObject*>(m_process.get()),
                            static_cast<QObject*>(m_configuration.get())}) {
        if (object)
            disconnect(object, nullptr, this, nullptr);
    }
    // The front first: it watches the process.
    m_singleStep.reset();
    m_process.reset();
    m_configuration.reset();
}

void AcmCharacterization::setVnaDeviceView(devices::VnaBase* vna)
{
    // Kept even when there is no configuration yet, since initialize() hands it to the one it
    // creates.
    m_vna = vna;
    if (m_configuration)
        m_configuration->setVnaDeviceView(vna);
    // A non-null replacement is just passed to the configuration; losing the analyzer is what ends
    // a run.
    if (!vna)
        abandonRun(AbandonReason::VnaDeviceLost);
}

void AcmCharacterization::save(QSettings& settings) const
{
    // A live configuration holds newer records than m_savedRecords, which is brought up to date
    // when deinitialize() runs.
    AcmCharacterizationConfig::saveRecords(settings, m_configuration ? m_configuration->recordsSnapshot()
                                                                     : m_savedRecords);
    settings.setValue(QStringLiteral("selected_acm"), selectedAcmSerial());
}

void AcmCharacterization::recall(QSettings& settings)
{
    // The recalled records are used by the next initialize(); a configuration that already exists
    // keeps its own.
    m_savedRecords = AcmCharacterizationConfig::recallRecords(settings);
    m_selectedAcmSerial = readSettingOr(settings, QStringLiteral("selected_acm"), m_selectedAcmSerial);
}

int AcmCharacterization::selectedAcmSerial() const
{
    // A serial number of 0 counts as not known. If 1234 is remembered and the selected module
    // still reports 0, the result is 1234, so a module that is slow to report does not wipe the
    // remembered choice.
    if (m_configuration && m_configuration->acmDeviceView() &&
        m_configuration->acmDeviceView()->serialNumber() != 0)
        return m_configuration->acmDeviceView()->serialNumber();
    return m_selectedAcmSerial;
}

void AcmCharacterization::captureSelectedAcmSerial()
{
    m_selectedAcmSerial = selectedAcmSerial();
}

AcmDeviceView* AcmCharacterization::savedAcmDeviceView() const
{
    // Without the check for 0, a module that has not reported its serial number would match an
    // empty memory.
    if (m_selectedAcmSerial == 0 || !m_acms)
        return nullptr;
    for (int row = 0; row < m_acms->size(); ++row) {
        if ((*m_acms)[row]->serialNumber() == m_selectedAcmSerial)
            return (*m_acms)[row];
    }
    return nullptr;
}

void AcmCharacterization::initialize()
{
    // Initializing again during a write withdraws the waiting deinitialize. The state is then not
    // Uninitialized, so the next check returns and the run simply goes on.
    if (m_pendingTeardown == PendingTeardown::Deinitialize)
        m_pendingTeardown = PendingTeardown::None;
    if (m_state != Uninitialized)
        return;
    m_pendingTeardown = PendingTeardown::None;
    AcmDeviceView* saved = savedAcmDeviceView();

    std::optional<utils::Association<ChannelController>> controller;
    if (m_channelController)
        controller = m_channelController;
    if (m_configuration)
        retire(std::move(m_configuration));
    m_configuration = std::make_unique<AcmCharacterizationConfig>(m_acms, controller, m_savedRecords);
    m_configuration->setVnaDeviceView(m_vna.data());
    // Connected after construction, so the module picked by the configuration's constructor is not
    // captured through this signal; the explicit capture below makes up for it.
    connect(m_configuration.get(), &AcmCharacterizationConfig::acmDeviceViewChanged, this,
            &AcmCharacterization::captureSelectedAcmSerial);
    // The constructor has already picked the first listed module. The remembered one replaces it
    // if the configuration's own list contains it; being in the collection is not enough.
    if (saved && m_configuration->acmDevicesModel()->indexOf(saved) >= 0)
        m_configuration->setAcmDeviceView(saved);
    captureSelectedAcmSerial();
    emit configurationChanged();
    setState(Configuration);
}

void AcmCharacterization::deinitialize()
{
    // A write is not interrupted here. The request is noted, and onSingleStepStateChanged() calls
    // this method again once the front has left Writing.
    if (writeInProgress()) {
        m_pendingTeardown = PendingTeardown::Deinitialize;
        return;
    }
    m_pendingTeardown = PendingTeardown::None;
    // The state changes first, so a slot that reacts to the cancel calls below already sees
    // Uninitialized, and teardownRun() refuses to act.
    setState(Uninitialized);
    disconnectFromChannelConfigurationChanges();
    if (m_singleStep)
        m_singleStep->cancel();
    if (m_process)
        m_process->cancel();
    m_runAcm.clear();
    setOrientationRunning(false);
    // Both the snapshot and the serial number are read from the live configuration, so this must
    // happen before it is moved out.
    if (m_configuration) {
        m_savedRecords = m_configuration->recordsSnapshot();
        captureSelectedAcmSerial();
    }
    // The members are emptied before the signals go out. Listeners then read null from this
    // object, while the old objects stay alive behind the local pointers.
    std::unique_ptr<AcmCharacterizationProcess> process = std::move(m_process);
    std::unique_ptr<AcmSingleStepCharacterizationProcess> singleStep = std::move(m_singleStep);
    std::unique_ptr<AcmCharacterizationConfig> configuration = std::move(m_configuration);
    emit configurationChanged();
    emit processChanged();
    retire(std::move(configuration));
    retire(std::move(singleStep));
    retire(std::move(process));
}

std::optional<AcmCharacterization::PreparedRun> AcmCharacterization::prepareRun()
{
    // A run starts from the Configuration state with an error-free setup. The next check also
    // refuses while orientation detection is using the shared process.
    if (!m_configuration || m_state != Configuration ||
        m_configuration->errorStatus() != AcmCharacterizationConfig::NoError)
        return std::nullopt;
    if (m_process && m_process->state() == AcmCharacterizationProcess::State::DetectingOrientation)
        return std::nullopt;
    ensureProcess();
    PreparedRun run{m_process.get(), m_configuration->toProcessConfig()};
    // Remembers which module the run was started on, so its removal is recognized even after the
    // selection has moved to another one.
    m_runAcm = m_configuration->acmDeviceView();
    return run;
}

// Creates the process on first use and then keeps it, so a characterization can follow an
// orientation detection on the same process until a teardown drops it.
void AcmCharacterization::ensureProcess()
{
    if (m_process)
        return;
    m_process = std::make_unique<AcmCharacterizationProcess>(m_triggerControl, m_channelController);
    connect(m_process.get(), &AcmCharacterizationProcess::orientationDetected, this,
            [this](const AcmCharacterizationProcess::Config::PortRelations& relations) {
                // The detected port pairs flow back into the configuration, where the next run
                // picks them up.
                if (m_configuration)
                    m_configuration->setPortRelations(relations);
            });
    connect(m_process.get(), &AcmCharacterizationProcess::errorOccurred, this,
            [this](const AcmCharacterizationProcess::Error& error) {
                // Errors are forwarded from here just while no single-step front exists, as when
                // orientation is detected on its own.
                if (!m_singleStep)
                    emit errorOccurred(AcmSingleStepCharacterizationProcess::errorText(error));
            });
    connect(m_process.get(), &AcmCharacterizationProcess::stateChanged, this,
            [this](AcmCharacterizationProcess::State, AcmCharacterizationProcess::State state) {
                setOrientationRunning(state == AcmCharacterizationProcess::State::DetectingOrientation);
            });
}

void AcmCharacterization::detectOrientation()
{
    const auto run = prepareRun();
    if (!run)
        return;
    run->process->setup(run->config);
    // If setup() does not bring the process to ReadyToMeasure, detection is not started.
    if (run->process->state() == AcmCharacterizationProcess::State::ReadyToMeasure)
        run->process->detectOrientation();
}

void AcmCharacterization::characterize()
{
    const auto run = prepareRun();
    if (!run)
        return;
    AcmSingleStepCharacterizationProcess::DisplayContext context;
    if (AcmDeviceView* view = m_configuration->acmDeviceView()) {
        context.acmModelName = view->modelName();
        context.acmSerialNumber = QString::number(view->serialNumber());
    }
    context.acmPortCount = m_configuration->acmPortCount();
    context.characterizationName = m_configuration->characterizationName();
    context.connectorTypeNames = m_configuration->connectorTypesModel();

    if (m_singleStep) {
        disconnect(m_singleStep.get(), nullptr, this, nullptr);
        retire(std::move(m_singleStep));
    }
    m_singleStep = std::make_unique<AcmSingleStepCharacterizationProcess>(run->config, context, run->process);
    connect(m_singleStep.get(), &AcmSingleStepCharacterizationProcess::stateChanged, this,
            &AcmCharacterization::onSingleStepStateChanged);
    emit processChanged();
    // From here on, a stimulus change on the active channel can end the run; see
    // onChannelConfigurationChanged().
    connectToChannelConfigurationChanges();
    m_singleStep->startCharacterization();
    setState(InProgress);
}

void AcmCharacterization::onSingleStepStateChanged()
{
    if (!m_singleStep)
        return;
    // A postponed teardown comes before the normal finish and waits until the front has left
    // Writing.
    if (m_pendingTeardown != PendingTeardown::None && !writeInProgress()) {
        completePendingTeardown();
    } else if (m_singleStep->state() == AcmSingleStepCharacterizationProcess::State::Completed) {
        disconnectFromChannelConfigurationChanges();
        setState(Finished);
    }
}

void AcmCharacterization::completePendingTeardown()
{
    // The note is cleared before acting on it, so state changes caused by the teardown do not lead
    // back here.
    const PendingTeardown pending = std::exchange(m_pendingTeardown, PendingTeardown::None);
    if (pending == PendingTeardown::Deinitialize) {
        deinitialize();
    } else if (pending == PendingTeardown::Run) {
        // The VNA was lost during the write, but the write still completed: the result stands and
        // the run counts as finished instead of being thrown away.
        if (m_singleStep && m_singleStep->state() == AcmSingleStepCharacterizationProcess::State::Completed) {
            disconnectFromChannelConfigurationChanges();
            setState(Finished);
        } else {
            teardownRun();
        }
    }
}

// Drops the front together with its process and returns to Configuration. The next run gets a new
// process from ensureProcess().
void AcmCharacterization::teardownRun()
{
    if (!m_singleStep || (m_state != InProgress && m_state != Finished))
        return;
    // Cleared before the cancel calls, whose state signals would otherwise find a pending teardown
    // and start it again.
    m_pendingTeardown = PendingTeardown::None;
    disconnectFromChannelConfigurationChanges();
    m_singleStep->cancel();
    if (m_process)
        m_process->cancel();
    m_runAcm.clear();
    std::unique_ptr<AcmSingleStepCharacterizationProcess> singleStep = std::move(m_singleStep);
    disconnect(singleStep.get(), nullptr, this, nullptr);
    emit processChanged();
    retire(std::move(singleStep));
    if (m_process) {
        disconnect(m_process.get(), nullptr, this, nullptr);
        retire(std::move(m_process));
    }
    // The process is disconnected by now, so its state signal can no longer reset this flag.
    setOrientationRunning(false);
    setState(Configuration);
}

void AcmCharacterization::cancel()
{
    if (!m_singleStep || writeInProgress())
        return;
    teardownRun();
}

void AcmCharacterization::abandonRun(AbandonReason reason)
{
    // A write outlasts the loss of the VNA but not the removal of the module it writes to. A
    // waiting Deinitialize is kept, since it tears down more than Run does.
    if (writeInProgress() && reason == AbandonReason::VnaDeviceLost) {
        if (m_pendingTeardown != PendingTeardown::Deinitialize)
            m_pendingTeardown = PendingTeardown::Run;
        return;
    }
    // Must be read before the teardown, which clears m_singleStep and would make the answer false.
    const bool wasWriting = writeInProgress();
    if (!m_singleStep) {
        // With a process but no front, at most orientation detection was under way. That leaves
        // the state at Configuration, so there is no state to set back.
        if (m_process) {
            m_process->cancel();
            disconnect(m_process.get(), nullptr, this, nullptr);
            retire(std::move(m_process));
            m_runAcm.clear();
            setOrientationRunning(false);
        }
    } else {
        teardownRun();
    }
    if (wasWriting) {
        emit errorOccurred(tr(
            "The module was removed while its characterization was being written; the write was abandoned."));
    }
}

void AcmCharacterization::onAcmDeviceViewAboutToBeRemoved(AcmDeviceView* view)
{
    if (!view)
        return;
    // Both are compared because the configuration follows removals too and may already have
    // switched to another module, while m_runAcm still names the one in use.
    const bool chosen = m_configuration && m_configuration->acmDeviceView() == view;
    if (chosen || m_runAcm.data() == view)
        abandonRun(AbandonReason::AcmDeviceRemoved);
}

void AcmCharacterization::connectToChannelConfigurationChanges()
{
    Channel* channel = m_channelController ? m_channelController->activeChannel() : nullptr;
    // Also covers the case where there is neither an active nor a watched channel.
    if (channel == m_watchedChannel.data())
        return;
    disconnectFromChannelConfigurationChanges();
    if (!channel || !channel->measurement())
        return;
    m_watchedChannel = channel;
    m_channelConnection =
        connect(channel->measurement()->stimulusKeeper(), &StimulusKeeper::configurationChanged, this,
                &AcmCharacterization::onChannelConfigurationChanged);
}

void AcmCharacterization::disconnectFromChannelConfigurationChanges()
{
    if (m_watchedChannel)
        QObject::disconnect(m_channelConnection);
    m_channelConnection = {};
    m_watchedChannel.clear();
}

void AcmCharacterization::onChannelConfigurationChanged()
{
    if (!m_singleStep)
        return;
    const auto state = m_singleStep->state();
    // Just the two waiting states react to a changed stimulus; in other states, such as Writing or
    // Completed, the change is ignored.
    if (state == AcmSingleStepCharacterizationProcess::State::ReadyToMeasure ||
        state == AcmSingleStepCharacterizationProcess::State::ReadyToApply)
        teardownRun();
}

void AcmCharacterization::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged();
}

void AcmCharacterization::setOrientationRunning(bool running)
{
    if (running == m_orientationRunning)
        return;
    m_orientationRunning = running;
    emit orientationRunningChanged();
}

bool AcmCharacterization::writeInProgress() const
{
    return m_singleStep && m_singleStep->state() == AcmSingleStepCharacterizationProcess::State::Writing;
}

// Takes ownership and deletes later from the event loop, because the caller may be running inside
// a signal of this very object. Its connections to this object are cut at once.
void AcmCharacterization::retire(std::unique_ptr<QObject> object)
{
    if (!object)
        return;
    disconnect(object.get(), nullptr, this, nullptr);
    m_retired.push_back(std::move(object));
    // The first entry schedules the clearing and later ones share it: three objects retired by
    // deinitialize() need one queued call. If this object goes first, the call is dropped and the
    // container frees its contents.
    if (m_retired.size() == 1) {
        QMetaObject::invokeMethod(
            this, [this] { m_retired.clear(); }, Qt::QueuedConnection);
    }
}

} // namespace dud::core

#include <dud/core/acm/moc_acmcharacterization.cpp>
