// Where recalled Touchstone data goes: the channel, the destination and the port mapping.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.components.form as Form
import dud.controls as Dud
import dud.core

Dud.Dialog {
    id: root

    required property var channelController
    required property var touchstoneManager
    readonly property var mapping: root.touchstoneManager ? root.touchstoneManager.recallMappingCollection : null
    readonly property int vnaPortCount: root.mapping ? root.mapping.vnaPortCount : 0

    objectName: "touchstoneRecallDialog"
    title: qsTr("Recall .s%1p").arg(root.mapping ? root.mapping.filePortCount : 0)
    modal: true
    parent: Overlay.overlay
    padding: 12
    implicitWidth: 330

    contentItem: ColumnLayout {
        implicitWidth: 306
        spacing: 8

        Form.TitledCard {
            Layout.fillWidth: true
            Form.LabeledRow {
                size: Form.BaseRow.ExtraSmall
                title: qsTr("Channel")
                ActiveChannelSelector {
                    controller: root.channelController
                }
            }
            Form.LabeledRow {
                size: Form.BaseRow.ExtraSmall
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
                    currentIndex: root.touchstoneManager ? indexOfValue(root.touchstoneManager.recallDestination) : -1
                    onActivated: root.touchstoneManager.recallDestination = currentValue
                }
            }
        }
        Form.TitledCard {
            Layout.fillWidth: true
            visible: root.vnaPortCount > 1
            Repeater {
                model: root.vnaPortCount > 1 ? root.mapping : null
                delegate: Form.LabeledRow {
                    id: mappingRow
                    required property int index
                    required property var model
                    size: Form.BaseRow.ExtraSmall
                    title: qsTr("File Port %1").arg(mappingRow.model.filePort + 1)
                    FlatComboBox {
                        objectName: "vnaPortComboBox" + mappingRow.index
                        model: Array.from({ length: root.vnaPortCount }, (_, i) => i + 1)
                        currentIndex: mappingRow.model.vnaPort
                        onActivated: index => mappingRow.model.vnaPort = index
                    }
                }
            }
            Form.LabeledRow {
                size: Form.BaseRow.ExtraSmall
                Dud.Button {
                    text: qsTr("Reset")
                    enabled: !!root.mapping && root.mapping.size > 0
                    onClicked: root.mapping.setDefaults()
                }
            }
        }
    }

    footer: RowLayout {
        spacing: 8
        Dud.Button {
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
            enabled: !!root.mapping && root.mapping.size > 0
            Dud.DudControls.colorStyle: Dud.DudControls.Blue
            onClicked: root.accept()
        }
    }
}
