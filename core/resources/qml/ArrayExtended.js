// Array helpers used throughout the user interface; main.qml imports this library once.
.pragma library

function define(name, implementation) {
    if (Array.prototype[name] === undefined)
        Object.defineProperty(Array.prototype, name, { value: implementation, writable: true, configurable: true })
}

define("removeOne", function (item) {
    const index = this.indexOf(item)
    if (index >= 0)
        this.splice(index, 1)
    return index >= 0
})

define("clone", function () {
    return this.slice()
})

// The same array, or the same length and strictly equal elements; an iterable other side is
// turned into an array first, anything that is not iterable is never equal.
define("equal", function (other) {
    if (other === this)
        return true
    if (other === null || other === undefined || typeof other[Symbol.iterator] !== "function")
        return false
    const list = Array.isArray(other) ? other : Array.from(other)
    if (list.length !== this.length)
        return false
    for (let i = 0; i < list.length; ++i)
        if (list[i] !== this[i])
            return false
    return true
})

define("midIndex", function () {
    return Math.floor(this.length / 2)
})

define("flat", function (depth) {
    const level = depth === undefined ? 1 : depth
    const result = []
    const walk = (list, remaining) => {
        for (let i = 0; i < list.length; ++i) {
            if (Array.isArray(list[i]) && remaining > 0)
                walk(list[i], remaining - 1)
            else
                result.push(list[i])
        }
    }
    walk(this, level)
    return result
})

define("flatMap", function (callback) {
    return this.map(callback).flat(1)
})
