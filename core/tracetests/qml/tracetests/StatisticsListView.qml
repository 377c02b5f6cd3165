// The figures of a trace's enabled marker math, one list each (statistics, bandwidth, flatness,
// RF filter) 8 pixels apart, labels right-aligned in one column, values with their units in the
// trace colour, on a backing of the diagram's fill through which neither a trace nor the grid
// shows.
// A sweep's new figures show in the frame that draws the chart's new data.
import QtQuick
import dud.components
import dud.controls as Dud
import dud.core
import dud.units

Item {
    id: root

    required property var trace
    // Decimal places of stimulus and response values (the measurement system's marker places).
    property int stimulusDecimals: 3
    property int responseDecimals: 3
    readonly property var math: root.trace ? TraceTestsLookup.markerMathOf(root.trace) : null
    readonly property color textColor: root.trace ? root.trace.color : "black"
    // The height of a row; every line of a list's texts takes exactly this much.
    readonly property int rowHeight: 14

    // The rows and their formatted values, made in one pass per sweep and joined per list; the
    // values wait for the charts' next frame while they draw new data.
    StatisticsListRows {
        id: rows
        statistics: root.math ? root.math.statistics : null
        bandwidth: root.math ? root.math.bandwidthSearchController : null
        flatness: root.math ? root.math.flatnessEvaluationStatistics : null
        rf: root.math ? root.math.rfStatistics : null
        stimulusUnit: root.trace ? root.trace.abscissaUnitType : UnitType.Plain
        responseUnit: root.trace ? root.trace.dataUnitType : UnitType.Plain
        stimulusDecimals: root.stimulusDecimals
        responseDecimals: root.responseDecimals
        // A trace not yet measured: figures of no values are shown as "-".
        showsData: !(root.trace && root.trace.showsData === false)
        // New rows show with their values, not with those of the rows before.
        onLabelsChanged: shownValues.showNow()
    }
    FrameAlignedValue {
        id: shownValues
        visible: false
        whileChartsRedraw: true
        value: rows.listValues
    }
    readonly property int listCount: rows.listLabels.length
    readonly property var shownTexts: shownValues.shown || []
    // The number of rows of a list: its texts' height does not depend on what they read.
    function rowsOf(list) {
        const starts = rows.listStarts
        return (list + 1 < starts.length ? starts[list + 1] : rows.labels.length) - starts[list]
    }

    implicitWidth: root.listCount > 0 ? valueColumn.x + valueColumn.implicitWidth : 0
    implicitHeight: labelColumn.implicitHeight

    // Under the lists, as under the marker read-outs and the test captions; its first column left
    // free, so that the chart's frame beside a list at the chart's left edge stays whole.
    Rectangle {
        objectName: "statisticsBacking"
        x: 1
        width: Math.max(0, root.implicitWidth - 1)
        height: root.implicitHeight
        visible: root.listCount > 0
        color: Dud.ColorsDUD.diagram.fill
        opacity: 0.85
        radius: 2
    }

    // Two columns of one text per list: the labels right-aligned, the values beside them. A sweep
    // sets at most one text per list; a value of another width moves nothing but the list's own
    // width.
    Column {
        id: labelColumn
        spacing: 8
        Repeater {
            model: root.listCount
            delegate: Text {
                required property int index
                objectName: "statisticsLabel"
                anchors.right: labelColumn.right
                height: root.rowHeight * root.rowsOf(index)
                text: rows.listLabels[index] || ""
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignRight
                color: root.textColor
                font.pixelSize: 12
                lineHeight: root.rowHeight
                lineHeightMode: Text.FixedHeight
            }
        }
    }
    Column {
        id: valueColumn
        x: labelColumn.width + 6
        spacing: 8
        Repeater {
            model: root.listCount
            delegate: Text {
                required property int index
                objectName: "statisticsValue"
                height: root.rowHeight * root.rowsOf(index)
                text: root.shownTexts[index] || ""
                textFormat: Text.PlainText
                color: root.textColor
                font.pixelSize: 12
                lineHeight: root.rowHeight
                lineHeightMode: Text.FixedHeight
            }
        }
    }
}
