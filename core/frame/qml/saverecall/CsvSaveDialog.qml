// What a CSV export writes: scope, number format, decimal separator, header and stimulus.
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
    required property var csvManager
    readonly property var selectedChannel: root.channelController ? root.channelController.activeChannel : null

    component ChoiceRow: Form.LabeledRow {
        id: choiceRow
        required property var choices
        required property string field
        size: Form.BaseRow.Small
        FlatComboBox {
            objectName: "csv_" + choiceRow.field
            textRole: "text"
            valueRole: "value"
            model: choiceRow.choices
            // The entry of the manager's value (an enumeration, compared as a number).
            currentIndex: {
                if (!root.csvManager)
                    return -1
                const value = Number(root.csvManager[choiceRow.field])
                for (let i = 0; i < choiceRow.choices.length; ++i) {
                    if (Number(choiceRow.choices[i].value) === value)
                        return i
                }
                return -1
            }
            onActivated: root.csvManager[choiceRow.field] = currentValue
        }
    }

    objectName: "csvSaveDialog"
    title: qsTr("Save .CSV")
    modal: true
    parent: Overlay.overlay
    padding: 16
    // Kept within the window: the content scrolls when it is taller than the room left.
    margins: 12
    implicitWidth: 338

    contentItem: DialogScroller {
        objectName: "csvSaveContent"
        Form.TitledCard {
            objectName: "csvSaveCard"
            Layout.fillWidth: true
            ChoiceRow {
                title: qsTr("Scope")
                field: "scope"
                choices: [
                    { text: qsTr("All Traces of channel"), value: CSV.Scope.AllTraces },
                    { text: qsTr("Active trace"), value: CSV.Scope.ActiveTrace }
                ]
            }
            ChoiceRow {
                title: qsTr("Format")
                field: "format"
                choices: [
                    { text: qsTr("Displayed"), value: CSV.Format.Displayed },
                    { text: qsTr("Real-Imag"), value: CSV.Format.RealImag },
                    { text: qsTr("dB-Angle"), value: CSV.Format.DbAngle }
                ]
            }
            ChoiceRow {
                title: qsTr("Decimal Separator")
                field: "decimalSeparator"
                choices: [
                    { text: qsTr("Point"), value: CSV.DecimalSeparator.Point },
                    { text: qsTr("Local"), value: CSV.DecimalSeparator.Local }
                ]
            }
        }
        Form.TitledCard {
            objectName: "csvSaveCard"
            Layout.fillWidth: true
            Form.LabeledRow {
                size: Form.BaseRow.ExtraSmall
                title: qsTr("Header")
                Dud.Switch {
                    objectName: "csvHeaderSwitch"
                    checked: !!root.csvManager && root.csvManager.showHeader
                    onToggled: root.csvManager.showHeader = checked
                }
            }
            Form.LabeledRow {
                size: Form.BaseRow.ExtraSmall
                title: qsTr("Stimulus")
                Dud.Switch {
                    objectName: "csvStimulusSwitch"
                    checked: !!root.csvManager && root.csvManager.showStimulus
                    onToggled: root.csvManager.showStimulus = checked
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
            objectName: "csvSaveButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.rightMargin: 12
            Layout.bottomMargin: 12
            text: qsTr("Save")
            Dud.DudControls.colorStyle: Dud.DudControls.Blue
            onClicked: root.accept()
        }
    }
}
