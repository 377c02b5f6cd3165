// Per-port powers and slopes of a power selector, with editing of several ports at once.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQml.Models
import dud.components
import dud.controls as Dud
import dud.coreutils
import dud.icons
import dud.stimulus
import dud.utils

MovablePopup {
    id: root

    required property var power
    // Rows of the sorted table that are selected.
    readonly property var selectedRowsIndexes: selectionModel.selectedIndexes
                                               ? selectionHelper.selectedRows(selectionModel.selection) : []
    readonly property bool slopeUiEnabled: !!root.power && root.power.rangeDistribution
    readonly property alias settingsState: settingsState
    readonly property alias portsTable: portsTable
    readonly property alias bulkFooter: bulkFooter
    readonly property int rowHeight: 32

    function openNear(control) {
        if (!control)
            return
        root.show()
        PopupUtils.tryToPositionPopupBellowCaller(root, control)
        root.raise()
        root.requestActivate()
    }

    title: qsTr("Power Settings")
    // The ports table's columns and the paddings.
    width: 392
    closeOnFocusLost: false
    topPadding: 8
    leftPadding: 17
    rightPadding: 17
    bottomPadding: 10
    minimumHeight: 34 + 8 + 10 + (root.slopeUiEnabled ? 40 : 0) + 32 + 26 + 6 * root.rowHeight + 2
    maximumHeight: minimumHeight
    height: minimumHeight
    header: Component {
        Item {
            implicitHeight: 34
            Dud.Label {
                anchors.left: parent.left
                anchors.leftMargin: 7
                anchors.verticalCenter: parent.verticalCenter
                text: root.title
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Dud.ColorsDUD.general.textPrimary
            }
            Dud.ToolButton {
                objectName: "popupCloseButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                icon.source: Icons.close
                icon.width: 16
                icon.height: 16
                onClicked: root.close()
            }
        }
    }

    onVisibleChanged: {
        if (root.visible) {
            selectionModel.clear()
            settingsState.refresh()
        }
    }

    ProxyListTableModel {
        id: listTable
        sourceModel: settingsState.rowsModel
        tableColumnCount: 4
    }
    ColumnSortProxyModel {
        id: sortedTable
        sourceModel: listTable
    }
    ItemSelectionModel {
        id: selectionModel
        model: sortedTable
    }
    SelectionHelper {
        id: selectionHelper
        model: sortedTable
    }
    PowerSettingsState {
        id: settingsState
        power: root.power
        itemSelectionModel: selectionModel
        tableModel: sortedTable
        selectedRowsIndexes: root.selectedRowsIndexes
    }

    ColumnLayout {
        width: root.availableWidth
        spacing: 8

        RowLayout {
            objectName: "slopeRow"
            visible: root.slopeUiEnabled
            Layout.preferredHeight: 32
            Dud.Label {
                Layout.fillWidth: true
                text: qsTr("Power Slope")
            }
            Dud.Switch {
                objectName: "popupSlopeSwitch"
                checked: root.power ? root.power.slopeEnabled : false
                onToggled: root.power.slopeEnabled = checked
            }
        }
        PowerPortsTable {
            id: portsTable
            Layout.fillWidth: true
            Layout.preferredHeight: 26 + 6 * root.rowHeight + 2
            model: sortedTable
            selectionState: ({ itemSelectionModel: selectionModel, selectionHelper: selectionHelper,
                               selectedRowsIndexes: root.selectedRowsIndexes })
            viewState: ({ power: root.power, slopeUiEnabled: root.slopeUiEnabled, tableRowHeight: root.rowHeight })
            onPowerModified: (port, value) => settingsState.setPortsPower([port], value)
            onSlopeModified: (port, value) => settingsState.setPortsSlope([port], value)
        }
        PowerBulkEditFooter {
            id: bulkFooter
            objectName: "bulkEditFooter"
            Layout.fillWidth: true
            Layout.preferredHeight: 32
            power: root.power
            columnWidths: portsTable.columnWidths
            state: ({ selectedCount: settingsState.selectedCount, slopeUiEnabled: root.slopeUiEnabled,
                      currentPower: firstRow ? firstRow.power : (root.power ? root.power.value : 0),
                      currentSlope: firstRow ? firstRow.slope : (root.power ? root.power.slope : 0) })
            readonly property var firstRow: root.selectedRowsIndexes.length >= 0 ? settingsState.firstSelectedRow() : null
            onPowerModified: value => settingsState.setSelectedPower(value)
            onSlopeModified: value => settingsState.setSelectedSlope(value)
        }
    }
}
