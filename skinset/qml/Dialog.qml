import QtQuick
import QtQuick.Templates as T
import dud.controls
import dud.controls.impl

T.Dialog {
    id: control
    readonly property real dialogBorderWidth: 1
    readonly property real dialogInternalPaddings: 16
    readonly property real dialogRadius: 8

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding,
                            implicitHeaderWidth, implicitFooterWidth)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding
                             + (implicitHeaderHeight > 0 ? implicitHeaderHeight + spacing : 0)
                             + (implicitFooterHeight > 0 ? implicitFooterHeight + spacing : 0))
    padding: dialogInternalPaddings
    spacing: 0

    enter: GrowEnter {}
    exit: GrowExit {}

    background: Item {
        RectangularShadow {
            anchors.fill: parent
            blur: 20; offset: Qt.point(0, 4)
            color: Qt.rgba(0, 0, 0, 0.20)
            radius: control.dialogRadius
        }
        RectangularShadow {
            anchors.fill: parent
            blur: 3
            color: Qt.rgba(0, 0, 0, 0.1)
            radius: control.dialogRadius
        }
        Rectangle {
            anchors.fill: parent
            radius: control.dialogRadius
            color: ColorsDUD.dialog.background.primary
            border.width: control.dialogBorderWidth
            border.color: ColorsDUD.dialog.border.outside
            Rectangle {
                anchors.fill: parent
                anchors.margins: control.dialogBorderWidth
                radius: control.dialogRadius - control.dialogBorderWidth
                color: ColorsDUD.dialog.background.secondary
            }
        }
    }

    header: Label {
        text: control.title
        visible: control.title
        padding: control.dialogInternalPaddings
        bottomPadding: 0
        color: ColorsDUD.dialog.text.primary
        font.pixelSize: 13
        font.weight: Font.Medium
        elide: Label.ElideRight
    }

    footer: DialogButtonBox {
        visible: count > 0
        padding: control.dialogInternalPaddings
        topPadding: 0
    }

    T.Overlay.modal: Rectangle {
        color: ColorsDUD.dialog.blackout
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }
    T.Overlay.modeless: Rectangle {
        color: "#99000000"
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }
}
