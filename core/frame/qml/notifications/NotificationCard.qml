// One notification of the panel: its severity, title, time and message, its action buttons and,
// when the user may dismiss it, a close button. A click on an activatable card activates it.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud
import dud.icons

Rectangle {
    id: card
    objectName: "notificationCard"

    property QtObject center: null
    required property string notificationId
    required property var severity
    required property string title
    required property string message
    required property var timestamp
    required property bool dismissible
    required property var actions
    required property bool activatable

    readonly property int level: Number(card.severity)
    readonly property color severityColor: card.level === 2 ? Dud.ColorsDUD.red1
                                         : card.level === 1 ? Dud.ColorsDUD.yellow : Dud.ColorsDUD.blue1

    // After an action or the activation: the panel steps aside.
    signal acted()

    implicitHeight: column.implicitHeight + 16
    radius: 4
    color: activation.containsMouse && card.activatable ? Dud.ColorsDW.backgroundSurface2 : Dud.ColorsDW.backgroundSurface
    border.width: 1
    border.color: Dud.ColorsDW.strokeSecondary

    function timeText(when) {
        if (!(when instanceof Date) || isNaN(when.getTime()))
            return ""
        const today = new Date()
        const sameDay = when.toDateString() === today.toDateString()
        return sameDay ? Qt.formatTime(when, "hh:mm:ss") : Qt.formatDateTime(when, "yyyy-MM-dd hh:mm")
    }

    MouseArea {
        id: activation
        objectName: "notificationActivation"
        anchors.fill: parent
        hoverEnabled: true
        enabled: card.activatable
        cursorShape: card.activatable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: {
            card.center.activate(card.notificationId)
            card.acted()
        }
    }
    Rectangle {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.margins: 1
        width: 3
        radius: 1
        color: card.severityColor
    }
    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 12
        anchors.rightMargin: 6
        anchors.topMargin: 8
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Dud.ColorImage {
                Layout.preferredWidth: 12
                Layout.preferredHeight: 12
                sourceSize: Qt.size(12, 12)
                source: card.level === 2 ? Icons.error12 : card.level === 1 ? Icons.warning12 : Icons.info12
                color: card.severityColor
            }
            Dud.Label {
                objectName: "notificationTitle"
                Layout.fillWidth: true
                text: card.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 13
                font.weight: Font.Medium
            }
            Dud.Label {
                objectName: "notificationTime"
                text: card.timeText(card.timestamp)
                color: Dud.ColorsDW.textSecondary
                font.pixelSize: 11
            }
            Dud.ToolButton {
                objectName: "dismissNotificationButton"
                visible: card.dismissible
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
                icon.source: Icons.close
                icon.width: 14
                icon.height: 14
                onClicked: card.center.dismiss(card.notificationId)
            }
        }
        Dud.Label {
            objectName: "notificationMessage"
            visible: card.message.length > 0
            Layout.fillWidth: true
            Layout.rightMargin: 6
            text: card.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            // A long message is read whole, however many lines it takes.
            maximumLineCount: 100
            color: Dud.ColorsDW.textSecondary
            font.pixelSize: 12
        }
        Flow {
            visible: !!card.actions && card.actions.length > 0
            Layout.fillWidth: true
            Layout.topMargin: 2
            spacing: 6
            Repeater {
                model: card.actions
                delegate: Dud.Button {
                    required property var modelData
                    objectName: "notificationAction_" + modelData.id
                    text: modelData.text
                    onClicked: {
                        card.center.triggerAction(card.notificationId, modelData.id)
                        card.acted()
                    }
                }
            }
        }
    }
}
