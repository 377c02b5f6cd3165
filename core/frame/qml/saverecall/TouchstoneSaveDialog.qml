// What a Touchstone save writes: the channel, the analyzer ports, the number format and the
// separator. One port is always selected whole; more ports are chosen one by one.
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
    readonly property var selection: root.touchstoneManager ? root.touchstoneManager.saveStorage : null
    readonly property int portCount: root.selection ? root.selection.size : 0
    readonly property var selectedChannel: root.channelController ? root.channelController.activeChannel : null

    // The entry of the manager's value in a list of choices (an enumeration, compared as a number).
    function entryOf(choices, value) {
        for (let i = 0; i < choices.length; ++i) {
            if (Number(choices[i].value) === Number(value))
                return i
        }
        return -1
    }

    objectName: "touchstoneSaveDialog"
    title: root.portCount === 1 ? qsTr("Save .s1p") : qsTr("Save .sNp")
    modal: true
    parent: Overlay.overlay
    padding: 12
    implicitWidth: 330
    onAboutToShow: {
        if (root.portCount === 1)
            root.selection.selectAll()
    }

    contentItem: ColumnLayout {
        implicitWidth: 306
        spacing: 8
        visible: root.portCount > 0

        Form.TitledCard {
            Layout.fillWidth: true
            Form.LabeledRow {
                size: Form.BaseRow.ExtraSmall
                title: qsTr("Channel")
                ActiveChannelSelector {
                    objectName: "touchstoneChannelSelector"
                    controller: root.channelController
                }
            }
        }
        Form.TitledCard {
            Layout.fillWidth: true
            visible: root.portCount > 1
            GridLayout {
                columns: 6
                Repeater {
                    model: root.portCount > 1 ? root.selection : null
                    delegate: Dud.CheckBox {
                        required property int index
                        required property bool value
                        objectName: "portCheckBox" + (index + 1)
                        text: index + 1
                        checked: value
                        onToggled: root.selection.select(index, checked)
                    }
                }
            }
            TextButton {
                objectName: "selectAllPortsButton"
                text: root.selection && root.selection.filled ? qsTr("Unselect") : qsTr("Select All Ports")
                onClicked: root.selection.filled ? root.selection.deselectAll() : root.selection.selectAll()
            }
        }
        Form.TitledCard {
            Layout.fillWidth: true
            Form.LabeledRow {
                size: Form.BaseRow.ExtraSmall
                title: qsTr("Format")
                FlatComboBox {
                    objectName: "touchstoneFormatComboBox"
                    textRole: "text"
                    valueRole: "value"
                    model: [
                        { text: qsTr("Real-Imag"), value: Touchstone.Format.Real_Imaginary },
                        { text: qsTr("Mag-Angle"), value: Touchstone.Format.Magnitude_Angle },
                        { text: qsTr("dB-Angle"), value: Touchstone.Format.Decibel_Angle }
                    ]
                    currentIndex: root.touchstoneManager ? root.entryOf(model, root.touchstoneManager.format) : -1
                    onActivated: root.touchstoneManager.format = currentValue
                }
            }
            Form.LabeledRow {
                size: Form.BaseRow.ExtraSmall
                title: qsTr("Separator")
                FlatComboBox {
                    objectName: "touchstoneSeparatorComboBox"
                    textRole: "text"
                    valueRole: "value"
                    model: [
                        { text: qsTr("Space"), value: Touchstone.Separator.Space },
                        { text: qsTr("Tab"), value: Touchstone.Separator.Tab }
                    ]
                    currentIndex: root.touchstoneManager ? root.entryOf(model, root.touchstoneManager.separator) : -1
                    onActivated: root.touchstoneManager.separator = currentValue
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
            objectName: "touchstoneSaveButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.rightMargin: 12
            Layout.bottomMargin: 12
            text: qsTr("Save")
            enabled: !!root.selection && root.selection.selectedCount > 0
            Dud.DudControls.colorStyle: Dud.DudControls.Blue
            onClicked: root.accept()
        }
    }
}
