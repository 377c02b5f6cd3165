// The core plug-in object: builds every application object of the core in one fixed order,
// initializes QML and the remote-control command set, and shuts the application down.
#pragma once

#include <dud/core/frame/applicationsettings.h>
#include <dud/core/frame/deferredcontent.h>
#include <dud/core/remote/core_commands_host.h>
#include <dud/utils/savefile.h>

#include <modhost/iplugin.h>

#include <QFuture>
#include <QPromise>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// Forward declarations are enough for the pointers and unique_ptr members below. Code that calls
// through one of the getters must include that class's own header as well.
class QAbstractItemModel;
class QQmlApplicationEngine;

namespace dud::objkit {
class UndoManager;
}
namespace dud::devices {
class DeviceManager;
}

namespace dud::core {
class AcmCharacterization;
class AcmCollection;
class ApplicationState;
class AutomationAcmCalibration;
class AutomationCalibration;
class AutomationControl;
class AutomationKitLibrary;
class AutomationPowerCalibration;
class BasicAcmCalibration;
class BasicCalibrationKeeper;
class BasicPowerCalibration;
class CableCorrectionsController;
class CableCorrectionsFileStorage;
class CableCorrectionsManager;
class CalibrationKitLibrary;
class CalibrationStateGroup;
class ChannelCollection;
class ChannelController;
class ConnectorCollection;
class ConnectorController;
class ConnectorFunctionsHub;
class CoreSystemCommandsHost;
class CoreTraceCommandsHost;
class CsvExportNotifier;
class CSVManager;
class DeviceSelector;
class EncoderView;
class ExternalDeviceList;
class ExternalDeviceNotifier;
class ExternalDevicesController;
class FactoryCorrectionNotifier;
class FixtureSimulationNotifier;
class SweepRefusalNotifier;
class PowerCalibrationKeeper;
class PowerSensorsCollection;
class QmlComponentSelector;
class ReceiverPowerCalibration;
class ReportManager;
class SweepTimer;
class SystemImpedanceController;
class SystemImpedanceModelView;
class TouchstoneManager;
class TriggerControl;
class TriggerControlView;
class TriggerInputPortCollection;
class TriggerInputPortController;
class TriggerOutputPortCollection;
class TriggerOutputPortController;
class TriggerSourceContainer;
class VnaConnectionNotifier;
namespace notifications {
class NotificationCenter;
}
namespace qmlextensions {
class ApplicationQmlExtensions;
}
} // namespace dud::core

// One object serves both sides: the plug-in host drives it as an IPlugin, and the remote commands
// reach the application through it as their CoreCommandsHost. IPlugin has to stay the first base,
// because moc expects the QObject base in front. Ownership lies in the members, whose declaration
// order is a lifetime rule: C++ destroys them from the bottom up, so an object may rely on those
// declared above it during its own destruction. Put a new member below everything it uses.
class ZadUdoPlugin : public Modhost::IPlugin, public dud::core::CoreCommandsHost
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MODHOST_PLUGIN_IID FILE "core.json")

