// Test stand-in: choose(value) acts as a click on the button of that value.
import QtQuick

Row {
    property var model: []
    property int value: -1
    signal valueModified(int value)

    function choose(newValue) {
        if (newValue !== value)
            valueModified(newValue)
    }
}
