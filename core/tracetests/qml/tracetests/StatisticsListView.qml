// The figures of a trace's enabled marker math, one list each (statistics, bandwidth, flatness,
// RF filter) 8 pixels apart, labels right-aligned in one column, values with their units in the
// trace colour.
// A sweep's new figures show in the frame that draws the chart's new data.
import QtQuick
import dud.components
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

    // The rows and their formatted values, made in one pass per sweep; the values wait for the
    // charts' next frame while they draw new data.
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
        // New rows show with their values, not with those of the rows before.
        onLabelsChanged: shownValues.showNow()
    }
    FrameAlignedValue {
        id: shownValues
        visible: false
        whileChartsRedraw: true
        value: rows.values
    }
    readonly property int rowCount: rows.labels.length
    // The space above the first row of every list but the first.
    function gapAbove(row) {
        return row > 0 && rows.listStarts.indexOf(row) >= 0 ? 8 : 0
    }
    readonly property var shownTexts: shownValues.shown || []

    implicitWidth: root.rowCount > 0 ? valueColumn.x + valueColumn.implicitWidth : 0
    implicitHeight: labelColumn.implicitHeight

    // Two columns: the labels right-aligned, the values beside them. A value of another width
    // moves nothing but the list's own width.
    Column {
        id: labelColumn
        Repeater {
            model: root.rowCount
            delegate: Text {
                required property int index
                objectName: "statisticsLabel"
                topPadding: root.gapAbove(index)
                anchors.right: labelColumn.right
                text: rows.labels[index] || ""
                textFormat: Text.PlainText
                color: root.textColor
                font.pixelSize: 12
                lineHeight: 14
                lineHeightMode: Text.FixedHeight
            }
        }
    }
    Column {
        id: valueColumn
        x: labelColumn.width + 6
        Repeater {
            model: root.rowCount
            delegate: Text {
                required property int index
                objectName: "statisticsValue"
                topPadding: root.gapAbove(index)
                text: root.shownTexts[index] || ""
                textFormat: Text.PlainText
                color: root.textColor
                font.pixelSize: 12
                lineHeight: 14
                lineHeightMode: Text.FixedHeight
            }
        }
    }
}
