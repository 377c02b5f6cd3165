// A marker's abscissa value in the trace's abscissa unit; an edit moves the marker, and on
// discrete markers a step moves it to the neighbouring point.
import QtQuick
import dud.components
import dud.coreutils

UnitSpinBox {
    id: root

    required property var marker
    property bool discrete: false
    property color traceColor: "white"

    measurementViewType: UnitsHelper.markerStimulusView
    nextValue: root.discrete ? function (up, value) { return MathUtils.nextDiscreteValue(up, root.marker) }
                             : MathUtils.nextScale
    value: root.marker ? root.marker.abscissaValue : 0
    onValueModified: value => {
        if (root.marker)
            root.marker.abscissaValue = value
    }
}
