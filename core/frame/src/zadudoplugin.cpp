/*
 * Builds the application's core as one plug-in: it creates the controllers, collections and views,
 * wires them with signals and hands them to the QML engine, remote commands and other plug-ins.
 * The constructor makes and connects the objects; initialize() checks the arguments, registers
 * types and commands, loads the main window and starts an asynchronous start-up that recalls a
 * state, selects an analyzer, sets the remote server and builds the window's content. The selected
 * analyzer is shared by many of the objects: a change releases the old one, then applies the new
 * one. An event filter holds back quitting until a chain of shutdown steps has ended.
 */
#include <dud/core/frame/zadudoplugin.h>

#include <dud/core/acm/acmcalibration.h>
#include <dud/core/calibrationworkflow/automationcalibration.h>
#include <dud/core/calibration/cablecorrections.h>
#include <dud/core/calibrationworkflow/calibrationkeepers.h>
#include <dud/core/ratio/fixturesimulationnotifier.h>
#include <dud/core/channelset/sweeprefusalnotifier.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/calibration/systemimpedance.h>
#include <dud/core/calkits/automationkitlibrary.h>
#include <dud/core/calkits/calibrationkitlibrary.h>
#include <dud/core/calkits/connectors.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/channelset/sweepbudget.h>
#include <dud/core/channels/measurementcontrols.h>
#include <dud/core/devices/connectorfunctionshub.h>
#include <dud/core/devices/devicenotifiers.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/devices/encoderview.h>
#include <dud/core/externaldevices/externaldevices.h>
#include <dud/core/files/csvexportnotifier.h>
#include <dud/core/files/csvmanager.h>
#include <dud/core/files/reportmanager.h>
#include <dud/core/files/touchstonemanager.h>
#include <dud/core/frame/applicationqmlextensions.h>
#include <dud/core/frame/applicationstate.h>
#include <dud/core/frame/argumentcheck.h>
#include <dud/core/frame/automationcontrol.h>
#include <dud/core/frame/coresystemcommandshost.h>
#include <dud/core/frame/coretracecommandshost.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/traceviews/tintediconprovider.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traces/tracefactory.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/tracetests/tracetests.h>
#include <dud/core/traceviews/traceviewtests.h>
#include <dud/core/notifications/notificationcenter.h>
#include <dud/core/notifications/notificationchannels.h>
#include <dud/core/frame/qmlcomponentselector.h>
#include <dud/core/frame/qmlregistrations.h>
#include <dud/core/frame/stepchain.h>
#include <dud/core/frame/windowgrabber.h>
#include <dud/core/power/powercalibration.h>
#include <dud/core/remote/registration.h>
#include <dud/core/remote/save_errors.h>
#include <dud/core/remote/trace_command_groups.h>
#include <dud/core/remote/when_all.h>
#include <dud/core/trigger/rebuildtriggerports.h>
#include <dud/core/trigger/sweeptimer.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/core/trigger/triggercontrolview.h>
#include <dud/core/trigger/triggerinputportcontroller.h>
#include <dud/core/trigger/triggeroutputport.h>
#include <dud/core/trigger/triggeroutputportcontroller.h>
#include <dud/core/trigger/triggersourcecontainer.h>

#include <dud/devices/controls.h>
#include <sdk/connectorfunction.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/lossreason.h>
#include <dud/devices/usbvnainfobuilder.h>
#include <dud/objkit/undomanager.h>
#include <dud/utils/futures.h>
#include <dud/utils/guardedapplication.h>

#include <modhost/objectpool.h>
#include <modhost/startuplog.h>

#ifdef DUD_HAVE_FRAMEKEEPER
#include <dud/framekeeper/framekeeper.h>
#endif

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QPromise>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QThread>

#include <array>
#include <vector>

using namespace dud;
using namespace dud::core;

namespace {

const QString mainQmlUrl = QStringLiteral("qrc:/resources/qml/main.qml");

// The folder of the application's own QML modules: beside the program's folder.
QString applicationQmlDirectory()
{
    // cleanPath() resolves the ".." in the text itself: a program in /opt/app/bin gives
    // /opt/app/qml.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../qml"));
}

// Whether a QML module is installed in one of the folders the engine will search.
bool qmlModuleAvailable(const QString& relativePath)
{
    // The two variables may each hold several folders joined by the platform's list separator; an
    // unset one splits into nothing and adds no folder.
    QStringList folders{applicationQmlDirectory(), QLibraryInfo::path(QLibraryInfo::QmlImportsPath)};
    for (const char* variable : {"QML_IMPORT_PATH", "QML2_IMPORT_PATH"})
        folders += qEnvironmentVariable(variable).split(QDir::listSeparator(), Qt::SkipEmptyParts);
    for (const QString& folder : folders) {
        // A module counts as installed when its qmldir file is there. The path is given with
        // slashes, so the module dud.controls is looked up as dud/controls.
        if (QFileInfo::exists(folder + QLatin1Char('/') + relativePath + QStringLiteral("/qmldir")))
            return true;
    }
    return false;
}

// An error of the window's notification center, under its channel and event.
void postErrorNotice(notifications::NotificationCenter* center, const QString& id, const QString& channelId,
                     const QString& eventId, const QString& title, const QString& message)
{
    center->postError(id, channelId, eventId, title, message);
}

} // namespace

// Appends the object to m_creationOrder and returns it unchanged, so that the call can stand
// around a new-expression inside reset(). It takes no ownership: that stays with the smart pointer
// being reset.
template <class T>
T* ZadUdoPlugin::track(T* object)
{
    m_creationOrder.append(object);
    return object;
}

