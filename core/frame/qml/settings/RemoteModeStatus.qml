// Stands in for the action bar while the analyzer is operated remotely.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud
import dud.core

Rectangle {
    id: root

    implicitHeight: 40
    color: "transparent"

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 12
        Dud.Label {
            objectName: "remoteModeText"
            Layout.fillWidth: true
            text: qsTr("Remote operation mode enabled. Entire user interface is blocked.")
            elide: Text.ElideRight
        }
        Dud.Button {
            objectName: "returnToLocalButton"
            text: qsTr("Return to Local")
            enabled: ApplicationSettings.operationMode !== ApplicationSettings.RemoteWithLock
            Dud.DudControls.colorStyle: Dud.DudControls.Blue
            Dud.DudControls.size: Dud.DudControls.Small
            onClicked: ApplicationSettings.operationMode = ApplicationSettings.Local
        }
    }
}
