// Maps between pixel positions of a chart item and values of its domain (x range, y range,
// argument range, width, height, logarithmic x).
.pragma library

function map(value, fromMin, fromMax, toMin, toMax) {
    if (fromMax === fromMin)
        return toMin
    return toMin + (value - fromMin) * (toMax - toMin) / (fromMax - fromMin)
}

function xRange(domain) {
    return domain.xRange !== undefined ? domain.xRange : { min: domain.xMin, max: domain.xMax }
}

function yRange(domain) {
    return domain.yRange !== undefined ? domain.yRange : { min: domain.yMin, max: domain.yMax }
}

function isLogX(domain) {
    return !!domain.logarithmicX
}

function toDomainX(domain, x) {
    const r = xRange(domain)
    const v = map(x, 0, domain.width, r.min, r.max)
    return isLogX(domain) ? Math.pow(10, v) : v
}

function toGeometryX(domain, value, offsetX) {
    const offset = offsetX === undefined ? 0 : offsetX
    const r = xRange(domain)
    const v = isLogX(domain) ? Math.log10(value) : value
    return map(v, r.min, r.max, offset, domain.width - offset)
}

function toDomainY(domain, y) {
    const r = yRange(domain)
    return r.min + r.max - map(y, 0, domain.height, r.min, r.max)
}

function toGeometryY(domain, value, offsetY) {
    const offset = offsetY === undefined ? 0 : offsetY
    const r = yRange(domain)
    return map(r.min + r.max - value, r.min, r.max, offset, domain.height - offset)
}

function toXPosition(domain, value, offsetX) {
    const offset = offsetX === undefined ? 0 : offsetX
    const r = xRange(domain)
    return map(value, r.min, r.max, offset, domain.width - offset)
}

function toArgPosition(domain, value) {
    const r = domain.argRange !== undefined ? domain.argRange : { min: domain.argMin, max: domain.argMax }
    return map(value, r.min, r.max, 0, domain.width)
}

function calculateOffset(isRound, width, height, target) {
    return isRound ? (target - Math.min(width, height)) / 2 : 0
}
