// The figures of a trace's enabled marker math, one list each (statistics, bandwidth, flatness,
// RF filter), labels right-aligned in one column, values with their units in the trace colour.
// A sweep's new figures show in the frame that draws the chart's new data.
import QtQuick
import QtQuick.Layouts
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
    readonly property var statistics: root.math ? root.math.statistics : null
    readonly property var bandwidth: root.math ? root.math.bandwidthSearchController : null
    readonly property var flatness: root.math ? root.math.flatnessEvaluationStatistics : null
    readonly property var rf: root.math ? root.math.rfStatistics : null
    readonly property int stimulusUnit: root.trace ? root.trace.abscissaUnitType : UnitType.Plain
    readonly property int responseUnit: root.trace ? root.trace.dataUnitType : UnitType.Plain
    readonly property color textColor: root.trace ? root.trace.color : "black"

    function boundaryLabel(boundary, fallback) {
        return boundary && boundary.boundaryType === StatisticsBoundary.Marker && boundary.rangeMarkerIdx >= 0
               ? (boundary.rangeMarkerIdx + 1) : fallback
    }
    function rangeLabel(range, first, second) {
        return "\u0394" + boundaryLabel(range ? range.start : null, first) + "-" + boundaryLabel(range ? range.stop : null, second)
    }
    // The rows' labels, units and places; each value is a function read by its own label, so that
    // a new figure of a sweep changes that label alone and the rows are not made anew.
    function rows() {
        const list = []
        const stimulus = (text, value) => list.push({ text: text, value: value, unit: root.stimulusUnit, decimals: root.stimulusDecimals })
        const response = (text, value, unit) => list.push({ text: text, value: value,
                                                            unit: unit === undefined ? root.responseUnit : unit,
                                                            decimals: root.responseDecimals })
        const s = root.statistics
        if (s && s.isEnabled) {
            if (s.isRangeEnabled) {
                const start = s.startBoundary, stop = s.stopBoundary
                // A boundary that follows no marker (yet) is labelled as a plain value.
                const followsMarker = b => b.boundaryType === StatisticsBoundary.Marker && b.rangeMarkerIdx >= 0
                stimulus(followsMarker(start) ? qsTr("mar. %1").arg(start.rangeMarkerIdx + 1) : qsTr("start"), () => start.boundaryValue)
                stimulus(followsMarker(stop) ? qsTr("mar. %1").arg(stop.rangeMarkerIdx + 1) : qsTr("stop"), () => stop.boundaryValue)
            }
            response(qsTr("mean"), () => s.mean)
            response(qsTr("s.dev"), () => s.standartDeviation)
            response(qsTr("p-p"), () => s.peakToPeak)
        }
        const b = root.bandwidth
        if (b && b.searchEnabled) {
            stimulus(qsTr("BW"), () => b.bandwidth)
            stimulus(qsTr("cent"), () => b.center)
            stimulus(qsTr("low"), () => b.low)
            stimulus(qsTr("high"), () => b.high)
            response(qsTr("Q"), () => b.quality, UnitType.Plain)
            response(qsTr("loss"), () => b.loss)
        }
        const f = root.flatness
        if (f && f.enabled) {
            stimulus(root.rangeLabel(f.markerRange, "v1", "v2"), () => f.markerRange.abscissaValueDifference)
            response(qsTr("gain"), () => f.gain)
            response(qsTr("slope"), () => f.slope)
            response(qsTr("flat"), () => f.flat)
        }
        const r = root.rf
        if (r && r.enabled) {
            stimulus(root.rangeLabel(r.passBandRange, "v1", "v2"), () => r.passBandRange.abscissaValueDifference)
            response(qsTr("loss"), () => r.loss)
            response(qsTr("p-p"), () => r.deltaPeak)
            if (r.stopBandEnabled) {
                stimulus(root.rangeLabel(r.stopBandRange, "v3", "v4"), () => r.stopBandRange.abscissaValueDifference)
                response(qsTr("rej"), () => r.reject)
            }
        }
        return list
    }

    // The rows are made anew when what is listed changes; the labels are made again only when the
    // number of rows changes and otherwise take the new texts.
    readonly property var rowList: root.rows()

    implicitWidth: grid.implicitWidth
    implicitHeight: grid.implicitHeight

    GridLayout {
        id: grid
        objectName: "statisticsGrid"
        columns: 2
        columnSpacing: 6
        rowSpacing: 0

        Repeater {
            id: repeater
            model: root.rowList.length
            delegate: Text {
                required property int index
                readonly property var modelData: root.rowList[index] || ({ text: "" })
                objectName: "statisticsLabel"
                Layout.row: index
                Layout.column: 0
                Layout.alignment: Qt.AlignRight
                text: modelData.text + ":"
                color: root.textColor
                font.pixelSize: 12
                lineHeight: 14
                lineHeightMode: Text.FixedHeight
            }
        }
        Repeater {
            model: root.rowList.length
            delegate: Text {
                required property int index
                readonly property var modelData: root.rowList[index] || ({ text: "", value: () => 0, unit: 0, decimals: 0 })
                objectName: "statisticsValue"
                Layout.row: index
                Layout.column: 1
                text: shownText.shown !== undefined ? shownText.shown : ""
                color: root.textColor
                font.pixelSize: 12
                lineHeight: 14
                lineHeightMode: Text.FixedHeight

                // The text waits for the charts' next frame while they draw new data.
                FrameAlignedValue {
                    id: shownText
                    visible: false
                    whileChartsRedraw: true
                    value: UnitFormatter.normalize(modelData.value(), modelData.unit, modelData.decimals,
                                                   UnitFormatter.FixedPrecision | UnitFormatter.IncludeTrailingZeros
                                                   | UnitFormatter.WithSpace)
                }
            }
        }
    }
}
