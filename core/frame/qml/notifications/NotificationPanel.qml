// The notification center's panel: the notifications, newest first, each read, acted on or
// dismissed on its card; "Clear All" removes every one the user may dismiss.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.controls as Dud

Dud.Popup {
    id: root
    objectName: "notificationPanel"

    property QtObject center: null

    readonly property int count: root.center ? root.center.count : 0

    width: 380
    padding: 12
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
    // It takes the keyboard when it opens, so that Escape closes it.
    focus: true

    contentItem: ColumnLayout {
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Dud.Label {
                Layout.fillWidth: true
                text: qsTr("Notifications")
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            Dud.Button {
                objectName: "clearNotificationsButton"
                visible: !!root.center && root.center.hasDismissible
                text: qsTr("Clear All")
                onClicked: root.center.clearDismissible()
            }
        }
        Dud.Label {
            objectName: "noNotificationsLabel"
            visible: root.count === 0
            Layout.fillWidth: true
            text: qsTr("No notifications")
            color: Dud.ColorsDW.textSecondary
            font.pixelSize: 12
        }
        Flickable {
            id: list
            objectName: "notificationList"
            visible: root.count > 0
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(cards.implicitHeight, 420)
            contentWidth: width
            contentHeight: cards.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: Dud.ScrollBar {}

            Column {
                id: cards
                width: list.width
                spacing: 6
                Repeater {
                    model: root.center ? root.center.model : null
                    delegate: NotificationCard {
                        width: cards.width
                        center: root.center
                        onActed: root.close()
                    }
                }
            }
        }
    }
}
