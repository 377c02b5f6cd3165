// The connector of a standard: its type from the supported connectors, and its gender.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.core

ColumnLayout {
    id: root

    property var connector
    property var supportedConnectorsModel
    property bool editableType: true
    property bool readOnly: false

    signal connectorApplied(var spec)

    readonly property var genderNames: [qsTr("Male"), qsTr("Female"), qsTr("N/A")]

    RowLayout {
        Label { Layout.preferredWidth: 110; text: qsTr("Connector") }
        ComboBox {
            id: typeBox
            objectName: "connectorType"
            Layout.fillWidth: true
            enabled: root.editableType && !root.readOnly
            model: root.supportedConnectorsModel
            textRole: "connector"
            displayText: root.connector && root.connector.specification ? root.connector.specification.type : ""
            delegate: ItemDelegate {
                required property var connector
                width: ListView.view.width
                text: connector ? connector.type : ""
            }
            onActivated: index => {
                const wrapper = root.supportedConnectorsModel.at(index)
                if (wrapper)
                    root.connectorApplied(wrapper.connector)
            }
        }
    }
    RowLayout {
        Label { Layout.preferredWidth: 110; text: qsTr("Gender") }
        ComboBox {
            objectName: "connectorGender"
            Layout.fillWidth: true
            enabled: !root.readOnly
            model: root.connector ? root.connector.availableGenders.map(g => root.genderNames[g]) : []
            currentIndex: root.connector ? root.connector.availableGenders.indexOf(root.connector.gender) : -1
            onActivated: index => root.connector.gender = root.connector.availableGenders[index]
        }
    }
}
