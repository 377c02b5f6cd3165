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

        // A trace's bands, made while its ripple lines are shown: the many traces of a diagram
        // without them keep nothing.
        delegate: Loader {
            id: slot
            objectName: "rippleBandsSlot"

            required property var model
            // (Each binding here reads each property once: a diagram holds this for each of its
            // traces, and the engine keeps a guard for every read while the binding lives.)
            readonly property var entry: {
                const row = model
                return row.trace !== undefined ? row : row.modelData
            }
            readonly property var trace: {
                const shown = entry
                return shown ? shown.trace : null
            }
            readonly property var chartTrace: {
                const shown = entry
                return shown ? shown.chartTrace : null
            }
            readonly property var tests: {
                const found = trace
                return found ? TraceTestsLookup.of(found) : null
            }
            readonly property var rippleTest: {
                const found = tests
                return found ? found.rippleLineController : null
            }

            anchors.fill: parent
            z: {
                const drawn = chartTrace
                return drawn ? drawn.z : 0
            }
            active: {
                const view = trace
                if (!view || !view.visible)
                    return false
                const test = rippleTest
                return !!test && test.rippleLinesShown
            }

            sourceComponent: Item {
                id: factory

                readonly property var trace: slot.trace
                readonly property var domain: slot.chartTrace ? slot.chartTrace.domain : null
                readonly property var rippleTest: slot.rippleTest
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
}
