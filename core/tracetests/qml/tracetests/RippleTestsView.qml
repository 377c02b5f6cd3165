// The ripple bands of every displayed trace: two lines per band at its centre plus and minus half
// its ripple limit, shaded away from the band, while the trace's ripple lines are shown.
import QtQuick
import dud.charts
import dud.controls as Dud
import dud.core
import dud.coreutils

Item {
    id: root

    // Rows with the roles "trace" and "chartTrace", or a list of objects with those properties.
    required property var traces

    Repeater {
        model: root.traces

        delegate: Item {
            id: factory

            required property var model
            readonly property var entry: factory.model.trace !== undefined ? factory.model : factory.model.modelData
            readonly property var trace: factory.entry ? factory.entry.trace : null
            readonly property var chartTrace: factory.entry ? factory.entry.chartTrace : null
            readonly property var domain: factory.chartTrace ? factory.chartTrace.domain : null
            readonly property var tests: factory.trace ? TraceTestsLookup.of(factory.trace) : null
            readonly property var rippleTest: factory.tests ? factory.tests.rippleLineController : null
            readonly property color lineColor: !factory.trace ? "black"
                                             : Dud.ColorsDW.isDark ? Qt.darker(factory.trace.color, 1.5)
                                                                   : Qt.lighter(factory.trace.color, 1.5)
            readonly property var geometry: ({
                xRange: factory.domain ? factory.domain.xRange : { min: 0, max: 1 },
                yRange: factory.domain ? factory.domain.yRange : { min: 0, max: 1 },
                width: root.width,
                height: root.height,
                logarithmicX: !!factory.domain && factory.domain.isLogX
            })

            anchors.fill: parent
            z: factory.chartTrace ? factory.chartTrace.z : 0
            visible: !!factory.trace && factory.trace.visible && !!factory.rippleTest
                     && factory.rippleTest.rippleLinesShown

            LinearCurveTransform {
                id: linear
            }
            FillRectProvider {
                id: fill
            }

            Repeater {
                model: factory.rippleTest ? factory.rippleTest.rippleLineCollection : null

                delegate: Item {
                    id: band

                    required property real stimulusStart
                    required property real stimulusStop
                    required property real rippleLimit
                    required property real responsePosition
                    readonly property real xStart: DomainUtils.toGeometryX(factory.geometry, band.stimulusStart)
                    readonly property real xStop: DomainUtils.toGeometryX(factory.geometry, band.stimulusStop)
                    readonly property real yTop: DomainUtils.toGeometryY(factory.geometry, band.responsePosition + band.rippleLimit / 2)
                    readonly property real yBottom: DomainUtils.toGeometryY(factory.geometry, band.responsePosition - band.rippleLimit / 2)

                    anchors.fill: parent

                    GradientCurve {
                        objectName: "rippleTop"
                        anchors.fill: parent
                        p1: Qt.point(band.xStart, band.yTop)
                        p2: Qt.point(band.xStop, band.yTop)
                        lineWidth: 2
                        upDirection: true
                        geometryTransform: linear
                        shape: fill
                        clip: true
                        color: factory.lineColor
                    }
                    GradientCurve {
                        objectName: "rippleBottom"
                        anchors.fill: parent
                        p1: Qt.point(band.xStart, band.yBottom)
                        p2: Qt.point(band.xStop, band.yBottom)
                        lineWidth: 2
                        upDirection: false
                        geometryTransform: linear
                        shape: fill
                        clip: true
                        color: factory.lineColor
                    }
                }
            }
        }
    }
}
