import QtQuick
import QtQuick.Controls
import dud.framekeeper
import dud.core
import dud.coreutils
import "ArrayExtended.js" as ArrayExtended

// The main window. It registers itself with the window manager, which shows it when the
// start-up sequence has finished.
ApplicationWindow {
    id: mainWindow
    objectName: "mainWindow"
    width: 1280
    height: 800
    visible: false
    title: Qt.application.displayName

    MainWindowEntry {}

    // Number boxes everywhere format and step by the user's measurement system.
    Component.onCompleted: UnitsHelper.measurementSystem = ApplicationSettings.measurementSystem

    // The calibration side menu opens these by their identifiers.
    WindowEntry {
        windowId: "calibration_kits_window"
        uri: "qrc:/resources/qml/dud/kits/CalibrationKitLibraryWindow.qml"
        property var kitsLibrary: _kits
    }
    WindowEntry {
        windowId: "connectorsLibrary"
        uri: "qrc:/resources/qml/dud/connectors/ConnectorsLibraryWindow.qml"
        property var controller: _connectorController
    }

    Label {
        anchors.centerIn: parent
        text: _deviceSelector && _deviceSelector.selectedVna
              ? _deviceSelector.selectedVna.modelName + " " + _deviceSelector.selectedVna.serialNumber
              : qsTr("No analyzer selected")
        textFormat: Text.PlainText
    }
}
