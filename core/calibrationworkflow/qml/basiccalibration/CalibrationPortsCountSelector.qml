// How many ports to calibrate: a segmented switch with one action per row of the port table, the
// chosen count raised on the switch's ground.
import QtQuick
import dud.core
import QtQuick.Layouts
import dud.components as Components

Components.SegmentRow {
    id: root

    property var presetModel: null

    Repeater {
        model: root.presetModel ? root.presetModel.size : 0
        delegate: Components.SegmentButton {
            required property int index
            objectName: "portCount" + (index + 1)
            Layout.fillWidth: true
            text: index === 0 ? qsTr("%1 Port").arg(index + 1) : qsTr("%1 Ports").arg(index + 1)
            enabled: index < root.presetModel.physicalPortCount
            checked: root.presetModel.selectedPortCount === index + 1
            onClicked: {
                root.presetModel.selectedPortCount = index + 1
                checked = Qt.binding(() => root.presetModel.selectedPortCount === index + 1)
            }
        }
    }
}
