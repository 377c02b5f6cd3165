// The connected analyzer's reference connector functions.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud
import dud.components.form
import dud.components.pages

StackPageElement {
    id: root

    property var vna: null
    property var refinFunctionWrapper: null
    property var refOutSwitchableFunctionWrapper: null

    enabled: !!root.vna && root.vna.connectionState === 3
    title: root.vna ? root.vna.modelName : qsTr("Device Properties")

    TitledCard {
        Layout.fillWidth: true
        LabeledRow {
            visible: !!root.refinFunctionWrapper
            enabled: visible
            title: qsTr("Reference Source")
            Dud.RadioButton {
                objectName: "internalReference"
                text: qsTr("Internal")
                checked: !!root.refinFunctionWrapper && !root.refinFunctionWrapper.enabled
                onToggled: if (checked) root.refinFunctionWrapper.enabled = false
            }
            Dud.RadioButton {
                objectName: "externalReference"
                text: qsTr("External")
                checked: !!root.refinFunctionWrapper && root.refinFunctionWrapper.enabled
                onToggled: if (checked) root.refinFunctionWrapper.enabled = true
            }
        }
        LabeledRow {
            visible: !!root.refOutSwitchableFunctionWrapper
            enabled: visible
            title: qsTr("Reference Out")
            Dud.Switch {
                objectName: "referenceOutSwitch"
                checked: !!root.refOutSwitchableFunctionWrapper && root.refOutSwitchableFunctionWrapper.enabled
                onToggled: root.refOutSwitchableFunctionWrapper.enabled = checked
            }
        }
    }
}
