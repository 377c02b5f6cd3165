// The connectors of one media as a table; a right click on a row asks for its menu.
import QtQuick
import QtQuick.Controls
import dud.core

TableView {
    id: root

    property var mediaModel
    signal menuRequested(int row)

    clip: true
    columnSpacing: 8
    rowSpacing: 2
    columnWidthProvider: column => column === root.columns - 1 ? 300 : 120

    delegate: Label {
        required property var display
        required property int row
        required property int column
        objectName: "cell_" + row + "_" + column
        text: {
            if (display === undefined || display === null)
                return ""
            if (typeof display === "boolean")
                return display ? "\u{1F512}" : ""
            if (typeof display === "object")
                return (display.isGenderless ? qsTr("Genderless") + " " : "")
                       + (display.status === ConnectorEnums.Status.Invalid ? qsTr("Invalid") : "")
            return String(display)
        }
        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: root.menuRequested(row)
        }
    }
}
