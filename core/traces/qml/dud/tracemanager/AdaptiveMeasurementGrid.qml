// The port pairs a trace offers as buttons: four narrow columns when there are many, two wide
// ones otherwise; the current pair is outlined in blue. A click measures that pair.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud

GridLayout {
    id: root

    property QtObject traceController: null
    property QtObject trace: null
    property int multiplier: 2
    property var buttonText: (typeName, test, active) => typeName + (test + 1) + (active + 1)
    property string typeName
    property int portsCount: 1

    readonly property QtObject dataTrace: root.trace ? root.trace.dataTrace : null
    readonly property var pairs: {
        // Re-read when the trace or its kind changes.
        void root.dataTrace
        void root.typeName
        return root.traceController && root.trace ? root.traceController.supportedPortPairs(root.trace) : []
    }
    readonly property bool wide: root.pairs.length * root.multiplier <= 4

    columns: root.wide ? 2 : 4
    rowSpacing: 4
    columnSpacing: 4

    Repeater {
        model: root.pairs
        delegate: Dud.Button {
            id: button
            required property var modelData
            required property int index
            readonly property bool current: !!root.dataTrace && !!root.dataTrace.ports
                                            && root.dataTrace.ports.testPort === button.modelData.testPort
                                            && root.dataTrace.ports.activePort === button.modelData.activePort
            objectName: "portPairButton" + button.modelData.testPort + "_" + button.modelData.activePort
            Layout.preferredWidth: root.wide ? 110 : 54
            Layout.preferredHeight: root.wide ? 62 : 30
            text: root.portsCount > 10 ? String(button.index + 1)
                                       : root.buttonText(root.typeName, button.modelData.testPort,
                                                         button.modelData.activePort)
            checkable: false
            highlighted: button.current
            background: Rectangle {
                radius: 4
                color: button.current ? "transparent" : Dud.ColorsDUD.general.cardFillHover
                border.width: button.current ? 2 : 0
                border.color: Dud.ColorsDUD.general.borderBlueStroke
            }
            onClicked: root.traceController.setMeasurementPorts(root.trace, button.modelData.testPort,
                                                                button.modelData.activePort)
        }
    }
}
