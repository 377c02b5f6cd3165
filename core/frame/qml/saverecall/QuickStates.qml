// The stored user states from the oldest to the newest change: recall, replace, view, copy to a
// file or delete each of them.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.components.contextmenu as ContextMenu
import dud.controls as Dud
import dud.coreutils
import dud.icons
import dud.tables
import dud.utils

Rectangle {
    id: root

    required property var appState
    required property var stateSaveRecallDialog
    // The message dialog of the menu that shows a state's information.
    property var messageDialog: null
    readonly property alias table: table
    readonly property alias sortedStates: sortedStates

    // The rows of the quick list, by the time of their last change (earlier first).
    function stateNames() {
        const names = []
        const model = root.appState ? root.appState.storageStates : null
        if (!model)
            return names
        const role = QmlUtils.roleOf(model, "display")
        for (let row = 0; row < model.rowCount(); ++row)
            names.push(model.data(model.index(row, 0), role))
        return names
    }

    function refresh() {
        const names = root.stateNames()
        const times = {}
        for (const name of names)
            times[name] = root.appState.storageStateLastModified(name).getTime()
        // A stable sort: equal times keep the list's order.
        const ordered = names.map((name, index) => ({ name: name, index: index }))
        ordered.sort((a, b) => (times[a.name] - times[b.name]) || (a.index - b.index))
        sortedStates.clear()
        for (const entry of ordered)
            sortedStates.append({ name: entry.name, modified: times[entry.name] })
    }

    function stateAt(row) {
        return row >= 0 && row < sortedStates.count ? sortedStates.get(row).name : ""
    }

    function openRecall(name) {
        recallDialog.stateName = name
        recallDialog.open()
    }

    function openContextMenu(name) {
        contextMenu.stateName = name
        contextMenu.popup()
    }

    radius: 6
    color: "transparent"
    border.width: 1
    border.color: Dud.ColorsDUD.menu.panel.strokeBorder

    Component.onCompleted: root.refresh()

    ListModel {
        id: sortedStates
    }

    Connections {
        target: root.appState ? root.appState.storageStates : null
        function onRowsInserted() { Qt.callLater(root.refresh) }
        function onRowsRemoved() { Qt.callLater(root.refresh) }
        function onModelReset() { Qt.callLater(root.refresh) }
        function onDataChanged() { Qt.callLater(root.refresh) }
    }
    // A replaced state keeps its name but changes its time.
    Timer {
        interval: 60000
        running: sortedStates.count > 0
        repeat: true
        onTriggered: root.refresh()
    }

    Dud.Label {
        objectName: "noStatesLabel"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.leftMargin: 7
        anchors.topMargin: 8
        visible: table.rowCount === 0
        text: qsTr("No saved user states yet...")
        color: Dud.ColorsDUD.menu.panel.textSecondary
    }

    BaseTable {
        id: table
        objectName: "quickStatesTable"
        anchors.fill: parent
        anchors.margins: 1
        columnsResizable: false
        allowSplitters: false
        model: ProxyListTableModel {
            sourceModel: sortedStates
            tableColumnCount: 2
        }
        style: TableStyle {
            headerHeight: 1
            subRowColor: "transparent"
        }
        colorProvider: TableRowColorResolver {
            style: table.style
            definableColorResolver: function (row, defaultColor) {
                return row === table.hoveredRowIndex ? Dud.ColorsDUD.table.fill : undefined
            }
        }
        onRowRightClicked: row => root.openContextMenu(root.stateAt(row))

        TableColumn {
            width: 110
            showSplitter: false
            delegate: Component {
                CellLabel {
                    property int row: -1
                    leftPadding: 8
                    text: root.stateAt(row)
                    textFormat: Text.PlainText
                }
            }
        }
        TableColumn {
            showSplitter: false
            delegate: Component {
                Item {
                    id: timeCell
                    property int row: -1
                    readonly property bool hovered: row === table.hoveredRowIndex
                    CellLabel {
                        anchors.fill: parent
                        rightPadding: 8
                        visible: !timeCell.hovered
                        isPrimary: false
                        horizontalAlignment: Text.AlignRight
                        text: timeCell.row >= 0 && timeCell.row < sortedStates.count
                              ? TimeUtils.timeAgo(new Date(sortedStates.get(timeCell.row).modified)) : ""
                    }
                    Row {
                        anchors.right: parent.right
                        anchors.rightMargin: 4
                        anchors.verticalCenter: parent.verticalCenter
                        visible: timeCell.hovered
                        Dud.ToolButton {
                            objectName: "recallStateButton"
                            icon.source: Icons.play
                            icon.width: 16
                            icon.height: 16
                            onClicked: root.openRecall(root.stateAt(timeCell.row))
                        }
                        Dud.ToolButton {
                            objectName: "stateMenuButton"
                            icon.source: Icons.moreHorizontal
                            icon.width: 16
                            icon.height: 16
                            onClicked: root.openContextMenu(root.stateAt(timeCell.row))
                        }
                    }
                }
            }
        }
    }

    ContextMenu.Menu {
        id: contextMenu
        objectName: "quickStatesContextMenu"
        property string stateName
        width: 172

        ContextMenu.MenuItem {
            objectName: "applyStateItem"
            text: qsTr("Apply State")
            onTriggered: root.openRecall(contextMenu.stateName)
        }
        ContextMenu.MenuItem {
            objectName: "replaceStateItem"
            text: qsTr("Replace with Current State")
            onTriggered: {
                replaceDialog.stateName = contextMenu.stateName
                replaceDialog.open()
            }
        }
        ContextMenu.MenuItem {
            objectName: "viewInfoItem"
            text: qsTr("View Info")
            onTriggered: {
                if (!root.messageDialog)
                    return
                const info = root.appState.storageStateInfo(contextMenu.stateName)
                root.messageDialog.title = qsTr("State Info")
                root.messageDialog.message = info.length > 0 ? info : qsTr("Empty")
                root.messageDialog.open()
            }
        }
        ContextMenu.MenuItem {
            objectName: "saveToFileItem"
            text: qsTr("Save to File...")
            onTriggered: {
                const name = contextMenu.stateName
                root.stateSaveRecallDialog.title = qsTr("Save state to file")
                root.stateSaveRecallDialog.chooseSave(path => root.appState.saveStorageStateToFile(name, path))
            }
        }
        ContextMenu.MenuSeparator {}
        ContextMenu.MenuItem {
            objectName: "deleteStateItem"
            text: qsTr("Delete")
            onTriggered: {
                deleteDialog.stateName = contextMenu.stateName
                deleteDialog.open()
            }
        }
    }

    RecallConfirmationDialog {
        id: recallDialog
        appState: root.appState
    }
    ReplaceStateConfirmationDialog {
        id: replaceDialog
        appState: root.appState
    }
    DeleteStateDialog {
        id: deleteDialog
        appState: root.appState
    }
}
