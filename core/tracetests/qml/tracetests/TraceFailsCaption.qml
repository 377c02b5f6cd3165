// The pass/fail status of every trace's tests: per trace up to three labels (limit, ripple,
// peak), each shown while its test is on, red while it fails.
import QtQuick
import dud.core
import dud.units

Column {
    id: root

    // Trace views, as a list or a model with the role "trace".
    required property var traceCollection
    // Smaller in a small diagram.
    property int fontPixelSize: 14
    // The widest a label may be: a longer one goes on over further lines.
    property real maximumWidth: Number.POSITIVE_INFINITY
    // The height of a label's lines in pixels; 0 for the font's own line spacing. A small diagram
    // sets its lines closer, to leave the marker read-outs under the captions their room.
    property real lineHeight: 0

    spacing: 2

    Repeater {
        model: root.traceCollection

        delegate: Column {
            id: traceColumn

            // A model's "trace" role, or a list's entry: a model grows by the rows it gains (a list
            // given anew makes every caption again).
            readonly property var trace: model.trace !== undefined ? model.trace
                                         : (model.modelData && model.modelData.trace !== undefined
                                            ? model.modelData.trace : model.modelData)
            readonly property var tests: traceColumn.trace ? TraceTestsLookup.of(traceColumn.trace) : null
            readonly property string traceName: traceColumn.trace ? traceColumn.trace.name : ""
            readonly property color traceColor: traceColumn.trace ? traceColumn.trace.color : "black"
            readonly property var limitTest: traceColumn.tests ? traceColumn.tests.limitLineController : null
            readonly property var rippleTest: traceColumn.tests ? traceColumn.tests.rippleLineController : null
            readonly property var peakTest: traceColumn.tests ? traceColumn.tests.peakLineController : null

            function rippleValueText() {
                const test = traceColumn.rippleTest
                if (!test || test.rippleValueType === TraceLimitEnums.TraceRippleValueType.Off)
                    return ""
                const line = test.activeRipple
                let value = 0
                if (line && line.type === TraceLimitEnums.TraceRippleType.On) {
                    value = test.rippleValueType === TraceLimitEnums.TraceRippleValueType.Absolute
                            ? line.rippleValue : line.rippleValue - line.rippleLimit
                }
                const unit = traceColumn.trace ? traceColumn.trace.dataUnitType : UnitType.Plain
                return " B" + (test.rippleValueBand + 1) + " "
                        + UnitFormatter.normalize(value, unit, 6, UnitFormatter.WithSpace)
            }

            StatusLabel {
                objectName: "limitCaption"
                test: traceColumn.limitTest
                text: traceColumn.traceName + " " + qsTr("Limit") + " " + passText
                traceColor: traceColumn.traceColor
            }
            StatusLabel {
                objectName: "rippleCaption"
                test: traceColumn.rippleTest
                text: traceColumn.traceName + " " + qsTr("Ripple") + " " + passText + traceColumn.rippleValueText()
                traceColor: traceColumn.traceColor
            }
            StatusLabel {
                objectName: "peakCaption"
                test: traceColumn.peakTest
                text: traceColumn.traceName + " " + qsTr("Peak") + " " + passText
                traceColor: traceColumn.traceColor
            }
        }
    }

    component StatusLabel: Text {
        property var test: null
        property color traceColor
        readonly property bool failing: !!test && test.failed
        readonly property string passText: failing ? qsTr("Fail") : qsTr("Pass")

        visible: !!test && test.enabled
        width: Math.min(implicitWidth, root.maximumWidth)
        wrapMode: Text.Wrap
        lineHeightMode: root.lineHeight > 0 ? Text.FixedHeight : Text.ProportionalHeight
        lineHeight: root.lineHeight > 0 ? root.lineHeight : 1
        color: failing ? "red" : traceColor
        font.pixelSize: root.fontPixelSize
        font.bold: true
    }
}
