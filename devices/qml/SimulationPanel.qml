// The simulation bench by hand: what each analyzer port sees (the device under test, an open,
// short or load, a thru to its partner port, nothing), where the simulated power sensors and
// calibration modules are attached, receiver noise and matched ports, the cables of the analyzers
// on the simulated USB bus (listed first), and the sensors, modules and amplifiers on that bus.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.devices

Pane {
    id: panel

    property var deviceManager: null
    // The analyzer the bench serves; its ports are listed.
    property var vna: null
    property int portCount: panel.vna ? simulationBench.portCountOf(panel.vna) : 2
    readonly property alias bench: simulationBench
    // Grows with every bench change, so the controls read the bench again.
    property int revision: 0

    function portChoices() {
        var choices = [qsTr("Not connected")]
        for (var p = 0; p < portCount; ++p)
            choices.push(qsTr("Port %1").arg(p + 1))
        return choices
    }

    SimulationBench {
        id: simulationBench
        deviceManager: panel.deviceManager
        onBenchChanged: panel.revision++
    }

    // Scrolls its rows where the panel is lower than they are; where it holds them all (a page that
    // scrolls gives it their height) the mouse wheel goes on to the page.
    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        wheelEnabled: scroll.contentHeight > scroll.availableHeight + 0.5

        ColumnLayout {
            width: parent.width
            spacing: 8

            RowLayout {
                CheckBox {
                    objectName: "noise"
                    text: qsTr("Receiver noise")
                    checked: panel.revision, simulationBench.noise
                    onToggled: simulationBench.noise = checked
                }
                CheckBox {
                    objectName: "matchedPorts"
                    text: qsTr("Matched ports")
                    checked: panel.revision, simulationBench.matchedPorts
                    onToggled: simulationBench.matchedPorts = checked
                }
            }

            // The analyzers on the simulated USB bus first: they show at once however many ports the
            // analyzer in use has (a 16-port one's rows reach far below the window).
            Label {
                text: qsTr("Analyzers on the simulated USB bus")
                font.bold: true
                visible: simulationBench.usbAnalyzers.length > 0
            }
            Repeater {
                model: panel.revision, simulationBench.usbAnalyzers
                delegate: RowLayout {
                    id: usbRow
                    required property int index
                    required property string modelData
                    property bool plugged: panel.revision, simulationBench.usbAnalyzerPlugged(index)
                    Label { text: usbRow.modelData; Layout.preferredWidth: 160 }
                    Button {
                        objectName: "usbAnalyzerCable" + usbRow.index
                        // Pulling the cable mid-sweep is what the analyzer meets on a bench too.
                        text: usbRow.plugged ? qsTr("Unplug") : qsTr("Plug in")
                        onClicked: simulationBench.setUsbAnalyzerPlugged(usbRow.index, !usbRow.plugged)
                    }
                }
            }
            // Each port: the bench's own setting in its list, then what the port sees, and the accessory
            // cabled there whose termination lies over that setting (a module of the simulated USB bus
            // stays on its ports whatever the list says).
            Label { text: qsTr("Analyzer ports"); font.bold: true }
            Repeater {
                model: panel.portCount
                delegate: RowLayout {
                    id: portRow
                    required property int index
                    property string drivenBy: panel.revision, simulationBench.drivenBy(index)
                    Layout.fillWidth: true
                    Label { text: qsTr("Port %1").arg(portRow.index + 1); Layout.preferredWidth: 80 }
                    ComboBox {
                        objectName: "termination" + portRow.index
                        // A thru needs the partner port on the analyzer.
                        model: simulationBench.terminationKinds.filter(
                                   kind => kind !== "thru" || simulationBench.thruPartner(portRow.index) < panel.portCount)
                        // Read from the list itself, not by find(): find() is not bound to the list, so a
                        // page opened on a port set to anything but the first kind showed the first.
                        currentIndex: panel.revision, Math.max(0, model.indexOf(simulationBench.portSetting(portRow.index)))
                        onActivated: i => simulationBench.setTermination(portRow.index, textAt(i))
                    }
                    Label {
                        objectName: "connected" + portRow.index
                        text: panel.revision, simulationBench.termination(portRow.index)
                    }
                    Label {
                        objectName: "drivenBy" + portRow.index
                        visible: portRow.drivenBy.length > 0
                        text: qsTr("from %1").arg(portRow.drivenBy)
                        // The rest of the row's width, wrapping within it on a narrow page.
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                    }
                }
            }

            Label { text: qsTr("Power sensors"); font.bold: true }
            Repeater {
                model: panel.revision, simulationBench.sensorCount
                delegate: RowLayout {
                    id: sensorRow
                    required property int index
                    Label { text: simulationBench.sensorSerial(sensorRow.index); Layout.preferredWidth: 80 }
                    ComboBox {
                        id: sensorPort
                        objectName: "sensorPort" + sensorRow.index
                        model: panel.portChoices()
                        currentIndex: panel.revision, simulationBench.sensorPort(sensorRow.index) + 1
                        onActivated: i => {
                            if (i === 0)
                                simulationBench.detachSensor(sensorRow.index)
                            else
                                simulationBench.attachSensor(sensorRow.index, i - 1, sensorPad.value)
                        }
                    }
                    Label { text: qsTr("Pad (dB)") }
                    SpinBox {
                        id: sensorPad
                        objectName: "sensorPad" + sensorRow.index
                        from: 0
                        to: 60
                        value: panel.revision, Math.round(simulationBench.sensorPadLoss(sensorRow.index))
                        onValueModified: {
                            if (sensorPort.currentIndex > 0)
                                simulationBench.attachSensor(sensorRow.index, sensorPort.currentIndex - 1, value)
                        }
                    }
                }
            }

            // The power sensors of the bench's simulated USB bus, cabled as the bench file says (or as a port's
            // setting left them: taken off their port, "Not connected").
            Repeater {
                model: panel.revision, simulationBench.usbPowerSensors
                delegate: RowLayout {
                    id: usbSensorRow
                    required property int index
                    required property string modelData
                    property int port: panel.revision, simulationBench.usbPowerSensorPort(index)
                    Label {
                        objectName: "usbSensor" + usbSensorRow.index
                        text: qsTr("%1 (USB)").arg(usbSensorRow.modelData)
                        Layout.preferredWidth: 160
                    }
                    Label {
                        objectName: "usbSensorCabling" + usbSensorRow.index
                        text: usbSensorRow.port < 0
                              ? qsTr("Not connected")
                              : qsTr("Port %1, pad %2 dB").arg(usbSensorRow.port + 1)
                                    .arg(Math.round(simulationBench.usbPowerSensorPadLoss(usbSensorRow.index) * 10) / 10)
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                    }
                }
            }

            Label { text: qsTr("Calibration modules"); font.bold: true }
            // Each module: its name and buttons on one line, the analyzer port of each module port below,
            // wrapping within the page's width.
            Repeater {
                model: panel.revision, simulationBench.moduleModels
                delegate: ColumnLayout {
                    id: moduleRow
                    required property int index
                    required property string modelData
                    property var mapping: panel.revision, simulationBench.moduleMapping(index)
                    Layout.fillWidth: true
                    RowLayout {
                        Label { text: moduleRow.modelData; Layout.preferredWidth: 80 }
                        Button {
                            objectName: "attachModule" + moduleRow.index
                            text: qsTr("Attach")
                            Layout.minimumWidth: implicitWidth
                            onClicked: {
                                var mapping = []
                                for (var i = 0; i < modulePorts.count; ++i)
                                    mapping.push(modulePorts.itemAt(i).currentIndex - 1)
                                simulationBench.attachModule(moduleRow.index, mapping)
                            }
                        }
                        Button {
                            objectName: "detachModule" + moduleRow.index
                            text: qsTr("Detach")
                            Layout.minimumWidth: implicitWidth
                            enabled: moduleRow.mapping.length > 0
                            onClicked: simulationBench.detachModule(moduleRow.index)
                        }
                    }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 4
                        Repeater {
                            id: modulePorts
                            model: simulationBench.modulePortCount(moduleRow.index)
                            delegate: ComboBox {
                                required property int index
                                objectName: "module" + moduleRow.index + "Port" + index
                                model: panel.portChoices()
                                // Unattached modules propose module port i on analyzer port i.
                                currentIndex: moduleRow.mapping.length > index
                                              ? moduleRow.mapping[index] + 1
                                              : (index < panel.portCount ? index + 1 : 0)
                            }
                        }
                    }
                }
            }
            // The modules of the bench's simulated USB bus, cabled as the bench file says: module port i to the
            // analyzer port shown i-th.
            Repeater {
                model: panel.revision, simulationBench.usbModules
                delegate: ColumnLayout {
                    id: usbModuleRow
                    required property int index
                    required property string modelData
                    Layout.fillWidth: true
                    Label {
                        objectName: "usbModule" + usbModuleRow.index
                        text: qsTr("%1 (USB)").arg(usbModuleRow.modelData)
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                    }
                    Label {
                        objectName: "usbModuleCabling" + usbModuleRow.index
                        text: simulationBench.usbModuleCabling(usbModuleRow.index)
                              .map(port => port < 0 ? qsTr("Not connected") : qsTr("Port %1").arg(port + 1)).join(", ")
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                    }
                }
            }

            // The amplifier units of the bench's simulated USB bus.
            Label {
                text: qsTr("Amplifiers")
                font.bold: true
                visible: simulationBench.usbAmplifiers.length > 0
            }
            Repeater {
                model: panel.revision, simulationBench.usbAmplifiers
                delegate: Label {
                    required property int index
                    required property string modelData
                    objectName: "usbAmplifier" + index
                    text: qsTr("%1 (USB)").arg(modelData)
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                }
            }
        }
    }
}
