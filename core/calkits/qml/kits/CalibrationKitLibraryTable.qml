// The kits of the library as rows: model, description, connectors, manufacturer, lock and
// status. The first five headers sort the rows by their column (again: the other way round). A
// double click opens the kit, a right click the row menu.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.controls as Dud
import dud.controls.icons as DudIcons
import dud.core
import dud.utils

ListView {
    id: root

    signal openRequested(var kit, bool readOnly)
    signal menuRequested(var kit, real x, real y)

    readonly property var columnWidths: [120, 180, 114, 180, 40, 191]
    // Where the rows' columns start, and the headers' above them.
    readonly property real rowInset: 8
    // The kits as the window filters them.
    property var sourceModel
    readonly property alias sortModel: sortedKits
    // The header the rows are sorted by, -1 for the library's order.
    property int sortedBy: -1
    readonly property var sortRoles: [CalibrationKitCollection.Model, CalibrationKitCollection.Description,
                                      CalibrationKitCollection.Connector, CalibrationKitCollection.Manufacturer,
                                      CalibrationKitCollection.Predefined]

    function sortBy(column) {
        if (column < 0 || column >= root.sortRoles.length)
            return
        if (root.sortedBy === column) {
            sortedKits.sortOrder = sortedKits.sortOrder === Qt.AscendingOrder ? Qt.DescendingOrder : Qt.AscendingOrder
            return
        }
        root.sortedBy = column
        sortedKits.sortRole = root.sortRoles[column]
        if (sortedKits.sortColumn < 0)
            sortedKits.sortColumnAt(0)
        sortedKits.sortOrder = Qt.AscendingOrder
    }

    model: sortedKits

    ColumnSortProxyModel {
        id: sortedKits
        sourceModel: root.sourceModel
        sortCaseSensitivity: Qt.CaseInsensitive
    }

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    header: Item {
        width: root.width
        implicitHeight: headerRow.implicitHeight
        height: implicitHeight
        RowLayout {
            id: headerRow
            x: root.rowInset
            spacing: 0
            Repeater {
                model: [qsTr("Model"), qsTr("Description"), qsTr("Connector"), qsTr("Manufacturer"), "", ""]
                Label {
                    required property string modelData
                    required property int index
                    objectName: "kitHeader" + index
                    Layout.preferredWidth: root.columnWidths[index]
                    text: modelData + (root.sortedBy === index
                                       ? (sortedKits.sortOrder === Qt.AscendingOrder ? " \u25B2" : " \u25BC") : "")
                    font.bold: true
                    TapHandler {
                        onTapped: root.sortBy(parent.index)
                    }
                }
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
        leftPadding: root.rowInset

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
            Item {
                Layout.preferredWidth: root.columnWidths[4]
                Layout.fillHeight: true
                Dud.ColorImage {
                    objectName: "kitLock"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: row.predefined
                    width: 12; height: 12
                    sourceSize: Qt.size(12, 12)
                    source: DudIcons.Icons.lock
                    color: Dud.ColorsDUD.label.secondary
                }
            }
            RowLayout {
                Layout.preferredWidth: root.columnWidths[5]
                Layout.fillWidth: false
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
            // The room left over goes after the columns, so that they stand under their headers.
            Item { Layout.fillWidth: true }
        }

        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: root.menuRequested(row.kit, point.position.x, point.position.y)
        }
        onDoubleClicked: root.openRequested(row.kit, row.predefined)
    }
}
