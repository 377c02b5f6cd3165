// The calibration type and, for the one-path and response-thru types, the source port.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud
import dud.components
import dud.components.form
import dud.core

InsetTitledFrame {
    id: root

    required property var basicAcmCalibration
    readonly property var config: basicAcmCalibration
    property var availableSourcePortsModel: []
    property int currentSourcePortIndex: -1
    readonly property bool typeValid: typeBox.currentIndex >= 0
    readonly property bool sourcePortsDistinct: {
        const seen = {}
        for (const entry of availableSourcePortsModel) {
            if (entry.display !== "" && seen[entry.display])
                return false
            seen[entry.display] = true
        }
        return true
    }

    // The row of the configuration's type in the type model, -1 when it is not listed.
    function rowOfType() {
        const types = config ? config.calibrationTypesModel : null
        if (!types)
            return -1
        for (let row = 0; row < types.rowCount(); ++row) {
            if (types.data(types.index(row, 0), AvailableCalibrationTypesModel.Type) === config.calibrationType)
                return row
        }
        return -1
    }

    function rebuildSourcePorts() {
        const entries = []
        const available = config ? config.availableSourcePorts : []
        for (const relation of available) {
            const port = config.vnaPortForRelation(relation)
            entries.push({ display: port >= 0 ? String(port + 1) : "", value: relation })
        }
        availableSourcePortsModel = entries
        currentSourcePortIndex = config ? available.indexOf(config.sourcePortRelationIndex) : -1
    }

    Component.onCompleted: rebuildSourcePorts()
    Connections {
        target: root.config
        function onPortRelationChanged() { root.rebuildSourcePorts() }
        function onAvailableSourcePortsChanged() { root.rebuildSourcePorts() }
        function onSourcePortRelationIndexChanged() { root.rebuildSourcePorts() }
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 8

        Dud.Label {
            text: qsTr("Calibration Type")
        }
        Dud.ComboBox {
            id: typeBox
            objectName: "calibrationTypeBox"
            Layout.fillWidth: true
            model: root.config ? root.config.calibrationTypesModel : null
            textRole: "display"
            valueRole: "type"
            currentIndex: root.rowOfType()
            onActivated: row => root.config.setCalibrationType(valueAt(row))
            onCountChanged: currentIndex = Qt.binding(() => root.rowOfType())
        }
        Dud.Label {
            visible: sourcePort.visible
            text: qsTr("Source Port")
        }
        Dud.ComboBox {
            id: sourcePort
            objectName: "sourcePortBox"
            Layout.fillWidth: true
            visible: !!root.config && root.config.hasSourcePortRelation && root.typeValid && root.sourcePortsDistinct
            model: root.availableSourcePortsModel
            textRole: "display"
            valueRole: "value"
            currentIndex: root.currentSourcePortIndex
            displayText: currentIndex >= 0 && currentIndex < root.availableSourcePortsModel.length
                         ? qsTr("Port %1").arg(root.availableSourcePortsModel[currentIndex].display) : ""
            onActivated: index => {
                if (index >= 0 && index < root.config.availableSourcePorts.length)
                    root.config.setSourcePortRelationIndex(root.config.availableSourcePorts[index])
            }
        }
    }
}
