// The known analyzers: model, serial number, interface and state (or "Unsupported" for a USB
// analyzer the program cannot drive yet), with a Connect / Disconnect button on the hovered row and
// a favourite button.
import QtQuick
import dud.controls as Dud
import dud.components
import dud.tables
import dud.utils

BaseTable {
    id: root

    required property var selectedVna
    required property var deviceSelector
    property var proxyModel: null
    readonly property string activeModelName: root.selectedVna ? root.selectedVna.modelName : ""
    property int activeModelIndex: -1
    // The row's button holds the longer of its two texts whole (in the button's type, with its
    // margins), and its column holds the button.
    readonly property real _buttonWidth: Math.max(77, Math.ceil(Math.max(connectText.advanceWidth,
                                                                         disconnectText.advanceWidth)) + 2 * 8)
    readonly property real _buttonColumnWidth: Math.max(93, root._buttonWidth + 16)
    // The least widths of the four text columns together.
    readonly property real _textMinimums: 145 + 100 + 110 + 110
    // The four text columns share what the two button columns leave, in the ratio of their minimums.
    readonly property real _spare: Math.max(0, root.width - root._buttonColumnWidth - 36 - root._textMinimums)

    function _fill(minimum) {
        return minimum + root._spare * minimum / root._textMinimums
    }
    function _connectedOrConnecting(status) {
        return status === 3 || status === 2
    }
    // The information object of a row: the list's "display" role, read from the list itself. The
    // table model shows one role per column under "display", so a cell's own "display" is the role
    // of its column, never the row's analyzer.
    function _info(row) {
        return root.proxyModel && row >= 0 && row < root.proxyModel.rowCount()
                ? root.proxyModel.data(root.proxyModel.index(row, 0)) : null
    }
    // Connects the analyzer of the row, or disconnects it when it is the one connected.
    function _toggleRow(row, connectedOrConnecting) {
        const info = root._info(row)
        if (!info)
            return
        if (connectedOrConnecting)
            root.deviceSelector.disconnectSelectedVna()
        else
            root.deviceSelector.requestSelectVnaAndConnect(info)
    }

    // A double click on a row connects its analyzer, as the row's Connect button does; the analyzer
    // connected already stays connected.
    onRowDoubleClicked: (row) => root._toggleRow(row, false)

    implicitHeight: root.contentHeight
    interactive: false
    // The columns share the table's width (beyond their least widths): the view is as wide as they
    // are, and does not take a width it once estimated for content that would scroll sideways.
    Component.onCompleted: root.tableView.contentWidth = Qt.binding(
                               () => Math.max(root.width, root._textMinimums + root._buttonColumnWidth + 36))
    columnsResizable: false
    model: ProxyListTableModel {
        sourceModel: root.proxyModel
        tableColumnCount: 6
    }

    TableColumn {
        title: qsTr("Model")
        minWidth: 145
        width: root._fill(145)
        delegate: Component {
            Item {
                property var cellModel
                property int row: -1
                readonly property bool active: !!cellModel && cellModel.modelName === root.activeModelName
                onActiveChanged: if (active) root.activeModelIndex = row
                Dud.Label {
                    objectName: "rowModel"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(parent.width, 130)
                    elide: Text.ElideRight
                    text: parent.cellModel ? parent.cellModel.modelName : ""
                }
            }
        }
    }
    TableColumn {
        title: qsTr("S/N")
        minWidth: 100
        width: root._fill(100)
        delegate: Component {
            Dud.Label {
                property var cellModel
                objectName: "rowSerial"
                verticalAlignment: Text.AlignVCenter
                text: cellModel ? cellModel.serial : ""
            }
        }
    }
    TableColumn {
        title: qsTr("Interface")
        minWidth: 110
        width: root._fill(110)
        delegate: Component {
            Dud.Label {
                property var cellModel
                readonly property int kind: cellModel && cellModel["interface"] !== undefined ? cellModel["interface"] : -1
                objectName: "rowInterface"
                verticalAlignment: Text.AlignVCenter
                // The device layer's interface types: 0 the demo analyzers, 1 USB.
                text: kind === 0 ? qsTr("Demo") : kind === 1 ? qsTr("USB") : ""
            }
        }
    }
    TableColumn {
        title: qsTr("Status")
        minWidth: 110
        width: root._fill(110)
        delegate: Component {
            Item {
                property var cellModel
                readonly property bool supported: !cellModel || cellModel.supported !== false
                VnaConnectionStatusLabel {
                    id: statusLabel
                    objectName: "rowStatus"
                    anchors.verticalCenter: parent.verticalCenter
                    connectionState: parent.cellModel && parent.cellModel.status !== undefined ? parent.cellModel.status : 0
                    // An analyzer whose family the program cannot drive yet says so instead of its state.
                    text: parent.supported ? statusLabel._entry[0] : qsTr("Unsupported")
                    iconColor: parent.supported ? statusLabel._entry[1] : Dud.ColorsDUD.red1
                }
            }
        }
    }
    TextMetrics {
        id: connectText
        font.pixelSize: 13
        font.styleName: "Normal"
        text: qsTr("Connect")
    }
    TextMetrics {
        id: disconnectText
        font.pixelSize: 13
        font.styleName: "Normal"
        text: qsTr("Disconnect")
    }
    TableColumn {
        minWidth: root._buttonColumnWidth
        width: root._buttonColumnWidth
        showSplitter: false
        resizable: false
        delegate: Component {
            Item {
                property var cellModel
                property int row: -1
                readonly property bool connectedOrConnecting: !!cellModel && root._connectedOrConnecting(cellModel.status)
                Dud.Button {
                    objectName: "rowConnectButton"
                    anchors.centerIn: parent
                    width: root._buttonWidth
                    visible: root.hoveredRowIndex === parent.row
                    text: parent.connectedOrConnecting ? qsTr("Disconnect") : qsTr("Connect")
                    onClicked: root._toggleRow(parent.row, parent.connectedOrConnecting)
                }
            }
        }
    }
    TableColumn {
        minWidth: 36
        width: 36
        showSplitter: false
        resizable: false
        delegate: Component {
            Item {
                property var cellModel
                property int row: -1
                readonly property bool favorite: !!cellModel && cellModel.favorite === true
                Dud.ToolButton {
                    objectName: "favoriteButton"
                    anchors.centerIn: parent
                    opacity: parent.favorite || root.hoveredRowIndex === parent.row ? 1 : 0
                    text: parent.favorite ? "\u2605" : "\u2606"
                    onClicked: parent.favorite ? root.deviceSelector.removeFromFavorites(root._info(parent.row))
                                               : root.deviceSelector.addToFavorites(root._info(parent.row))
                }
            }
        }
    }
}