public:
    // Close states of the shutdown.
    enum CloseState { Running = 0, ShuttingDown = 1, ReadyToQuit = 2 };

    // Member initialization already runs the ApplicationSettings constructor, which installs an
    // event filter on the application object if there is one. The application object must
    // therefore exist first, or the System theme won't follow palette changes.
    ZadUdoPlugin();
    // Must be defined in a source file that includes the full headers: unique_ptr cannot delete a
    // class that is only forward-declared, so a defaulted destructor here would not compile.
    ~ZadUdoPlugin() override;

    // The result speaks for the initialization alone. The start-up sequence begun here can still
    // be running on return; startupFinished tells when it ends.
    bool initialize(const Modhost::PluginContext& context, const QMap<QString, QString>& arguments,
                    QString* errorString) override;
    // Returning true withholds an event from its receiver and false lets it pass, so events that
    // this object has no interest in must end in false or in the base class.
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Getters for the remote-command groups.
    dud::core::ApplicationState* applicationState() const { return m_applicationState.get(); }
    // This getter and its neighbours lend a plain pointer: the plug-in keeps ownership, and the
    // result is null as long as the member is empty. Callers that hold on to it across a shutdown
    // need a QPointer or must drop it themselves.
    dud::core::AutomationAcmCalibration* automationAcmCalibration() const { return m_automationAcmCalibration.get(); }
    dud::core::AutomationCalibration* automationCalibration() const { return m_automationCalibration.get(); }
    dud::core::AutomationControl* automationControl() const { return m_automationControl.get(); }
    dud::core::AutomationKitLibrary* automationKitLibrary() const { return m_automationKitLibrary.get(); }
    dud::core::AutomationPowerCalibration* automationPowerCalibration() const
    {
        return m_automationPowerCalibration.get();
    }
    dud::core::ChannelController* channelController() const { return m_channelController.get(); }
    dud::core::ConnectorFunctionsHub* connectorFunctionsHub() const { return m_connectorFunctionsHub.get(); }
    dud::core::CSVManager* csvManager() const { return m_csvManager.get(); }
    dud::core::DeviceSelector* deviceSelector() const { return m_deviceSelector.get(); }
    dud::core::PowerCalibrationKeeper* powerCalibrationKeeper() const { return m_powerCalibrationKeeper.get(); }
    dud::core::PowerSensorsCollection* powerSensorsCollection() const { return m_powerSensorsCollection.get(); }
    dud::core::ReportManager* reportManager() const { return m_reportManager.get(); }
    dud::core::SystemImpedanceController* systemImpedanceController() const
    {
        return m_systemImpedanceController.get();
    }
    dud::core::TouchstoneManager* touchstoneManager() const { return m_touchstoneManager.get(); }
    // What the system commands reach of the plug-in; null before the command groups are registered.
    dud::core::CoreSystemCommandsHost* systemCommandsHost() const { return m_systemCommandsHost.get(); }
    dud::core::CoreTraceCommandsHost* traceCommandsHost() const { return m_traceCommandsHost.get(); }
    dud::core::TriggerControl* triggerControl() const { return m_triggerControl.get(); }
    dud::core::TriggerInputPortController* triggerInputPortController() const
    {
        return m_triggerInputPortController.get();
    }
    dud::core::TriggerOutputPortController* triggerOutputPortController() const
    {
        return m_triggerOutputPortController.get();
    }
    dud::core::TriggerSourceContainer* triggerSources() const { return m_triggerSources.get(); }
    // The remote commands' context, their view of the application state, the window content and
    // the two hosts.
    QObject* context() override { return this; }
    dud::core::StateArchive* stateArchive() const override;
    // This is the same object that applicationSettings() returns, so a remote command and the
    // user's own settings change one shared state, and the change signals reach both.
    dud::core::DisplayContentSwitches& displayContentSwitches() override { return m_applicationSettings; }
    dud::core::SystemCommandsHost* systemCommands() const override;
    dud::core::TraceCommandsHost* traceCommands() const override;

    QQmlApplicationEngine* engine() const { return m_engine.get(); }
    dud::devices::DeviceManager* deviceManager() const { return m_deviceManager.get(); }
    dud::objkit::UndoManager* undoManager() const { return m_undoManager.get(); }
    dud::core::notifications::NotificationCenter* notificationCenter() const { return m_notificationCenter.get(); }
    dud::core::QmlComponentSelector* qmlComponentSelector() const { return m_qmlComponentSelector.get(); }
    dud::core::qmlextensions::ApplicationQmlExtensions* applicationQmlExtensions() const
    {
        return m_applicationQmlExtensions.get();
    }
    dud::core::ExternalDevicesController* externalDevicesController() const
    {
        return m_externalDevicesController.get();
    }
    // Returns a reference because the settings are a direct member: they exist as long as the
    // plug-in does, and no null check is needed.
    const dud::core::ApplicationSettings& applicationSettings() const { return m_applicationSettings; }
    dud::core::ApplicationSettings& applicationSettings() { return m_applicationSettings; }

    // The application objects in the order they were created.
    QList<QObject*> applicationObjects() const { return m_creationOrder; }
    // Gives a plain int to be compared with the CloseState enumerators. Running is 0, so any other
    // value means that the shutdown has begun.
    int closeState() const { return m_closeState; }
    // Connections to the selected analyzer's signals.
    std::size_t vnaConnectionCount() const { return m_vnaConnections.size(); }
    // The future of the start-up sequence started by initialize.
    QFuture<void> startupFinished() const { return m_startup; }

    // The names published to QML in the root context, in the order they are set.
    static QStringList contextPropertyNames();

