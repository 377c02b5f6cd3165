// A port mapping as a table of two columns inside a card: each row's own port, and a list of the
// port it is taken to. Ports are 0-based in the mapping, shown from 1.
import QtQuick
import QtQuick.Layouts
import dud.components
import dud.components.form as Form
import dud.controls as Dud

ColumnLayout {
    id: root

    required property var mapping
    // The column of each row's own port, and the column of the port it is taken to.
    required property string portTitle
    required property string choiceTitle
    // The mapping's roles of the two columns.
    required property string portRole
    required property string choiceRole
    // The number of ports the list offers.
    required property int choiceCount
    // Object names: the prefixes of the port labels and the lists (with the row), and the second
    // column's header.
    property string portName
    property string choiceName
    property string choiceHeaderName

    spacing: 0

    Form.BaseRow {
        Layout.fillWidth: true
        size: Form.BaseRow.ExtraSmall
        contentItem: RowLayout {
            spacing: 16
            Form.Title {
                Layout.preferredWidth: (parent.width - parent.spacing) / 2
                text: root.portTitle
            }
            Form.Title {
                objectName: root.choiceHeaderName
                Layout.preferredWidth: (parent.width - parent.spacing) / 2
                text: root.choiceTitle
            }
        }
    }
    Form.Separator {
        Layout.fillWidth: true
    }
    Repeater {
        model: root.mapping
        delegate: Form.BaseRow {
            id: mappingRow
            required property int index
            required property var model
            Layout.fillWidth: true
            size: Form.BaseRow.Small
            contentItem: RowLayout {
                spacing: 16
                Dud.Label {
                    objectName: root.portName + mappingRow.index
                    Layout.preferredWidth: (parent.width - parent.spacing) / 2
                    text: mappingRow.model[root.portRole] + 1
                }
                Item {
                    Layout.preferredWidth: (parent.width - parent.spacing) / 2
                    implicitHeight: choiceBox.implicitHeight
                    FlatComboBox {
                        id: choiceBox
                        objectName: root.choiceName + mappingRow.index
                        anchors.verticalCenter: parent.verticalCenter
                        model: Array.from({ length: root.choiceCount }, (_, i) => i + 1)
                        currentIndex: mappingRow.model[root.choiceRole]
                        onActivated: index => mappingRow.model[root.choiceRole] = index
                    }
                }
            }
        }
    }
}
