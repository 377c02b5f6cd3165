// One "Port %1" label per calibration port, at the row pitch of the step buttons.
import QtQuick
import dud.core
import QtQuick.Controls

Column {
    id: root

    property var ports: []
    spacing: 8
    topPadding: 22

    Repeater {
        model: root.ports
        delegate: Label {
            required property var modelData
            height: 28
            verticalAlignment: Text.AlignVCenter
            text: qsTr("Port %1").arg(modelData + 1)
        }
    }
}
