// A numeric input: shows `value`, reports a finite number typed by the user as valueModified.
// Stands in for the core's unit spin boxes until they exist.
import QtQuick
import QtQuick.Controls

TextField {
    id: root

    property real value: 0
    property real min: -Infinity
    property real max: Infinity
    property int unitType: 0
    signal valueModified(real value)

    function format(v) {
        return isFinite(v) ? String(parseFloat(Number(v).toPrecision(12))) : String(v)
    }

    implicitWidth: 90
    selectByMouse: true
    text: format(value)
    onValueChanged: if (!activeFocus) text = format(value)
    onEditingFinished: {
        const parsed = Number(text.trim())
        if (text.trim().length > 0 && isFinite(parsed))
            root.valueModified(parsed)
        text = format(value)
    }
}
