// The read-out list of one trace: per marker its number, its abscissa input and its response
// values, 30 pixels a row; a press picks the marker of the row under the mouse. A sweep's new
// read-outs show in the frame that draws the chart's new data; a moved marker's at once.
import QtQuick
import QtQuick.Layouts
import dud.components
import dud.controls as Dud
import dud.coreutils
import dud.units

Item {
    id: root

    property var trace: null
    property var markers: root.trace ? root.trace.markers : null
    property color color: root.trace ? root.trace.color : "white"
    // Numbers and abscissa inputs; the horizontal layout shows them once, for the active trace.
    property bool showNumbers: true
    property bool showResponse: true
    readonly property int rowHeight: 30

    signal traceActivated(var trace)

    implicitWidth: grid.implicitWidth
    implicitHeight: grid.implicitHeight
    // Clipped, the list's inputs stay out of Qt's hover check, which runs through every
    // hover-aware item of the window with each frame of a sweep, while the pointer is elsewhere.
    clip: true

    GridLayout {
        id: grid
        columns: 1
        rowSpacing: 0

        Repeater {
            model: root.markers

            delegate: RowLayout {
                id: row

                required property var value
                required property int index
                required property string shortDisplayingName
                readonly property var marker: row.value
                readonly property bool isActive: root.markers.activeMarker === row.marker

                Layout.preferredHeight: root.rowHeight
                spacing: 6

                MarkerNumber {
                    objectName: "markerNumber"
                    visible: root.showNumbers
                    Layout.preferredWidth: 30
                    text: row.shortDisplayingName
                    traceColor: root.color
                    inverted: row.isActive
                }
                MarkerAbscissaInput {
                    objectName: "abscissaInput"
                    visible: root.showNumbers
                    Layout.preferredWidth: 120
                    marker: row.marker
                    discrete: root.markers.discrete
                    unitType: root.trace ? root.trace.abscissaUnitType : UnitType.Plain
                    traceColor: root.color
                }
                // One label per response value, made again only when their number changes; a
                // new response of a sweep only changes their texts. A hidden list (another
                // trace's, while only the active trace's list shows) keeps no labels, so that
                // the sweeps do not lay out texts nobody sees.
                readonly property var response: shownResponse.shown !== undefined ? shownResponse.shown : []
                FrameAlignedValue {
                    id: shownResponse
                    visible: false
                    whileChartsRedraw: true
                    value: row.marker && root.showResponse && root.visible ? row.marker.response : []
                }
                Connections {
                    target: row.marker
                    function onAbsoluteAbscissaValueChanged() {
                        shownResponse.showNow()
                    }
                }
                Repeater {
                    model: row.response.length
                    delegate: Dud.Label {
                        required property int index
                        readonly property var modelData: row.response[index] || ({ value: 0, unitType: 0 })
                        objectName: "responseLabel"
                        Layout.preferredWidth: 100
                        color: root.color
                        text: UnitFormatter.normalize(modelData.value, modelData.unitType,
                                                      UnitsHelper.getPrecisionForUnitType(
                                                          modelData.unitType, UnitsHelper.markerResponseView),
                                                      UnitFormatter.FixedPrecision | UnitFormatter.WithSpace
                                                      | UnitFormatter.IncludeTrailingZeros)
                    }
                }
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        propagateComposedEvents: true
        onPressed: mouse => {
            const count = root.markers ? root.markers.size : 0
            if (count > 0) {
                const row = Math.min(count - 1, Math.floor(mouse.y / (root.height / count)))
                root.markers.activateAt(row)
                root.traceActivated(root.trace)
            }
            mouse.accepted = false
        }
    }
}
