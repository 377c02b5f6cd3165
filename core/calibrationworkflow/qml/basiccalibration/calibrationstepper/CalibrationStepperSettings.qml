// "Show All Standards" and "Auto Next Step" of the running process.
import QtQuick
import dud.core
import QtQuick.Controls
import QtQuick.Layouts

Dialog {
    id: root

    property var process: null
    width: 288

    ColumnLayout {
        anchors.fill: parent
        Switch {
            objectName: "showAllStandards"
            text: qsTr("Show All Standards")
            checked: root.process ? !root.process.showPreferred : false
            onToggled: root.process.showPreferred = !checked
        }
        Switch {
            objectName: "autoNextStep"
            text: qsTr("Auto Next Step")
            checked: root.process ? root.process.autoSelectNextStep : false
            onToggled: root.process.autoSelectNextStep = checked
        }
        Button {
            Layout.alignment: Qt.AlignRight
            text: qsTr("Close")
            onClicked: root.close()
        }
    }
}
