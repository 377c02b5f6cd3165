import QtQuick
import QtQuick.Controls

// The main window. The window manager shows it when the start-up sequence has finished.
ApplicationWindow {
    id: mainWindow
    objectName: "mainWindow"
    width: 1280
    height: 800
    visible: false
    title: Qt.application.displayName

    Label {
        anchors.centerIn: parent
        text: _deviceSelector && _deviceSelector.selectedVna
              ? _deviceSelector.selectedVna.modelName + " " + _deviceSelector.selectedVna.serialNumber
              : qsTr("No analyzer selected")
        textFormat: Text.PlainText
    }
}
