// The colour of a row: a custom one when the definable resolver gives one, else alternating.
import QtQuick

QtObject {
    id: root

    property TableStyle style: TableStyle {}
    property var definableColorResolver: function (row, defaultColor) {
        return undefined
    }

    onDefinableColorResolverChanged: {
        if (typeof root.definableColorResolver !== "function") {
            console.error("TableRowColorResolver: definableColorResolver must be a function")
            root.definableColorResolver = function (row, defaultColor) {
                return undefined
            }
        }
    }

    function colorResolver(row) {
        const fallback = row % 2 === 1 ? root.style.subRowColor : root.style.mainRowColor
        const custom = root.definableColorResolver(row, fallback)
        return custom !== undefined && custom !== null ? custom : fallback
    }
}
