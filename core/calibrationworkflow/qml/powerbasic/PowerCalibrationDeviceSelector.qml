// Source port, power sensor and zeroing of a source-power calibration.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.controls as Dud
import dud.icons

GroupBox {
    id: root

    required property var configuration
    readonly property var ports: {
        if (!configuration)
            return []
        if (configuration.availableSourcePorts.length > 0)
            return configuration.availableSourcePorts
        const all = []
        for (let port = 0; port < configuration.vnaPortCount; ++port)
            all.push(port)
        return all
    }
    // The sensor a run uses: the chosen one, or the one found for the source port.
    readonly property var usedSensor: root.configuration ? root.configuration.usedPowerSensor : null
    // Opens the external-devices page of the settings window; set by the program.
    property var openExternalDevices: null

    GridLayout {
        anchors.fill: parent
        columns: 3
        rowSpacing: 8
        columnSpacing: 8

        Label { text: qsTr("Source Port") }
        Item { Layout.fillWidth: true }
        ComboBox {
            objectName: "sourcePort"
            Layout.preferredWidth: 174
            model: root.ports.map(port => port + 1)
            enabled: root.ports.length > 0
            currentIndex: root.configuration ? root.ports.indexOf(root.configuration.sourcePortIndex) : -1
            displayText: root.ports.length > 0 && root.configuration
                         ? qsTr("Port %1").arg(root.configuration.sourcePortIndex + 1) : ""
            onActivated: index => root.configuration.setSourcePortIndex(root.ports[index])
        }

        Label { text: qsTr("Power Sensor") }
        // The information sign as the program's icon, at its own size, as the module calibration
        // window shows it: no font of the system need hold a sign for it.
        Dud.ToolButton {
            objectName: "openExternalDevices"
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            padding: 0
            icon.source: Icons.info
            icon.width: 20
            icon.height: 20
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Open External Devices settings")
            onClicked: if (root.openExternalDevices) root.openExternalDevices()
        }
        ComboBox {
            id: sensors
            objectName: "powerSensor"
            Layout.preferredWidth: 174
            model: root.configuration ? root.configuration.powerSensorsModel : null
            textRole: "modelName"
            valueRole: "sensor"
            currentIndex: {
                if (!root.configuration || !root.configuration.powerSensor || count === 0)
                    return -1
                return indexOfValue(root.configuration.powerSensor)
            }
            // With none chosen (or the chosen one gone), the sensor found for the source port.
            displayText: count === 0 ? qsTr("No sensors")
                                     : currentIndex >= 0 ? currentText
                                                         : root.usedSensor ? qsTr("Automatic") : qsTr("Select sensor...")
            onActivated: index => root.configuration.setPowerSensor(valueAt(index))
        }

        Label {
            objectName: "usedPowerSensor"
            Layout.columnSpan: 3
            Layout.alignment: Qt.AlignRight
            visible: root.usedSensor !== null
            text: root.usedSensor ? qsTr("Calibrates with %1 #%2").arg(root.usedSensor.modelName)
                                                                  .arg(root.usedSensor.serialNumber) : ""
        }

        Label { text: qsTr("Zero Correction") }
        Item { Layout.fillWidth: true }
        Button {
            objectName: "zeroing"
            Layout.preferredWidth: 174
            text: qsTr("Zeroing")
            enabled: root.configuration !== null
                     && (root.configuration.powerSensor !== null || root.usedSensor !== null)
            onClicked: root.configuration.requestZeroCorrection()
        }
    }
}