private:
    // Being const, it can only judge the arguments and explain a refusal through errorString.
    // Acting on them is left to the functions below that take the same map.
    bool checkArguments(const QMap<QString, QString>& arguments, QString* errorString) const;
    void registerSMeasurementTypes();
    void registerTraces();
    void loadApplicationFont();
    // The names set here and their order have to agree with contextPropertyNames. Set them before
    // loading QML that reads them: a binding that meets an unknown name fails with a
    // ReferenceError, and a later change to the context makes the engine evaluate its bindings
    // again.
    void setContextProperties();
    // QmlComponentSelector refuses an identifier that is already taken and destroys the offered
    // resolver, so a second run on the same selector would leave the first resolvers in place.
    void registerQmlComponentsResolvers();
    void registerRemoteCommandGroups();
    void shareObjects(const Modhost::PluginContext& context);
    // Returns nothing itself; progress is followed through the future in m_startup, which
    // startupFinished hands out.
    void startStartupSequence(const QMap<QString, QString>& arguments);
    // Static, because the answer depends on the arguments alone and so can be asked at any stage
    // of the initialization.
    static int startupTypeFromArguments(const QMap<QString, QString>& arguments);
    void selectVnaFromArguments(const QMap<QString, QString>& arguments);
    void applySocketArguments(const QMap<QString, QString>& arguments);
    void applyHideMode(const QMap<QString, QString>& arguments);
    void showMainWindow();
    // Builds the main window's content and the settings window (the Loaders "mainContentLoader" and
    // "settingsWindowLoader"), which no remote client needs.
    QFuture<void> loadMainContent();
    // Completes what loadMainContent still builds (a model may change under it next).
    void completeMainContent();
    // Writes what changed in the kit and connector libraries now; why a write failed, if one did.
    std::optional<dud::utils::FileSaveError> saveChangedLibraries();
    // Shows the main window once its content is built, and ends the start-up.
    void finishStartup(QPromise<void>& startup);

    void applySelectedVna();
    void releaseSelectedVna();
    // The connections must be cut with QObject::disconnect before the handles are discarded.
    // Destroying a QMetaObject::Connection does not disconnect it, so merely clearing the vector
    // would leave the old analyzer's signals attached.
    void dropVnaConnections();
    // Hands the selected analyzer's encoder, when its controls offer one, to the encoder view and
    // the trigger sources.
    void applyEncoder();
    void rebuildTriggerPorts();
    void clearTriggerPorts();
    void updateEncoderTrigger();
    void fireImmediateTrigger();
    void firePeakLimitOutputs();

    void beginShutdown();
    void finishShutdown();

    // Keeps the static type T in the returned pointer, so the result needs no cast. The template
    // has no body in the header, so only the source file that defines it can use it.
    template <class T>
    T* track(T* object);

    // Declared first and held by value, so it is built before every other member and destroyed
    // after them. ApplicationSettings::instance() therefore answers while the members below are
    // created and destroyed.
    dud::core::ApplicationSettings m_applicationSettings;
    // A plain pointer, unlike the owning members below: it is not deleted along with them, and it
    // does not turn null when the model is destroyed.
    QAbstractItemModel* m_pluginsModel = nullptr;
    // The values rise as the shutdown advances, from 0 (Running) over 1 (ShuttingDown) to 2
    // (ReadyToQuit), so a test against Running covers both later states.
    int m_closeState = Running;
    bool m_hidden = false;

    // The engine's incubation; it outlives the engine.
    dud::core::ContentIncubator m_incubator;
    // The Loaders of loadMainContent.
    QList<QPointer<QObject>> m_contentLoaders;
    // Left to plain member destruction, the engine goes after all the objects declared below it. A
    // shutdown that wants the QML items gone before the objects they show has to reset this
    // pointer first.
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<dud::objkit::UndoManager> m_undoManager;
    // The trigger members run from what is used to what uses it: sources, then each port
    // collection before its controller, and the trigger control last. They are destroyed in the
    // opposite order.
    std::unique_ptr<dud::core::TriggerSourceContainer> m_triggerSources;
    std::unique_ptr<dud::core::TriggerInputPortCollection> m_triggerInputPorts;
    std::unique_ptr<dud::core::TriggerInputPortController> m_triggerInputPortController;
    std::unique_ptr<dud::core::TriggerOutputPortCollection> m_triggerOutputPorts;
    std::unique_ptr<dud::core::TriggerOutputPortController> m_triggerOutputPortController;
    std::unique_ptr<dud::core::TriggerControl> m_triggerControl;
    // Qt does not remove a handle from here when it breaks a connection because the sender was
    // destroyed. The size, which vnaConnectionCount reports, therefore counts stored handles and
    // not live connections.
    std::vector<QMetaObject::Connection> m_vnaConnections;
    std::unique_ptr<dud::core::ConnectorFunctionsHub> m_connectorFunctionsHub;
    std::unique_ptr<dud::core::ChannelCollection> m_channelCollection;
    std::unique_ptr<dud::core::SweepTimer> m_sweepTimer;
    std::unique_ptr<dud::core::SystemImpedanceController> m_systemImpedanceController;
    std::unique_ptr<dud::core::ChannelController> m_channelController;
    std::unique_ptr<dud::devices::DeviceManager> m_deviceManager;
    std::unique_ptr<dud::core::ExternalDevicesController> m_externalDevicesController;
    std::unique_ptr<dud::core::DeviceSelector> m_deviceSelector;
    std::unique_ptr<dud::core::ExternalDeviceList> m_externalDeviceList;
    std::unique_ptr<dud::core::AcmCollection> m_acmCollection;
    std::unique_ptr<dud::core::PowerSensorsCollection> m_powerSensorsCollection;
    std::unique_ptr<dud::core::TouchstoneManager> m_touchstoneManager;
    std::unique_ptr<dud::core::CSVManager> m_csvManager;
    std::unique_ptr<dud::core::ConnectorCollection> m_connectorCollection;
    std::unique_ptr<dud::core::ConnectorController> m_connectorController;
    std::unique_ptr<dud::core::CalibrationKitLibrary> m_calibrationKitLibrary;
    std::unique_ptr<dud::core::AutomationKitLibrary> m_automationKitLibrary;
    std::unique_ptr<dud::core::BasicCalibrationKeeper> m_basicCalibrationKeeper;
    std::unique_ptr<dud::core::AutomationCalibration> m_automationCalibration;
    std::unique_ptr<dud::core::BasicAcmCalibration> m_basicAcmCalibration;
    std::unique_ptr<dud::core::AutomationAcmCalibration> m_automationAcmCalibration;
    std::unique_ptr<dud::core::AcmCharacterization> m_acmCharacterization;
    std::unique_ptr<dud::core::PowerCalibrationKeeper> m_powerCalibrationKeeper;
    std::unique_ptr<dud::core::AutomationPowerCalibration> m_automationPowerCalibration;
    std::unique_ptr<dud::core::BasicPowerCalibration> m_basicPowerCalibration;
    std::unique_ptr<dud::core::ReceiverPowerCalibration> m_receiverPowerCalibration;
    // Stands below the calibration objects, so it is destroyed before them.
    std::unique_ptr<dud::core::CalibrationStateGroup> m_calibrationStateGroup;
    std::unique_ptr<dud::core::CableCorrectionsController> m_cableCorrectionsController;
    std::unique_ptr<dud::core::CableCorrectionsFileStorage> m_cableCorrectionsFileStorage;
    std::unique_ptr<dud::core::CableCorrectionsManager> m_cableCorrectionsManager;
    std::unique_ptr<dud::core::AutomationControl> m_automationControl;
    // ReportManager keeps the engine as a plain pointer but the analyzer as a QPointer. A
    // destroyed analyzer therefore reads as null there, while the engine must outlive the manager,
    // which the order of these members provides.
    std::unique_ptr<dud::core::ReportManager> m_reportManager;
    std::unique_ptr<dud::core::ApplicationState> m_applicationState;
    std::unique_ptr<dud::core::qmlextensions::ApplicationQmlExtensions> m_applicationQmlExtensions;
    // Owns the channel registry that channels() lends out. It stands above the notifiers, so they
    // are destroyed while the center and its registry still exist.
    std::unique_ptr<dud::core::notifications::NotificationCenter> m_notificationCenter;
    // Owns the resolvers added to it; a pointer from getResolverByIdentificator is valid only as
    // long as this selector.
    std::unique_ptr<dud::core::QmlComponentSelector> m_qmlComponentSelector;
    std::unique_ptr<dud::core::TriggerControlView> m_triggerControlView;
    std::unique_ptr<dud::core::EncoderView> m_encoderView;
    std::unique_ptr<dud::core::SystemImpedanceModelView> m_systemImpedanceModelView;
    std::unique_ptr<dud::core::FactoryCorrectionNotifier> m_factoryCorrectionNotifier;
    std::unique_ptr<dud::core::VnaConnectionNotifier> m_vnaConnectionNotifier;
    std::unique_ptr<dud::core::ExternalDeviceNotifier> m_externalDeviceNotifier;
    std::unique_ptr<dud::core::CsvExportNotifier> m_csvExportNotifier;
    std::unique_ptr<dud::core::FixtureSimulationNotifier> m_fixtureSimulationNotifier;
    std::unique_ptr<dud::core::SweepRefusalNotifier> m_sweepRefusalNotifier;
    // The remote system commands' view of the objects above; made at initialization.
    std::unique_ptr<dud::core::CoreSystemCommandsHost> m_systemCommandsHost;
    // The two hosts look at the objects above, so they stay below them and are destroyed first.
    std::unique_ptr<dud::core::CoreTraceCommandsHost> m_traceCommandsHost;

    // Holds plain pointers for the record only: it owns nothing, and an entry is not cleared when
    // its object is destroyed. Don't follow the entries once the members are being reset.
    QList<QObject*> m_creationOrder;
    // Until a sequence is stored here, the default-constructed future reads as cancelled and
    // finished, so waiting on it returns at once. Destroying a QFuture neither cancels nor awaits
    // the work behind it.
    QFuture<void> m_startup;
};
