import QtQuick
import QtQuick.Controls
import dud.framekeeper
import dud.controls as Dud
import dud.components
import dud.core
import dud.coreutils
import dud.settings
import "ArrayExtended.js" as ArrayExtended

// The main window. It registers itself with the window manager, which shows it when the
// start-up sequence has finished.
ApplicationWindow {
    id: mainWindow
    objectName: "mainWindow"
    width: 1280
    height: 800
    minimumWidth: 1024
    minimumHeight: 768
    visible: false
    title: Qt.application.displayName
    color: Dud.ColorsDW.backgroundColor

    MainWindowEntry {}

    // The palette follows the application's theme.
    Binding {
        target: Dud.ColorsDW
        property: "isDark"
        value: ApplicationSettings.darkThemeEnabled
    }

    // Shows the settings window on one of its pages (a SettingsRequest page).
    function showSettingsPage(page) {
        Framekeeper.show(CoreWindowIds.settings, { request: settingsRequest.createObject(null, { selectPage: page }) })
    }
    Component {
        id: settingsRequest
        SettingsRequest {}
    }

    // Number boxes everywhere format and step by the user's measurement system.
    Component.onCompleted: UnitsHelper.measurementSystem = ApplicationSettings.measurementSystem

    // The secondary windows that are built, by their identifiers.
    // The settings window, made with the content once the program answers remote clients.
    Loader {
        objectName: "settingsWindowLoader"
        active: false
        asynchronous: true
        source: "SettingsWindowEntry.qml"
    }
    WindowEntry {
        windowId: CoreWindowIds.calibrationKits
        uri: "qrc:/resources/qml/dud/kits/CalibrationKitLibraryWindow.qml"
        property var kitsLibrary: _kits
    }
    WindowEntry {
        windowId: CoreWindowIds.connectorsLibrary
        uri: "qrc:/resources/qml/dud/connectors/ConnectorsLibraryWindow.qml"
        property var controller: _connectorController
    }
    WindowEntry {
        windowId: CoreWindowIds.calibrationWizard
        uri: "qrc:/resources/qml/dud/calibration/BasicCalibrationWindow.qml"
        property var calibrationKeeper: _basicCalibrationKeeper
        property var channelController: _channelController
    }
    WindowEntry {
        windowId: CoreWindowIds.calibrationAcmWizard
        uri: "qrc:/resources/qml/dud/calibration/BasicAcmCalibrationWindow.qml"
        property var basicAcmCalibration: _basicAcmCalibration
        property var channelController: _channelController
    }
    WindowEntry {
        windowId: CoreWindowIds.calibrationAcmCharacterizationWizard
        uri: "qrc:/resources/qml/dud/calibration/AcmCharacterizationWindow.qml"
        property var acmCharacterization: _acmCharacterization
        property var channelController: _channelController
    }
    WindowEntry {
        windowId: CoreWindowIds.calibrationReceiverWizard
        uri: "qrc:/resources/qml/dud/calibration/ReceiverCalibrationWindow.qml"
        property var receiverPowerCalibration: _receiverPowerCalibration
        property var channelController: _channelController
        property var showExternalDevices: function() { mainWindow.showSettingsPage(SettingsRequest.ExternalDevices) }
    }
    // The quick source-power calibration and its sensor loss table.
    WindowEntry {
        windowId: CoreWindowIds.calibrationPowerWizard
        uri: "qrc:/resources/qml/dud/calibration/powerbasic/BasicPowerCalibrationWindow.qml"
        property var basicPowerCalibration: _basicPowerCalibration
        property var channelController: _channelController
        property var showLossCompensations: function() { Framekeeper.show(CoreWindowIds.lossCompensations) }
        property var showExternalDevices: function() { mainWindow.showSettingsPage(SettingsRequest.ExternalDevices) }
    }
    WindowEntry {
        windowId: CoreWindowIds.lossCompensations
        uri: "qrc:/resources/qml/dud/calibration/powerbasic/LossCompensationsWindow.qml"
        property var lossCompensations: _basicPowerCalibration ? _basicPowerCalibration.configuration.lossCompensations
                                                               : null
    }
    // The receiver calibration's loss tables of the reference and of the test receiver.
    WindowEntry {
        windowId: CoreWindowIds.receiverReferenceLossTable
        uri: "qrc:/resources/qml/dud/calibration/powerbasic/LossCompensationsWindow.qml"
        property string title: qsTr("Receiver Loss Table — Reference")
        property var lossCompensations: _receiverPowerCalibration
                                        ? _receiverPowerCalibration.configuration.referenceLossCompensations : null
    }
    WindowEntry {
        windowId: CoreWindowIds.receiverTestLossTable
        uri: "qrc:/resources/qml/dud/calibration/powerbasic/LossCompensationsWindow.qml"
        property string title: qsTr("Receiver Loss Table — Test")
        property var lossCompensations: _receiverPowerCalibration
                                        ? _receiverPowerCalibration.configuration.testLossCompensations : null
    }
    // The correction windows of the active channel and the cable library.
    WindowEntry {
        windowId: CoreWindowIds.calibrationSet
        uri: "qrc:/resources/qml/dud/calibration/correction/CorrectionManagerWindow.qml"
        property var channelController: _channelController
    }
    WindowEntry {
        windowId: CoreWindowIds.fixtureSimulation
        uri: "qrc:/resources/qml/dud/calibration/correction/FixtureSimulationWindow.qml"
        property var channelController: _channelController
    }
    WindowEntry {
        windowId: CoreWindowIds.portExtensionSettings
        uri: "qrc:/resources/qml/dud/calibration/correction/PortExtensionWindow.qml"
        property var channelController: _channelController
    }
    WindowEntry {
        windowId: CoreWindowIds.cableCorrections
        uri: "qrc:/resources/qml/sidebar/private/CableCorrectionsWindow.qml"
        property var cableCorrectionsManager: _cableCorrectionsManager
    }

    // No remote client needs the content: the start-up activates it once the remote server is up,
    // and its files are read and its objects built between the program's events.
    Loader {
        id: content
        objectName: "mainContentLoader"
        anchors.fill: parent
        active: false
        asynchronous: true
        source: ApplicationSettings.windowContentEnabled ? "MainWindowContent.qml" : "RemoteControlContent.qml"
    }

    MessageDialog {
        id: listenFailedDialog
        objectName: "listenFailedDialog"
        title: qsTr("Error")
        modal: true
        anchors.centerIn: Overlay.overlay
    }

    Connections {
        target: _automationControl
        function onListenFailed(message, origin) {
            if (origin !== AutomationControl.Startup)
                return
            listenFailedDialog.message = message
            listenFailedDialog.open()
        }
    }
}
