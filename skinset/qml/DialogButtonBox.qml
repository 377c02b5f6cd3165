import QtQuick
import QtQuick.Templates as T
import dud.controls

T.DialogButtonBox {
    id: control
    readonly property real dialogRadius: 8

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            (control.count === 1 ? implicitContentWidth * 2 : implicitContentWidth) + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    spacing: 8
    padding: 17
    topPadding: 0
    alignment: Qt.AlignRight
    buttonLayout: T.DialogButtonBox.AndroidLayout

    delegate: Button {}

    contentItem: ListView {
        implicitWidth: contentWidth
        model: control.contentModel
        spacing: control.spacing
        orientation: ListView.Horizontal
        boundsBehavior: Flickable.StopAtBounds
        snapMode: ListView.SnapToItem
    }

    // Transparent, rounded only at the bottom corners, clipping.
    background: Item {
        implicitHeight: 40
        clip: true
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: -control.dialogRadius
            radius: control.dialogRadius
            color: "transparent"
        }
    }
}
