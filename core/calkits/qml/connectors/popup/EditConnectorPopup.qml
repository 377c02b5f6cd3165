// Edits a connector through its setters, so clamping, dependencies and unique names apply.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.core

Dialog {
    id: root

    property var connector
    property string defaultType
    readonly property alias form: form

    title: qsTr("Edit Connector")
    width: 336
    modal: true
    onAboutToShow: {
        form.reset()
        if (root.connector)
            form.copyFrom(root.connector)
    }

    ConnectorForm {
        id: form
        anchors.fill: parent
        media: root.connector ? root.connector.media : ConnectorEnums.MediaType.Coaxial
        defaultType: root.defaultType
    }

    footer: DialogButtonBox {
        Button {
            text: qsTr("Save")
            enabled: form.type.length > 0
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
        Button {
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }

    onAccepted: {
        if (root.connector)
            form.copyTo(root.connector)
        form.reset()
    }
}
