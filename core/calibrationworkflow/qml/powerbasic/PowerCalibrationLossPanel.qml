// The sensor loss table switch and its editor.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

GroupBox {
    id: root

    required property var configuration

    GridLayout {
        anchors.fill: parent
        columns: 2
        rowSpacing: 8
        Label { Layout.fillWidth: true; text: qsTr("Use Loss Table") }
        Switch {
            objectName: "useLossTable"
            text: checked ? qsTr("Yes") : qsTr("No")
            checked: root.configuration ? root.configuration.lossCompensationEnabled : false
            onToggled: root.configuration.setLossCompensationEnabled(checked)
        }
        Label { Layout.fillWidth: true; text: qsTr("Loss Table") }
        Button {
            objectName: "editLossTable"
            text: qsTr("Edit...")
            enabled: root.configuration !== null && root.configuration.lossCompensationEnabled
            onClicked: root.configuration.requestEditCompensationTable()
        }
    }
}
