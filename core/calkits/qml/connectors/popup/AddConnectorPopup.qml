// Creates a connector of the chosen media.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.core

Dialog {
    id: root

    property string defaultType
    property int media: ConnectorEnums.MediaType.Coaxial
    readonly property alias form: form

    signal requestAddConnector(var connector)

    title: qsTr("Create Connector")
    width: 336
    modal: true
    onAboutToShow: form.reset()

    ColumnLayout {
        anchors.fill: parent
        ComboBox {
            objectName: "connectorMedia"
            Layout.fillWidth: true
            model: [qsTr("Coaxial"), qsTr("Waveguide")]
            currentIndex: root.media === ConnectorEnums.MediaType.Waveguide ? 1 : 0
            onActivated: index => {
                root.media = index === 1 ? ConnectorEnums.MediaType.Waveguide : ConnectorEnums.MediaType.Coaxial
                form.reset()
            }
        }
        ConnectorForm {
            id: form
            Layout.fillWidth: true
            media: root.media
            defaultType: root.defaultType
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "addConnectorConfirm"
            text: qsTr("Add")
            enabled: form.type.length > 0
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
        Button {
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }

    onAccepted: {
        root.requestAddConnector(form.scratch)
        form.reset()
    }
}
