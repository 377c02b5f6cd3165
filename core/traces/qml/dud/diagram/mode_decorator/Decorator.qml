// The frame around a diagram while it is in a mode, with the mode's panel in the top right
// corner: its title and one button per action.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud

Rectangle {
    id: root

    default property list<DecorationMode> modes
    property DecorationMode currentMode: null

    function enterMode(mode) {
        if (root.currentMode && root.currentMode !== mode)
            root.currentMode.leaveCallback()
        root.currentMode = mode
        if (mode)
            mode.enterCallback()
    }
    function leaveMode(mode) {
        if (!mode || root.currentMode !== mode)
            return
        root.currentMode = null
        mode.leaveCallback()
    }

    objectName: "modeDecorator"
    visible: root.currentMode !== null
    color: "transparent"
    border.width: 3
    border.color: Dud.ColorsDUD.blue1
    clip: true

    // The panel, made while the diagram is in a mode: the diagrams that are in none keep no panel.
    Loader {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 10
        active: root.currentMode !== null
        sourceComponent: Rectangle {
            objectName: "modePanel"
            width: 150
            height: panel.implicitHeight + 16
            radius: 6
            color: Dud.ColorsDUD.popup.background.first

            ColumnLayout {
                id: panel
                anchors.fill: parent
                anchors.margins: 8
                spacing: 6

                Dud.Label {
                    objectName: "modeTitle"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: root.currentMode ? root.currentMode.title.toUpperCase() : ""
                    font.pixelSize: 14
                }
                Repeater {
                    model: root.currentMode ? root.currentMode.actions : []
                    delegate: Dud.Button {
                        required property var modelData
                        objectName: "modeAction"
                        Layout.fillWidth: true
                        action: modelData
                        Dud.DudControls.colorStyle: modelData.highlighted ? Dud.DudControls.Blue : Dud.DudControls.Gray
                    }
                }
            }
        }
    }
}
