// Labels under a rectangular grid: the middle label first, then every label that fits without
// overlapping the one before it or the middle one.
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
    readonly property var placed: {
        const labels = root.labels
        const count = labels.length
        const result = []
        if (count === 0 || metrics.height === 0)
            return result
        const width = root.width
        const range = root.xRange
        const min = range ? range.min : 0
        const max = range ? range.max : 0
        const deltaMode = root.deltaMode
        const isLogX = root.isLogX
        const unit = root.unit
        const middle = Math.floor(count / 2)
        const textOf = index => {
            let value = labels[index]
            const delta = deltaMode && index !== middle
            if (delta)
                value = value - labels[middle]
            if (isLogX)
                value = Math.pow(10, value)
            if (!isFinite(value))
                return ""
            if (delta) {
                value = Number(value.toFixed(5))
                const text = UnitFormatter.normalize(value, unit, 6)
                return value > 0 ? "+" + text : text
            }
            return UnitFormatter.normalize(value, unit, 6)
        }
        const positionOf = value => max <= min ? 0 : (value - min) / (max - min) * width
        for (let i = 0; i < count; ++i) {
            const text = textOf(i)
            const x = positionOf(labels[i])
            const half = metrics.advanceWidth(text) / 2
            result.push({ shown: false, text: text, x: x, left: x - half, right: x + half })
        }
        const fits = entry => entry.left >= 0 && entry.right <= width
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

    // A label not placed (yet): empty and hidden.
    readonly property var _noLabel: ({ shown: false, text: "", x: 0 })

    FontMetrics {
        id: metrics
        font.pixelSize: root.fontPixelSize
    }

    Repeater {
        model: root.labels.length
        // (Each label reads its entry once: the axes of many small diagrams keep a guard of the
        // engine's for every read.)
        delegate: Dud.Label {
            required property int index
            readonly property var entry: root.placed[index] || root._noLabel
            visible: entry.shown
            text: entry.shown ? entry.text : ""
            font.pixelSize: root.fontPixelSize
            x: entry.x - width / 2
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
