// The connectors library: the connectors of the chosen media, new connectors, and a row menu
// to edit, duplicate or delete one.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.controls
import dud.core
import dud.connectors.popup
import dud.components as Components

ApplicationWindow {
    id: root

    required property var controller
    property var menuWrapper: null
    readonly property alias media: mediaModel
    readonly property alias table: table
    readonly property alias addPopup: addPopup
    readonly property alias editPopup: editPopup

    objectName: "connectorsLibrary"
    title: qsTr("Connectors Library")
    minimumWidth: 608
    minimumHeight: 370
    width: 900
    height: 600

    function openMenu(row) {
        root.menuWrapper = mediaModel.at(row)
        rowMenu.popup()
    }

    function duplicate(wrapper) {
        root.controller.duplicateConnector(root.controller.indexOf(wrapper))
    }

    ConnectorsMediaProxyModel {
        id: mediaModel
        sourceModel: root.controller.collection
        proxyMedia: [ConnectorEnums.MediaType.Coaxial]
    }

    CoaxialConnectorsTableModel { id: coaxialTable; sourceModel: mediaModel }
    WaveguideConnectorsTableModel { id: waveguideTable; sourceModel: mediaModel }

    ColumnLayout {
        objectName: "connectorsContent"
        anchors.fill: parent
        anchors.margins: 12
        RowLayout {
            Components.SegmentRow {
                objectName: "mediaSwitch"
                Repeater {
                    model: [[qsTr("Coaxial"), ConnectorEnums.MediaType.Coaxial],
                            [qsTr("Waveguide"), ConnectorEnums.MediaType.Waveguide]]
                    Components.SegmentButton {
                        required property var modelData
                        text: modelData[0]
                        checked: mediaModel.proxyMedia[0] === modelData[1]
                        onClicked: {
                            mediaModel.proxyMedia = [modelData[1]]
                            checked = Qt.binding(() => mediaModel.proxyMedia[0] === modelData[1])
                        }
                    }
                }
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "newConnector"
                text: qsTr("New Connector")
                DudControls.colorStyle: DudControls.Blue
                onClicked: {
                    addPopup.defaultType = root.controller.generateType()
                    addPopup.media = mediaModel.proxyMedia[0]
                    addPopup.open()
                }
            }
        }
        ConnectorTable {
            id: table
            objectName: "connectorTable"
            Layout.fillWidth: true
            Layout.fillHeight: true
            mediaModel: mediaModel
            tableModel: mediaModel.proxyMedia[0] === ConnectorEnums.MediaType.Waveguide ? waveguideTable : coaxialTable
            onMenuRequested: row => root.openMenu(row)
        }
    }

    AddConnectorPopup {
        id: addPopup
        onRequestAddConnector: connector => root.controller.insertCopyConnector(connector)
    }

    EditConnectorPopup {
        id: editPopup
    }

    Menu {
        id: rowMenu
        width: 90
        MenuItem {
            text: qsTr("Edit")
            enabled: !!root.menuWrapper && root.menuWrapper.importType !== ConnectorEnums.ImportType.Predefined
            onTriggered: {
                editPopup.defaultType = root.controller.generateType()
                editPopup.connector = root.menuWrapper.connector
                editPopup.open()
            }
        }
        MenuItem {
            text: qsTr("Duplicate")
            onTriggered: root.duplicate(root.menuWrapper)
        }
        MenuSeparator {}
        MenuItem {
            text: qsTr("Delete")
            enabled: !!root.menuWrapper && root.menuWrapper.importType !== ConnectorEnums.ImportType.Predefined
            onTriggered: deleteDialog.open()
        }
    }

    Dialog {
        id: deleteDialog
        title: qsTr("Delete Connector")
        modal: true
        Label { text: qsTr("Are you sure you want to delete this connector?") }
        footer: DialogButtonBox {
            Button {
                text: qsTr("Delete")
                DudControls.colorStyle: DudControls.Red
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
            Button {
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
        onAccepted: root.controller.removeConnector(root.menuWrapper)
    }
}
