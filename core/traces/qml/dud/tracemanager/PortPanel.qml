// The ports of a trace on analyzers with many ports: the receiving port and the driven port,
// each chosen in its own grid; the current ones are outlined.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud

RowLayout {
    id: root

    property QtObject traceController: null
    property QtObject trace: null
    property int portsCount: 1
    // The button of the port chosen on the other side is disabled.
    property bool disableOppositePort: false

    readonly property QtObject dataTrace: root.trace ? root.trace.dataTrace : null
    readonly property int testPort: root.dataTrace && root.dataTrace.ports ? root.dataTrace.ports.testPort : -1
    readonly property int activePort: root.dataTrace && root.dataTrace.ports ? root.dataTrace.ports.activePort : -1

    spacing: 16

    Repeater {
        model: [{ title: qsTr("Receiver"), receiver: true }, { title: qsTr("Transmitter"), receiver: false }]
        delegate: ColumnLayout {
            id: side
            required property var modelData
            Dud.Label {
                text: side.modelData.title
            }
            GridLayout {
                columns: 4
                rowSpacing: 2
                columnSpacing: 2
                Repeater {
                    model: root.portsCount
                    delegate: Dud.Button {
                        id: port
                        required property int index
                        readonly property bool current: port.index === (side.modelData.receiver ? root.testPort
                                                                                                : root.activePort)
                        objectName: (side.modelData.receiver ? "receiverPort" : "transmitterPort") + port.index
                        Layout.preferredWidth: 26
                        Layout.preferredHeight: 26
                        text: String(port.index + 1)
                        enabled: !root.disableOppositePort
                                 || port.index !== (side.modelData.receiver ? root.activePort : root.testPort)
                        background: Rectangle {
                            radius: 3
                            color: port.current ? "transparent" : Dud.ColorsDUD.general.cardFillHover
                            border.width: port.current ? 2 : 0
                            border.color: Dud.ColorsDUD.general.borderBlueStroke
                        }
                        onClicked: {
                            if (side.modelData.receiver)
                                root.traceController.setMeasurementPorts(root.trace, port.index, root.activePort)
                            else
                                root.traceController.setMeasurementPorts(root.trace, root.testPort, port.index)
                        }
                    }
                }
            }
        }
    }
}
