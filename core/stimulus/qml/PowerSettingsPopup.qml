// Per-port powers and slopes of a power selector, with editing of several ports at once.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.stimulus

Popup {
    id: root

    required property var power
    // Positions (rows) of the selected ports.
    property var selectedRowsIndexes: []
    readonly property bool slopeUiEnabled: !!power && power.rangeDistribution
    readonly property var rows: {
        const result = []
        if (!root.power)
            return result
        const ports = root.power.ports
        const powers = root.power.portPowers
        const slopes = root.power.portSlopes
        for (let i = 0; i < root.power.portsCount; ++i)
            result.push({ port: (i < ports.length ? ports[i] : i) + 1,
                          power: i < powers.length ? powers[i] : root.power.value,
                          slope: i < slopes.length ? slopes[i] : root.power.slope })
        return result
    }

    function valuesWith(list, fallback, positions, value) {
        const values = []
        for (let i = 0; i < root.power.portsCount; ++i)
            values.push(i < list.length ? list[i] : fallback)
        for (const position of positions)
            if (position >= 0 && position < values.length)
                values[position] = value
        return values
    }
    // Port numbers are 1-based; ports that are not active are skipped.
    function positionsOf(ports) {
        return ports.map(p => root.power.ports.indexOf(p - 1)).filter(i => i >= 0)
    }
    function setPortPower(ports, value) {
        if (!root.power)
            return
        if (root.power.portCoupled)
            root.power.portCoupled = false
        root.power.portPowers = valuesWith(root.power.portPowers, root.power.value, positionsOf(ports), value)
    }
    function setPortSlope(ports, value) {
        if (root.power)
            root.power.portSlopes = valuesWith(root.power.portSlopes, root.power.slope, positionsOf(ports), value)
    }
    function selectedPorts() {
        return root.selectedRowsIndexes.filter(r => r >= 0 && r < rows.length).map(r => rows[r].port)
    }
    function openNear(control) {
        if (!control)
            return
        const point = control.mapToItem(root.parent, 0, control.height)
        root.x = point.x
        root.y = point.y
        root.open()
    }

    width: 340
    closePolicy: Popup.CloseOnEscape
    onAboutToShow: root.selectedRowsIndexes = []

    contentItem: ColumnLayout {
        RowLayout {
            Label {
                text: qsTr("Power Settings")
                font.pixelSize: 14
                font.weight: Font.DemiBold
                Layout.fillWidth: true
            }
            Button {
                text: "\u2715"
                flat: true
                onClicked: root.close()
            }
        }
        RowLayout {
            visible: root.slopeUiEnabled
            Label {
                text: qsTr("Power Slope")
                Layout.fillWidth: true
            }
            Switch {
                checked: root.power ? root.power.slopeEnabled : false
                onToggled: root.power.slopeEnabled = checked
            }
        }
        RowLayout {
            Label { text: qsTr("Port"); Layout.preferredWidth: 102 }
            Label { text: qsTr("Power"); Layout.preferredWidth: 102 }
            Label { text: qsTr("Slope"); visible: root.slopeUiEnabled }
        }
        Repeater {
            objectName: "portRows"
            model: root.rows
            RowLayout {
                id: portRow
                required property var modelData
                required property int index
                CheckBox {
                    checked: root.selectedRowsIndexes.indexOf(portRow.index) >= 0
                    onToggled: {
                        const selected = root.selectedRowsIndexes.filter(r => r !== portRow.index)
                        if (checked)
                            selected.push(portRow.index)
                        root.selectedRowsIndexes = selected
                    }
                }
                Label {
                    text: portRow.modelData.port
                    Layout.preferredWidth: 46
                }
                PowerInput {
                    value: portRow.modelData.power
                    min: root.power ? root.power.min : -Infinity
                    max: root.power ? root.power.max : Infinity
                    availableValues: root.power ? root.power.available : []
                    onValueModified: value => root.setPortPower([portRow.modelData.port], value)
                }
                NumberField {
                    visible: root.slopeUiEnabled
                    enabled: !!root.power && root.power.slopeEnabled
                    value: portRow.modelData.slope
                    onValueModified: value => root.setPortSlope([portRow.modelData.port], value)
                }
            }
        }
        RowLayout {
            objectName: "bulkEditFooter"
            visible: root.selectedRowsIndexes.length >= 2
            Label {
                text: qsTr("Selected")
                Layout.preferredWidth: 74
            }
            PowerInput {
                value: root.rows.length > 0 && root.selectedRowsIndexes.length > 0
                       ? root.rows[root.selectedRowsIndexes[0]].power : (root.power ? root.power.value : 0)
                min: root.power ? root.power.min : -Infinity
                max: root.power ? root.power.max : Infinity
                availableValues: root.power ? root.power.available : []
                onValueModified: value => root.setPortPower(root.selectedPorts(), value)
            }
        }
    }
}
