// Where recalled Touchstone data goes: the channel, the destination and, on an analyzer of more
// than one port, the analyzer port that each port of the file goes to.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.components.form as Form
import dud.controls as Dud
import dud.core
import dud.coreutils

Dud.Dialog {
    id: root

    required property var channelController
    required property var touchstoneManager
    readonly property var mapping: root.touchstoneManager ? root.touchstoneManager.recallMappingCollection : null
    readonly property int vnaPortCount: root.mapping ? root.mapping.vnaPortCount : 0
    readonly property bool mappingShown: root.vnaPortCount > 1
    readonly property bool hasRows: !!root.mapping && root.mapping.size > 0

    objectName: "touchstoneRecallDialog"
    title: qsTr("Recall .s%1p").arg(root.mapping ? root.mapping.filePortCount : 0)
    modal: true
    parent: Overlay.overlay
    padding: 12
    // Kept within the window: the content scrolls when it is taller than the room left.
    margins: 12
    implicitWidth: 330

    contentItem: DialogScroller {
        objectName: "touchstoneRecallContent"

        Form.TitledCard {
            objectName: "touchstoneRecallCard"
            Layout.fillWidth: true
            Form.LabeledRow {
                size: Form.BaseRow.Small
                title: qsTr("Channel")
                ActiveChannelSelector {
                    objectName: "touchstoneRecallChannelSelector"
                    controller: root.channelController
                }
            }
            Form.LabeledRow {
                size: Form.BaseRow.Small
                title: qsTr("Recall To")
                FlatComboBox {
                    objectName: "recallDestinationComboBox"
                    textRole: "text"
                    valueRole: "value"
                    model: [
                        { text: qsTr("Active Trace Memory"), value: Touchstone.DataRecallDestination.ToActiveTraceMemory },
                        { text: qsTr("All Traces Memory"), value: Touchstone.DataRecallDestination.ToAllTracesMemory },
                        { text: qsTr("Static Trace"), value: Touchstone.DataRecallDestination.ToStaticTrace }
                    ]
                    currentIndex: root.touchstoneManager
                                  ? ModelAliasesHelper.indexOfValue(model, root.touchstoneManager.recallDestination) : -1
                    onActivated: root.touchstoneManager.recallDestination = currentValue
                }
            }
        }

        // Which analyzer port each port of the file goes to.
        Form.TitledCard {
            objectName: "touchstoneRecallCard"
            Layout.fillWidth: true
            visible: root.mappingShown
            PortMappingTable {
                mapping: root.mappingShown ? root.mapping : null
                portTitle: qsTr("File Port")
                choiceTitle: qsTr("VNA Port")
                portRole: "filePort"
                choiceRole: "vnaPort"
                choiceCount: root.vnaPortCount
                portName: "recallFilePort"
                choiceName: "vnaPortComboBox"
                choiceHeaderName: "recallVnaPortHeader"
            }
            Form.BaseRow {
                size: Form.BaseRow.Small
                contentItem: Item {
                    implicitHeight: resetButton.implicitHeight
                    Dud.Button {
                        id: resetButton
                        objectName: "recallMappingResetButton"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Reset")
                        enabled: root.hasRows
                        onClicked: root.mapping.setDefaults()
                    }
                }
            }
        }
    }

    footer: RowLayout {
        spacing: 8
        Dud.Button {
            objectName: "touchstoneRecallCancelButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.leftMargin: 12
            Layout.bottomMargin: 12
            text: qsTr("Cancel")
            onClicked: root.reject()
        }
        Dud.Button {
            objectName: "touchstoneRecallButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.rightMargin: 12
            Layout.bottomMargin: 12
            text: qsTr("Recall")
            enabled: root.hasRows
            Dud.DudControls.colorStyle: Dud.DudControls.Blue
            onClicked: root.accept()
        }
    }
}
