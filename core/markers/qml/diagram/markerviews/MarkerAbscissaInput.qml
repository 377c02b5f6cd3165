// A marker's abscissa value in the trace's abscissa unit; an edit moves the marker, and on
// discrete markers a step moves it to the neighbouring point. Compact (a read-out line of a small
// diagram), its type is smaller (the compact numbers' size: the widest value, as "900.0900 MHz",
// shows whole beside the step buttons) and its margins narrower, so that the whole value shows in
// the line.
import QtQuick
import dud.components
import dud.controls as Dud
import dud.coreutils

UnitSpinBox {
    id: root

    required property var marker
    property bool discrete: false
    property color traceColor: "white"
    property bool compact: false

    measurementViewType: UnitsHelper.markerStimulusView
    nextValue: root.discrete ? function (up, value) { return MathUtils.nextDiscreteValue(up, root.marker) }
                             : MathUtils.nextScale
    value: root.marker ? root.marker.abscissaValue : 0
    onValueModified: value => {
        if (root.marker)
            root.marker.abscissaValue = value
    }

    spinBoxDelegate: Component {
        Dud.SpinBox {
            font.pixelSize: root.compact ? 9 : 13
            topPadding: root.compact ? 0 : 5
            bottomPadding: topPadding
            leftPadding: root.compact ? 3 : 8
        }
    }
}
