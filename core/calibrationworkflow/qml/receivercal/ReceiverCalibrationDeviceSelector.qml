// The receiver port, the receivers, the source port of the test receiver, the power sensor and
// its zeroing. Ports are shown one-based and written back zero-based.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.controls as Dud
import dud.components
import dud.components.form
import dud.core
import dud.icons

TitledCard {
    id: root

    required property var receiverCalibrationConfig
    readonly property var config: root.receiverCalibrationConfig
    readonly property int portCount: root.config ? root.config.vnaPortCount : 0
    readonly property int selection: root.config ? root.config.receiverSelection
                                                 : ReceiverPowerCalibrationConfig.Reference
    property var receiverPorts: []
    property var sourcePorts: []
    // The sensor a run uses: the chosen one, or the one found for the port measured first.
    readonly property var usedSensor: root.config ? root.config.usedPowerSensor : null
    // Opens the external-devices page of the settings window; set by the program.
    property var openExternalDevices: null

    function fetchReceivers() {
        root.receiverPorts = root.config ? root.config.supportedReceiverPorts() : []
    }
    function fetchSources() {
        root.sourcePorts = root.config ? root.config.supportedSourcePorts(root.config.receiverPortIndex) : []
    }
    function portText(port) {
        return qsTr("Port %1").arg(port + 1)
    }

    Component.onCompleted: {
        fetchReceivers()
        fetchSources()
    }
    // Not among the card's rows.
    readonly property Connections _configWatcher: Connections {
        target: root.config
        function onSupportedReceiverPortsChanged() { root.fetchReceivers() }
        function onReceiverSelectionChanged() { root.fetchReceivers() }
        function onSupportedSourcePortsChanged() { root.fetchSources() }
        function onReceiverPortIndexChanged() { root.fetchSources() }
        function onVnaPortCountChanged() {
            root.fetchReceivers()
            root.fetchSources()
        }
    }

    LabeledRow {
        size: BaseRow.Small
        title: qsTr("Select Port")
        Dud.Label {
            objectName: "singlePort"
            visible: root.portCount === 1
            text: qsTr("Port 1")
        }
        Repeater {
            model: root.portCount === 2 ? root.receiverPorts : []
            Dud.RadioButton {
                objectName: "receiverPortRadio"
                required property int modelData
                text: root.portText(modelData)
                checked: root.config && root.config.receiverPortIndex === modelData
                onClicked: root.config.receiverPortIndex = modelData
            }
        }
        Dud.ComboBox {
            objectName: "receiverPortCombo"
            visible: root.portCount > 2
            Layout.preferredWidth: 174
            model: root.receiverPorts
            enabled: root.receiverPorts.length > 0
            currentIndex: root.config ? root.receiverPorts.indexOf(root.config.receiverPortIndex) : -1
            displayText: root.receiverPorts.length === 0 ? qsTr("No supported ports")
                                                          : root.portText(root.config.receiverPortIndex)
            delegate: Dud.ItemDelegate {
                required property int modelData
                width: ListView.view ? ListView.view.width : implicitWidth
                text: root.portText(modelData)
            }
            onActivated: index => root.config.receiverPortIndex = root.receiverPorts[index]
        }
    }
    LabeledRow {
        size: BaseRow.Small
        title: qsTr("Select Receiver")
        Dud.RadioButton {
            objectName: "selectReference"
            text: qsTr("Reference")
            checked: root.selection === ReceiverPowerCalibrationConfig.Reference
            onClicked: root.config.receiverSelection = ReceiverPowerCalibrationConfig.Reference
        }
        Dud.RadioButton {
            objectName: "selectTest"
            visible: root.portCount > 1
            text: qsTr("Test")
            checked: root.selection === ReceiverPowerCalibrationConfig.Test
            onClicked: root.config.receiverSelection = ReceiverPowerCalibrationConfig.Test
        }
        Dud.RadioButton {
            objectName: "selectBoth"
            visible: root.portCount > 1
            text: qsTr("Both")
            checked: root.selection === ReceiverPowerCalibrationConfig.Both
            onClicked: root.config.receiverSelection = ReceiverPowerCalibrationConfig.Both
        }
    }
    LabeledRow {
        objectName: "sourcePortRow"
        size: BaseRow.Small
        visible: root.portCount > 1
        enabled: root.selection !== ReceiverPowerCalibrationConfig.Reference
        title: qsTr("Source Port for Test Receiver Calibration")
        Dud.Label {
            objectName: "sourcePortText"
            visible: root.portCount === 2
            text: root.config ? root.portText(root.config.sourcePortIndex) : ""
        }
        Dud.ComboBox {
            objectName: "sourcePortCombo"
            visible: root.portCount > 2
            Layout.preferredWidth: 174
            model: root.sourcePorts
            enabled: root.sourcePorts.length > 0
            currentIndex: root.config ? root.sourcePorts.indexOf(root.config.sourcePortIndex) : -1
            displayText: root.sourcePorts.length === 0 ? qsTr("No supported ports")
                                                        : root.portText(root.config.sourcePortIndex)
            delegate: Dud.ItemDelegate {
                required property int modelData
                width: ListView.view ? ListView.view.width : implicitWidth
                text: root.portText(modelData)
            }
            onActivated: index => root.config.sourcePortIndex = root.sourcePorts[index]
        }
    }
    LabeledRow {
        size: BaseRow.Small
        title: qsTr("Power Sensor")
        // The information icon at its own size, as the module calibration window shows it.
        Dud.ToolButton {
            objectName: "externalDevicesInfo"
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
        ValueBoundComboBox {
            objectName: "sensorCombo"
            Layout.preferredWidth: 174
            model: root.config ? root.config.powerSensorsModel : null
            textRole: "modelName"
            valueRole: "sensor"
            followedValue: root.config ? root.config.powerSensor : null
            // With none chosen (or the chosen one gone), the sensor found for the port measured first.
            displayText: count === 0 ? qsTr("No sensors")
                                     : currentIndex >= 0 ? currentText
                                                         : root.usedSensor ? qsTr("Automatic") : qsTr("Select sensor...")
            onActivated: root.config.setPowerSensor(currentValue)
        }
    }
    // The sensor in use on a line of its own, so that the row above keeps room for its title.
    LabeledRow {
        objectName: "usedPowerSensorRow"
        size: BaseRow.ExtraSmall
        visible: root.usedSensor !== null
        Dud.Label {
            objectName: "usedPowerSensor"
            text: root.usedSensor ? qsTr("Calibrates with %1 #%2").arg(root.usedSensor.modelName)
                                                                  .arg(root.usedSensor.serialNumber) : ""
        }
    }
    LabeledRow {
        size: BaseRow.Small
        title: qsTr("Zero Correction")
        Dud.Button {
            objectName: "zeroing"
            text: qsTr("Zeroing")
            Dud.DudControls.size: Dud.DudControls.Medium
            enabled: root.config !== null && (root.config.powerSensor !== null || root.usedSensor !== null)
            onClicked: root.config.requestZeroCorrection()
        }
    }
}