// Objects are made in order of dependency, since many constructors take raw pointers to objects
// made earlier; moving a line up can hand over a null pointer. Some objects also get this plug-in
// as their QObject parent. The members still delete them first, and a destroyed child takes itself
// off its parent's list, so nothing is deleted twice.
ZadUdoPlugin::ZadUdoPlugin()
{
    m_engine.reset(track(new QQmlApplicationEngine(this)));
    m_undoManager.reset(track(new objkit::UndoManager(this)));
    m_triggerSources.reset(track(new TriggerSourceContainer()));
    m_triggerInputPorts.reset(track(new TriggerInputPortCollection(nullptr)));
    m_triggerInputPortController.reset(track(new TriggerInputPortController(m_triggerInputPorts.get())));
    m_triggerOutputPorts.reset(track(new TriggerOutputPortCollection(nullptr)));
    m_triggerOutputPortController.reset(
        track(new TriggerOutputPortController(m_triggerOutputPorts.get(), m_undoManager.get(), nullptr)));
    m_triggerControl.reset(track(new TriggerControl(m_triggerSources.get(), m_triggerInputPortController.get(),
                                                    m_triggerOutputPortController.get())));
    m_connectorFunctionsHub.reset(track(new ConnectorFunctionsHub(this)));
    m_channelCollection.reset(track(new ChannelCollection(this)));
    m_sweepTimer.reset(track(new SweepTimer(m_triggerControl.get())));
    m_systemImpedanceController.reset(track(new SystemImpedanceController()));
    m_channelController.reset(track(new ChannelController(m_triggerControl.get(), m_channelCollection.get(),
                                                          m_systemImpedanceController.get(), m_undoManager.get(),
                                                          nullptr)));
    m_deviceManager.reset(track(new devices::DeviceManager()));
    m_externalDevicesController.reset(track(new ExternalDevicesController(m_deviceManager.get())));
    m_deviceSelector.reset(track(new DeviceSelector(m_channelController.get(), m_triggerControl.get(), m_deviceManager.get(),
                                                    m_systemImpedanceController.get())));
    m_externalDeviceList.reset(track(new ExternalDeviceList(m_externalDevicesController.get(), this)));
    m_acmCollection.reset(track(new AcmCollection(m_externalDevicesController.get())));
    m_powerSensorsCollection.reset(track(new PowerSensorsCollection(m_externalDevicesController.get())));
    m_touchstoneManager.reset(track(new TouchstoneManager()));
    m_csvManager.reset(track(new CSVManager()));
    m_connectorCollection.reset(track(new ConnectorCollection(this)));
    m_connectorController.reset(track(new ConnectorController(m_connectorCollection.get(), nullptr)));
    m_calibrationKitLibrary.reset(track(new CalibrationKitLibrary(m_connectorCollection.get())));
    // Made without track(), so this library does not appear in m_creationOrder. It borrows the
    // calibration kit library made just above.
    m_automationKitLibrary = std::make_unique<AutomationKitLibrary>(m_calibrationKitLibrary.get());
    m_basicCalibrationKeeper.reset(track(new BasicCalibrationKeeper(
        m_triggerControl.get(), m_channelController.get(), m_calibrationKitLibrary->kits(), m_connectorCollection.get(),
        m_systemImpedanceController.get(), m_deviceSelector.get())));
    m_automationCalibration.reset(track(new AutomationCalibration(
        m_triggerControl.get(), m_channelController.get(), m_calibrationKitLibrary.get(), m_connectorCollection.get(),
        m_systemImpedanceController.get(), m_deviceSelector.get())));
    m_basicAcmCalibration.reset(track(new BasicAcmCalibration(m_acmCollection.get(), m_triggerControl.get(), m_channelController.get(),
                                                              m_connectorController->collection(),
                                                              m_systemImpedanceController.get(), this)));
    m_automationAcmCalibration.reset(
        track(new AutomationAcmCalibration(m_basicAcmCalibration.get(), m_channelController.get(), this)));
    m_acmCharacterization.reset(
        track(new AcmCharacterization(m_acmCollection.get(), m_triggerControl.get(), m_channelController.get(), this)));
    m_powerCalibrationKeeper.reset(track(new PowerCalibrationKeeper(m_powerSensorsCollection.get(), this)));
    m_automationPowerCalibration.reset(track(new AutomationPowerCalibration(
        m_triggerControl.get(), m_channelController.get(), m_powerCalibrationKeeper.get(), m_deviceSelector.get(), this)));
    m_basicPowerCalibration.reset(
        track(new BasicPowerCalibration(m_powerCalibrationKeeper.get(), m_triggerControl.get(), m_channelController.get(), this)));
    m_receiverPowerCalibration.reset(track(
        new ReceiverPowerCalibration(m_powerSensorsCollection.get(), m_triggerControl.get(), m_channelController.get(), this)));
    // Reads the configurations of the calibration objects above at once, so those objects have to
    // exist before this line.
    m_calibrationStateGroup.reset(track(new CalibrationStateGroup(
        m_basicCalibrationKeeper.get(), m_basicAcmCalibration->configuration(),
        m_powerCalibrationKeeper->configuration(), m_receiverPowerCalibration->configuration())));
    m_cableCorrectionsController.reset(track(new CableCorrectionsController(nullptr)));
    m_cableCorrectionsFileStorage.reset(
        track(new CableCorrectionsFileStorage(m_cableCorrectionsController.get())));
    m_cableCorrectionsManager.reset(track(new CableCorrectionsManager(m_cableCorrectionsController.get(), this)));
    m_automationControl.reset(track(new AutomationControl()));
    m_reportManager.reset(track(new ReportManager(m_engine.get(), m_deviceSelector->selectedVna())));
    // The theme is passed as a function rather than a value: the setting is read when the source
    // is called, so a theme switched later is seen without telling the report manager again.
    m_reportManager->setDarkThemeSource([this] { return m_applicationSettings.darkThemeEnabled(); });

    // ApplicationState takes its many partners as one struct of plain pointers. None of them is
    // owned through it, and each points to an object made above or to a member held by value,
    // which is why the state object is created after them.
    ApplicationState::Collaborators collaborators;
    collaborators.deviceSelector = m_deviceSelector.get();
    collaborators.triggerControl = m_triggerControl.get();
    collaborators.triggerInputs = m_triggerInputPortController.get();
    collaborators.triggerOutputs = m_triggerOutputPortController.get();
    collaborators.channelController = m_channelController.get();
    collaborators.applicationSettings = &m_applicationSettings;
    collaborators.undoManager = m_undoManager.get();
    collaborators.impedanceController = m_systemImpedanceController.get();
    collaborators.cableCorrections = m_cableCorrectionsManager.get();
    collaborators.connectorFunctions = m_connectorFunctionsHub.get();
    collaborators.automationControl = m_automationControl.get();
    collaborators.reportManager = m_reportManager.get();
    collaborators.externalDevices = m_externalDevicesController.get();
    collaborators.powerCalibrationConfig = m_powerCalibrationKeeper->configuration();
    collaborators.acmCharacterization = m_acmCharacterization.get();
    collaborators.calibrationGroup = m_calibrationStateGroup.get();
    m_applicationState.reset(track(new ApplicationState(collaborators)));

    m_applicationQmlExtensions.reset(track(new qmlextensions::ApplicationQmlExtensions()));
    m_notificationCenter.reset(track(new notifications::NotificationCenter(nullptr)));
    m_qmlComponentSelector.reset(track(new QmlComponentSelector(this)));
    m_triggerControlView.reset(track(new TriggerControlView(m_triggerControl.get())));
    m_encoderView.reset(track(new EncoderView()));
    m_systemImpedanceModelView.reset(track(new SystemImpedanceModelView(m_systemImpedanceController.get())));
    m_factoryCorrectionNotifier.reset(track(new FactoryCorrectionNotifier(m_notificationCenter.get())));
    // A client that connects later learns what the window tells: the selected analyzer lost, factory
    // corrections it could not load.
    m_automationControl->setStandingErrors([this, selector = QPointer<DeviceSelector>(m_deviceSelector.get())] {
        // Each entry pairs a SCPI error number with its text: -221 is a settings conflict and -240
        // a hardware error. The list is built anew at each call from the present conditions, so a
        // condition that has ended drops out by itself.
        std::vector<std::pair<short, QString>> standing;
        // The sweeps the analyzer refuses while their settings stay as they are.
        if (m_sweepRefusalNotifier) {
            // The refusal notifier is created further down in this constructor, hence the test
            // before its refusals are read.
            for (const QString& refusal : m_sweepRefusalNotifier->standingRefusals())
                standing.emplace_back(-221, refusal);
        }
        // The QPointer turns null when the selector is destroyed. Without a selector or a selected
        // analyzer, the list ends with the refusals gathered so far.
        const devices::VnaBase* vna = selector ? selector->selectedVna() : nullptr;
        if (vna == nullptr)
            return standing;
        // A reason for the loss is told only while the analyzer is not connected; a reason still
        // on record after it came back is left out.
        if (const QString lost = devices::lossReasonOf(vna);
            !lost.isEmpty() && vna->connectionState() != devices::VnaBase::Connected)
            standing.emplace_back(-240, lost);
        if (const QString missing = FactoryCorrectionNotifier::missingLine(vna); !missing.isEmpty())
            standing.emplace_back(-240, missing);
        return standing;
    });
    m_vnaConnectionNotifier.reset(track(
        new VnaConnectionNotifier(m_notificationCenter.get(), m_deviceSelector.get(), m_deviceManager.get())));
    m_externalDeviceNotifier.reset(track(new ExternalDeviceNotifier(
        m_notificationCenter.get(), m_externalDeviceList.get(), m_externalDevicesController.get())));
    // An external device's error reaches every remote client's error queue too ("Hardware error").
    connect(m_externalDeviceNotifier.get(), &ExternalDeviceNotifier::errorReported, this,
            [this](const QString& message) { m_automationControl->recordDeviceError(-240, message); });
    m_csvExportNotifier.reset(track(new CsvExportNotifier(m_notificationCenter.get(), m_csvManager.get())));
    // A recall that was not applied says why in the window.
    m_notificationCenter->channels()->registerChannel(
        {QStringLiteral("state-recall"), tr("State recall"), {{QStringLiteral("failed"), tr("Recall failed"), true}}});
    connect(m_applicationState.get(), &ApplicationState::recallFailed, m_notificationCenter.get(),
            [center = m_notificationCenter.get()](const QString& message) {
                // The channel and event names repeat the pair registered just above. They are tied
                // together by plain strings, so the compiler does not notice when one of the two
                // places is renamed.
                postErrorNotice(center, QStringLiteral("state-recall-failed"), QStringLiteral("state-recall"),
                                QStringLiteral("failed"), tr("State recall"), message);
            });
    // A file the program could not write (a full disk, a failed write) says so in the window; the
    // previous file was kept.
    m_notificationCenter->channels()->registerChannel(
        {QStringLiteral("file-save"), tr("File save"), {{QStringLiteral("failed"), tr("Save failed"), true}}});
    {
        // One handler serves the different savers below, so a failed write looks the same
        // whichever of them reports it. Each connection keeps its own copy of the handler, which
        // may therefore be local to this block. The notification center is both what it uses and
        // the receiver, so the connections end with the center.
        const auto tellSaveFailed = [center = m_notificationCenter.get()](const QString& message) {
            qWarning().noquote() << message;
            postErrorNotice(center, QStringLiteral("file-save-failed"), QStringLiteral("file-save"),
                            QStringLiteral("failed"), tr("File not saved"), message);
        };
        connect(m_applicationState.get(), &ApplicationState::saveFailed, m_notificationCenter.get(), tellSaveFailed);
        connect(m_touchstoneManager.get(), &TouchstoneManager::saveFailed, m_notificationCenter.get(),
                tellSaveFailed);
        connect(m_connectorController.get(), &ConnectorController::saveFailed, m_notificationCenter.get(),
                tellSaveFailed);
        connect(m_calibrationKitLibrary.get(), &CalibrationKitLibrary::saveFailed, m_notificationCenter.get(),
                tellSaveFailed);
        connect(m_cableCorrectionsManager.get(), &CableCorrectionsManager::saveFailed,
                m_notificationCenter.get(), tellSaveFailed);
    }
    // An allocation that failed in the middle of some work (a sweep of a set-up near the memory's end),
    // or a larger set-up whose memory is not there, ended that work; the window says so and every
    // remote client finds it in its error queue.
    m_notificationCenter->channels()->registerChannel(
        {QStringLiteral("memory"),
         tr("Memory"),
         {{QStringLiteral("exhausted"), tr("Out of memory"), true},
          {QStringLiteral("budget"), tr("Sweeps too large"), true}}});
    // The sender is a shared instance and not a member of this plug-in, so passing `this` as the
    // context is what ends the connection when the plug-in is destroyed.
    connect(utils::AllocationFailures::instance(), &utils::AllocationFailures::failed, this, [this] {
        postErrorNotice(
            m_notificationCenter.get(), QStringLiteral("memory-exhausted"), QStringLiteral("memory"),
            QStringLiteral("exhausted"), tr("Out of memory"),
            tr("The memory ran out: the work that needed it (a sweep's data, or a larger set-up "
               "whose memory was not there) was dropped. Fewer channels, traces or points need less."));
        // -225 is SCPI's number for "Out of memory"; no text of our own is added to it here.
        m_automationControl->recordDeviceError(-225);
    });
    // A change from the window that would take the sweeps past their memory budget was not made
    // (a fixture file loaded from the window is weighed with them).
    connect(m_channelController.get(), &ChannelController::sweepBudgetRefused, this, [this](qint64 bytes) {
        // Shifting right by 20 bits divides by 1048576, so bytes become whole MiB, rounded down:
        // 1610612736 bytes are told as 1536 MiB.
        postErrorNotice(
            m_notificationCenter.get(), QStringLiteral("memory-budget"), QStringLiteral("memory"),
            QStringLiteral("budget"), tr("Sweeps too large"),
            tr("The sweeps would take %1 MiB together, more than the %2 MiB they may take: the change "
               "was not made. Fewer channels, traces or points, or smaller fixture files, need less.")
                .arg(bytes >> 20)
                .arg(sweep_budget::maxBytes >> 20));
    });
    // A limit or ripple table the limits menu could not save or recall: told in the window.
    m_notificationCenter->channels()->registerChannel(
        {QStringLiteral("limit-tables"), tr("Limit tables"), {{QStringLiteral("file-failed"), tr("Table file failed"), true}}});
    // A segment table the channel's segment tab could not save or load: told in the window.
    m_notificationCenter->channels()->registerChannel(
        {QStringLiteral("segment-tables"), tr("Segment tables"), {{QStringLiteral("file-failed"), tr("Table file failed"), true}}});
    m_fixtureSimulationNotifier.reset(
        track(new FixtureSimulationNotifier(m_notificationCenter.get(), m_channelController.get())));
    // A value an attenuator of the analyzer refused (set from the menu, a remote command or a recall) is an
    // error in the window, never silent.
    m_notificationCenter->channels()->registerChannel(
        {QStringLiteral("attenuators"),
         tr("Attenuators"),
         {{QStringLiteral("refused"), tr("Attenuation refused"), false}}});
    {
        // Plain local copies of the pointers let the lambdas below capture just what they use
        // instead of the whole plug-in.
        FixtureSimulationNotifier* notifier = m_fixtureSimulationNotifier.get();
        ChannelCollection* channels = m_channelCollection.get();
        notifications::NotificationCenter* center = m_notificationCenter.get();
        // Wires one channel's errors to the window: its fixture simulation, its failed exports and
        // the attenuations its analyzer refused. The connections made in here use the channel as
        // their context, so they end when it is destroyed and need no undoing on removal.
        const auto attach = [notifier, channels, center](Channel* channel) {
            if (!channel)
                return;
            // The channel's place is looked up when a message is made and not remembered, because
            // places shift as channels are removed: once the first channel is gone, the one at
            // index 2 is found at index 1 and is told as channel 2. The QPointers guard against a
            // channel or collection already destroyed, which gives -1.
            const auto position = [channels = QPointer<ChannelCollection>(channels),
                                   channel = QPointer<Channel>(channel)] {
                return channels && channel ? channels->indexOf(channel.data()) : -1;
            };
            // The notifier is given the channel even when it has no ratio measurement; what
            // follows needs one and is skipped without it.
            notifier->attachChannel(channel, channel->ratioMeasurement(), position);
            RatioMeasurement* measurement = channel->ratioMeasurement();
            if (!measurement)
                return;
            // A corrector saved from the calibration set's window that could not be written.
            connect(measurement, &RatioMeasurement::exportFailed, channel, [center](const QString& message) {
                qWarning().noquote() << message;
                postErrorNotice(center, QStringLiteral("file-save-failed"), QStringLiteral("file-save"),
                                QStringLiteral("failed"), tr("File not saved"), message);
            });
            // The attenuators are reached through the measurement's controls, so a measurement
            // without controls gets no attenuation notices.
            if (!measurement->measurementControls())
                return;
            connect(measurement->measurementControls()->attenuators()->controller(),
                    &AttenuatorsController::attenuationRefused, channel,
                    [center, position](int port, devices::IAttenuatorsControl::Receiver receiver, double value,
                                       const QString& reason) {
                        // Channel and port are counted from 0 inside and from 1 in the text, so
                        // index 0 and port 0 read "Channel 1, port 1". The reason is put in last
                        // on purpose: each arg() replaces the lowest placeholder left, and a "%1"
                        // inside the reason's text would otherwise be filled by a later call.
                        postErrorNotice(
                            center, QStringLiteral("attenuation-refused"), QStringLiteral("attenuators"),
                            QStringLiteral("refused"), tr("Attenuation refused"),
                            tr("Channel %1, port %2, %3 receiver: the analyzer did not take %4 dB: %5")
                                .arg(position() + 1)
                                .arg(port + 1)
                                .arg(receiver == devices::IAttenuatorsControl::Receiver::Reference
                                         ? tr("reference")
                                         : tr("test"))
                                .arg(value)
                                .arg(reason));
                    });
        };
        // Channels that exist already send no channelAdded any more, so they are attached by hand.
        // This is done before the signal is connected, which keeps a channel from being attached
        // by both ways.
        for (Channel* channel : *channels)
            attach(channel);
        connect(channels, &ChannelCollection::channelAdded, notifier, attach);
        // Uses the signal sent before the removal: the channel is still there and can be asked for
        // its ratio measurement, which the notifier needs to let go of it.
        connect(channels, &ChannelCollection::channelAboutToBeRemoved, notifier,
                [notifier](Channel* channel) {
                    if (channel)
                        notifier->detachChannel(channel, channel->ratioMeasurement());
                });
    }

    // A sweep the analyzer refuses (a stimulus beyond its model) is an error in the window naming what does
    // not fit, and in every remote client's error queue ("Settings conflict"); the channel does not sweep
    // again until something changes that could make it fit.
    m_sweepRefusalNotifier.reset(
        track(new SweepRefusalNotifier(m_notificationCenter.get(), m_channelCollection.get())));
    connect(m_sweepRefusalNotifier.get(), &SweepRefusalNotifier::refused, this,
            [this](const QString& message) { m_automationControl->recordDeviceError(-221, message); });

    // The settings are a member held by value and exist before this constructor's body runs. They
    // get the notification channels here, after the registrations above.
    m_applicationSettings.setNotificationChannels(m_notificationCenter->channels());
    m_channelController->setPowerSensorsCollection(m_powerSensorsCollection.get());
    // These three sources need no hardware and are offered from the start. The encoder source
    // comes and goes in applyEncoder(), and the external source is removed with the trigger ports
    // in clearTriggerPorts().
    m_triggerSources->add(triggersource::Source::Internal);
    m_triggerSources->add(triggersource::Source::Manual);
    m_triggerSources->add(triggersource::Source::Bus);
    // Undo starts switched off, so what the start-up changes leaves no undo steps behind. Once it
    // is enabled, at most 16 steps are kept.
    m_undoManager->setEnabled(false);
    m_undoManager->setUndoLimit(16);

    connect(m_triggerOutputPortController.get(), &TriggerOutputPortController::immediateTriggerActivated, this,
            &ZadUdoPlugin::fireImmediateTrigger);
    // The active external trigger input is enabled exactly while the trigger source is the
    // external one.
    const auto followExternalSource = [this] {
        m_triggerInputPortController->setEnableActiveExternalTrigger(m_triggerControl->source() ==
                                                                     triggersource::Source::External);
    };
    // Called once by hand because sourceChanged tells later changes and not the source already
    // set. The same holds for updateEncoderTrigger() below.
    followExternalSource();
    connect(m_triggerControl.get(), &TriggerControl::sourceChanged, this, followExternalSource);
    updateEncoderTrigger();
    connect(m_triggerControl.get(), &TriggerControl::sourceChanged, this, &ZadUdoPlugin::updateEncoderTrigger);
    connect(m_triggerControl.get(), &TriggerControl::finished, this, [this](TriggerControl::FinishStatus status) {
        // Outputs that report the limit result are pulsed after a completed run only; a run that
        // ended in another way has no full set of results to report.
        if (status == TriggerControl::FinishStatus::Completed)
            firePeakLimitOutputs();
    });
    // The two signals frame a change of analyzer: releaseSelectedVna() runs before it and detaches
    // the old analyzer, applySelectedVna() runs after it and attaches the new one.
    connect(m_deviceSelector.get(), &DeviceSelector::selectedVnaChanged, this, &ZadUdoPlugin::applySelectedVna);
    connect(m_deviceSelector.get(), &DeviceSelector::selectedVnaAboutToBeChanged, this,
            &ZadUdoPlugin::releaseSelectedVna);
    connect(m_automationControl.get(), &AutomationControl::listenFailed, this, [](const QString& message) {
        qWarning("%s", qPrintable(message));
    });
    // An analyzer selected before the connections above were made has sent its signal unheard, so
    // it is applied here.
    if (m_deviceSelector->selectedVna() != nullptr)
        applySelectedVna();

    // A filter on the application object sees the events sent to any object of the program's main
    // thread. eventFilter() needs this to catch the Quit event.
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

ZadUdoPlugin::~ZadUdoPlugin()
{
    // The filter goes first, so that no event reaches eventFilter() while the objects it works
    // with are being taken down.
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
    // The windows made from the main window's declarations go before it, then the QML engine:
    // nothing in QML may outlive the objects it binds to. The rest goes in reverse order of
    // creation with the members.
#ifdef DUD_HAVE_FRAMEKEEPER
    windows::Framekeeper::instance().releaseWindows();
#endif
    // The engine's windows still shown (the main window, those its declarations hold) are hidden
    // while they are whole: a window deleted while shown hides itself in the last part of its
    // destruction, and its QML handlers of the change would then run on half a window.
    if (m_engine) {
        // The windows are gathered first and hidden afterwards, because hiding one runs QML
        // handlers that may destroy another. A QPointer turns null for such a window, and the
        // second loop then passes over it.
        std::vector<QPointer<QQuickWindow>> shown;
        for (QWindow* top : QGuiApplication::topLevelWindows()) {
            auto* quick = qobject_cast<QQuickWindow*>(top);
            // A window is taken only when its QML context belongs to this plug-in's engine, so
            // windows made by another engine or in plain C++ are left alone.
            const QQmlContext* context = quick ? QQmlEngine::contextForObject(quick) : nullptr;
            if (quick && quick->isVisible() && context && context->engine() == m_engine.get())
                shown.emplace_back(quick);
        }
        for (const QPointer<QQuickWindow>& window : shown) {
            if (window)
                window->hide();
        }
    }
    m_engine.reset();
    // Views tearing down with the engine hand their delegates to deleteLater; those still carry
    // the engine's bindings, behaviours and running animations. They go now, while the objects
    // they bind to live, instead of in whatever event loop runs next (a plug-in started after
    // this one would advance their animations on objects whose engine is gone).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The names under which QML sees the core's objects. Their order is a contract with
// setContextProperties(), which pairs name and object by position: a name added here needs its
// object at the same index there.
QStringList ZadUdoPlugin::contextPropertyNames()
{
    return {QStringLiteral("_appPlugins"),
            QStringLiteral("_applicationQmlExtensions"),
            QStringLiteral("_applicationState"),
            QStringLiteral("_automationControl"),
            QStringLiteral("_basicCalibrationKeeper"),
            QStringLiteral("_cableCorrectionsManager"),
            QStringLiteral("_channelController"),
            QStringLiteral("_connectorFunctionsHub"),
            QStringLiteral("_connectorController"),
            QStringLiteral("_csvManager"),
            QStringLiteral("_deviceManager"),
            QStringLiteral("_deviceSelector"),
            QStringLiteral("_externalDeviceList"),
            QStringLiteral("_externalDevicesController"),
            QStringLiteral("_notificationCenter"),
            QStringLiteral("_powerSensorsCollection"),
            QStringLiteral("_basicAcmCalibration"),
            QStringLiteral("_acmCharacterization"),
            QStringLiteral("_basicPowerCalibration"),
            QStringLiteral("_receiverPowerCalibration"),
            QStringLiteral("_reportManager"),
            QStringLiteral("_encoderView"),
            QStringLiteral("_kits"),
            QStringLiteral("_qmlComponentSelector"),
            QStringLiteral("_sweepTimer"),
            QStringLiteral("_systemImpedanceController"),
            QStringLiteral("_touchstoneManager"),
            QStringLiteral("_triggerControl"),
            QStringLiteral("_triggerInputPortController"),
            QStringLiteral("_triggerOutputPortController"),
            QStringLiteral("_undoManager")};
}

// Tells whether the command line is acceptable, changing nothing. The text of the error is written
// only when there is one and the caller passed somewhere to put it; a null errorString is allowed.
bool ZadUdoPlugin::checkArguments(const QMap<QString, QString>& arguments, QString* errorString) const
{
    const std::optional<QString> error = checkCoreArguments(arguments, *m_deviceManager);
    if (!error)
        return true;
    if (errorString != nullptr)
        *errorString = *error;
    return false;
}

// Sets up everything the main window needs, loads it and starts the start-up sequence. True means
// that the window's root objects exist and the sequence has begun, not that it has ended: the
// recall, the choice of analyzer and the window's content follow from the event loop.
bool ZadUdoPlugin::initialize(const Modhost::PluginContext& context, const QMap<QString, QString>& arguments,
                              QString* errorString)
{
    // Checked before anything is registered or loaded, so bad arguments end the call with no side
    // effects.
    if (!checkArguments(arguments, errorString))
        return false;
    m_pluginsModel = context.pluginsModel;

    // The compiled-in resources register themselves when the library loads; make sure they did.
    if (!QFile::exists(QStringLiteral(":/resources/qml/main.qml")))
        qWarning("The core's QML resources are missing");

    // The Material style reads this variable when it is loaded, so it has to be set before any
    // control is created.
    qputenv("QT_QUICK_CONTROLS_MATERIAL_VARIANT", "Dense");
    // The styled controls when they are installed, Material otherwise and as the fallback.
    const bool styledControls =
        QFile::exists(QStringLiteral(":/dud/controls/qmldir")) || qmlModuleAvailable(QStringLiteral("dud/controls"));
    // The style has to be chosen before QML that imports Qt Quick Controls is loaded; Qt does not
    // support switching it afterwards. The style's name is written with a dot, though the same
    // module was looked up by its path with a slash.
    QQuickStyle::setStyle(styledControls ? QStringLiteral("dud.controls") : QStringLiteral("Material"));
    QQuickStyle::setFallbackStyle(QStringLiteral("Material"));

    registerSMeasurementTypes();
    registerTraces();
    loadApplicationFont();
    m_deviceSelector->initialize();
    registerCoreQmlModules();
    // The marker glyphs' icons, one image for each icon and colour (the engine owns the provider).
    m_engine->addImageProvider(QLatin1String(TintedIconProvider::providerId), new TintedIconProvider);
    // The names, component resolvers and commands are in place before load(), because the bindings
    // of main.qml are evaluated while it loads and would find unknown names undefined.
    setContextProperties();
    registerQmlComponentsResolvers();
    registerRemoteCommandGroups();

    // Set before any window: a window made from QML would otherwise pace the incubation by its frames.
    m_engine->setIncubationController(&m_incubator);
    // The window's content is built while remote clients are answered (loadMainContent). What
    // changes a model under views still being made would destroy them mid-creation: a remote
    // command other than the identity query, or another analyzer's selection, waits for the
    // content to be complete first.
    m_automationControl->commands().setBeforeCommand([this](const std::string& pattern) {
        // The content can be completed only on this object's own thread, where the QML engine
        // lives, so a command arriving on another thread does not force it. "*IDN?" is left out so
        // that a client asking who is there gets its answer at once.
        if (pattern != "*IDN?" && QThread::currentThread() == thread())
            completeMainContent();
    });
    // A setting is complete once every trace it changes shows it: the traces compute on their
    // channels' threads, after the request itself is done. Queries change nothing.
    // Kits and connectors a setting changed are written before it completes, so that a write that
    // fails reaches its client as the command's error ("Mass storage error" and why), not the
    // window alone.
    m_automationControl->commands().setCompletion([this](const std::string& pattern, QFuture<void> work) {
        // A query is known by the question mark that ends its pattern, as in "*IDN?". Its future
        // is returned as it came, without waiting for the traces or writing libraries.
        if (!pattern.empty() && pattern.back() == '?')
            return work;
        // The libraries are written at once for what the command has already changed, and a
        // failure is remembered until the command completes. On another thread this first attempt
        // is skipped; the second one below runs on this object's thread.
        const std::optional<utils::FileSaveError> failedAtOnce =
            QThread::currentThread() == thread() ? saveChangedLibraries() : std::nullopt;
        return afterSettled(work, this,
                            [this] {
                                // The channels are listed when the work has finished and not
                                // before: the command itself may have added or removed some, and
                                // the ones to wait for are those that exist then.
                                std::vector<QFuture<void>> settled;
                                if (const ChannelCollection* channels =
                                        m_channelController ? m_channelController->channels() : nullptr)
                                    for (Channel* channel : *channels)
                                        if (channel)
                                            settled.push_back(channel->requestSettled());
                                return utils::whenAllFinished(settled);
                            })
            .then(this, [this, failedAtOnce] {
                // This second write catches what the command changed while it was still running.
                // An error from it comes first; when it reports none, the failure remembered from
                // the first attempt is raised, so that an early failure is not lost.
                if (const std::optional<utils::FileSaveError> failed =
                        saveChangedLibraries().or_else([&] { return failedAtOnce; }))
                    throwSaveError(*failed);
            });
    });
    // The half-built content is finished as soon as a selection begins, before the models behind
    // the views change.
    connect(m_deviceSelector.get(), &DeviceSelector::selectionStarting, this, &ZadUdoPlugin::completeMainContent);
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    m_engine->addImportPath(QStringLiteral("qrc:/resources/qml/"));
    m_engine->addImportPath(applicationQmlDirectory());
#ifdef DUD_HAVE_FRAMEKEEPER
    // The window keeper gets the engine before main.qml is loaded, so that windows declared there
    // can already rely on it.
    windows::Framekeeper::instance().setEngine(m_engine.get());
#endif

    // The connection is queued, so the fatal message comes once the event loop runs and not from
    // inside load(). When main.qml itself yields no root object, the test after load() is reached
    // first and returns an error to the caller.
    connect(
        m_engine.get(), &QQmlApplicationEngine::objectCreationFailed, this,
        [](const QUrl& url) { qFatal("Failed to load file at %s", url.toString().toLocal8Bit().constData()); },
        Qt::QueuedConnection);
    qCInfo(Modhost::lcStartup) << "core set up, loading the main window";
    m_engine->load(QUrl(mainQmlUrl));
    qCInfo(Modhost::lcStartup) << "main window loaded";
    // load() returns nothing, so an empty list of root objects is the sign that the main QML file
    // could not be created.
    if (m_engine->rootObjects().isEmpty()) {
        if (errorString != nullptr)
            *errorString = tr("Failed to load main QML file.");
        return false;
    }

    // Sharing and start-up come last: other plug-ins and the start-up steps then find an engine
    // whose main window is loaded.
    shareObjects(context);
    startStartupSequence(arguments);
    return true;
}

void ZadUdoPlugin::registerSMeasurementTypes()
{
    registerMeasurementFormats();
}

void ZadUdoPlugin::registerTraces()
{
    registerTraceCreators();
}

void ZadUdoPlugin::loadApplicationFont()
{
    // The faces of the family shipped in the resources: regular, medium, bold and italic.
    const QDir fonts(QStringLiteral(":/resources/fonts/roboto"), QStringLiteral("*.ttf"));
    // A wildcard picks the faces, so a face added to the resources folder is loaded without a
    // change here. Sorting by name keeps the order of loading the same from run to run.
    const QStringList faces = fonts.entryList(QDir::Files, QDir::Name);
    if (faces.isEmpty())
        qWarning("Failed to load font");
    for (const QString& face : faces) {
        // addApplicationFont() returns -1 on failure. A missing face is only logged, and the
        // family is still set below: Qt puts in another font where it does not find the one asked
        // for.
        if (QFontDatabase::addApplicationFont(fonts.filePath(face)) == -1)
            qWarning().noquote() << "Failed to load font" << face;
    }
    QGuiApplication::setFont(QFont(QStringLiteral("Roboto")));
}

// Publishes the core's objects to QML under the names of contextPropertyNames(). The root context
// does not own them; they remain with this plug-in, and therefore the destructor deletes the
// engine before them.
void ZadUdoPlugin::setContextProperties()
{
    QQmlContext* context = m_engine->rootContext();
    // The array's size is part of the contract: an extra object fails to compile until the count
    // is raised, while a missing one would leave a null pointer at the end. Index 22, for
    // instance, joins "_kits" to the calibration kit library. Two entries are views in place of
    // the object their name suggests: "_systemImpedanceController" and "_triggerControl".
    const std::array<QObject*, 31> objects = {
        m_pluginsModel,
        m_applicationQmlExtensions.get(),
        m_applicationState.get(),
        m_automationControl.get(),
        m_basicCalibrationKeeper.get(),
        m_cableCorrectionsManager.get(),
        m_channelController.get(),
        m_connectorFunctionsHub.get(),
        m_connectorController.get(),
        m_csvManager.get(),
        m_deviceManager.get(),
        m_deviceSelector.get(),
        m_externalDeviceList.get(),
        m_externalDevicesController.get(),
        m_notificationCenter.get(),
        m_powerSensorsCollection.get(),
        m_basicAcmCalibration.get(),
        m_acmCharacterization.get(),
        m_basicPowerCalibration.get(),
        m_receiverPowerCalibration.get(),
        m_reportManager.get(),
        m_encoderView.get(),
        m_calibrationKitLibrary.get(),
        m_qmlComponentSelector.get(),
        m_sweepTimer.get(),
        m_systemImpedanceModelView.get(),
        m_touchstoneManager.get(),
        m_triggerControlView.get(),
        m_triggerInputPortController.get(),
        m_triggerOutputPortController.get(),
        m_undoManager.get(),
    };
    const QStringList names = contextPropertyNames();
    for (std::size_t i = 0; i < objects.size(); ++i)
        context->setContextProperty(names.at(static_cast<int>(i)), objects[i]);
}

void ZadUdoPlugin::registerQmlComponentsResolvers()
{
    registerCoreQmlComponentsResolvers(*m_qmlComponentSelector);
}

dud::core::StateArchive* ZadUdoPlugin::stateArchive() const
{
    return m_applicationState.get();
}

// Null until registerRemoteCommandGroups() has made the host. The plug-in keeps the ownership, and
// the same holds for traceCommands().
dud::core::SystemCommandsHost* ZadUdoPlugin::systemCommands() const
{
    return m_systemCommandsHost.get();
}

dud::core::TraceCommandsHost* ZadUdoPlugin::traceCommands() const
{
    return m_traceCommandsHost.get();
}

// Both hosts are made before the commands are registered: the registration receives this plug-in,
// whose systemCommands() and traceCommands() would still return null.
void ZadUdoPlugin::registerRemoteCommandGroups()
{
    m_systemCommandsHost = std::make_unique<CoreSystemCommandsHost>(this);
    m_traceCommandsHost = std::make_unique<CoreTraceCommandsHost>(this);
    registerRemoteCommands(this, m_automationControl->commands());
}

void ZadUdoPlugin::shareObjects(const Modhost::PluginContext& context)
{
    // Running without a pool is allowed; nothing is shared then.
    if (context.pool == nullptr)
        return;
    // The type of the list is spelled out because the pointers differ in type and have only
    // QObject in common. The pool gets plain pointers, and the objects stay owned by this
    // plug-in's members.
    for (QObject* object : std::initializer_list<QObject*>{
             m_engine.get(), m_channelController.get(), m_applicationQmlExtensions.get(), m_deviceSelector.get(),
             m_automationControl.get(), m_triggerControl.get(), m_powerSensorsCollection.get(),
             m_notificationCenter.get()}) {
        context.pool->add(object);
    }
}

int ZadUdoPlugin::startupTypeFromArguments(const QMap<QString, QString>& arguments)
{
    // Only the exact value "default" asks for the default state. A missing argument gives an empty
    // string, so it means the recent state, as does any other text.
    const bool isDefault = arguments.value(QStringLiteral("state")) == QLatin1String("default");
    return static_cast<int>(isDefault ? ApplicationState::StartupType::Default : ApplicationState::StartupType::Recent);
}

// Runs the start-up as a row of continuations on this thread: recall the state, select the
// analyzer of the command line, wait for that selection, wait for the channels, set the remote
// server, build the window's content and show the window. The call itself returns early; m_startup
// is the future that finishes when finishStartup() has run.
void ZadUdoPlugin::startStartupSequence(const QMap<QString, QString>& arguments)
{
    // QPromise can be moved but not copied, while the lambdas that carry it are copied, so they
    // share it through a pointer. Should the last copy go before the promise is finished,
    // QPromise's destructor cancels the future, and nobody waits on it forever.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    m_startup = promise->future();
    const auto type = static_cast<ApplicationState::StartupType>(startupTypeFromArguments(arguments));
    // Each step follows the previous one on this thread, whether it finished or was cancelled.
    const auto finish = [this, arguments, promise] {
        qCInfo(Modhost::lcStartup) << "analyzer set up";
        // The listening held back during the recall is released first, and the command line's
        // socket arguments are applied on top, so they have the last word over the recalled state.
        m_automationControl->releaseRecalledListening();
        applySocketArguments(arguments);
        qCInfo(Modhost::lcStartup) << "remote server started";
        applyHideMode(arguments);
        m_externalDevicesController->initialize();
        // Remote clients are answered while the window's content is built.
        utils::onFinished(loadMainContent(), this, [this, promise] { finishStartup(*promise); });
    };
    // A port on the command line holds against the port of the state recalled at start.
    if (arguments.contains(QStringLiteral("socket-port"))) {
        // A port that does not parse is passed over here, and the port of the recalled state stays
        // in force.
        if (const std::optional<quint16> port = parseSocketPort(arguments.value(QStringLiteral("socket-port"))))
            m_automationControl->setCommandLinePort(*port);
    }
    // Set before the recall starts, because the recalled state may itself switch the server on,
    // and a client would then reach a program whose analyzer and channels are not ready.
    m_automationControl->holdRecalledListening();
    utils::onFinished(m_applicationState->startupRecall(type), this, [this, arguments, finish] {
        qCInfo(Modhost::lcStartup) << "start-up state recalled";
        // The analyzer of the command line is set up (its channels made, its trigger system
        // started) before remote clients and the window see the program.
        selectVnaFromArguments(arguments);
        // What the recall queued in the channels is carried out before a client can ask: the
        // analyzer's selection may have held their queues until now.
        const auto settle = [this, finish] {
            // This wait is started after the selection has ended, so it also covers work that was
            // queued in the channels while the analyzer was being selected.
            utils::onFinished(m_applicationState->waitForChannels(), this, finish);
        };
        // The future is fetched after selectVnaFromArguments(), so that it stands for a selection
        // just requested there and not for an earlier one.
        const QFuture<void> selection = m_deviceSelector->selectionFuture();
        if (selection.isFinished())
            settle();
        else
            utils::onFinished(selection, this, settle);
    });
}

// The last step of the start-up, run once the loaders of the window's content have ended. The
// window is shown here and not earlier, so that it does not appear half-built. The promise is
// borrowed from the calling lambda, which keeps it alive during the call.
void ZadUdoPlugin::finishStartup(QPromise<void>& startup)
{
    qCInfo(Modhost::lcStartup) << "main window content loaded";
    showMainWindow();
    qCInfo(Modhost::lcStartup) << "main window shown";
    for (QObject* root : m_engine->rootObjects()) {
        // Each picture shows a sweep that finished after the previous picture.
        WindowGrabber* grabber = WindowGrabber::startFromEnvironment(qobject_cast<QQuickWindow*>(root));
        // There is no grabber when the root is not a window, the screenshot folder is not set, or
        // it cannot be made. The grabber is a child of its window and the context of this
        // connection, so both end with the window. It takes no picture while its window is hidden,
        // as it is in hide mode.
        if (grabber != nullptr)
            connect(m_triggerControl.get(), &TriggerControl::finished, grabber,
                    [grabber](TriggerControl::FinishStatus status) {
                        if (status == TriggerControl::FinishStatus::Completed)
                            grabber->newDataShown();
                    });
    }
    // Finishes the future in m_startup, after the window is shown and the grabbers are set.
    startup.finish();
}

// Starts loading the deferred parts of each root object and returns a future for them together.
// The parts are found by the object names of their loaders in QML, so renaming a loader there
// means changing the name here; a loader that is not found is passed over.
QFuture<void> ZadUdoPlugin::loadMainContent()
{
    QList<QFuture<void>> loads;
    for (QObject* root : m_engine->rootObjects()) {
        for (const QString& name : {QStringLiteral("mainContentLoader"), QStringLiteral("settingsWindowLoader")}) {
            if (auto* loader = root->findChild<QObject*>(name)) {
                // Remembered before its loading starts, so that completeMainContent() can finish
                // this loader from the first moment on.
                m_contentLoaders.append(loader);
                loads.append(loadDeferredContent(loader));
            }
        }
    }
    return utils::whenAllFinished(loads);
}

// Writes the kits and connectors that still have a save pending. No value means that there was
// nothing to write or that the writing succeeded.
std::optional<utils::FileSaveError> ZadUdoPlugin::saveChangedLibraries()
{
    std::optional<utils::FileSaveError> failed;
    if (m_calibrationKitLibrary && m_calibrationKitLibrary->hasPendingSave() &&
        !m_calibrationKitLibrary->saveNow())
        failed = m_calibrationKitLibrary->lastSaveError();
    // The connectors are written even when the kits have failed, so one bad file does not hold
    // back the other. When both fail, the error of the kits is the one returned, because or_else()
    // asks for the connectors' error only if there is none yet.
    if (m_connectorController && m_connectorController->hasPendingSave() &&
        !m_connectorController->saveConnectors())
        failed = failed.or_else([this] { return m_connectorController->lastSaveError(); });
    return failed;
}

// Finishes the pending content now, driving the same incubator that otherwise builds it bit by
// bit. It is the brake used before remote commands and analyzer changes. Until loadMainContent()
// has run there are no loaders in the list.
void ZadUdoPlugin::completeMainContent()
{
    completeDeferredContent(m_contentLoaders, m_incubator);
}

// Requests the analyzer named on the command line, simulated or on USB. The request is not waited
// for here; the caller watches the selector's future.
void ZadUdoPlugin::selectVnaFromArguments(const QMap<QString, QString>& arguments)
{
    const QString model = arguments.value(QStringLiteral("model-name"));
    // Without a model name the analyzer chosen by the recalled state stays, and "simulate" or
    // "serial-number" given alone have no effect.
    if (!arguments.contains(QStringLiteral("model-name")))
        return;
    if (arguments.contains(QStringLiteral("simulate"))) {
        m_deviceSelector->requestSelectVna(findDemoVnaInfo(*m_deviceManager, model));
        return;
    }
    devices::UsbVnaInfoBuilder builder;
    builder.setDeviceManager(m_deviceManager.get());
    devices::SupportedModelsModel* models = builder.supportedDevices();
    // The model is matched by its shown text, exactly and with regard to case. An unknown name
    // leaves the builder's active model as it was.
    for (int row = 0; row < models->rowCount(); ++row) {
        if (models->data(models->index(row), Qt::DisplayRole).toString() == model)
            models->setActiveIndex(row);
    }
    // Without a serial number, an analyzer of the model with any serial number will do.
    builder.setSerial(arguments.contains(QStringLiteral("serial-number"))
                          ? arguments.value(QStringLiteral("serial-number"))
                          : devices::UsbVnaInfoBuilder::anySerialNumber());
    // When the builder cannot make a description from the model and serial number, nothing is
    // requested and the present analyzer stays.
    if (builder.build()) {
        // On the bench's simulated bus only the analyzers it plugs can appear: another is never
        // selected, and the program stays on the analyzer it has.
        const auto* usb = qobject_cast<const devices::UsbVnaDeviceInfo*>(builder.lastBuilded());
        if (usb && !m_deviceManager->usbAnalyzerCanAppear(usb->modelName(), usb->serial())) {
            m_vnaConnectionNotifier->reportUnreachableVna(usb->modelName(), usb->serialNumber());
            return;
        }
        // Hot plugging is switched on after the request, so that an analyzer not yet plugged in
        // can still be taken when it appears.
        m_deviceSelector->requestSelectVna(builder.lastBuilded());
        m_deviceSelector->setHotPlugVnaEnabled(true);
    }
}

// Applies the port and the server switch from the command line. The port goes first, so that a
// server switched on right after opens on that port and not on the one it had.
void ZadUdoPlugin::applySocketArguments(const QMap<QString, QString>& arguments)
{
    if (arguments.contains(QStringLiteral("socket-port"))) {
        if (const std::optional<quint16> port = parseSocketPort(arguments.value(QStringLiteral("socket-port"))))
            m_automationControl->setSocketPort(*port);
    }
    const QString server = arguments.value(QStringLiteral("socket-server"));
    if (server == QLatin1String("on")) {
        // The mark concerns the next enabling, so it must come directly before it.
        m_automationControl->markNextEnableFromStartup();
        m_automationControl->setSocketEnabled(true);
    } else if (server == QLatin1String("off")) {
        // Any value other than "on" or "off", and a missing argument too, leaves the server as the
        // recalled state set it.
        m_automationControl->setSocketEnabled(false);
    }
}

void ZadUdoPlugin::applyHideMode(const QMap<QString, QString>& arguments)
{
    // It is the presence of the argument that counts; its value is not read.
    if (!arguments.contains(QStringLiteral("hide-mode")))
        return;
#ifdef DUD_HAVE_FRAMEKEEPER
    windows::Framekeeper::instance().setAllWindowsVisibility(windows::Framekeeper::Visibility::Hidden);
#endif
    for (QObject* root : m_engine->rootObjects()) {
        if (auto* window = qobject_cast<QWindow*>(root))
            window->setVisibility(QWindow::Hidden);
    }
    // Remembered for showMainWindow(), which runs later, when the content is complete, and would
    // otherwise bring the window back.
    m_hidden = true;
}

// With the window keeper, the showing is left to its setupWindows(), which was told of hide mode
// by applyHideMode(); m_hidden is read only in a build without the keeper.
void ZadUdoPlugin::showMainWindow()
{
#ifdef DUD_HAVE_FRAMEKEEPER
    windows::Framekeeper::instance().setupWindows();
#else
    if (m_hidden)
        return;
    for (QObject* root : m_engine->rootObjects()) {
        if (auto* window = qobject_cast<QWindow*>(root))
            window->show();
    }
#endif
}

// Hands the newly selected analyzer to the objects that work with it and follows its signals. It
// runs at each change of the selection, and from the constructor when an analyzer is selected
// already. With no analyzer it changes nothing, as releaseSelectedVna() has done the detaching
// beforehand.
void ZadUdoPlugin::applySelectedVna()
{
    devices::VnaBase* vna = m_deviceSelector->selectedVna();
    if (vna == nullptr)
        return;
    m_connectorFunctionsHub->setCurrentDevice(vna);
    const int portCount = vna->constraints().portsCount();
    m_touchstoneManager->setPortCount(portCount);
    m_basicCalibrationKeeper->setPhysicalPortCount(portCount);
    m_reportManager->setVna(vna);
    m_basicAcmCalibration->setVnaDeviceView(vna);
    m_acmCharacterization->setVnaDeviceView(vna);
    m_powerCalibrationKeeper->setVnaDeviceView(vna);
    m_receiverPowerCalibration->setVnaDeviceView(vna);
    m_factoryCorrectionNotifier->setVna(vna);
    applyEncoder();
    rebuildTriggerPorts();

    // The old connections are dropped before new ones are made, so applying the same analyzer
    // twice does not leave each signal connected twice.
    dropVnaConnections();
    // The trigger ports are built again each time the analyzer becomes connected; other changes of
    // its state, such as a loss, leave them as they are.
    m_vnaConnections.push_back(connect(vna, &devices::VnaBase::connectionStateChanged, this, [this, vna] {
        if (vna->connectionState() == devices::VnaBase::Connected)
            rebuildTriggerPorts();
    }));
    // The encoder and the trigger ports rest on the analyzer's controls, which may appear after
    // the analyzer was selected. What applySelectedVna() set without them is then set again.
    m_vnaConnections.push_back(
        connect(vna, &devices::VnaBase::controlsAvailable, this, [this] {
            applyEncoder();
            rebuildTriggerPorts();
        }));
    // Sent while the controls still exist, so the ports are removed before the device functions
    // they refer to are gone.
    m_vnaConnections.push_back(connect(vna, &devices::VnaBase::controlsAboutToBeUnavailable, this,
                                       [this] { clearTriggerPorts(); }));
    // An error of the instrument reaches every remote client's error queue ("Hardware error").
    m_vnaConnections.push_back(
        connect(vna, &devices::VnaBase::deviceErrorOccurred, this,
                [this](const QString& message) { m_automationControl->recordDeviceError(-240, message); }));
}

// Takes the old analyzer away from the objects that hold it, while the selection has not changed
// yet. The port counts, the report manager and the trigger ports are not touched here;
// applySelectedVna() sets them for the next analyzer.
void ZadUdoPlugin::releaseSelectedVna()
{
    m_basicAcmCalibration->setVnaDeviceView(nullptr);
    m_acmCharacterization->setVnaDeviceView(nullptr);
    m_powerCalibrationKeeper->setVnaDeviceView(nullptr);
    m_receiverPowerCalibration->setVnaDeviceView(nullptr);
    m_factoryCorrectionNotifier->resetVna();
    dropVnaConnections();
    m_connectorFunctionsHub->setCurrentDevice(nullptr);
}

// Keeps the rule that the list holds connections of the selected analyzer alone. A connection that
// has already ended with its sender can be disconnected again without harm: Qt just returns false.
void ZadUdoPlugin::dropVnaConnections()
{
    for (const QMetaObject::Connection& connection : m_vnaConnections)
        disconnect(connection);
    m_vnaConnections.clear();
}

void ZadUdoPlugin::applyEncoder()
{
    devices::VnaBase* vna = m_deviceSelector->selectedVna();
    // Null has two causes with the same outcome: no analyzer is selected, or the selected one has
    // no encoder. In both, the view is emptied and the encoder disappears from the trigger
    // sources.
    devices::IEncoder* encoder = vna != nullptr ? vna->control<devices::IEncoder>() : nullptr;
    m_encoderView->setEncoder(encoder);
    if (encoder != nullptr)
        m_triggerSources->add(triggersource::Source::Encoder);
    else
        m_triggerSources->remove(triggersource::Source::Encoder);
}

void ZadUdoPlugin::rebuildTriggerPorts()
{
    // The qualified name is needed: inside this method the plain name would find the method
    // itself, which takes no arguments, and not the free function. With no analyzer selected, the
    // ports stay as they are.
    if (devices::VnaBase* vna = m_deviceSelector->selectedVna())
        dud::core::rebuildTriggerPorts(*vna, *m_triggerInputPorts, *m_triggerOutputPorts,
                                       *m_triggerInputPortController, *m_triggerOutputPortController,
                                       *m_triggerSources);
}

// Empties both port lists and withdraws the external trigger source, which makes no sense without
// input ports.
void ZadUdoPlugin::clearTriggerPorts()
{
    // removeRange() takes the first and last index, both included: 3 ports are removed with 0 and
    // 2. An empty list has no last index, which is why it is tested first.
    if (!m_triggerInputPorts->isEmpty())
        m_triggerInputPorts->removeRange(0, m_triggerInputPorts->size() - 1);
    if (!m_triggerOutputPorts->isEmpty())
        m_triggerOutputPorts->removeRange(0, m_triggerOutputPorts->size() - 1);
    m_triggerSources->remove(triggersource::Source::External);
}

// Switches the analyzer's encoder on while it is the trigger source and off for any other source.
// It is called at each change of the source; without an analyzer or an encoder there is nothing to
// switch.
void ZadUdoPlugin::updateEncoderTrigger()
{
    devices::VnaBase* vna = m_deviceSelector ? m_deviceSelector->selectedVna() : nullptr;
    if (vna == nullptr)
        return;
    if (devices::IEncoder* encoder = vna->control<devices::IEncoder>())
        encoder->setEnabled(m_triggerControl->source() == triggersource::Source::Encoder);
}

namespace {

// The immediate-trigger function of an output port when it may be pulsed now.
sdk::ITriggerImmediateFunction* pulsableFunction(const TriggerOutputPort* port)
{
    // Two switches must both be on: the function the port has on the device, and the immediate
    // function that makes the pulse. A port without either one counts as not ready and gives null.
    if (port == nullptr || port->deviceFunction() == nullptr || !port->deviceFunction()->enabled())
        return nullptr;
    sdk::ITriggerImmediateFunction* immediate = port->immediateFunction();
    return immediate != nullptr && immediate->enabled() ? immediate : nullptr;
}

// None stands for "nothing was tested" and is kept apart from Pass, so that no pass pulse goes out
// when no limit test is enabled.
enum class PeakLimitResult { None, Pass, Fail };

// The peak-limit result over every trace of every channel, in list order: Fail at the first
// enabled test that failed, else Pass when any test is enabled, else None.
PeakLimitResult overallPeakLimitResult(const ChannelController& controller)
{
    // Starts as false so that passing has to be earned by at least one enabled test: one passing
    // test beside two disabled ones gives Pass, three disabled ones give None.
    bool anyEnabled = false;
    for (Channel* channel : *controller.channels()) {
        if (channel == nullptr)
            continue;
        for (TraceView* view : *channel->traceController()->traces()) {
            const TraceViewTests* tests = view ? TraceViewTests::of(view) : nullptr;
            if (tests == nullptr || tests->traceTests() == nullptr)
                continue;
            const TracePeakLineController* peak = tests->traceTests()->tracePeakTest();
            // A disabled test is skipped before its result is read, so an old failure in it does
            // not count.
            if (!peak->isEnabled())
                continue;
            // One failure settles the result, so the remaining traces need not be looked at.
            if (peak->isFailed())
                return PeakLimitResult::Fail;
            anyEnabled = true;
        }
    }
    return anyEnabled ? PeakLimitResult::Pass : PeakLimitResult::None;
}

} // namespace

// Pulses the active output port once, on the analyzer. When no analyzer is selected, it has no
// trigger control, or the port cannot be pulsed now, the request is dropped without a message.
void ZadUdoPlugin::fireImmediateTrigger()
{
    devices::VnaBase* vna = m_deviceSelector->selectedVna();
    sdk::ITriggerImmediateFunction* function = pulsableFunction(m_triggerOutputPortController->activePort());
    if (vna == nullptr || function == nullptr || vna->triggerControl() == nullptr)
        return;
    vna->triggerControl()->fire({function});
}

// Pulses the output ports that report the peak-limit result, after a completed run. Ports set to
// report a failure and ports set to report a pass are gathered apart, and the overall result
// decides which group is fired.
void ZadUdoPlugin::firePeakLimitOutputs()
{
    std::vector<sdk::ITriggerImmediateFunction*> failPorts;
    std::vector<sdk::ITriggerImmediateFunction*> passPorts;
    for (TriggerOutputPort* port : *m_triggerOutputPorts) {
        sdk::ITriggerImmediateFunction* function = pulsableFunction(port);
        if (function == nullptr)
            continue;
        // Ports with another software function are in neither group, so they are not pulsed here.
        if (port->softwareFunction() == TriggerOutputEnums::TriggerOutputSoftwareFunction::PeakLimitFail)
            failPorts.push_back(function);
        else if (port->softwareFunction() == TriggerOutputEnums::TriggerOutputSoftwareFunction::PeakLimitPass)
            passPorts.push_back(function);
    }
    // Without a port that reports the result, the walk over the traces of the channels is saved;
    // this runs after each completed run.
    if (failPorts.empty() && passPorts.empty())
        return;
    devices::VnaBase* vna = m_deviceSelector->selectedVna();
    if (vna == nullptr || vna->triggerControl() == nullptr)
        return;
    switch (overallPeakLimitResult(*m_channelController)) {
    case PeakLimitResult::Fail:
        // The group goes out in a single call: with two ports set to report a failure, both
        // functions are handed to the analyzer together and not one by one.
        vna->triggerControl()->fire(failPorts);
        break;
    case PeakLimitResult::Pass:
        vna->triggerControl()->fire(passPorts);
        break;
    case PeakLimitResult::None:
        break;
    }
}

// Turns the first Quit event into an orderly shutdown. The state moves from Running to
// ShuttingDown to ReadyToQuit; a Quit is held back in the first two and let through in the last.
// Other events take the usual way through the base class.
bool ZadUdoPlugin::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Quit)
        return IPlugin::eventFilter(watched, event);
    if (m_closeState == ReadyToQuit)
        return false;
    // Only the first Quit starts the shutdown. A user who asks again while it is going on has the
    // event swallowed, and the steps are not started twice.
    if (m_closeState == Running)
        beginShutdown();
    // Returning true stops the event here, and ignoring it tells a sender that looks at the event
    // that the quit was not accepted.
    event->ignore();
    return true;
}

