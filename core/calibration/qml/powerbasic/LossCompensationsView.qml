// The rows of a loss table with their selection: edit by double click or the row's menu, delete
// the selected rows together with the clicked one.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: root

    required property var lossCompensations
    // Selected model rows.
    property var selectedRows: []

    signal editRequested(int sourceRow)

    function isSelected(row) { return selectedRows.indexOf(row) >= 0 }
    function setSelected(row, on) {
        const rows = selectedRows.filter(r => r !== row)
        if (on)
            rows.push(row)
        selectedRows = rows
    }
    function deleteRows(clickedRow) {
        const rows = selectedRows.slice()
        if (clickedRow >= 0 && rows.indexOf(clickedRow) < 0)
            rows.push(clickedRow)
        if (rows.length > 0)
            lossCompensations.removeAtRows(rows)
        selectedRows = []
    }
    function openMenu(row, item, x, y) {
        menu.row = row
        menu.popup(item, x, y)
    }

    ColumnLayout {
        anchors.fill: parent
        visible: root.lossCompensations !== null && root.lossCompensations.count > 0
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            CheckBox {
                objectName: "selectAll"
                checked: root.lossCompensations !== null && root.selectedRows.length === root.lossCompensations.count
                         && root.selectedRows.length > 0
                onToggled: {
                    const rows = []
                    if (checked)
                        for (let r = 0; r < root.lossCompensations.count; ++r)
                            rows.push(r)
                    root.selectedRows = rows
                }
            }
            Label { Layout.preferredWidth: 160; text: qsTr("Frequency"); font.bold: true }
            Label { Layout.fillWidth: true; text: qsTr("Loss"); font.bold: true }
        }

        ListView {
            id: rows
            objectName: "lossRows"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: root.lossCompensations
            delegate: Item {
                id: row
                required property int index
                required property real frequency
                required property real loss
                objectName: "lossRow" + index
                width: ListView.view.width
                height: 32

                HoverHandler { id: hover }

                RowLayout {
                    anchors.fill: parent
                    CheckBox {
                        checked: root.isSelected(row.index)
                        onToggled: root.setSelected(row.index, checked)
                    }
                    Label { Layout.preferredWidth: 160; text: qsTr("%1 Hz").arg(row.frequency) }
                    Label { Layout.fillWidth: true; text: qsTr("%1 dB").arg(row.loss) }
                    ToolButton {
                        text: "⋮"
                        opacity: hover.hovered ? 1 : 0
                        onClicked: root.openMenu(row.index, this, 0, height)
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    z: -1
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onClicked: mouse => {
                        if (mouse.button === Qt.RightButton)
                            root.openMenu(row.index, row, mouse.x, mouse.y)
                    }
                    onDoubleClicked: root.editRequested(row.index)
                }
            }
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        visible: !root.lossCompensations || root.lossCompensations.count === 0
        Label { objectName: "noData"; Layout.alignment: Qt.AlignHCenter; text: qsTr("No data.") }
        Label { Layout.alignment: Qt.AlignHCenter; text: qsTr("Add compensation to begin"); opacity: 0.6 }
    }

    Menu {
        id: menu
        objectName: "lossMenu"
        property int row: -1
        MenuItem { text: qsTr("Edit..."); onTriggered: root.editRequested(menu.row) }
        MenuSeparator {}
        MenuItem {
            objectName: "deleteRows"
            text: root.selectedRows.length > 0 ? qsTr("Delete Selected") : qsTr("Delete")
            onTriggered: root.deleteRows(menu.row)
        }
    }
}
