import QtQuick
import QtQuick.Templates as T
import dud.controls
import dud.controls.icons

// One entry of a combo-box popup.
T.MenuItem {
    id: control
    property bool selected: false

    checkable: true
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    leftInset: 2
    rightInset: 2
    leftPadding: 6
    rightPadding: 6 + (indicator ? indicator.width + spacing : 0)
    topPadding: 4
    bottomPadding: 4
    spacing: 4
    font.pixelSize: 13

    contentItem: Text {
        text: control.text
        font: control.font
        color: ColorsDUD.combobox.popupItems.foreground.primary
        lineHeight: 16
        lineHeightMode: Text.FixedHeight
        maximumLineCount: 1
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }

    indicator: ColorImage {
        x: control.mirrored ? control.leftPadding : control.width - width - 6
        y: (control.height - height) / 2
        width: 16; height: 16
        sourceSize: Qt.size(16, 16)
        source: Icons.check
        color: ColorsDUD.combobox.foreground.main
        visible: control.selected
    }

    background: Rectangle {
        radius: 4
        color: control.hovered ? ColorsDUD.combobox.popupItems.background.hover : "transparent"
    }
}
