// The notification bell of the status bar: a badge with the number of notifications in the colour
// of the most severe one; a click opens the notification center's panel and closes it again.
import QtQuick
import dud.controls as Dud
import dud.icons

Item {
    id: root
    objectName: "notificationBell"

    // The notification center ("_notificationCenter").
    property QtObject center: null

    readonly property int count: root.center ? root.center.count : 0
    readonly property int highestSeverity: root.center ? Number(root.center.highestSeverity) : 0
    readonly property alias panel: panel

    implicitWidth: 20
    implicitHeight: 20

    Dud.ColorImage {
        anchors.fill: parent
        source: Icons.bell
        sourceSize: Qt.size(20, 20)
        color: mouseArea.containsMouse || panel.visible ? Dud.ColorsDW.textPrimary : Dud.ColorsDUD.general.iconSecondary
    }
    Rectangle {
        objectName: "notificationBadge"
        visible: root.count > 0
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: -3
        anchors.rightMargin: -4
        width: Math.max(height, badgeText.implicitWidth + 4)
        height: 12
        radius: 6
        color: root.highestSeverity === 2 ? Dud.ColorsDUD.red1
             : root.highestSeverity === 1 ? Dud.ColorsDUD.yellow : Dud.ColorsDUD.blue1
        Dud.Label {
            id: badgeText
            anchors.centerIn: parent
            text: root.count > 99 ? "99+" : root.count
            font.pixelSize: 9
            font.weight: Font.Medium
            color: "white"
        }
    }
    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            if (panel.visible)
                panel.close()
            else
                panel.open()
        }
    }
    NotificationPanel {
        id: panel
        center: root.center
        // Above the bell, its right edge at the bell's.
        x: root.width - width
        y: -height - 6
    }
}
