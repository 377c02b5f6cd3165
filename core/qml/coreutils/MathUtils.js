// Stepping of spin boxes: a walk along a series of numbers with few significant digits.
.pragma library

var ScaleType = Object.freeze({
    SmallStep: [90, 100, 110, 125, 150, 160, 175, 200, 225, 250, 275, 300, 325, 350, 400, 450, 500,
                550, 600, 650, 700, 750, 800, 900, 1000, 1100],
    LargeStep: [75, 100, 125, 150, 200, 250, 300, 400, 500, 600, 750, 1000, 1250]
})

// The next value of the series after (up) or before (down) value. scale is a list of mantissas
// between 100 and 1000 (or a list of plain values when its numbers lie outside that decade).
function nextScale(up, value, scale, minScale) {
    if (scale === undefined || scale === null)
        scale = ScaleType.SmallStep
    if (minScale === undefined)
        minScale = 1e-17
    if (value === 0)
        return up ? minScale : -minScale
    if (value < 0)
        return -nextScale(!up, -value, scale, minScale)
    if (value <= minScale && !up)
        return 0
    if (isAbsoluteList(scale))
        return nextInList(up, value, scale)
    const factor = Math.pow(10, Math.floor(Math.log10(value)) - 2)
    const target = Math.round(value / factor)
    let element
    if (up) {
        for (let i = 0; i < scale.length; ++i) {
            if (scale[i] > target) {
                element = scale[i]
                break
            }
        }
    } else {
        for (let i = scale.length - 1; i >= 0; --i) {
            if (scale[i] < target) {
                element = scale[i]
                break
            }
        }
    }
    return tidy(factor * (element === undefined ? target : element))
}

// A list of offered values (IF bandwidths) rather than a series of mantissas: steps to the
// neighbouring offered value, staying at the ends.
function isAbsoluteList(scale) {
    if (scale === ScaleType.SmallStep || scale === ScaleType.LargeStep || scale.length === 0)
        return false
    return scale[0] < 75 || scale[scale.length - 1] > 1250
}

function nextInList(up, value, list) {
    if (up) {
        for (let i = 0; i < list.length; ++i)
            if (list[i] > value * (1 + 1e-12))
                return list[i]
        return list[list.length - 1]
    }
    for (let i = list.length - 1; i >= 0; --i)
        if (list[i] < value * (1 - 1e-12))
            return list[i]
    return list[0]
}

// Removes the binary noise of factor x element (1.1 rather than 1.1000000000000001).
function tidy(x) {
    return Number(x.toPrecision(12))
}

function nextValueWithDiscreteStep(step) {
    return function (up, value) {
        const next = up ? value + step : value - step
        return Math.round(next * 1e15) / 1e15
    }
}

function nextValueRounded(up, value) {
    const next = nextScale(up, value)
    return up ? Math.ceil(next) : Math.floor(next)
}

// Moves the marker to its next or previous abscissa point and returns its abscissa value.
function nextDiscreteValue(up, marker) {
    if (!marker)
        return undefined
    if (up)
        marker.moveToNextPoint()
    else
        marker.moveToPreviousPoint()
    return marker.abscissaValue
}

function isValueInRange(value, min, max) {
    return min <= value && value <= max
}

function bound(value, min, max) {
    return Math.max(min, Math.min(max, value))
}
