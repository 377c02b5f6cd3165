import QtQuick
import QtQuick.Templates as T
import dud.controls
import dud.controls.impl
import dud.icons

T.TabButton {
    id: control
    property bool closable: true
    signal closePressed()

    readonly property bool _showClose: closable && (hovered || checked)

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding
                            + (closable ? spacing + closeButton.implicitWidth : 0))
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    spacing: 8
    topPadding: 5
    bottomPadding: 5
    leftPadding: 8
    rightPadding: 8
    font.pixelSize: 13
    font.capitalization: Font.MixedCase

    contentItem: Text {
        text: control.text
        font: control.font
        color: !control.enabled ? ColorsDUD.tabButton.disabled
             : control.checked ? ColorsDUD.tabButton.primary : ColorsDUD.tabButton.secondary
        lineHeight: 16
        lineHeightMode: Text.FixedHeight
        maximumLineCount: 1
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignLeft
        rightPadding: control.closable ? control.spacing + closeButton.implicitWidth : 0
    }

    ToolButton {
        id: closeButton
        objectName: "closeButton"
        x: control.width - control.rightPadding - width
        anchors.verticalCenter: parent.verticalCenter
        visible: control._showClose
        icon.source: Icons.close
        icon.width: 12
        icon.height: 12
        icon.color: control.checked ? ColorsDUD.toolbutton.foreground.primary
                  : control.hovered ? ColorsDUD.toolbutton.foreground.secondary : "transparent"
        onReleased: control.closePressed()
    }

    background: Rectangle {
        radius: 5
        color: control.checked ? ColorsDUD.tabButton.background.active : ColorsDUD.tabButton.background.inactive
        RectangularShadow {
            z: -1
            anchors.fill: parent
            visible: control.checked
            blur: 1; spread: 1
            color: ColorsDUD.black_25
            radius: 4
        }
    }
}