// Starts the steps that must end before the program may go: wait for a running recall, save the
// default state, stop the trigger, close the remote connections and clear the channels. The state
// is saved ahead of the clearing, as there would be no channels left to save afterwards. The call
// returns while the steps may still be running.
void ZadUdoPlugin::beginShutdown()
{
    // Set before the first step, so that a Quit arriving while the chain runs finds the shutdown
    // already under way.
    m_closeState = ShuttingDown;
    // A recall or preset under way (`*RST`, a state recall) ends first: while it runs nothing may
    // be saved, and the default state written after it is whole.
    const auto saveDefaultState = [this] {
        // An exception is caught here to leave a line in the log; runStepChain() would go on as
        // well, but without a word. A failed save is not allowed to keep the program open.
        try {
            if (!m_applicationState->saveToDefaultLocation())
                qWarning("Failed to save the default state");
        } catch (...) {
            qWarning("Failed to save the default state");
        }
        // The saving is done by now, and a finished future tells the chain to go on to the next
        // step.
        return utils::readyFuture();
    };
    // A step that ends cancelled or failed is taken as finished: the application must still quit.
    runStepChain(this,
                 {[this] { return m_applicationState->runningOperation(); }, saveDefaultState,
                  [this] { return m_triggerControl->deinitalize(); }, [this] { return m_automationControl->closeAll(); },
                  [this] { return m_channelController->requestClear(); }},
                 [this] { finishShutdown(); });
}

// The callback at the end of the shutdown chain. The state is changed first, so a Quit event that
// arrives from now on is let through.
void ZadUdoPlugin::finishShutdown()
{
    m_closeState = ReadyToQuit;
    // The exit is queued, so it runs from the event loop after the chain's last callback has
    // returned and not in the middle of it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

#include <dud/core/frame/moc_zadudoplugin.cpp>
