// Where a marker's glyph stands on a diagram: its abscissa and its value mapped through the
// trace domain's ranges, clamped into the plot area (the centred square on round diagrams).
import QtQuick
import dud.coreutils

QtObject {
    id: root

    required property var domain
    property real width: 0
    property real height: 0
    property bool isRound: false
    property real abscissa: NaN
    property real re: NaN
    property real im: NaN

    readonly property real offsetX: DomainUtils.calculateOffset(root.isRound, root.width, root.height, root.width)
    readonly property real offsetY: DomainUtils.calculateOffset(root.isRound, root.width, root.height, root.height)
    // The domain as the mapping scripts read it: its ranges over this item's size.
    readonly property var geometry: ({
        xRange: root.domain ? root.domain.xRange : { min: 0, max: 1 },
        yRange: root.domain ? root.domain.yRange : { min: 0, max: 1 },
        argRange: root.domain ? root.domain.argRange : { min: 0, max: 1 },
        width: root.width,
        height: root.height,
        logarithmicX: root.domain ? root.domain.isLogX : false
    })

    readonly property real abscissaX: root.isRound ? DomainUtils.toArgPosition(root.geometry, root.abscissa)
                                                   : DomainUtils.toGeometryX(root.geometry, root.abscissa)
    readonly property real pointX: MathUtils.bound(root.isRound ? DomainUtils.toGeometryX(
                                                                      root.geometry, root.re, root.offsetX)
                                                                : root.abscissaX,
                                                   root.offsetX, root.width - root.offsetX)
    readonly property real pointY: {
        const y = root.isRound ? DomainUtils.toGeometryY(root.geometry, root.im, root.offsetY)
                               : DomainUtils.toGeometryY(root.geometry, root.re)
        if (isNaN(y))
            return root.height - root.offsetY
        return MathUtils.bound(y, root.offsetY, root.height - root.offsetY)
    }

    // The abscissa value of a horizontal pixel (through the argument range on round diagrams).
    function toAbscissa(pixel) {
        const x = MathUtils.bound(pixel, 0, root.width)
        if (root.isRound) {
            const r = root.geometry.argRange
            return DomainUtils.map(x, 0, root.width, r.min, r.max)
        }
        return DomainUtils.toDomainX(root.geometry, x)
    }
}
