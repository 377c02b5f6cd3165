// The socket server of the remote control: its switch, its port and the error of a failed start.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.components.form as Form
import dud.components.pages
import dud.controls as Dud
import dud.core

StackPage {
    id: root

    required property var automationControl
    readonly property bool serverOff: !!root.automationControl && !root.automationControl.socketEnabled
                                      && root.automationControl.socketStatus !== AutomationControl.WaitingForClose

    objectName: "remoteControlPage"
    title: qsTr("Remote Control")

    Connections {
        target: root.automationControl
        function onListenFailed(message, origin) {
            if (origin !== AutomationControl.User)
                return
            errorDialog.message = message
            errorDialog.open()
        }
    }

    MessageDialog {
        id: errorDialog
        objectName: "remoteErrorDialog"
        title: qsTr("Error")
        modal: true
        parent: Overlay.overlay
        anchors.centerIn: parent
    }

    initialElement: Component {
        StackPageElement {
            title: qsTr("Remote Control")

            Form.TitledCard {
                Layout.fillWidth: true
                title: qsTr("Socket Server")
                Form.LabeledRow {
                    title: qsTr("Socket Server")
                    Dud.Switch {
                        objectName: "socketServerSwitch"
                        enabled: !!root.automationControl
                                 && root.automationControl.socketStatus !== AutomationControl.WaitingForClose
                        checked: !!root.automationControl && root.automationControl.socketEnabled
                        onToggled: root.automationControl.socketEnabled = checked
                    }
                }
                Form.LabeledRow {
                    title: qsTr("Port")
                    Dud.TextField {
                        id: portField
                        objectName: "socketPortField"
                        implicitWidth: 88
                        horizontalAlignment: Text.AlignHCenter
                        enabled: root.serverOff
                        validator: IntValidator {
                            bottom: 1
                            top: 65535
                        }
                        text: root.automationControl ? root.automationControl.socketPort : 0
                        onActiveFocusChanged: {
                            if (activeFocus) {
                                selectAll()
                            } else {
                                deselect()
                                text = Qt.binding(() => root.automationControl ? root.automationControl.socketPort : 0)
                            }
                        }
                        onEditingFinished: {
                            if (text.length > 0)
                                root.automationControl.socketPort = Number(text)
                            text = Qt.binding(() => root.automationControl ? root.automationControl.socketPort : 0)
                        }
                        Keys.onEscapePressed: portField.focus = false
                    }
                }
                Form.LabeledRow {
                    Dud.Button {
                        objectName: "socketPortResetButton"
                        enabled: root.serverOff
                        text: qsTr("Reset")
                        onClicked: root.automationControl.socketPort = undefined
                    }
                }
            }
        }
    }
}
