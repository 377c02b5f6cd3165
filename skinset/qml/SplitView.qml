import QtQuick
import QtQuick.Templates as T
import dud.controls

T.SplitView {
    id: control
    property bool resizable: true
    property real handleArrea: 6
    property real handleSize: 1

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    handle: Rectangle {
        implicitWidth: control.orientation === Qt.Horizontal ? control.handleSize : control.width
        implicitHeight: control.orientation === Qt.Horizontal ? control.height : control.handleSize
        enabled: control.resizable
        color: T.SplitHandle.hovered && enabled ? ColorsDUD.splitView.hover : ColorsDUD.splitView.main
        // The grab area is wider than the line.
        containmentMask: Item {
            x: control.orientation === Qt.Horizontal ? -control.handleArrea : 0
            y: control.orientation === Qt.Horizontal ? 0 : -control.handleArrea
            width: control.orientation === Qt.Horizontal ? control.handleSize + 2 * control.handleArrea : control.width
            height: control.orientation === Qt.Horizontal ? control.height : control.handleSize + 2 * control.handleArrea
        }
    }
}
