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

    function labelText(index) {
        const labels = root.labels
        let value = labels[index]
        const middle = labels[Math.floor(labels.length / 2)]
        const delta = root.deltaMode && index !== Math.floor(labels.length / 2)
        if (delta)
            value = value - middle
        if (root.isLogX)
            value = Math.pow(10, value)
        if (!isFinite(value))
            return ""
        if (delta) {
            value = Number(value.toFixed(5))
            const text = UnitFormatter.normalize(value, root.unit, 6)
            return value > 0 ? "+" + text : text
        }
        return UnitFormatter.normalize(value, root.unit, 6)
    }

    function position(value) {
        if (!root.xRange || root.xRange.max <= root.xRange.min)
            return 0
        return (value - root.xRange.min) / (root.xRange.max - root.xRange.min) * root.width
    }

    // Which labels are shown: the middle one when it fits, then from left to right.
    readonly property var shown: {
        const count = root.labels.length
        const result = new Array(count).fill(false)
        if (count === 0 || metrics.height === 0)
            return result
        const middle = Math.floor(count / 2)
        const extent = i => {
            const width = metrics.advanceWidth(root.labelText(i))
            const left = root.position(root.labels[i]) - width / 2
            return [left, left + width]
        }
        const fits = e => e[0] >= 0 && e[1] <= root.width
        const middleExtent = extent(middle)
        if (fits(middleExtent))
            result[middle] = true
        let lastRight = -Infinity
        for (let i = 0; i < count; ++i) {
            if (i === middle) {
                if (result[middle])
                    lastRight = middleExtent[1]
                continue
            }
            const e = extent(i)
            const overlapsMiddle = result[middle] && e[1] + 4 > middleExtent[0] && e[0] - 4 < middleExtent[1]
            if (fits(e) && !overlapsMiddle && e[0] > lastRight + 4) {
                result[i] = true
                lastRight = e[1]
            }
        }
        return result
    }

    FontMetrics {
        id: metrics
        font.pixelSize: root.fontPixelSize
    }

    Repeater {
        model: root.labels.length
        delegate: Dud.Label {
            required property int index
            visible: root.shown[index] === true
            text: visible ? root.labelText(index) : ""
            font.pixelSize: root.fontPixelSize
            x: root.position(root.labels[index]) - width / 2
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
