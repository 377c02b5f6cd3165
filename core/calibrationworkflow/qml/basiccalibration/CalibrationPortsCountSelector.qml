// How many ports to calibrate: one action per row of the port table.
import QtQuick
import dud.core
import QtQuick.Controls
import QtQuick.Layouts

RowLayout {
    id: root

    property var presetModel: null
    spacing: 0

    Repeater {
        model: root.presetModel ? root.presetModel.size : 0
        delegate: Button {
            required property int index
            objectName: "portCount" + (index + 1)
            Layout.fillWidth: true
            text: index === 0 ? qsTr("%1 Port").arg(index + 1) : qsTr("%1 Ports").arg(index + 1)
            checkable: true
            enabled: index < root.presetModel.physicalPortCount
            checked: root.presetModel.selectedPortCount === index + 1
            onClicked: {
                root.presetModel.selectedPortCount = index + 1
                checked = Qt.binding(() => root.presetModel.selectedPortCount === index + 1)
            }
        }
    }
}
