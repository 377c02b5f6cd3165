// Labels under a rectangular grid: the middle label first, then every label that fits without
// overlapping the one before it or the middle one. Only the labels that show are made.
import QtQuick
import dud.controls as Dud
import dud.units

Item {
    id: root

    property size domainSize: Qt.size(0, 0)
    property var xRange: null
    property var labels: []
    property bool deltaMode: false
    property bool isLogX: false
    property int unit: UnitType.Plain
    property int fontPixelSize: 11

    // Each label's text and the x of its middle, the label left out where it does not fit: the middle
    // label first, then from left to right every label that overlaps neither the one before it nor
    // the middle one. Worked out for all labels in one binding that reads each of the axis'
    // properties once: the engine keeps a guard for every property a binding reads, as long as the
    // binding lives, and an axis of many small diagrams would keep one for every read in every label.
    // (It reads the axis' own properties without its id, whose read would keep a guard too.)
    readonly property var placed: {
        const values = labels
        const count = values.length
        const result = []
        const textMetrics = metrics
        if (count === 0 || textMetrics.height === 0)
            return result
        const across = width
        const range = xRange
        const min = range ? range.min : 0
        const max = range ? range.max : 0
        const offsets = deltaMode
        const logarithmic = isLogX
        const labelUnit = unit
        const middle = Math.floor(count / 2)
        const textOf = index => {
            let value = values[index]
            const delta = offsets && index !== middle
            if (delta)
                value = value - values[middle]
            if (logarithmic)
                value = Math.pow(10, value)
            if (!isFinite(value))
                return ""
            if (delta) {
                value = Number(value.toFixed(5))
                const text = UnitFormatter.normalize(value, labelUnit, 6)
                return value > 0 ? "+" + text : text
            }
            return UnitFormatter.normalize(value, labelUnit, 6)
        }
        const positionOf = value => max <= min ? 0 : (value - min) / (max - min) * across
        for (let i = 0; i < count; ++i) {
            const text = textOf(i)
            const x = positionOf(values[i])
            const half = textMetrics.advanceWidth(text) / 2
            result.push({ shown: false, text: text, x: x, left: x - half, right: x + half })
        }
        const fits = entry => entry.left >= 0 && entry.right <= across
        const centre = result[middle]
        centre.shown = fits(centre)
        let lastRight = -Infinity
        for (let i = 0; i < count; ++i) {
            if (i === middle) {
                if (centre.shown)
                    lastRight = centre.right
                continue
            }
            const entry = result[i]
            const overlapsMiddle = centre.shown && entry.right + 4 > centre.left && entry.left - 4 < centre.right
            if (fits(entry) && !overlapsMiddle && entry.left > lastRight + 4) {
                entry.shown = true
                lastRight = entry.right
            }
        }
        return result
    }

    // The labels that show, in their order.
    readonly property var shownLabels: placed.filter(entry => entry.shown)

    FontMetrics {
        id: metrics
        font.pixelSize: root.fontPixelSize
    }

    Repeater {
        model: root.shownLabels.length
        // (Each label reads its entry once: the axes of many small diagrams keep a guard of the
        // engine's for every read.)
        delegate: Dud.Label {
            required property int index
            // (Not placed yet: empty and hidden.)
            readonly property var entry: root.shownLabels[index] || ({ shown: false, text: "", x: 0 })
            visible: entry.shown
            text: entry.shown ? entry.text : ""
            font.pixelSize: root.fontPixelSize
            x: entry.x - width / 2
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
