// How many ports to calibrate: a segmented switch with one action per row of the port table, the
// chosen count raised on the switch's ground as the other segmented switches show theirs.
import QtQuick
import dud.core
import QtQuick.Controls
import QtQuick.Layouts
import dud.controls as Dud

Control {
    id: root

    property var presetModel: null

    topPadding: 5
    bottomPadding: 5
    leftPadding: 2
    rightPadding: 2

    background: Rectangle {
        radius: 6
        color: Dud.ColorsDUD.segmentSwitch.background
        border.width: 1
        border.color: Dud.ColorsDUD.segmentSwitch.border
    }

    contentItem: RowLayout {
        spacing: 0

        Repeater {
            model: root.presetModel ? root.presetModel.size : 0
            delegate: Button {
                id: button
                required property int index
                readonly property QtObject _colors: Dud.ColorsDUD.segmentSwitch.actionButton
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
                background: Rectangle {
                    implicitHeight: 24
                    radius: 5
                    color: !button.enabled ? (button.checked ? button._colors.background.active.disabled
                                                             : button._colors.background.inactive.disabled)
                         : button.checked ? (button.hovered ? button._colors.background.active.hover
                                                            : button._colors.background.active.main)
                         : button.hovered ? button._colors.background.inactive.hover
                                          : button._colors.background.inactive.main
                }
            }
        }
    }
}
