// The user's switches of the notification channels and their event types.
import QtQuick
import QtQuick.Layouts
import dud.components.form as Form
import dud.components.pages
import dud.controls as Dud
import dud.layouts

StackPage {
    id: root

    required property var notificationChannels

    objectName: "notificationsPage"
    title: qsTr("Notifications")

    initialElement: Component {
        StackPageElement {
            title: qsTr("Notifications")

            Repeater {
                model: root.notificationChannels ? root.notificationChannels.channels : []
                delegate: Form.TitledCard {
                    id: card
                    required property var modelData
                    readonly property var channel: modelData
                    Layout.fillWidth: true
                    title: card.channel.displayName

                    Form.LabeledRow {
                        size: Form.BaseRow.Small
                        title: qsTr("Show notifications")
                        Dud.Switch {
                            objectName: "channelSwitch_" + card.channel.id
                            enabled: card.channel.suppressible
                            checked: card.channel.suppressible ? card.channel.enabled : true
                            onToggled: card.channel.enabled = checked
                        }
                    }
                    // The card rebuilds its own children, so the event rows live in a column.
                    ColumnLayout {
                        spacing: 0
                        Repeater {
                            model: card.channel.events
                            delegate: Form.LabeledRow {
                                id: eventRow
                                required property var modelData
                                readonly property var eventType: modelData
                                Layout.fillWidth: true
                                size: Form.BaseRow.Small
                                title: eventType.displayName
                                Dud.Switch {
                                    objectName: "eventSwitch_" + card.channel.id + "_" + eventRow.eventType.id
                                    enabled: eventRow.eventType.suppressible && card.channel.enabled
                                    checked: eventRow.eventType.suppressible ? eventRow.eventType.enabled : true
                                    onToggled: eventRow.eventType.enabled = checked
                                }
                            }
                        }
                    }
                }
            }
            VerticalSpacer {}
        }
    }
}
