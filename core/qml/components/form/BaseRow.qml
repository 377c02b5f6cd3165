// A form row of one of five heights; tappable rows show a chevron and report taps.
import QtQuick
import QtQuick.Controls
import dud.controls as Dud
import dud.icons

Control {
    id: root

    enum Size {
        ExtraSmall,
        Small,
        Medium,
        Large,
        ExtraLarge
    }
    property int size: BaseRow.Medium
    property RowStyle style: RowStyle {}
    property bool tappable: false
    property bool roundTopCorners: false
    property bool roundBottomCorners: false
    readonly property real rowHeight: root.size === BaseRow.ExtraSmall ? 32
                                    : root.size === BaseRow.Small ? 44
                                    : root.size === BaseRow.Large ? 50
                                    : root.size === BaseRow.ExtraLarge ? 80 : 48

    signal clicked

    implicitHeight: root.rowHeight
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    padding: root.style.padding
    rightPadding: root.style.padding + (root.tappable ? 20 : 0)
    hoverEnabled: root.tappable

    background: Rectangle {
        color: root.tappable && root.hovered ? root.style.hoverColor : "transparent"
        radius: root.roundTopCorners || root.roundBottomCorners ? root.style.radius : 0
    }

    Dud.ColorImage {
        visible: root.tappable
        anchors.right: parent.right
        anchors.rightMargin: root.style.padding
        y: root.size === BaseRow.ExtraLarge ? root.style.padding : (parent.height - height) / 2
        source: Icons.chevronRight
        sourceSize.width: 16
        sourceSize.height: 16
        color: root.style.iconColor
    }

    TapHandler {
        enabled: root.tappable
        onTapped: root.clicked()
    }
}
