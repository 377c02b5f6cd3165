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

    signal valueModified(real value)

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
        trySetValue(parseText(trimmed))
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
