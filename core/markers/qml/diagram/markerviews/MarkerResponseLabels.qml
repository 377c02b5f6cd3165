// The response values of one marker in a row of labels, 100 pixels each, in the given colour. A
// sweep's new response shows in the frame that draws the chart's new data, a moved marker's at
// once. Hidden, the row keeps no labels, so that the sweeps lay out no texts nobody sees.
import QtQuick
import dud.components
import dud.controls as Dud
import dud.coreutils
import dud.units

Row {
    id: root

    property var marker: null
    property color color: "white"
    property bool shown: true

    // The labels are made again only when their number changes; a new response of a sweep only
    // changes their texts.
    readonly property var response: shownResponse.shown !== undefined ? shownResponse.shown : []

    FrameAlignedValue {
        id: shownResponse
        visible: false
        whileChartsRedraw: true
        value: root.marker && root.shown ? root.marker.response : []
    }
    Connections {
        target: root.marker
        ignoreUnknownSignals: true
        function onAbsoluteAbscissaValueChanged() {
            shownResponse.showNow()
        }
    }
    Repeater {
        model: root.response.length
        delegate: Dud.Label {
            required property int index
            readonly property var modelData: root.response[index] || ({ value: 0, unitType: 0 })
            objectName: "responseLabel"
            width: 100
            color: root.color
            text: UnitFormatter.normalize(modelData.value, modelData.unitType,
                                          UnitsHelper.getPrecisionForUnitType(
                                              modelData.unitType, UnitsHelper.markerResponseView),
                                          UnitFormatter.FixedPrecision | UnitFormatter.WithSpace
                                          | UnitFormatter.IncludeTrailingZeros)
        }
    }
}
