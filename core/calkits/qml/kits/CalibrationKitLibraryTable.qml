// The kits of the library as rows: model, description, connectors, manufacturer, lock and
// status. A double click opens the kit, a right click the row menu.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.core

ListView {
    id: root

    signal openRequested(var kit, bool readOnly)
    signal menuRequested(var kit, real x, real y)

    readonly property var columnWidths: [120, 180, 114, 180, 40, 191]

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    header: RowLayout {
        spacing: 0
        Repeater {
            model: [qsTr("Model"), qsTr("Description"), qsTr("Connector"), qsTr("Manufacturer"), "", ""]
            Label {
                required property string modelData
                required property int index
                Layout.preferredWidth: root.columnWidths[index]
                text: modelData
                font.bold: true
            }
        }
    }

    delegate: ItemDelegate {
        id: row

        required property int index
        // The row's roles; "display" cannot be a property of a button.
        required property var model
        readonly property string name: model.display
        readonly property var kit: model.kit
        readonly property bool predefined: model.predefined
        readonly property bool favourite: model.favourite
        readonly property int error: model.error

        width: ListView.view.width
        objectName: "kitRow_" + name
        hoverEnabled: true

        contentItem: RowLayout {
            spacing: 0
            Label { Layout.preferredWidth: root.columnWidths[0]; text: row.name; elide: Text.ElideRight }
            Label { Layout.preferredWidth: root.columnWidths[1]; text: row.model.description; elide: Text.ElideRight }
            Label {
                Layout.preferredWidth: root.columnWidths[2]
                text: row.model.connector && row.model.connector.length > 0 ? row.model.connector.join(", ")
                                                                            : qsTr("Empty")
                elide: Text.ElideRight
            }
            Label { Layout.preferredWidth: root.columnWidths[3]; text: row.model.manufacturer; elide: Text.ElideRight }
            Label { Layout.preferredWidth: root.columnWidths[4]; text: row.predefined ? "\u{1F512}" : "" }
            RowLayout {
                Layout.preferredWidth: root.columnWidths[5]
                Rectangle {
                    visible: row.error !== 0 || row.favourite
                    width: 8; height: 8; radius: 4
                    color: row.error !== 0 ? "#d64545" : "#3aa655"
                }
                Label {
                    text: row.error !== 0 ? qsTr("Empty") : (row.favourite ? qsTr("Favorite") : "")
                }
                ToolButton {
                    visible: row.hovered
                    text: "\u22EF"
                    onClicked: root.menuRequested(row.kit, x, y)
                }
            }
        }

        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: root.menuRequested(row.kit, point.position.x, point.position.y)
        }
        onDoubleClicked: root.openRequested(row.kit, row.predefined)
    }
}
