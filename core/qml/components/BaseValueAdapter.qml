// Converts between a spin box's value and its text, and applies steps within the bounds.
import QtQuick
import dud.coreutils

QtObject {
    id: root

    property var value
    property var min
    property var max
    property var nextValue: MathUtils.nextScale
    // The pattern of a complete edit text; none accepts any text.
    property var textRegExp: null
    // Why the last text was refused; empty once a text was taken.
    property string errorString: ""

    signal valueModified(real value)
    // A typed text could not be read; the value stays.
    signal textRefused(string reason)

    function viewModeText() {
        return root.value === undefined || root.value === null ? "" : String(root.value)
    }

    function editModeText() {
        return viewModeText()
    }

    function parseText(text) {
        return Number(text)
    }

    function trySetValueFromText(text) {
        const trimmed = String(text).trim()
        if (trimmed.length === 0)
            return
        const value = parseText(trimmed)
        if (typeof value !== "number" || !isFinite(value)) {
            refuseText(qsTr("\"%1\" is not a number").arg(trimmed))
            return
        }
        root.errorString = ""
        trySetValue(value)
    }

    function refuseText(reason) {
        root.errorString = reason
        root.textRefused(reason)
    }

    // A rewritten text, or undefined to keep the typed one.
    function handleTextEditing(text) {
        return undefined
    }

    function trySetValue(value) {
        if (typeof value !== "number" || isNaN(value))
            return
        let result = value
        if (root.min !== undefined && root.min !== null && result < root.min)
            result = root.min
        if (root.max !== undefined && root.max !== null && result > root.max)
            result = root.max
        if (result !== root.value)
            root.valueModified(result)
    }

    function _step(up) {
        const step = typeof root.nextValue === "function" ? root.nextValue : MathUtils.nextScale
        const current = root.value === undefined || root.value === null ? 0 : root.value
        trySetValue(step(up, current))
    }

    function increase() {
        _step(true)
    }

    function decrease() {
        _step(false)
    }
}
