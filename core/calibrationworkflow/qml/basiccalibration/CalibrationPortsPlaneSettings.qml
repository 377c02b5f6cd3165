// "Plane Settings": per row of the port table, the VNA port and the DUT gender.
import QtQuick
import dud.core
import QtQuick.Controls
import QtQuick.Layouts

GroupBox {
    id: root

    property var presetModel: null
    title: qsTr("Plane Settings")

    function genderName(gender) {
        switch (gender) {
        case 0: return qsTr("Male")
        case 1: return qsTr("Female")
        case 2: return qsTr("N/A")
        default: return qsTr("Unknown")
        }
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 4
        RowLayout {
            Label { text: qsTr("VNA Port"); Layout.fillWidth: true; Layout.preferredWidth: 1 }
            Label { text: qsTr("DUT Gender"); Layout.fillWidth: true; Layout.preferredWidth: 1 }
        }
        Repeater {
            model: root.presetModel
            delegate: RowLayout {
                id: row
                required property int index
                required property var model
                readonly property int portIndex: model.portIndex
                readonly property var currentGender: model.currentGender
                readonly property var availableGenders: model.availableGenders
                objectName: "planeRow" + index
                enabled: model.enabled && model.available
                ComboBox {
                    objectName: "portChoice"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    model: {
                        const names = []
                        for (let port = 1; port <= (root.presetModel ? root.presetModel.physicalPortCount : 0); ++port)
                            names.push(qsTr("Port %1").arg(port))
                        return names
                    }
                    currentIndex: row.portIndex
                    onActivated: (position) => root.presetModel.setData(root.presetModel.index(row.index, 0),
                                                                        position, 258)
                }
                Button {
                    objectName: "genderChoice"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    readonly property var genders: row.availableGenders || []
                    text: "\u2194 " + root.genderName(row.currentGender)
                    enabled: genders.length > 1
                    onClicked: {
                        const position = genders.indexOf(row.currentGender)
                        const next = genders[(position + 1) % genders.length]
                        root.presetModel.setData(root.presetModel.index(row.index, 0), next, 259)
                    }
                }
            }
        }
    }
}
