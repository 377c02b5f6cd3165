import QtQuick
import dud.controls
import dud.controls.icons

// The box of a CheckBox: fill, border, tick and partial mark by state.
Rectangle {
    id: indicator
    required property Item control
    readonly property bool hovered: control.hovered
    readonly property bool active: control.checkState !== Qt.Unchecked

    implicitWidth: 14
    implicitHeight: 14
    radius: 4
    color: {
        const c = ColorsDUD.checkbox
        if (active)
            return !control.enabled ? c.fillActiveDisabled : hovered ? c.fillActiveHover : c.fillActiveDefault
        return !control.enabled ? c.fillInactiveDisabled : hovered ? c.fillInactiveHover : c.fillInactiveDefault
    }
    border.width: active ? 0 : 1
    border.color: control.enabled ? ColorsDUD.checkbox.borderStrokeDefault : ColorsDUD.checkbox.borderStrokeDisabled
    Behavior on border.width { NumberAnimation { duration: 100; easing.type: Easing.OutCubic } }
    Behavior on border.color { ColorAnimation { duration: 100; easing.type: Easing.OutCubic } }

    readonly property color markColor: control.enabled ? ColorsDUD.checkbox.checkIconDefault
                                                       : ColorsDUD.checkbox.checkIconDisabled
    ColorImage {
        objectName: "tick"
        anchors.centerIn: parent
        width: 12; height: 12
        sourceSize: Qt.size(12, 12)
        source: Icons.check
        color: indicator.markColor
        scale: indicator.control.checkState === Qt.Checked ? 1 : 0
        Behavior on scale { NumberAnimation { duration: 100 } }
    }
    Rectangle {
        objectName: "partialMark"
        anchors.centerIn: parent
        width: 8; height: 2; radius: 1
        color: indicator.markColor
        scale: indicator.control.checkState === Qt.PartiallyChecked ? 1 : 0
        Behavior on scale { NumberAnimation { duration: 100 } }
    }
}
