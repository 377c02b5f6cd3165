// Model, description and manufacturer of a kit, for adding and editing.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Dialog {
    id: root

    property string confirmText: qsTr("OK")
    property alias model: modelField.text
    property alias description: descriptionField.text
    property alias manufacturer: manufacturerField.text

    signal accepted3(string model, string description, string manufacturer)

    width: 334
    height: 208
    // In the middle of the library's window, its own two buttons below the fields.
    anchors.centerIn: Overlay.overlay
    modal: true
    onAccepted: root.accepted3(modelField.text, descriptionField.text, manufacturerField.text)

    footer: DialogButtonBox {
        Button {
            objectName: "kitPopupConfirm"
            text: root.confirmText
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
        Button {
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }

    GridLayout {
        anchors.fill: parent
        columns: 2
        Label { text: qsTr("Model") }
        TextField {
            id: modelField
            objectName: "kitPopupModel"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignRight
            placeholderText: qsTr("Enter value")
        }
        Label { text: qsTr("Description") }
        TextField {
            id: descriptionField
            objectName: "kitPopupDescription"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignRight
            placeholderText: qsTr("Enter value")
        }
        Label { text: qsTr("Manufacturer") }
        TextField {
            id: manufacturerField
            objectName: "kitPopupManufacturer"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignRight
            placeholderText: qsTr("Enter value")
        }
    }
}
