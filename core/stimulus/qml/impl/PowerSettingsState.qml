// The rows and the selection of the power settings popup, and the edits of port powers and
// slopes (port numbers are 1-based).
import QtQuick
import QtQml.Models
import dud.utils

QtObject {
    id: root

    required property var power
    required property ItemSelectionModel itemSelectionModel
    required property var tableModel
    required property var selectedRowsIndexes
    readonly property ListModel rowsModel: ListModel {}
    readonly property int selectedCount: root.selectedRowsIndexes ? root.selectedRowsIndexes.length : 0

    // The port number of a row of the sorted table (the "Port" column's value).
    function portOfRow(row) {
        const role = QmlUtils.roleOf(root.tableModel, "port")
        return role < 0 ? undefined : root.tableModel.data(root.tableModel.index(row, 1), role)
    }

    // Port numbers of rows of the sorted table.
    function portsOfRows(rows) {
        const ports = []
        if (!root.tableModel)
            return ports
        for (let i = 0; i < rows.length; ++i) {
            const port = portOfRow(rows[i])
            if (port !== undefined)
                ports.push(port)
        }
        return ports
    }

    function selectedPorts() {
        return portsOfRows(root.selectedRowsIndexes || [])
    }

    function _rowOfPort(port) {
        for (let i = 0; i < root.rowsModel.count; ++i)
            if (root.rowsModel.get(i).port === port)
                return root.rowsModel.get(i)
        return null
    }

    // The row values shown in the bulk footer.
    function firstSelectedRow() {
        const ports = selectedPorts()
        return ports.length > 0 ? _rowOfPort(ports[0]) : null
    }

    function refresh() {
        if (!root.power) {
            root.rowsModel.clear()
            return
        }
        const remembered = selectedPorts()
        const count = root.power.portsCount
        const ports = root.power.ports
        const powers = root.power.portPowers
        const slopes = root.power.portSlopes
        const rows = []
        for (let i = 0; i < count; ++i)
            rows.push({ selected: false, port: (i < ports.length ? ports[i] : i) + 1,
                        power: i < powers.length ? powers[i] : root.power.value,
                        slope: i < slopes.length ? slopes[i] : root.power.slope })
        if (rows.length !== root.rowsModel.count) {
            root.rowsModel.clear()
            for (let r = 0; r < rows.length; ++r)
                root.rowsModel.append(rows[r])
            root.itemSelectionModel.clear()
            if (root.tableModel) {
                for (let row = 0; row < root.tableModel.rowCount(); ++row) {
                    const port = root.portOfRow(row)
                    if (remembered.indexOf(port) >= 0)
                        root.itemSelectionModel.select(root.tableModel.index(row, 0),
                                                       ItemSelectionModel.Select | ItemSelectionModel.Rows)
                }
            }
        } else {
            for (let j = 0; j < rows.length; ++j)
                root.rowsModel.set(j, rows[j])
        }
    }

    function _positions(portNumbers) {
        const positions = []
        for (let i = 0; i < portNumbers.length; ++i) {
            const position = root.power.ports.indexOf(portNumbers[i] - 1)
            if (position >= 0)
                positions.push(position)
        }
        return positions
    }

    function _valuesWith(list, fallback, positions, value) {
        const values = []
        for (let i = 0; i < root.power.portsCount; ++i)
            values.push(i < list.length ? list[i] : fallback)
        for (let j = 0; j < positions.length; ++j)
            values[positions[j]] = value
        return values
    }

    function setPortsPower(portNumbers, value) {
        if (!root.power)
            return
        if (root.power.portCoupled)
            root.power.portCoupled = false
        root.power.portPowers = _valuesWith(root.power.portPowers, root.power.value, _positions(portNumbers), value)
    }

    function setPortsSlope(portNumbers, value) {
        if (root.power)
            root.power.portSlopes = _valuesWith(root.power.portSlopes, root.power.slope, _positions(portNumbers), value)
    }

    function setSelectedPower(value) {
        const ports = selectedPorts()
        if (ports.length > 0)
            setPortsPower(ports, value)
    }

    function setSelectedSlope(value) {
        const ports = selectedPorts()
        if (ports.length > 0)
            setPortsSlope(ports, value)
    }

    readonly property Connections _powerChanges: Connections {
        target: root.power ? root.power : null
        function onValueChanged() {
            root.refresh()
        }
        function onPortPowersChanged() {
            root.refresh()
        }
        function onPortSlopesChanged() {
            root.refresh()
        }
        function onPortCoupledChanged() {
            root.refresh()
        }
        function onPortsChanged() {
            root.refresh()
        }
        function onSlopeChanged() {
            root.refresh()
        }
    }

    Component.onCompleted: refresh()
}
