// The traces of a diagram in rows: number, measurement, format and scale of each, in the trace's
// colour; the active trace's number is drawn inverted. Only the rows in sight are made.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.controls as Dud
import dud.core as Core
import dud.icons
import dud.units
import "../dud/tracemanager" as TraceManager

Item {
    id: root
    objectName: "traceListView"

    required property QtObject diagram
    required property QtObject qmlComponentSelector
    // The channel of the diagram, for the measuring-type popup and the fixture labels.
    property QtObject channel: null

    signal traceRightClicked(QtObject trace)

    // The height of a row and the room between two rows.
    readonly property int rowHeight: 16
    readonly property int rowSpacing: 2

    // Every row's height, also of the rows not made.
    implicitHeight: (rows.count > 0 ? rows.count * root.rowHeight + (rows.count - 1) * root.rowSpacing : 0) + 2 * 8

    TraceManager.MeasuringTypePopup {
        id: measuringTypePopup
        channel: root.channel
        qmlComponentSelector: root.qmlComponentSelector
    }

    // Rows still being made in slices are completed before rows go or the list is taken in anew:
    // no row is left being made for a trace that went, at a place the list no longer has.
    Connections {
        target: rows.model
        function onRowsAboutToBeRemoved() {
            Core.Incubation.finishAll()
        }
        function onModelAboutToBeReset() {
            Core.Incubation.finishAll()
        }
    }
    // A list view: only the rows in sight (and a few beside them) are made, so that a diagram of
    // hundreds of traces builds a handful of rows, and a row scrolled out of sight goes. A row goes
    // with its trace at once, before the trace does (a list view would wait for its next layout): the
    // view takes in a removal or a reset of the diagram's traces as soon as their list made it, and
    // lets its rows go when hidden (its diagram gone from the window).
    Connections {
        target: root.diagram ? root.diagram.traces : null
        function onRowsRemoved() {
            rows.forceLayout()
        }
        function onModelReset() {
            rows.forceLayout()
        }
    }
    // A row's scale or reference: at least 60 wide, wider where its number and unit need it, so that
    // the unit always shows.
    component ScaleBox: FlatUnitSpinBox {
        id: box
        width: Math.max(60, box.spinBoxItem ? box.spinBoxItem.contentItem.implicitWidth + box.spinBoxItem.leftInset
                                              + box.spinBoxItem.rightInset + box.spinBoxItem.leftPadding
                                              + box.spinBoxItem.rightPadding : 0)
        editable: true
        viewPrecision: 4
        formatType: UnitFormatter.WithSpace | UnitFormatter.IncludeTrailingZeros
    }

    ListView {
        id: rows
        objectName: "traceListRows"
        anchors.fill: parent
        anchors.margins: 8
        spacing: root.rowSpacing
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: (root.rowHeight + root.rowSpacing) * 2
        ScrollBar.vertical: Dud.ScrollBar {}
        model: root.diagram && rows.visible ? root.diagram.displayedTraces : null

        delegate: Row {
            id: row

            required property QtObject trace
            readonly property QtObject dataTrace: row.trace ? row.trace.dataTrace : null
            readonly property bool isActive: !!root.diagram && root.diagram.activeTrace === row.trace
            readonly property color traceColor: row.trace ? row.trace.color : "transparent"

            objectName: "traceRow"
            spacing: 4
            height: root.rowHeight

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
                id: measurement
                objectName: "traceMeasurement"
                anchors.verticalCenter: parent.verticalCenter
                text: row.dataTrace ? row.dataTrace.traceConfigurationDisplayingName : ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.underline: measurementHover.hovered
                color: row.traceColor
                HoverHandler {
                    id: measurementHover
                }
                TapHandler {
                    onTapped: eventPoint => {
                        root.diagram.activateTrace(row.trace)
                        if (!row.trace.dataTraceIsChangable || !root.channel)
                            return
                        const at = measurement.mapToGlobal(eventPoint.position.x, eventPoint.position.y)
                        measuringTypePopup.openAt(at.x, at.y, measurement.height)
                    }
                }
            }
            Dud.ComboBox {
                id: formatBox
                objectName: "traceFormat"
                Dud.DudControls.style: Dud.DudControls.Flat
                indicator.visible: false
                // The hidden indicator's room goes to the text, and the box is as wide as the format's
                // name needs (84 pixels at the least): no name shows cut.
                rightPadding: leftPadding
                height: parent.height
                font.pixelSize: 12
                model: row.trace ? row.trace.availableFormats : null
                textRole: "text"
                valueRole: "value"
                implicitWidth: Math.max(84, Math.ceil(formatName.advanceWidth) + leftPadding + rightPadding)
                TextMetrics {
                    id: formatName
                    font: formatBox.contentItem.font
                    text: formatBox.displayText
                }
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
            ScaleBox {
                objectName: "traceScaleInput"
                height: parent.height
                unitType: row.trace ? row.trace.dataUnitType : UnitType.Plain
                value: row.trace ? row.trace.scale.step : 0
                onValueModified: value => row.trace.scale.step = value
            }
            Dud.Label {
                anchors.verticalCenter: parent.verticalCenter
                text: "/"
                font.pixelSize: 12
                color: row.traceColor
            }
            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: Icons.refValue
                sourceSize.width: 12
                sourceSize.height: 12
            }
            ScaleBox {
                objectName: "traceReferenceInput"
                height: parent.height
                unitType: row.trace ? row.trace.dataUnitType : UnitType.Plain
                value: row.trace ? row.trace.scale.reference : 0
                onValueModified: value => row.trace.scale.reference = value
            }
            TraceFunctionLabels {
                objectName: "traceFunctionLabels"
                anchors.verticalCenter: parent.verticalCenter
                trace: row.trace
                measurement: root.channel ? root.channel.measurement : null
                textColor: row.traceColor
            }
        }
    }
}
