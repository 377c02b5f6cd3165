// A signed decimal number with an optional exponent, in the locale's decimal point.
import QtQuick

BaseValueAdapter {
    id: root

    readonly property string decimalPoint: Qt.locale().decimalPoint
    readonly property string otherDecimalPoint: decimalPoint === "," ? "." : ","

    textRegExp: new RegExp("^([+-]?(\\d+([,]\\d*)?|[,]\\d+)?(e-?)?\\d*)$".replace(/,/g, root.decimalPoint === "." ? "\\." : ","))

    function toLocaleText(number) {
        return String(number).replace(".", root.decimalPoint)
    }

    function viewModeText() {
        return root.value === undefined || root.value === null ? "" : toLocaleText(root.value)
    }

    function parseText(text) {
        return Number(String(text).replace(root.decimalPoint, "."))
    }

    function handleTextEditing(text) {
        const index = text.indexOf(root.otherDecimalPoint)
        if (index < 0)
            return undefined
        return text.substring(0, index) + root.decimalPoint + text.substring(index + 1)
    }
}
