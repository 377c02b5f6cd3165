// The traces of a diagram in rows: number, measurement, format and scale of each, in the trace's
// colour; the active trace's number is drawn inverted.
import QtQuick
import QtQuick.Layouts
import dud.components
import dud.controls as Dud
import dud.units

Item {
    id: root
    objectName: "traceListView"

    required property QtObject diagram
    required property QtObject qmlComponentSelector

    signal traceRightClicked(QtObject trace)

    implicitHeight: rows.implicitHeight + 2 * 8

    Flow {
        id: rows
        anchors.fill: parent
        anchors.margins: 8
        spacing: 12

        Repeater {
            model: root.diagram ? root.diagram.displayedTraces : null
            delegate: Row {
                id: row

                required property QtObject trace
                readonly property QtObject dataTrace: row.trace ? row.trace.dataTrace : null
                readonly property bool isActive: !!root.diagram && root.diagram.activeTrace === row.trace
                readonly property color traceColor: row.trace ? row.trace.color : "transparent"

                objectName: "traceRow"
                spacing: 4
                height: 16

                TapHandler {
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    grabPermissions: PointerHandler.ApprovesTakeOverByAnything
                    gesturePolicy: TapHandler.DragThreshold
                    onPressedChanged: {
                        if (pressed && root.diagram)
                            root.diagram.activateTrace(row.trace)
                    }
                }

                Rectangle {
                    objectName: "traceNumber"
                    width: number.implicitWidth + 6
                    height: parent.height
                    radius: 2
                    color: row.isActive ? row.traceColor : "transparent"
                    Dud.Label {
                        id: number
                        anchors.centerIn: parent
                        text: row.trace ? row.trace.id + 1 : ""
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: row.isActive ? Dud.ColorsDW.backgroundColor : row.traceColor
                    }
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        onClicked: mouse => {
                            root.diagram.activateTrace(row.trace)
                            if (mouse.button === Qt.RightButton)
                                root.traceRightClicked(row.trace)
                        }
                    }
                }
                Dud.Label {
                    objectName: "traceMeasurement"
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.dataTrace ? row.dataTrace.traceConfigurationDisplayingName : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: row.traceColor
                }
                Dud.ComboBox {
                    objectName: "traceFormat"
                    Dud.DudControls.style: Dud.DudControls.Flat
                    indicator.visible: false
                    height: parent.height
                    font.pixelSize: 12
                    model: row.trace ? row.trace.availableFormats : null
                    textRole: "text"
                    valueRole: "value"
                    implicitWidth: 84
                    // The entry of the trace's format, also after the list of formats changed.
                    currentIndex: {
                        const format = row.trace ? row.trace.format : -1
                        for (let i = 0; i < count; ++i) {
                            if (valueAt(i) == format)
                                return i
                        }
                        return -1
                    }
                    onActivated: index => {
                        if (row.trace)
                            row.trace.format = valueAt(index)
                    }
                }
                Dud.Label {
                    objectName: "traceScale"
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.trace ? UnitFormatter.normalize(row.trace.scale.step, row.trace.dataUnitType, 4) + "/" : ""
                    font.pixelSize: 12
                    color: row.traceColor
                }
                Dud.Label {
                    objectName: "traceReference"
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.trace ? "Ref " + UnitFormatter.normalize(row.trace.scale.reference,
                                                                      row.trace.dataUnitType, 4) : ""
                    font.pixelSize: 12
                    color: row.traceColor
                }
            }
        }
    }
}
