// The marker glyphs of one trace on a diagram: search label, number and marker icon over each
// marker's point, an indicator on the bottom edge at its abscissa, dragged along the abscissa.
// The drag cursor shows only while the pointer rests on a glyph (told by the diagram's one hover
// handler): an item with a cursor of its own is visited by Qt's hover walk of every frame.
// A sweep's new value moves a glyph in the frame that draws the chart's new data; a marker moved
// to another point moves at once.
import QtQuick
import dud.components
import dud.controls as Dud
import dud.core as Core
import dud.coreutils
import dud.icons

Item {
    id: root

    required property color color
    required property var domain
    required property var markers
    property var contextMenu: null
    property bool isRound: false
    property bool isDragEnabled: true
    // A box the labels standing beside an icon keep off where the other side holds them (the test
    // captions' place), in this item's coordinates; empty for none.
    property rect labelsKeepOff: Qt.rect(0, 0, 0, 0)
    // Where the pointer rests, in this item's coordinates ((-1, -1) while it is elsewhere).
    property point pointerPosition: Qt.point(-1, -1)

    // The horizontal drag cursor while the pointer is on a draggable glyph, else none of its own.
    function dragCursor(area, pointerOn) {
        return area.enabled && (area.pressed || pointerOn) ? Qt.SizeHorCursor : undefined
    }

    signal markerActivated(var marker)

    // One of the application's icons (its address in Icons) in that colour, recoloured as a
    // ColorImage recolours it: the image engine keeps one image and texture for each icon, size and
    // colour, shared by every glyph that shows it, where an image of each glyph's own would resolve,
    // load and recolour the icon for each of them (the 130 glyphs of 65 traces with coupled markers
    // that join one diagram).
    function tintedIcon(path, color) {
        return "image://tintedicons/" + String(color).slice(1) + "/" + path.slice(path.lastIndexOf("/") + 1)
    }

    function openContextMenu(marker) {
        if (!root.contextMenu)
            return
        root.contextMenu.marker = marker
        root.contextMenu.popup()
    }

    // What the shown glyphs take as drawn, one "x y width height" a glyph in whole pixels (each
    // delegate's drawnBox), ";" between them: the read-out lists keep clear of them. Told as text,
    // which changes only when a glyph moves out of its box.
    readonly property string glyphBoxes: {
        if (!root.visible)
            return ""
        const boxes = []
        for (let i = 0; i < glyphs.count; ++i) {
            const delegate = glyphs.itemAt(i)
            if (delegate && delegate.drawnBox.length > 0)
                boxes.push(delegate.drawnBox)
        }
        return boxes.join(";")
    }

    // The labels' boxes of the glyphs drawn before this view's, in this item's coordinates (for a
    // memory trace's glyphs, its trace's own): the labels of its glyphs keep off them as off those
    // of its own glyphs before each, so that the numbers of a trace and of its memories stand apart
    // where the memory holds the same values.
    property var labelsTakenBefore: []
    // Where the labels of its glyphs stand as drawn (none where they are left out): read by the
    // views drawn after it.
    property int glyphsRevision: 0
    function labelsBoxesNow() {
        void root.glyphsRevision
        const boxes = []
        for (let i = 0; i < glyphs.count; ++i) {
            const delegate = glyphs.itemAt(i)
            const box = delegate ? delegate.labelsBox : null
            if (box && box.width > 0 && box.height > 0)
                boxes.push(box)
        }
        return boxes
    }

    Repeater {
        id: glyphs
        model: root.markers
        onItemAdded: ++root.glyphsRevision
        onItemRemoved: ++root.glyphsRevision

        delegate: Item {
            id: delegate

            required property var value
            required property int index
            readonly property var marker: delegate.value
            readonly property bool isActive: root.markers && root.markers.activeMarker === delegate.marker
            readonly property var search: delegate.marker ? delegate.marker.markerSearchController : null

            // Drags move the marker; the cursor snaps it to the trace's points.
            function dragTo(centreX) {
                delegate.marker.absoluteAbscissaValue = position.toAbscissa(centreX)
            }
            function press(mouse) {
                root.markers.activeMarker = delegate.marker
                root.markerActivated(delegate.marker)
                if (mouse.button === Qt.RightButton)
                    root.openContextMenu(delegate.marker)
            }

            anchors.fill: parent
            z: delegate.isActive ? 1 : 0

            // Where its labels (number and search label) stand, so that none is drawn over the
            // labels of a glyph before it (markers at one place or a few points apart): at their
            // own place over (or beside) the icon where that is clear of them, else the nearest
            // place clear of them inside the chart beside one of those labels or beside its own
            // icon; where no place is clear, they are left out (the icon shows). `x` is the
            // labels' left from the glyph's left as drawn (turned over or not).
            readonly property var labelsPlace: {
                const width = labels.boxWidth
                const height = labels.boxHeight
                const ownX = labels.ownX
                const own = { x: ownX, shown: true }
                const x = position.pointX
                const y = position.pointY
                if (width <= 0 || height <= 0 || !isFinite(x) || !isFinite(y) || !glyph.visible)
                    return own
                const taken = root.labelsTakenBefore.slice()
                for (let i = 0; i < delegate.index; ++i) {
                    const other = glyphs.itemAt(i)
                    const box = other ? other.labelsBox : null
                    if (box && box.width > 0 && box.height > 0)
                        taken.push(box)
                }
                if (taken.length === 0)
                    return own
                const hanging = glyph.hanging
                const glyphLeft = glyph.x
                // Their top in this item.
                const ownTop = hanging ? y + glyph.height - labels.ownY - height : glyph.y + labels.ownY
                const meets = (left, top) => taken.some(box => left < box.x + box.width && box.x < left + width
                                                                && top < box.y + box.height && box.y < top + height)
                if (!meets(glyphLeft + ownX, ownTop))
                    return own
                // Beside those labels, or on either side of its own icon, at their own height: no
                // further from the point than their own place, so that the glyph takes no more of
                // the chart's height (the captions' and read-outs' room) than its labels there do.
                const gap = 5
                const candidates = [glyph.width, -width]
                for (const box of taken)
                    candidates.push(box.x + box.width + gap - glyphLeft, box.x - gap - width - glyphLeft)
                candidates.sort((a, b) => Math.abs(a - ownX) - Math.abs(b - ownX))
                for (const at of candidates) {
                    const left = glyphLeft + at
                    if (left >= -0.5 && left + width <= root.width + 0.5 && !meets(left, ownTop))
                        return { x: at, shown: true }
                }
                return { x: ownX, shown: false }
            }
            // Where its labels stand as drawn, in this item's coordinates (empty while they are
            // left out or the glyph has no place).
            readonly property rect labelsBox: {
                const place = delegate.labelsPlace
                const x = position.pointX
                const y = position.pointY
                const width = labels.boxWidth
                const height = labels.boxHeight
                if (!place.shown || !glyph.visible || !isFinite(x) || !isFinite(y) || width <= 0 || height <= 0)
                    return Qt.rect(0, 0, 0, 0)
                const top = glyph.hanging ? y + glyph.height - labels.y - height : glyph.y + labels.y
                return Qt.rect(glyph.x + place.x, top, width, height)
            }

            // The value the glyph stands at: a sweep's new value waits for the charts' next frame.
            FrameAlignedValue {
                id: shownValue
                visible: false
                whileChartsRedraw: true
                // The real part alone on rectangular diagrams, which place the glyph by it.
                value: !delegate.marker ? undefined : root.isRound ? delegate.marker.value : delegate.marker.realValue
            }
            Connections {
                target: delegate.marker
                function onAbsoluteAbscissaValueChanged() {
                    shownValue.showNow()
                }
            }

            // Placed by the shown value: the real part on rectangular diagrams, the complex value on
            // round ones.
            Core.MarkerPositionCalculator {
                id: position
                domain: root.domain
                width: root.width
                height: root.height
                isRound: root.isRound
                abscissa: delegate.marker ? delegate.marker.absoluteAbscissaValue : NaN
                value: shownValue.shown
            }

            // The glyph's coloured icon with its labels over or beside it, turned over below its
            // point while hanging, within the chart where that clips the glyphs; empty where it
            // has no place.
            readonly property rect shownBox: {
                const x = position.pointX
                const y = position.pointY
                if (!isFinite(x) || !isFinite(y) || !glyph.visible)
                    return Qt.rect(0, 0, 0, 0)
                const iconTop = glyph.hanging ? y + 4 : y - 22
                let left = x - 9
                let right = x + 9
                let top = iconTop
                let bottom = iconTop + 18
                const labelsWidth = labels.boxWidth
                const labelsHeight = labels.boxHeight
                if (labelsWidth > 0 && labelsHeight > 0 && delegate.labelsPlace.shown) {
                    const labelsLeft = glyph.x + labels.shownX
                    const labelsTop = glyph.hanging ? y + glyph.height - labels.y - labelsHeight : glyph.y + labels.y
                    left = Math.min(left, labelsLeft)
                    right = Math.max(right, labelsLeft + labelsWidth)
                    top = Math.min(top, labelsTop)
                    bottom = Math.max(bottom, labelsTop + labelsHeight)
                }
                if (root.clip) {
                    left = Math.max(left, 0)
                    top = Math.max(top, 0)
                    right = Math.min(right, root.width)
                    bottom = Math.min(bottom, root.height)
                }
                return right > left && bottom > top ? Qt.rect(left, top, right - left, bottom - top) : Qt.rect(0, 0, 0, 0)
            }
            // That box in whole pixels, as "x y width height", with `heldSlack` pixels above and
            // below it (and, on a round chart, whose glyphs the noise moves sideways as well,
            // left and right of it): kept while the glyph moves within it (a sweep's noise), so
            // that the lists clear of it keep their places; made anew where the glyph leaves it
            // or it is larger than the glyph needs.
            property string drawnBox: ""
            property rect heldBox: Qt.rect(0, 0, 0, 0)
            readonly property int heldSlack: 2
            readonly property int heldSideSlack: root.isRound ? delegate.heldSlack : 0
            function holdBox() {
                const box = delegate.shownBox
                if (box.width <= 0) {
                    delegate.heldBox = Qt.rect(0, 0, 0, 0)
                    delegate.drawnBox = ""
                    return
                }
                const held = delegate.heldBox
                const side = delegate.heldSideSlack
                if (held.width > 0 && box.x >= held.x && box.y >= held.y && box.x + box.width <= held.x + held.width
                        && box.y + box.height <= held.y + held.height && held.width <= box.width + 2 * side + 2
                        && held.height <= box.height + 2 * delegate.heldSlack + 2)
                    return
                const left = Math.floor(box.x - side)
                const top = Math.floor(box.y - delegate.heldSlack)
                const right = Math.ceil(box.x + box.width + side)
                const bottom = Math.ceil(box.y + box.height + delegate.heldSlack)
                delegate.heldBox = Qt.rect(left, top, right - left, bottom - top)
                delegate.drawnBox = left + " " + top + " " + (right - left) + " " + (bottom - top)
            }
            onShownBoxChanged: delegate.holdBox()
            Component.onCompleted: delegate.holdBox()

            Item {
                id: glyph
                objectName: "markerGlyph"

                // Over the placeholders of a trace that shows no data (not yet measured) no glyph
                // stands: it would read as a measured value. The marker's place on the abscissa
                // stays marked on the bottom edge.
                visible: !delegate.marker || delegate.marker.valueShown

                // Above its point; hanging below it unless on the bottom edge or active, or unless
                // hanging it would reach past the bottom edge where above it keeps within the top;
                // an active glyph that would reach past the top hangs where below it keeps within
                // the bottom: no glyph reaches out over the axis labels under a small chart, nor
                // past its top. Where neither above nor below holds the icon with its labels over
                // it (a low chart of many), the labels stand beside the icon, on the side the
                // chart has room for them: a label is never cut at the chart's edge.
                readonly property real iconSize: 26
                readonly property real fullHeight: labels.boxHeight + glyph.iconSize
                function fitsAbove(height) {
                    return position.pointY - height >= -0.5
                }
                function fitsBelow(height) {
                    return position.pointY + height <= root.height + 0.5
                }
                readonly property bool labelsBeside: !glyph.fitsAbove(glyph.fullHeight) && !glyph.fitsBelow(glyph.fullHeight)
                readonly property bool hanging: {
                    const height = glyph.labelsBeside ? glyph.iconSize : glyph.fullHeight
                    const up = glyph.fitsAbove(height)
                    const down = glyph.fitsBelow(height)
                    if (position.isOnBottomEdge)
                        return false
                    return delegate.isActive ? !up && down : down || !up
                }
                // Beside the icon, the labels stand right of it where the chart holds them there,
                // but left of it where only that keeps them off the box they keep off.
                readonly property bool labelsRight: {
                    const x = position.pointX
                    const half = glyph.iconSize / 2
                    const labelsWidth = labels.boxWidth
                    if (x + half + labelsWidth > root.width + 0.5)
                        return false
                    const area = root.labelsKeepOff
                    if (area.width <= 0 || area.height <= 0 || !glyph.labelsBeside)
                        return true
                    const y = position.pointY
                    const top = glyph.hanging ? y : y - glyph.iconSize
                    if (top >= area.y + area.height || top + glyph.iconSize <= area.y)
                        return true
                    const meets = (left, right) => left < area.x + area.width && right > area.x
                    return !meets(x + half, x + half + labelsWidth) || x - half - labelsWidth < -0.5
                            || meets(x - half - labelsWidth, x - half)
                }

                width: glyph.iconSize
                height: glyph.labelsBeside ? glyph.iconSize : glyph.fullHeight
                x: position.pointX - width / 2
                y: position.pointY - height
                transform: Rotation {
                    origin.x: glyph.width / 2
                    origin.y: glyph.height
                    angle: glyph.hanging ? 180 : 0
                }

                // Over the icon's middle, or beside it; moved in where that would cut them at the
                // chart's left or right edge; elsewhere, or left out, where the labels of a glyph
                // before it stand there (labelsPlace). (Turned over with the glyph while it hangs:
                // its x mirrored about the glyph's middle.)
                Column {
                    id: labels
                    // What they take, shown or left out (a column left out lays out no size).
                    readonly property bool searchShown: delegate.search !== null
                                                        && delegate.search.automaticTrackingEnabled
                    readonly property real boxWidth: Math.max(numberLabel.implicitWidth,
                                                              labels.searchShown ? searchLabel.implicitWidth : 0)
                    readonly property real boxHeight: numberLabel.implicitHeight
                                                      + (labels.searchShown ? searchLabel.implicitHeight : 0)
                    // Their own place, from the glyph's left as drawn, and from its top.
                    readonly property real ownX: {
                        const width = labels.boxWidth
                        const own = !glyph.labelsBeside ? (glyph.width - width) / 2
                                                        : glyph.labelsRight ? glyph.width : -width
                        return width > root.width ? own : MathUtils.bound(own, -glyph.x, root.width - glyph.x - width)
                    }
                    readonly property real ownY: glyph.labelsBeside ? (glyph.iconSize - labels.boxHeight) / 2 : 0
                    readonly property real shownX: delegate.labelsPlace.x
                    visible: delegate.labelsPlace.shown
                    x: glyph.hanging ? glyph.width - labels.shownX - labels.boxWidth : labels.shownX
                    y: labels.ownY

                    // Made only while the marker tracks its search: the glyphs of the markers
                    // without one (130 of the 65 traces with coupled markers that join one
                    // diagram) make no label for it. (As high and wide as its label.)
                    Loader {
                        id: searchLabel
                        anchors.horizontalCenter: parent.horizontalCenter
                        active: labels.searchShown
                        visible: active
                        sourceComponent: Dud.Label {
                            objectName: "searchLabel"
                            text: delegate.search
                                  ? ModelAliasesHelper.markerSearchDisplayName(delegate.search.searchType) : ""
                            color: root.color
                            font.pixelSize: 10
                            rotation: glyph.hanging ? 180 : 0
                        }
                    }
                    Dud.Label {
                        id: numberLabel
                        objectName: "numberLabel"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: root.markers && root.markers.referenceMarker === delegate.marker ? "R"
                                                                                            : String(delegate.index + 1)
                        color: root.color
                        font.pixelSize: 11
                        font.bold: delegate.isActive
                        rotation: glyph.hanging ? 180 : 0
                    }
                }
                Item {
                    y: glyph.height - height
                    width: glyph.iconSize
                    height: glyph.iconSize
                    Image {
                        anchors.centerIn: parent
                        source: root.tintedIcon(delegate.isActive ? Icons.marker : Icons.inactiveMarker,
                                                Dud.ColorsDUD.isDark ? "#303030" : "#FAFAFA")
                        sourceSize: Qt.size(26, 26)
                    }
                    Image {
                        objectName: "markerIcon"
                        anchors.centerIn: parent
                        source: root.tintedIcon(delegate.isActive ? Icons.marker : Icons.inactiveMarker, root.color)
                        sourceSize: Qt.size(18, 18)
                    }
                }

                // The pointer on the glyph as drawn (turned over below its point while hanging);
                // the vertical place is read only when the pointer is in the glyph's column, so a
                // sweep's new value does not evaluate this for every glyph.
                readonly property bool pointerOn: {
                    const p = root.pointerPosition
                    if (p.x < glyph.x || p.x > glyph.x + glyph.width)
                        return false
                    const top = glyph.hanging ? glyph.y + glyph.height : glyph.y
                    return p.y >= top && p.y <= top + glyph.height
                }

                MouseArea {
                    id: glyphArea
                    property real pressX: 0
                    anchors.fill: parent
                    enabled: root.isDragEnabled
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    cursorShape: root.dragCursor(glyphArea, glyph.pointerOn)
                    onPressed: mouse => {
                        pressX = mapToItem(root, mouse.x, mouse.y).x
                        delegate.press(mouse)
                    }
                    onPositionChanged: mouse => {
                        if (!(mouse.buttons & Qt.LeftButton))
                            return
                        const x = mapToItem(root, mouse.x, mouse.y).x
                        delegate.dragTo(position.pointX + x - pressX)
                        pressX = x
                    }
                }
            }

            // The marker's place on the abscissa, on the bottom edge.
            Image {
                objectName: "axisIndicator"
                readonly property real centre: isNaN(position.abscissaX) ? position.pointX
                                                                         : MathUtils.bound(position.abscissaX, 0, root.width)
                x: centre - width / 2
                y: root.height - height
                width: 12
                height: 12
                source: root.tintedIcon(Icons.inactiveMarker, root.color)
                sourceSize: Qt.size(12, 12)
                rotation: 180

                MouseArea {
                    id: indicatorArea
                    property real pressX: 0
                    readonly property bool pointerOn: root.pointerPosition.x >= parent.x
                                                      && root.pointerPosition.x <= parent.x + parent.width
                                                      && root.pointerPosition.y >= parent.y
                                                      && root.pointerPosition.y <= parent.y + parent.height
                    anchors.fill: parent
                    enabled: root.isDragEnabled
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    cursorShape: root.dragCursor(indicatorArea, indicatorArea.pointerOn)
                    onPressed: mouse => {
                        pressX = mapToItem(root, mouse.x, mouse.y).x
                        delegate.press(mouse)
                    }
                    onPositionChanged: mouse => {
                        if (!(mouse.buttons & Qt.LeftButton))
                            return
                        const x = mapToItem(root, mouse.x, mouse.y).x
                        delegate.dragTo(parent.centre + x - pressX)
                        pressX = x
                    }
                }
            }
        }
    }
}
