// Builds an analyzer information from a model and a serial number.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.controls as Dud
import dud.devices as Devices
import dud.components

DialogPopup {
    id: root

    required property var deviceManager
    property bool alwaysConnect: false
    readonly property alias builder: infoBuilder
    readonly property bool acceptable: infoBuilder.serial.length > 0
                                       && infoBuilder.supportedDevices.currentIndex !== -1

    Devices.UsbVnaInfoBuilder {
        id: infoBuilder
        deviceManager: root.deviceManager
    }

    title: qsTr("Add Device")
    implicitWidth: 334
    modal: true

    contentItem: GridLayout {
        columns: 2
        columnSpacing: 12
        rowSpacing: 8
        Dud.Label {
            text: qsTr("Model")
        }
        Dud.ComboBox {
            objectName: "modelComboBox"
            Layout.fillWidth: true
            model: infoBuilder.supportedDevices
            textRole: "display"
            valueRole: "display"
            currentIndex: infoBuilder.supportedDevices.currentIndex
            displayText: currentIndex === -1 ? qsTr("Model...") : currentText
            onActivated: index => infoBuilder.supportedDevices.activeIndex = index
        }
        Dud.Label {
            text: qsTr("Serial Number")
        }
        Dud.TextField {
            objectName: "serialField"
            Layout.preferredWidth: 100
            Layout.alignment: Qt.AlignRight
            horizontalAlignment: TextInput.AlignRight
            placeholderText: infoBuilder.anySerialNumber
            validator: IntValidator {
                bottom: 1
                top: 99999999
            }
            onTextChanged: infoBuilder.serial = acceptableInput ? text : ""
            Keys.onReturnPressed: {
                infoBuilder.serial = acceptableInput ? text : ""
                if (root.acceptable)
                    root.accept()
            }
        }
        Dud.CheckBox {
            objectName: "alwaysConnectCheckBox"
            Layout.columnSpan: 2
            text: qsTr("Always connect to this Device")
            checked: root.alwaysConnect
            onToggled: root.alwaysConnect = checked
        }
    }

    footer: Dud.DialogButtonBox {
        Dud.Button {
            objectName: "addButton"
            text: qsTr("Add")
            highlighted: true
            enabled: root.acceptable
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
        Dud.Button {
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
}
