// The marker read-out lists of every trace of a diagram: each list placed on its own (Off), all
// in one column (Vertical), or in one row after the active trace's numbers and abscissas
// (Horizontal; where the abscissas do not fit, each list with its own numbers). The lists keep
// within the diagram and out of the reserved area (the test captions): beside it while the room
// there holds them, their rows wrapped to it, else below it. Beside a round (Smith or polar) chart,
// alone or with rectangular traces, they keep off its circle: in the room left or right of it while
// that holds them, their rows wrapped to it, else above or below it (beside a circle drawn with
// rectangular traces, the markers a list leaves out go on on the circle's other side where that
// holds them); where the room beside a circle drawn with rectangular traces is too narrow for a
// marker's number and abscissa, they show the number before the values, without the abscissa, and
// where it holds not even those, none; where the room beside such a circle holds no list, or, in a
// low diagram, not every marker's, the diagram narrows the chart for a column of the lists right of
// it (in the low diagram with the test captions at its top). In a small diagram the lists are
// compact; in a narrow one (many diagrams in a window) each marker's number stands before its
// values, without the abscissa. Free lists that would meet (stored at one place, or at places
// near each other) stand one under another in the traces' order, each below those before it or in
// the room left above them; where that room does not hold a list whole, beside them, where the
// width holds it whole, else so with each marker's number and values alone (narrower and lower),
// else right of them with its rows wrapped to the width left there; where none of those does,
// with the markers whose rows the room under the lists before it holds whole. Never one over
// another. The lists keep clear of the marker glyphs as well (their icons and numbers): a free
// list goes under, over or beside them as beside the lists before it, the aligned group under,
// over or beside them (a row, where only that holds it clear, with each marker's value under its
// number and its lists one under another); where no room clear of them in a rectangular chart holds as many of a free
// list's markers' rows as its place over them would (a chart too small for the read-outs beside
// its glyphs; for the aligned column, where none holds it whole), the diagram narrows the chart for
// a column of the lists right of it, where the chart keeps a third of the width; where even that leaves no column (a chart narrower than a row), the
// list keeps its place over them, drawn over them on its backing. (Beside a chart of round traces alone the room its
// diagram makes beside the circle keeps them clear of the glyphs on it; they look only at the
// glyphs that reach out of that room.)
import QtQuick

Item {
    id: root

    enum Alignment { Off, Horizontal, Vertical }

    required property var diagram
    required property var traceCollection
    required property var activeTrace
    property bool showActiveOnly: false
    property int alignment: TraceMarkersListsView.Alignment.Off

    // The area the lists keep out of, in this item's coordinates; empty for none.
    property rect reservedArea: Qt.rect(0, 0, 0, 0)
    readonly property bool hasReservedArea: root.reservedArea.width > 0 && root.reservedArea.height > 0
    // The height the captions take at the top, each on one line, with their margins, and the width
    // that needs, told apart from where they are placed (which follows the room the lists make the
    // chart leave): for that room beside a chart of round traces alone, or in a column right of one
    // drawn with rectangular traces.
    property real captionsHeight: 0
    property real captionsWidth: 0
    // The height they take beside a circle as high as the diagram in its middle, wrapped to the room
    // there.
    property real besideCaptionsHeight: 0
    // The width of the chart, from this item's left edge (this item may be wider, for the room the
    // diagram keeps right of the chart), and the height under it beside its X axis that a list
    // standing wholly right of the chart may reach down into (that axis narrows with the chart);
    // with round traces alone, the height under it that the lists beside its circle may reach into.
    property real chartWidth: root.width
    property real roomBelow: 0
    // Beside a round chart drawn with rectangular traces in a small diagram: the height above the
    // chart and the width right of this item (the diagram's margins) that the lists standing right
    // of the chart, where it narrows for them, and the captions at their top may reach into.
    property real roomAbove: 0
    property real roomRight: 0
    // Those margins while the chart narrows for the lists (none else).
    readonly property real columnRoomAbove: root.besideMixedRoundRoom > 0 ? root.roomAbove : 0
    readonly property real columnRoomRight: root.besideMixedRoundRoom > 0 ? root.roomRight : 0
    // What the chart's marker glyphs take as drawn, one "x y width height" a glyph in this item's
    // coordinates, ";" between them; and those boxes with two pixels round them (a number right
    // beside a glyph reads as its label): the lists keep clear of them as of the lists before
    // them. Beside a chart of round traces alone, those of the glyphs that reach out of the room
    // its circle takes (a glyph on the circle's edge, its number beside it): the room the diagram
    // makes beside the circle keeps clear of the others, and is told apart from the glyphs (which
    // keep their boxes while a sweep's noise moves them a little), so that the lists do not change
    // the room they need.
    property string glyphBoxes: ""
    // The chart's size when those boxes were gathered: at another one (the chart made wider or
    // narrower since, its glyphs moved with it) they are not the glyphs' boxes yet.
    property size glyphBoxesChartSize: Qt.size(root.chartWidth, root.height)
    readonly property bool glyphBoxesCurrent: root.glyphBoxesChartSize.width === root.chartWidth
                                              && root.glyphBoxesChartSize.height === root.height
    readonly property var glyphBlocks: {
        if (root.glyphBoxes.length === 0)
            return []
        // (The lists keep their gap off that room: a glyph reaching no further needs no room.)
        const gap = root.gap
        const area = root.roundOnly && root.hasRoundChartArea ? root.roundChartArea : null
        const round = area ? { x: area.x, y: area.y, width: area.width, height: area.height } : null
        const blocks = []
        for (const box of root.glyphBoxes.split(";")) {
            const at = box.split(" ").map(Number)
            if (round && at[0] >= round.x - gap && at[1] >= round.y - gap
                    && at[0] + at[2] <= round.x + round.width + gap && at[1] + at[3] <= round.y + round.height + gap)
                continue
            blocks.push(root.box(at[0] - 2, at[1] - 2, at[2] + 4, at[3] + 4))
        }
        return blocks
    }
    // A box the lists keep off, as a plain object: the placing reads the boxes of every glyph and
    // list many times over, and a plain object's members read far faster than a rect's.
    function box(x, y, width, height) {
        return { x: x, y: y, width: width, height: height }
    }
    readonly property int gap: root.compact ? 1 : 4
    // The gap between lists one under another: none where the rows' lines are set one on another
    // (a low chart's lists beside a round chart or in a column right of a narrowed one), each row
    // then as close to the next list's first as to its own list's next; else the usual gap.
    readonly property int listGap: root.closeLines && root.denseLines ? 0 : root.gap
    // The square a round chart is drawn in, in this item's coordinates; empty for a rectangular one.
    // The lists keep off it.
    property rect roundChartArea: Qt.rect(0, 0, 0, 0)
    // The chart shows only round traces (whatever its size): the lists may stand beside its square.
    property bool roundOnly: false
    // The chart shows round traces with rectangular ones (whatever its size).
    property bool roundWithRectangular: false
    readonly property bool hasRoundChartArea: root.roundChartArea.width > 0 && root.roundChartArea.height > 0
    // Lower lines and smaller type where the full-size lists would take most of the chart.
    readonly property bool compact: root.width < 400 || root.height < 240
    // Narrower than a marker's number and abscissa with a value beside (many diagrams in a window):
    // the free lists show each marker's number and values alone, without the abscissa, one marker a
    // line where the room holds it, in the markers' order.
    readonly property bool narrow: root.width < 180
    // Too low for a gap between the lines of a row (a 4 x 4 layout): the rows' lines stand closer.
    readonly property bool closeLines: root.compact && root.height < 120

    // The width the shown lists take beside a round chart: the narrowest at which each keeps within
    // the height below the captions (the width of its rows on one line where none does), 0 while
    // none shows a marker; whether every list keeps within that height at it; and whether they show
    // the markers' abscissas. The room a round chart is to leave beside it for them. With the
    // abscissas where the diagram can make room enough for every marker so, else each number with
    // its values alone, which take fewer lines (beside a low chart told from the values' texts, so
    // that the circle drawn smaller leaves a row whose values hold on one line that line).
    readonly property var besideRound: {
        // Only beside a round chart: a rectangular one with hundreds of traces does not look at
        // every list each time one comes.
        if (!root.roundOnly)
            return { width: 0, whole: true, abscissa: true }
        const below = root.captionsHeight > 0 ? root.captionsHeight + root.gap : 0
        // (With the room under the chart the lists beside its circle reach down into.)
        const height = root.height + root.roomBelow - below
        if (aligned.visible) {
            let widest = 0
            for (const list of aligned.shownLists) {
                if (list.visible && list.markers && list.markers.size > 0 && list.minimumWidth !== undefined)
                    widest = Math.max(widest, activeNumbers.minimumWidth)
            }
            return { width: widest, whole: true, abscissa: true }
        }
        const measure = abscissa => {
            const lists = root.shownFreeLists()
            // Several lists stand one under another: the narrowest width at which all of them
            // keep within that height together.
            if (lists.length > 1) {
                const together = height - (lists.length - 1) * root.gap
                const widths = new Set()
                for (const list of lists)
                    for (const width of list.candidateWidths(abscissa))
                        widths.add(width)
                for (const width of Array.from(widths).sort((a, b) => a - b)) {
                    const total = lists.reduce((sum, list) => sum + list.heightAt(width, abscissa), 0)
                    if (total <= together + 0.5)
                        return { width: width, whole: true, within: width <= root.widestRoomBesideRound,
                                 abscissa: abscissa }
                }
            }
            let widest = 0
            let whole = lists.length <= 1
            let within = lists.length <= 1
            for (const list of lists) {
                const fitting = list.widthToFit(height, abscissa)
                whole = whole && fitting >= 0
                within = within && fitting >= 0 && fitting <= root.widestRoomBesideRound
                widest = Math.max(widest, fitting >= 0 ? fitting : list.oneLineWidth(abscissa))
            }
            return { width: widest, whole: whole, within: within, abscissa: abscissa }
        }
        // Beside a low chart, whose lists' lines in the smaller type stand one on another: told
        // from the values' texts as they are (each row with room for a digit more), so that a row
        // whose values hold on one line beside a smaller circle takes one line there, and the lists
        // stand one under another as close as their rows.
        const dense = () => {
            const lists = root.shownFreeLists()
            if (lists.length === 0)
                return null
            const together = height - (lists.length - 1) * root.listGap
            const parts = [].concat(...lists.map(list => list.smallRowParts(true)))
            const fitting = lists[0].smallWidthToFit(together, parts, true)
            // (The width held while what the texts need stays within it and a few pixels below
            // it: a value whose sign or digits a sweep's noise changes back and forth does not
            // draw the circle larger and smaller from sweep to sweep.)
            const held = root.heldDenseBesideRoundWidth
            const width = fitting >= 0 && fitting <= held && fitting >= held - 12 ? held : fitting
            return width >= 0 ? { width: width, whole: true, within: width <= root.widestRoomBesideRound,
                                  abscissa: false, dense: true }
                              : null
        }
        // (Beside a chart of round traces alone the room is the whole width: told from that, not
        // from the room beside a chart that has just shown rectangular traces as well.)
        if (!root.narrow && root.width >= activeNumbers.numbersWidth) {
            const withAbscissa = measure(true)
            if (withAbscissa.within)
                return withAbscissa
        }
        if (root.denseLines) {
            const close = dense()
            if (close && close.within)
                return close
        }
        return measure(false)
    }
    // The width told from the values' texts beside a low chart of round traces alone, taken one
    // event-loop turn after it changes (0 while it is not told so), and let go when the diagram
    // changes its size (which tells the width anew).
    property real heldDenseBesideRoundWidth: 0
    onBesideRoundChanged: Qt.callLater(root.holdDenseBesideRoundWidth)
    onHeightChanged: root.heldDenseBesideRoundWidth = 0
    function holdDenseBesideRoundWidth() {
        const measured = root.besideRound
        root.heldDenseBesideRoundWidth = measured.dense ? measured.width : 0
    }
    // The widest room the diagram makes beside a chart of round traces alone: all but the fifth of
    // its width that its circle takes at the least.
    readonly property real widestRoomBesideRound: root.width - root.width / 5 - 4
    readonly property real besideRoundWidth: root.besideRound.width
    readonly property bool besideRoundWhole: root.besideRound.whole
    // Beside a round chart drawn with rectangular traces (whose place the lists do not change): the
    // widest room left or right of it, or the whole width where a line fits above or below it. (Not
    // with round traces alone, whose chart makes the room the lists need: it does not look at it.)
    readonly property real roomBesideRound: {
        if (root.roundOnly || !root.hasRoundChartArea)
            return root.width
        const area = root.roundChartArea
        const across = Math.max(area.y, root.height - area.y - area.height) - root.gap >= activeNumbers.rowHeight
        return across ? root.width : Math.max(area.x, root.width - area.x - area.width) - root.gap
    }
    // Whether the free lists can show the markers' abscissas: not in a narrow diagram, nor where the
    // room beside a round chart with rectangular traces is narrower than those (the numbers, which
    // show always, then say whose the values are).
    readonly property bool abscissasFit: !root.narrow && root.roomBesideRound >= activeNumbers.numbersWidth
    // Whether they show them: beside a round chart only where every marker's read-outs show so
    // (beside a chart of round traces alone in the room the diagram can make, beside one drawn with
    // rectangular traces in the room beside its circle); else each number with its values alone.
    readonly property bool abscissasShown: {
        if (!root.abscissasFit || root.besideMixedRoundWidth > 0)
            return false
        if (root.roundOnly)
            return root.besideRound.abscissa
        if (!root.hasRoundChartArea || aligned.visible)
            return true
        // The shown lists one under another.
        const lists = root.shownFreeLists()
        const total = lists.reduce((sum, list) => sum + list.heightAt(root.roomBesideRound, true), 0)
        return total + Math.max(0, lists.length - 1) * root.gap <= root.height + 0.5
    }
    // The rows (in the traces' order) of the free lists shown with a marker at least: the lists
    // that can meet. Looked at once for all of them, and told as text, which changes only when
    // they do: a diagram of hundreds of traces without markers binds no list to every other one,
    // nor lays out its lists again as each one comes.
    readonly property string markedFreeListRows: {
        // (Read, so that they follow the lists made and gone: in a diagram built a piece at a
        // time its lists come after their count.)
        void root.listsRevision
        const rows = []
        for (let i = 0; i < freeLists.count; ++i) {
            const list = freeLists.itemAt(i)
            if (list && list.visible && list.markers && list.markers.size > 0)
                rows.push(i + ":" + list.serial)
        }
        return rows.join(" ")
    }
    readonly property var markedFreeLists: root.markedFreeListRows.length > 0
                                           ? root.markedFreeListRows.split(" ").map(row => Number(row.split(":")[0]))
                                           : []
    // The number the last free list made took: each one's own, so that a list made in the row of
    // one that went counts as another.
    property int listSerials: 0
    // Counts the free lists and the lists that go on made and gone: those made once a burst of them
    // is in (the lists of 65 traces made at once look at one another once, not once for each list
    // made), those gone at once.
    property int listsRevision: 0
    // Those lists.
    function shownFreeLists() {
        return root.markedFreeLists.map(row => freeLists.itemAt(row)).filter(list => !!list)
    }
    // Beside a round chart drawn with rectangular traces, where the room left and right of a circle
    // as high as the diagram holds no list (a small diagram of many in a window, or a large one
    // narrowed by an open side menu), or, in a chart too low for a gap between a row's lines
    // (4 x 4), where the lists there and on the circle's other side leave markers out: the width of
    // a column of the shown lists, in the smaller type in a small diagram (the room the diagram
    // then makes right of the chart for them), and whether the test
    // captions stand at its top. Where no list fits beside the circle, each marker's number and
    // first value on a line and each further value on a line of its own; in the low chart, the
    // narrowest column that holds the captions, each on one line, and below them every marker's
    // read-outs, down beside the X axis (which narrows with the chart), where the chart then keeps
    // its share of the width; else none. Width 0 where no column is made, or while no list shows a
    // marker; and whether the column stands wholly right of the chart (the low chart's). Told from
    // the diagram's size, not from the chart's, whose width follows it.
    readonly property var besideMixedRound: {
        const none = { width: 0, captions: false, whole: false }
        if (!root.roundWithRectangular || root.effectiveAlignment !== TraceMarkersListsView.Alignment.Off)
            return none
        const room = (root.width - Math.min(root.width, root.height)) / 2 - root.gap
        const lists = root.shownFreeLists()
        let besideHolds = false
        for (const list of lists)
            besideHolds = besideHolds || room >= list.formOf(false, true, false).minimumWidth
        if (lists.length === 0)
            return none
        if (!besideHolds) {
            // A large diagram higher than wide keeps the lists above or below its circle, where a
            // line of them fits.
            const across = (root.height - Math.min(root.width, root.height)) / 2 - root.gap
            if (!root.compact && lists.some(list => across >= list.formOf(false, false, false).lineHeight))
                return none
            // Each marker's number and first value on a line: in the smaller type of a compact
            // diagram, else at the values' usual width (a large diagram beside an open side menu).
            let widest = 0
            for (const list of lists) {
                const form = list.formOf(false, true, false)
                widest = Math.max(widest, root.compact ? list.smallColumnWidth()
                                                       : form.numbers + form.gap + list.responseWidth)
            }
            return { width: widest, captions: false, whole: false }
        }
        if (!root.closeLines)
            return none
        // The markers a list holds beside the circle, the rest on its other side below the captions.
        const otherSide = root.height - (root.besideCaptionsHeight > 0 ? root.besideCaptionsHeight + root.gap : 0)
        // (With the margin above the chart that the column reaches up into.)
        const below = root.height + root.roomBelow + root.roomAbove
                      - (root.captionsHeight > 0 ? root.captionsHeight + root.gap : 0)
        // The lists stand one under another beside the circle, and those that go on one under
        // another on its other side.
        let leftOut = false
        const partsOf = lists.map(list => list.smallRowParts())
        let usedBeside = 0
        let usedOther = 0
        // How many markers' read-outs the two sides show.
        let shownBeside = 0
        lists.forEach((list, i) => {
            let onOtherSide = false
            let besideRows = 0
            let otherRows = 0
            let listLeftOut = false
            for (const rowHeight of list.smallRowHeights(room, partsOf[i], false)) {
                if (!onOtherSide && usedBeside + rowHeight > root.height + 0.5) {
                    onOtherSide = true
                    // A list with no row beside the circle has none on its other side either.
                    listLeftOut = listLeftOut || besideRows === 0
                }
                if (onOtherSide) {
                    usedOther += rowHeight
                    ++otherRows
                    listLeftOut = listLeftOut || usedOther > otherSide + 0.5
                } else {
                    usedBeside += rowHeight
                    ++besideRows
                }
                shownBeside += listLeftOut ? 0 : 1
            }
            leftOut = leftOut || listLeftOut
            usedBeside += besideRows > 0 ? root.gap : 0
            usedOther += otherRows > 0 ? root.gap : 0
        })
        if (!leftOut)
            return none
        let widest = root.captionsHeight > 0 ? root.captionsWidth : 0
        // Every list one under another in the column where a width holds them all; else each
        // list alone (those after the first keep the rows the rest of the column holds).
        const together = lists.length > 1
                         ? lists[0].smallWidthToFit(below - (lists.length - 1) * root.gap, [].concat(...partsOf), true) : -1
        let each = true
        if (together >= 0) {
            widest = Math.max(widest, together)
        } else {
            for (let i = 0; i < lists.length; ++i) {
                const width = lists[i].smallWidthToFit(below, partsOf[i], true)
                each = each && width >= 0
                widest = Math.max(widest, width)
            }
        }
        const column = { width: widest, captions: root.captionsHeight > 0, whole: true }
        if (each && root.keptRoomFor(column) > 0)
            return column
        return root.partialMixedRoundColumn(lists, partsOf, below, shownBeside) || none
    }
    // Where no column the low chart can make room for holds every marker's read-outs (values with
    // many decimals): the widest it can make (the chart keeping a third of the width), narrowed to
    // what the markers it holds whole need, where it shows more of them than the two sides of the
    // circle do (the lists one under another, each with the markers whose rows the room left holds
    // whole, the rest left out); null where it does not.
    function partialMixedRoundColumn(lists, partsOf, below, shownBeside) {
        const captionsWidth = root.captionsHeight > 0 ? root.captionsWidth : 0
        const widest = Math.floor(root.width - root.width / 3) - root.columnGap + root.roomRight
        if (widest < captionsWidth || lists.length === 0)
            return null
        // The rows the widest column holds, in the lists' order, and the gaps between the lists
        // that show one.
        const held = []
        let used = 0
        let gaps = 0
        for (let i = 0; i < lists.length; ++i) {
            const heights = lists[i].smallRowHeights(widest, partsOf[i], true)
            let rows = 0
            while (rows < heights.length && used + heights[rows] + (rows === 0 && held.length > 0 ? root.gap : 0)
                   <= below + 0.5) {
                if (rows === 0 && held.length > 0) {
                    used += root.gap
                    ++gaps
                }
                used += heights[rows]
                held.push(partsOf[i][rows])
                ++rows
            }
            if (rows < heights.length)
                break
        }
        if (held.length <= shownBeside)
            return null
        // Each marker's number with its first value on a line, where the column holds that.
        let numbered = 0
        for (const row of held)
            numbered = Math.max(numbered, row.number + (row.values.length > 0 ? row.values[0] + lists[0].tightGap : 0))
        const narrowest = lists[0].smallWidthToFit(below - gaps * root.gap, held, true)
        const width = Math.min(widest, Math.max(captionsWidth, narrowest >= 0 ? narrowest : widest, Math.ceil(numbered)))
        const column = { width: width, captions: captionsWidth > 0, whole: true }
        return root.keptRoomFor(column) > 0 ? column : null
    }
    readonly property real besideMixedRoundWidth: root.besideMixedRound.width
    // The width the diagram keeps right of such a chart for a column of the lists: twice what the
    // narrower chart is to leave beside its circle, less what it leaves now, or (where the chart
    // would then be narrower than high, its circle drawn smaller, or where the column reaches down
    // beside the X axis) the column's width, wholly right of the chart; none where the chart would
    // keep less than a third of the width.
    // (The margin right of this item, which the column reaches into, is not taken from the chart.)
    function keptRoomFor(column) {
        if (column.width <= 0)
            return 0
        const gap = root.columnGap
        let room = 2 * (column.width + gap) - (root.width - Math.min(root.width, root.height))
        if (column.whole || root.width - room < root.height)
            room = column.width + gap - root.roomRight
        return room > 0 && root.width - room >= root.width / 3 ? room : 0
    }
    // The gap between the chart and the column, or its circle and the list in the column.
    readonly property int columnGap: 4
    readonly property real besideMixedRoundRoom: root.keptRoomFor(root.besideMixedRound)
    // The lists stand in that column, wholly right of the chart.
    readonly property bool inMixedRoundColumn: !!root.besideMixedRound.whole && root.besideMixedRoundRoom > 0
    // Whether the lists' lines in the smaller type are set one on another, without the two pixels
    // between them: in a low chart's column of the lists right of a narrower chart, and beside a
    // low chart of round traces alone (beside a circle drawn with rectangular traces the lists keep
    // those pixels, with which the room there is told).
    // (And in a crowded low rectangular chart: see crowdedLowChart.)
    readonly property bool denseLines: root.closeLines && (root.roundOnly || root.besideMixedRoundWidth > 0
                                                           || root.crowdedLowChart)
    // Whether the lists' compact values take the smaller type: where the room beside such a round
    // chart, or the diagram, is narrower than a value, or the room beside its chart is made for
    // them in that type, or beside a low chart of round traces alone.
    readonly property bool smallValues: root.compact && (root.roomBesideRound < activeNumbers.responseWidth
                                                          || root.besideMixedRoundWidth > 0
                                                          || (root.roundOnly && root.closeLines))
    // A rectangular chart too low for a gap between a row's lines and narrower than a value (its
    // values in the smaller type, no two lists side by side) whose free lists' markers, each row
    // on one line of a number and its values with the two pixels between lines (14 px), take more
    // than its height with the gaps between the lists: there their lines are set one on another
    // (12 px a line in the 9 px type, the smallest the read-outs take), so that more of the
    // markers' rows show whole. Three traces of two markers each at 8 x 8 in the 1280 x 800
    // window: six rows take 84 px (86 with the gaps) in a chart 57 px high, which holds four 14 px
    // lines with their gaps only where they stand one under another, and four 12 px lines (48 px)
    // wherever they stand (a row whose values do not hold beside its number takes two). Told from the count of the markers alone (a row that wraps to more
    // lines crowds the chart the more), not from the lines as they are laid out, so that it does
    // not change with the values' texts from sweep to sweep, nor with the form it gives. (A wider
    // chart keeps the usual lines: its lists stand beside one another where the room under the
    // first one leaves the others out.)
    readonly property bool crowdedLowChart: {
        if (!root.closeLines || root.roundOnly || root.roundWithRectangular || root.hasRoundChartArea
                || root.effectiveAlignment !== TraceMarkersListsView.Alignment.Off
                || root.width >= activeNumbers.responseWidth)
            return false
        const lists = root.shownFreeLists()
        let rows = 0
        for (const list of lists)
            rows += list.markers ? Math.max(0, list.markers.size - list.firstRow) : 0
        const lineHeight = activeNumbers.closeLineHeight + 2
        return rows * lineHeight + Math.max(0, lists.length - 1) * root.gap > root.height + 0.5
    }

    readonly property var traces: root.diagram ? root.diagram.displayedTraces : null
    readonly property int effectiveAlignment: !root.traces || root.traces.rowCount() === 0
                                              ? TraceMarkersListsView.Alignment.Off : root.alignment

    // Where the aligned group is placed; (-1, -1) while it has no place of its own yet. It starts
    // from the first trace's list position and is forgotten when the lists go back to their own.
    property point alignedPosition: Qt.point(-1, -1)

    onEffectiveAlignmentChanged: Qt.callLater(root.placeAlignedGroup)

    function placeAlignedGroup() {
        if (root.effectiveAlignment === TraceMarkersListsView.Alignment.Off) {
            root.alignedPosition = Qt.point(-1, -1)
            return
        }
        if (root.alignedPosition.x >= 0 && root.alignedPosition.y >= 0)
            return
        const first = displayed.count > 0 && displayed.objectAt(0) ? displayed.objectAt(0).trace : null
        if (first && first.viewProperties)
            root.alignedPosition = Qt.point(Math.max(0, first.viewProperties.markerListPositionX),
                                            Math.max(0, first.viewProperties.markerListPositionY))
    }
    // Where a list stored at (storedX, storedY) that is naturalWidth wide on one line goes across,
    // how wide it may grow (its rows wrap to that only in a diagram narrower than they are) and the
    // highest and lowest it may reach: moved left as far as the diagram's right edge needs, beside
    // the reserved area when it fits there on one line, else below it, and off a round chart.
    function placement(storedX, storedY, naturalWidth, minimumWidth, lineHeight) {
        const beside = root.besideRoundChart(storedX, storedY, naturalWidth, minimumWidth, lineHeight)
        const room = beside ? beside.maximumWidth : root.width
        const width = Math.min(naturalWidth, room)
        const x = beside && !beside.across ? beside.x
                                           : Math.max(0, Math.min(Math.max(0, storedX), root.width - width))
        const place = { x: x, maximumWidth: beside && !beside.across ? beside.maximumWidth : root.width - x,
                        top: beside ? beside.top : 0, bottom: beside ? beside.bottom : root.height }
        if (!root.hasReservedArea || place.bottom <= place.top)
            return place
        const area = root.reservedArea
        const left = area.x - root.gap
        if (x + width <= left || x >= area.x + area.width)
            return place
        if (beside || Math.max(place.top, storedY) >= area.y + area.height) {
            // Beside a round chart the list keeps its room there, and one stored below the captions
            // stays below them (never moved up over them where it is taller than the room under
            // its place): below the captions.
            place.top = Math.max(place.top, area.y + area.height + root.gap)
        } else if (left >= width) {
            place.x = Math.min(x, left - width)
            place.maximumWidth = left - place.x
        } else if (left - x >= minimumWidth) {
            // Wrapped to the room beside the caption: below it, the list could reach past the bottom.
            place.maximumWidth = left - x
        } else if (area.y - root.gap - place.top > place.bottom - (area.y + area.height + root.gap)) {
            // Above the captions where they stand low in the chart (moved down off the marker
            // glyphs at its top) and the room above them is the higher: below them the list would
            // have no room for a row.
            place.bottom = area.y - root.gap
        } else {
            place.top = area.y + area.height + root.gap
        }
        return place
    }
    // Off a round chart: left or right of it (right when stored there) where that room holds the
    // list's narrowest width, its x and how wide it may grow; else above or below it (below when
    // stored there) where a line of lineHeight fits, across the chart; the highest and lowest the
    // list may reach; a room of no height where none holds it. Null for a rectangular chart.
    function besideRoundChart(storedX, storedY, naturalWidth, minimumWidth, lineHeight) {
        if (!root.hasRoundChartArea)
            return null
        const area = root.roundChartArea
        const left = area.x - root.gap
        const right = root.width - (area.x + area.width) - root.gap
        if (root.inMixedRoundColumn) {
            const column = root.width - root.chartWidth - root.columnGap + root.columnRoomRight
            return { x: root.width + root.columnRoomRight - Math.min(naturalWidth, column), maximumWidth: column,
                     top: -root.columnRoomAbove, bottom: root.height + root.roomBelow, across: false }
        }
        // (Right of a chart narrowed for the lists, into the margins right of and above it.)
        const besideColumn = right + root.columnRoomRight
        if (besideColumn >= minimumWidth && (storedX >= area.x + area.width || left < minimumWidth)) {
            const width = Math.min(naturalWidth, besideColumn)
            const x = root.width + root.columnRoomRight - width
            const rightOfChart = x >= root.chartWidth + root.gap
            return { x: x, maximumWidth: besideColumn, top: rightOfChart ? -root.columnRoomAbove : 0,
                     bottom: root.height + root.belowRightOfChart(x), across: false }
        }
        if (left >= minimumWidth)
            return { x: 0, maximumWidth: left, top: 0, bottom: root.height + (root.roundOnly ? root.roomBelow : 0),
                     across: false }
        const above = area.y - root.gap
        const belowTop = area.y + area.height + root.gap
        if (root.height - belowTop >= lineHeight && (storedY >= area.y + area.height || above < lineHeight))
            return { x: 0, maximumWidth: root.width, top: belowTop, bottom: root.height, across: true }
        if (above >= lineHeight)
            return { x: 0, maximumWidth: root.width, top: 0, bottom: above, across: true }
        return { x: 0, maximumWidth: root.width, top: 0, bottom: 0, across: true }
    }
    // How far below the chart a list standing at x may reach: where the diagram keeps room right of
    // a chart drawn with rectangular traces for the lists (its X axis narrowed with it), a list
    // wholly right of the chart reaches down beside that axis; beside a chart of round traces alone
    // into the room the diagram gives under it (its margin); else none.
    function belowRightOfChart(x) {
        if (root.roundOnly)
            return root.roomBelow
        return root.besideMixedRoundRoom > 0 && x >= root.chartWidth + root.gap ? root.roomBelow : 0
    }
    // Beside a round chart drawn with rectangular traces, for the markers a list beside the circle
    // (at mainX) leaves out: the room on the circle's other side, below the captions where they
    // stand there (its x, how wide and the highest and lowest the list of those may reach); null
    // where that side holds no list.
    function otherSideOfRound(mainX, minimumWidth) {
        if (!root.hasRoundChartArea || root.roundOnly)
            return null
        const area = root.roundChartArea
        const onRight = mainX >= area.x + area.width
        const room = onRight ? area.x - root.gap : root.width - (area.x + area.width) - root.gap
        if (room < minimumWidth)
            return null
        const x = onRight ? 0 : root.width - room
        let top = 0
        const reserved = root.reservedArea
        if (root.hasReservedArea && x < reserved.x + reserved.width && x + room > reserved.x - root.gap)
            top = reserved.y + reserved.height + root.gap
        return { x: x, maximumWidth: room, top: top, bottom: root.height }
    }
    // (A list stored at the top stands at its room's top, in the margin above the chart where its
    // room reaches into that.)
    function placedY(storedY, place, height) {
        const wanted = storedY > 0 ? storedY : Math.min(0, place.top)
        return Math.max(place.top, Math.min(wanted, place.bottom - height))
    }
    // The boxes of the lists placed before a free list of that row of the traces (with the lists
    // that go on with the markers those leave out; for a list that goes on, its own trace's free
    // list too): the lists it keeps off, each with the gap the lists keep one under another. Each
    // with its markers' rows shown only. Each list is told by its own row, not by the row it held
    // when the marked lists were last read: while a trace comes back into the diagram before it
    // (its maximization ended) the lists after it take their new rows before the new list is
    // made, and the row it held then names the asking list itself, whose place would then follow
    // its own box.
    function listsBefore(index, goingOn) {
        const boxes = []
        const add = (list, before) => {
            if (list && before(list.index) && list.visible && list.shownRows > 0 && list.width > 0 && list.height > 0)
                boxes.push({ x: list.x, y: list.y, width: list.width, height: list.height, apart: root.listGap })
        }
        const marked = root.markedFreeLists
        const freeBefore = row => row < index || (goingOn && row === index)
        for (let i = 0; i < marked.length; ++i)
            if (freeBefore(marked[i]))
                add(freeLists.itemAt(marked[i]), freeBefore)
        // (The lists that go on are made after the free ones: read while they come.)
        if (root.roundWithRectangular && continuedLists.count > 0 && root.listsRevision >= 0)
            for (let i = 0; i < marked.length; ++i)
                if (marked[i] < index)
                    add(continuedLists.itemAt(marked[i]), row => row < index)
        return boxes
    }
    // Where a list at its place (from placement), `width` wide and `whole` high with all its rows,
    // that would stand at wantedY, goes off the boxes of the lists before it (with a gap above and
    // below: a box's own where it tells one, as a list's does, else the usual one): where
    // none of them stands across its width, at its place as it is (apart false); else in the room
    // between them, above or below them, that holds it whole nearest to wantedY (below it where
    // that is as near), or else in the highest room left (where it shows the markers whose rows
    // that room holds whole, or none): its y and the lowest it may reach.
    function keptApart(place, width, whole, wantedY, before) {
        const gap = root.gap
        const boxes = root.byTop(before, gap)
        const left = place.x
        const right = place.x + width + gap
        const rooms = []
        let across = false
        let at = place.top
        for (let i = 0; i < boxes.length; ++i) {
            const box = boxes[i]
            if (box.x < right && box.right + gap > left && box.y < place.bottom && box.bottom > place.top) {
                across = true
                if (box.top > at)
                    rooms.push({ top: at, bottom: box.top })
                at = Math.max(at, box.end)
            }
        }
        if (!across)
            return { apart: false, y: wantedY, bottom: place.bottom }
        if (place.bottom > at)
            rooms.push({ top: at, bottom: place.bottom })
        let best = null
        for (let i = 0; i < rooms.length; ++i) {
            const room = rooms[i]
            if (room.bottom - room.top + 0.5 < whole)
                continue
            const y = Math.max(room.top, Math.min(wantedY, room.bottom - whole))
            const distance = Math.abs(y - wantedY) + (y < wantedY ? 0.5 : 0)
            if (!best || distance < best.distance)
                best = { apart: true, whole: true, y: y, bottom: room.bottom, distance: distance }
        }
        if (best)
            return best
        let highest = null
        for (let i = 0; i < rooms.length; ++i) {
            const room = rooms[i]
            if (!highest || room.bottom - room.top > highest.bottom - highest.top)
                highest = room
        }
        return highest ? { apart: true, whole: false, y: highest.top, bottom: highest.bottom }
                       : { apart: true, whole: false, y: place.top, bottom: place.top }
    }
    // The boxes as keptApart looks at them, in the order of their tops (where a list keeps its gap
    // off them: a box's own gap where it tells one, else `gap`): each box's left and right edges,
    // its top and bottom, and the top and bottom with the gap. Sorted once for each array of boxes
    // (a list's place is told off the same boxes in each of its forms and at each room beside
    // them), not once for each room, and kept with the array. (A box with a measure not a number
    // is across no room.)
    // The boxes of both arrays in one, in the order of their tops as well: told from the order of
    // each (the marker glyphs' boxes, the same for every list, sorted once for them all).
    function joinedBoxes(some, others) {
        const gap = root.gap
        const first = root.byTop(some, gap)
        const second = root.byTop(others, gap)
        const sorted = []
        let i = 0
        let j = 0
        while (i < first.length && j < second.length)
            sorted.push(first[i].top <= second[j].top ? first[i++] : second[j++])
        while (i < first.length)
            sorted.push(first[i++])
        while (j < second.length)
            sorted.push(second[j++])
        const boxes = some.concat(others)
        boxes.sortedByTop = { gap: gap, sorted: sorted }
        return boxes
    }
    function byTop(boxes, gap) {
        const known = boxes.sortedByTop
        if (known && known.gap === gap)
            return known.sorted
        const sorted = []
        for (let i = 0; i < boxes.length; ++i) {
            const box = boxes[i]
            const apart = box.apart !== undefined ? box.apart : gap
            const entry = { x: box.x, right: box.x + box.width, y: box.y, bottom: box.y + box.height,
                            top: box.y - apart, end: box.y + box.height + apart }
            if (!isNaN(entry.right) && !isNaN(entry.bottom) && !isNaN(entry.top) && !isNaN(entry.end))
                sorted.push(entry)
        }
        sorted.sort((a, b) => a.top - b.top)
        boxes.sortedByTop = { gap: gap, sorted: sorted }
        return sorted
    }
    // A list as its placing reads it (its markers, its first row, formOf and sizeIn), its forms and
    // sizes told from its measures read once (see MarkerListView.measures) and each size once for
    // each form and width: a list's place tries many forms and rooms (beside each list and glyph
    // before it), and the binding that tells it keeps one of the engine's guards for every read of
    // a property for as long as it lives; read so, one for each of the list's properties once for
    // each form. (The engine's pools keep the guards at their largest count while it lives: after
    // 65 lists with 130 markers placed in one diagram and gone, 0.3 to 0.5 MiB fewer allocations
    // stay.)
    function measuredList(list) {
        // (Keyed by the form: its abscissas, and its numbers shown where told.)
        const measured = new Map()
        const measures = (abscissa, numbersShown) => {
            const key = abscissa + " " + numbersShown
            let each = measured.get(key)
            if (each === undefined) {
                each = { measures: list.measures(abscissa, numbersShown), sizes: new Map() }
                measured.set(key, each)
            }
            return each
        }
        return {
            markers: list.markers,
            firstRow: list.firstRow,
            formOf: (abscissa, small, dense, numbersShown) => small === undefined && dense === undefined
                                                              && numbersShown === undefined
                                                              ? measures(abscissa, undefined).measures.form
                                                              : list.formOf(abscissa, small, dense, numbersShown),
            sizeIn: (abscissa, maximumWidth, numbersShown) => {
                const form = measures(abscissa, numbersShown)
                let size = form.sizes.get(maximumWidth)
                if (size === undefined) {
                    size = list.sizeFrom(form.measures, maximumWidth)
                    form.sizes.set(maximumWidth, size)
                }
                return size
            }
        }
    }
    // Where a free list stored at (storedX, storedY) goes, off the boxes of the lists before it
    // and clear of the marker glyphs (see listPlaceOff). Where no room clear of the glyphs holds
    // it whole and its place over them holds more of its markers' rows (a chart too small for the
    // read-outs beside its glyphs), it keeps off the lists alone, over the glyphs: its backing
    // under its text, no glyph drawn over it.
    function freeListPlace(shownList, storedX, storedY, lists) {
        const list = root.measuredList(shownList)
        // (A list without markers does not look at the glyphs: the lists of hundreds of traces
        // without markers are not placed again as a glyph moves.)
        if (!list.markers || list.markers.size === 0 || root.glyphBlocks.length === 0)
            return root.listPlaceOff(list, storedX, storedY, lists)
        if (root.besideGlyphsRoom > 0)
            return root.inGlyphsColumn(list, storedY, lists)
        const clear = root.listPlaceOff(list, storedX, storedY, root.joinedBoxes(lists, root.glyphBlocks))
        if (clear.whole)
            return clear
        const over = root.listPlaceOff(list, storedX, storedY, lists)
        return over.rows > clear.rows ? over : clear
    }
    // A small rectangular chart (many diagrams in a window) whose marker glyphs leave no room clear
    // of them that holds as many of a free list's markers' rows as its place over them would (its
    // markers in the middle of the sweep): the width the lists need in a column right of the chart (their
    // rows on one line, each marker's number and values alone where the diagram is narrow), 0
    // where none lacks the room. Told from the glyphs as the chart at the diagram's whole width
    // would place them (their points' distance from the left edge widened with it), so that the
    // column the diagram makes for the lists, which narrows the chart and moves the glyphs, does
    // not change what they need.
    // The lists aligned in a column so as well: the width of the first of the group's forms that
    // such a column holds (whole in its height where one is).
    readonly property real besideGlyphsNeed: {
        if (!root.compact || root.hasRoundChartArea || root.roundOnly || root.roundWithRectangular
                || root.glyphBoxes.length === 0
                || root.effectiveAlignment === TraceMarkersListsView.Alignment.Horizontal || root.chartWidth <= 0)
            return 0
        const stretch = root.width / root.chartWidth
        const blocks = root.glyphBlocks.map(box => {
            const centre = (box.x + box.width / 2) * stretch
            return root.box(centre - box.width / 2, box.y, box.width, box.height)
        })
        // (For the aligned column each box widened with the chart as well: a glyph's number beside
        // its icon keeps its width in the narrower chart, and its box's middle is not its point.
        // Told so, the column the glyphs need at the whole width stays while the chart is narrowed
        // for it.)
        if (root.effectiveAlignment === TraceMarkersListsView.Alignment.Vertical)
            return root.groupBesideGlyphsNeed(root.glyphBlocks.map(box => root.box(box.x * stretch, box.y,
                                                                                    box.width * stretch, box.height)))
        const lists = root.shownFreeLists()
        let lacking = false
        let widest = 0
        for (const shownList of lists) {
            if (!shownList.markers || shownList.markers.size === 0)
                continue
            const storedX = shownList.storedX !== undefined ? shownList.storedX : 0
            const storedY = shownList.storedY !== undefined ? shownList.storedY : 0
            const list = root.measuredList(shownList)
            const clear = root.listPlaceOff(list, storedX, storedY, blocks)
            if (!clear.whole && root.listPlaceOff(list, storedX, storedY, []).rows > clear.rows)
                lacking = true
            widest = Math.max(widest, list.sizeIn(root.abscissasShown && !root.narrow).width)
        }
        return lacking ? Math.ceil(widest) : 0
    }
    // For the aligned column: the width it needs right of the chart, where no room clear of those
    // glyphs holds it whole in any of its forms and they stand across its place; 0 else. Told
    // from the diagram's whole height, not from the room the test captions leave (which wrap to
    // more lines in the narrower chart): what the column needs does not change with it.
    function groupBesideGlyphsNeed(blocks) {
        const forms = aligned.placedForms
        if (forms.length === 0)
            return 0
        const x = Math.max(0, Math.min(Math.max(0, root.alignedPosition.x), root.width - forms[0].width))
        const place = { x: x, maximumWidth: root.width - x, top: 0, bottom: root.height }
        const storedY = root.alignedPosition.y
        const first = forms[0]
        if (!root.keptApart(place, first.width, first.whole, root.placedY(storedY, place, first.whole), blocks).apart
                || root.clearOfGlyphs(place, forms, storedY, blocks))
            return 0
        const form = root.groupColumnForm(forms, root.width - Math.ceil(root.width / 3) - 4 - root.columnGap)
        return Math.ceil(form.width)
    }
    // Of the group's forms, the first that a column `width` wide holds, whole in the column's
    // height where one is; the narrowest where none does.
    function groupColumnForm(forms, width) {
        const fitting = forms.filter(form => form.width <= width + 0.5)
        const high = root.height + root.roomBelow
        if (fitting.length === 0)
            return forms.reduce((narrowest, form) => form.width < narrowest.width ? form : narrowest, forms[0])
        return fitting.find(form => form.whole <= high + 0.5) || fitting[0]
    }
    // The aligned column in that column right of the chart: at its top, down beside the X axis, in
    // the first form it holds. Where clearOfGlyphs tells a place.
    function groupInGlyphsColumn(forms) {
        const x = Math.ceil(root.chartWidth + root.columnGap)
        const width = Math.max(0, root.width - x)
        const form = root.groupColumnForm(forms, width)
        return { x: x, maximumWidth: form.wrapWidth >= 0 ? form.wrapWidth : width, y: 0,
                 bottom: root.height + root.roomBelow, abscissa: form.abscissa }
    }
    // The width the diagram keeps right of the chart for that column (the chart, its grid and X
    // axis narrowed with it), while the chart keeps a third of the width at least; 0 for none.
    // Taken one event-loop turn after the need changes, and kept while the lists' widths change
    // within a few pixels (a sweep's new values), so that the chart keeps its width from sweep
    // to sweep.
    property real besideGlyphsRoom: 0
    // The diagram's width when that room was taken.
    property real besideGlyphsWidth: 0
    onBesideGlyphsNeedChanged: Qt.callLater(root.takeBesideGlyphsNeed)
    onWidthChanged: {
        root.heldDenseBesideRoundWidth = 0
        Qt.callLater(root.takeBesideGlyphsNeed)
    }
    Component.onCompleted: {
        root.settleMarkedTraces()
        Qt.callLater(root.takeBesideGlyphsNeed)
    }
    // (Told from boxes gathered at the chart's size only: those gathered before the chart was made
    // wider or narrower would take or drop the column for glyphs that have moved, and a column
    // taken so stays while the narrower chart leaves the captions out.)
    onGlyphBoxesCurrentChanged: if (root.glyphBoxesCurrent) Qt.callLater(root.takeBesideGlyphsNeed)
    function takeBesideGlyphsNeed() {
        if (!root.glyphBoxesCurrent)
            return
        const need = root.besideGlyphsNeed
        const held = root.besideGlyphsRoom - root.columnGap
        if (need <= 0) {
            // (A column taken while the test captions stood in the chart at its whole width is kept
            // while the narrower chart leaves them out, the diagram as wide as it was: without them
            // the lists would find room there clear of the glyphs, where the captions stand at the
            // whole width, and the column would come and go from sweep to sweep. A diagram made
            // wider or narrower tells it anew.)
            if (root.besideGlyphsRoom > 0 && root.captionsHeight > 0 && !root.hasReservedArea
                    && root.width === root.besideGlyphsWidth && root.width - root.besideGlyphsRoom >= root.width / 3
                    && root.freeListsWhole())
                return
            root.besideGlyphsRoom = 0
            return
        }
        // (Kept while the chart keeps its third beside it: a diagram made narrower makes it anew.)
        if (root.besideGlyphsRoom > 0 && need <= held && need >= held - 12
                && root.width - root.besideGlyphsRoom >= root.width / 3)
            return
        const room = need + 4 + root.columnGap
        root.besideGlyphsRoom = root.width - room >= root.width / 3 ? room : 0
        root.besideGlyphsWidth = root.width
    }
    // Whether every free list with markers shows each of its markers' rows.
    function freeListsWhole() {
        for (let i = 0; i < freeLists.count; ++i) {
            const list = freeLists.itemAt(i)
            if (list && list.markers && list.markers.size > 0 && list.shownRows < list.markers.size - list.firstRow)
                return false
        }
        return true
    }
    // In that column: under the lists before it there, the markers whose rows it holds whole, down
    // beside the X axis (which narrows with the chart).
    function inGlyphsColumn(list, storedY, before) {
        const x = Math.ceil(root.chartWidth + root.columnGap)
        const place = { x: x, maximumWidth: Math.max(0, root.width - x), top: 0, bottom: root.height + root.roomBelow }
        const abscissa = root.abscissasShown && !root.narrow && list.formOf(true).minimumWidth <= place.maximumWidth
        const size = list.sizeIn(abscissa, place.maximumWidth)
        const kept = root.keptApart(place, size.width, size.height, place.top, before)
        const room = kept.apart ? kept.bottom - kept.y : place.bottom - place.top
        return { place: place, x: place.x, maximumWidth: place.maximumWidth, apart: true,
                 y: kept.apart ? kept.y : place.top, bottom: kept.apart ? kept.bottom : place.bottom,
                 abscissa: abscissa, whole: size.height <= room + 0.5, rows: root.rowsHeld(list, size.height, room) }
    }
    // How many of a list's rows, `height` high together, a room that high holds (told as if each
    // were as high as another).
    function rowsHeld(list, height, room) {
        const count = list.markers ? Math.max(0, list.markers.size - list.firstRow) : 0
        if (count === 0 || height <= 0)
            return 0
        return height <= room + 0.5 ? count : Math.floor((room + 0.5) / (height / count))
    }
    // Where such a list goes off the boxes before it (lists, or glyphs as well): at its place, with
    // the abscissa inputs where the lists show them, where the room there holds it whole (under or
    // over the boxes before it); else beside them, where the width holds it whole; else so in the
    // form of each marker's number and values alone, narrower and lower; else beside them in
    // the room left there, its rows wrapped to it (each marker's values going on under its
    // number); where none of those holds it whole, at its place with the markers whose rows the
    // room there holds whole, as in its first form. Its place there (from placement), its x, how wide it may grow, whether it
    // keeps off boxes before it (then its y and the lowest it may reach), whether it shows the
    // abscissas, whether it shows every marker's row and how many it shows. Told from the list's
    // measures in each form, not from the form it shows in now.
    function listPlaceOff(list, storedX, storedY, before) {
        const forms = root.abscissasShown ? [true, false] : [false]
        let first = null
        // The forms whose place did not hold it, with that place.
        const tried = []
        for (const abscissa of forms) {
            const form = list.formOf(abscissa)
            // (In a rectangular chart the narrowest it may wrap to beside the captions holds its
            // widest number part or value whole; beside a round chart the room its chart makes for
            // the lists says which values show.)
            const natural = list.sizeIn(abscissa)
            const narrowest = root.hasRoundChartArea ? form.minimumWidth : Math.max(form.minimumWidth, natural.narrowest)
            const place = root.placement(storedX, storedY, natural.width, narrowest, form.lineHeight)
            const size = list.sizeIn(abscissa, place.maximumWidth)
            const kept = root.keptApart(place, size.width, size.height, root.placedY(storedY, place, size.height),
                                        before)
            const room = kept.apart ? kept.bottom - kept.y : place.bottom - place.top
            const rows = root.rowsHeld(list, size.height, room)
            const there = { place: place, x: place.x, maximumWidth: place.maximumWidth, apart: kept.apart,
                            y: kept.y, bottom: kept.bottom, abscissa: abscissa,
                            whole: size.height <= room + 0.5, rows: rows }
            if (!kept.apart || kept.whole)
                return there
            first = first || there
            const beside = root.besideListsBefore(list, abscissa, place, storedY, before, false)
            if (beside) {
                beside.whole = true
                beside.rows = root.rowsHeld(list, 1, 1)
                return beside
            }
            tried.push({ abscissa: abscissa, place: place })
        }
        // (Tried after every form on one line, so that a list those hold keeps its place.)
        for (const each of tried) {
            const wrapped = root.besideListsBefore(list, each.abscissa, each.place, storedY, before, true)
            if (wrapped) {
                wrapped.whole = true
                wrapped.rows = root.rowsHeld(list, 1, 1)
                return wrapped
            }
        }
        return first
    }
    // A room for such a list in that form beside the lists before it (right or left of one of
    // them, nearest to its place first) that holds it whole, off those lists and the reserved
    // area, within its place's height and, beside a round chart, within the room there; null
    // where none does. Its rows on one line, or (`wrapped`) right of one of them where only the
    // rest of the width holds it, its rows going on over further lines within that width (no
    // part of a row narrower than its widest value or number part).
    function besideListsBefore(list, abscissa, place, storedY, before, wrapped) {
        if (before.length === 0)
            return null
        const gap = root.gap
        // Beside a round chart's circle, the room on its side; else (above or below it, or in a
        // rectangular chart) the diagram's width.
        let left = 0
        let right = root.width
        if (root.hasRoundChartArea) {
            const area = root.roundChartArea
            if (place.bottom > area.y + 0.5 && place.top < area.y + area.height - 0.5) {
                if (place.x >= area.x + area.width)
                    left = area.x + area.width + gap
                else
                    right = area.x - gap
            }
        }
        const oneLine = list.sizeIn(abscissa)
        const natural = oneLine.width
        const narrowest = Math.max(list.formOf(abscissa).minimumWidth, oneLine.narrowest)
        const xs = new Set()
        for (let i = 0; i < before.length; ++i) {
            const box = before[i]
            if (box.y >= place.bottom || box.y + box.height <= place.top)
                continue
            xs.add(Math.ceil(box.x + box.width + gap))
            if (!wrapped)
                xs.add(Math.floor(box.x - gap - natural))
        }
        const fits = x => wrapped ? x + natural > right + 0.5 && x + narrowest <= right + 0.5
                                  : x + natural <= right + 0.5
        const candidates = Array.from(xs).filter(x => x >= Math.max(0, left) - 0.5 && fits(x))
                                         .sort((a, b) => Math.abs(a - place.x) - Math.abs(b - place.x) || b - a)
        const blocks = root.hasReservedArea ? root.joinedBoxes(before, [root.reservedArea]) : before
        for (let i = 0; i < candidates.length; ++i) {
            const x = candidates[i]
            const column = { x: Math.max(0, x), maximumWidth: right - Math.max(0, x), top: place.top,
                             bottom: place.bottom }
            const size = list.sizeIn(abscissa, column.maximumWidth)
            if (size.width > column.maximumWidth + 0.5 || oneLine.narrowest > column.maximumWidth + 0.5
                    || size.height <= 0)
                continue
            const wanted = root.placedY(storedY, column, size.height)
            const kept = root.keptApart(column, size.width, size.height, wanted, blocks)
            if (kept.apart ? kept.whole : column.bottom - column.top + 0.5 >= size.height)
                return { place: column, x: column.x, maximumWidth: column.maximumWidth, apart: true,
                         y: kept.y, bottom: kept.apart ? kept.bottom : column.bottom, abscissa: abscissa }
        }
        return null
    }

    // Where a group keeps clear of the marker glyphs, in the first of its forms (each how wide
    // and high it is with all its rows, the width its rows wrap to, -1 for none, and whether it
    // shows the abscissas) that a room holds whole: at its place (from placement; stored at
    // storedY) where no glyph stands across it in its first form (null); else in the room there
    // between, above or below them that holds it whole; else beside them (right or left of one,
    // nearest to its place first), off the reserved area, where the width holds it whole; else so
    // in its further forms (narrower: its rows wrapped, or without the abscissas), each at its
    // place first; else (null) at its place over them in its first form, its backing under its
    // text. Its x, how wide it may grow, its y, the lowest it may reach and the form's abscissas.
    // (The glyphs' boxes as drawn unless told; told so, apart from the reserved area.)
    function clearOfGlyphs(place, forms, storedY, glyphs) {
        const glyphBlocks = glyphs === undefined ? root.glyphBlocks : glyphs
        const first = forms[0]
        const wanted = root.placedY(storedY, place, first.whole)
        const kept = root.keptApart(place, first.width, first.whole, wanted, glyphBlocks)
        if (!kept.apart)
            return null
        if (kept.whole)
            return { x: place.x, maximumWidth: place.maximumWidth, y: kept.y, bottom: kept.bottom,
                     abscissa: first.abscissa }
        const blocks = root.hasReservedArea && glyphs === undefined ? root.joinedBoxes(glyphBlocks, [root.reservedArea])
                                                                    : glyphBlocks
        for (const form of forms) {
            const xs = new Set()
            if (form !== first)
                xs.add(place.x)
            for (let i = 0; i < glyphBlocks.length; ++i) {
                const box = glyphBlocks[i]
                xs.add(Math.ceil(box.x + box.width + root.gap))
                xs.add(Math.floor(box.x - root.gap - form.width))
            }
            const candidates = Array.from(xs).filter(x => x >= 0 && x + form.width <= root.width + 0.5)
                                             .sort((a, b) => Math.abs(a - place.x) - Math.abs(b - place.x) || b - a)
            for (let i = 0; i < candidates.length; ++i) {
                const x = candidates[i]
                const column = { x: x, maximumWidth: root.width - x, top: place.top, bottom: place.bottom }
                const maximumWidth = form.wrapWidth >= 0 ? form.wrapWidth : column.maximumWidth
                const at = root.placedY(storedY, column, form.whole)
                const there = root.keptApart(column, form.width, form.whole, at, blocks)
                if (!there.apart)
                    return { x: x, maximumWidth: maximumWidth, y: at, bottom: column.bottom, abscissa: form.abscissa }
                if (there.whole)
                    return { x: x, maximumWidth: maximumWidth, y: there.y, bottom: there.bottom,
                             abscissa: form.abscissa }
            }
        }
        return null
    }

    function isShown(trace) {
        return trace && trace.visible && (!root.showActiveOnly || trace === root.activeTrace)
               && root.valuesShown(trace)
    }
    // Whether the trace shows values at its markers: its data, or a memory trace that carries its
    // markers (memory markers on, the memory shown) while the data is hidden.
    function valuesShown(trace) {
        if (trace.dataVisible)
            return true
        const controller = trace.memoryTraceController
        const memories = controller ? controller.traces : null
        return !!memories && controller.memoryMarkersEnabled && controller.memoryVisible && memories.size > 0
    }
    function activate(trace) {
        if (root.diagram && trace)
            root.diagram.activateTrace(trace)
    }

    // The rows of the displayed traces with a marker at least, told as text, which changes only
    // when they do, and those traces in their order: only they have a free list (and a list that
    // goes on). The many traces of a diagram without markers keep no list, nor the bindings of one.
    readonly property string markedTraceRows: {
        void root.tracesReordered
        const rows = []
        for (let i = 0; i < displayed.count; ++i) {
            const entry = displayed.objectAt(i)
            if (entry && entry.marked)
                rows.push(i + ":" + root.tracesReordered)
        }
        return rows.join(" ")
    }
    // The lists of traces that came are made once the changes of one turn of the event loop are in:
    // the views of a diagram's traces come one by one (65 traces moved into one diagram make 65
    // views), and the lists, each placed off those before it, are made and laid out once for them
    // all, not once for each view. A list whose trace went goes at once, before its trace does.
    property var markedTraces: []
    function traceRows() {
        const text = root.markedTraceRows
        return text.length > 0 ? text.split(" ").map(row => displayed.objectAt(Number(row.split(":")[0])).trace) : []
    }
    function settleMarkedTraces() {
        const traces = root.traceRows()
        root.listsChanging = true
        try {
            root.markedTraces = traces
        } finally {
            root.listsChanging = false
        }
        root.freeListMoved(-1)
    }
    // While the free lists of a burst of traces are made or go together: they are placed once
    // they all are in (or gone), not as each one comes or goes.
    property bool listsChanging: false
    onMarkedTraceRowsChanged: {
        // (No function of the view's is called here: while the view goes, its traces' views go
        // first, and this runs where its functions no longer do.)
        const text = root.markedTraceRows
        const now = text.length > 0
                ? text.split(" ").map(row => displayed.objectAt(Number(row.split(":")[0])).trace) : []
        if (root.markedTraces.some(trace => now.indexOf(trace) < 0))
            root.markedTraces = now
        else
            tracesSettling.start()
    }
    // (Timers of the view's own: they go with it, so that nothing is left for after.)
    Timer {
        id: tracesSettling
        interval: 0
        onTriggered: root.settleMarkedTraces()
    }
    Timer {
        id: listsRevising
        interval: 0
        onTriggered: ++root.listsRevision
    }
    // Where the placing of the free lists (see placeFreeListsFrom) is under way, the row of the
    // list being placed, else -1; and the first row to be placed again once it is done, -1 for none.
    property int placingRow: -1
    property int placeAgainFrom: -1
    // How many free lists were placed again at once in this turn of the event loop, and the first
    // row of those left for the next turn (-1 for none): up to `placedAtOnce` lists a turn each
    // change places those after it at once; beyond that, the changes of the turn (the values of
    // 65 lists shown one after another, each changing its list's size) place them once, in the next.
    property int placedThisTurn: 0
    property int placeNextFrom: -1
    readonly property int placedAtOnce: 96
    // The box of the free list of that row (or of the list that goes on its markers) changed: the
    // lists after it are placed again, each after those before it. (While they are placed, a list
    // at or after the one being placed is looked at anyway.)
    function freeListMoved(row) {
        if (root.listsChanging)
            return
        if (root.placingRow >= 0) {
            if (row < root.placingRow && (root.placeAgainFrom < 0 || row + 1 < root.placeAgainFrom))
                root.placeAgainFrom = row + 1
            return
        }
        if (root.placedThisTurn >= root.placedAtOnce) {
            if (root.placeNextFrom < 0 || row + 1 < root.placeNextFrom)
                root.placeNextFrom = row + 1
            turnEnd.start()
            return
        }
        if (!turnEnd.running)
            turnEnd.start()
        root.placeFreeListsFrom(row + 1)
    }
    // Tells each free list from that row on, in the traces' order, the boxes of the lists before it
    // as they stand, and has it lay out its rows at once: the next list looks at its box as it is
    // then. So 65 lists placed one under another are each placed once, not once again for each list
    // before it that was laid out or moved; a list before which nothing changed is not placed
    // again. (Where placing them moved a list before, those after it are placed again; what is
    // still to do after a few rounds is left for the next turn.)
    function placeFreeListsFrom(first) {
        let from = first
        try {
            for (let round = 0; from >= 0 && round < 3; ++round) {
                root.placeAgainFrom = -1
                for (let i = from; i < freeLists.count; ++i) {
                    const list = freeLists.itemAt(i)
                    if (!list)
                        continue
                    root.placingRow = i
                    const before = root.listsBefore(i, false)
                    if (!root.sameBoxes(list.boxesBefore, before)) {
                        list.boxesBefore = before
                        ++root.placedThisTurn
                    }
                    root.layOutNow(list)
                }
                root.placingRow = -1
                from = root.placeAgainFrom
            }
        } finally {
            root.placingRow = -1
        }
        if (root.placeAgainFrom >= 0 && (root.placeNextFrom < 0 || root.placeAgainFrom < root.placeNextFrom))
            root.placeNextFrom = root.placeAgainFrom
        if (root.placeNextFrom >= 0)
            turnEnd.start()
    }
    // The next turn of the event loop: what the turn before left is placed, and the count begins
    // anew.
    Timer {
        id: turnEnd
        interval: 0
        onTriggered: {
            root.placedThisTurn = 0
            const from = root.placeNextFrom
            root.placeNextFrom = -1
            if (from >= 0) {
                turnEnd.start()
                root.placeFreeListsFrom(from)
            }
        }
    }
    onMarkedFreeListRowsChanged: root.freeListMoved(-1)
    onListGapChanged: root.freeListMoved(-1)
    onRoundWithRectangularChanged: root.freeListMoved(-1)
    // Lays out the list's rows and their column at once. (Their own layout calls, not a function
    // of the list's: a list that goes may still be asked while its functions no longer run.)
    function layOutNow(list) {
        const rows = list.rowsRepeater
        const column = list.rowsColumn
        if (!rows || !column)
            return
        for (let i = 0; i < rows.count; ++i) {
            const row = rows.itemAt(i)
            if (row)
                row.forceLayout()
        }
        column.forceLayout()
    }
    function sameBoxes(some, others) {
        if (some.length !== others.length)
            return false
        for (let i = 0; i < some.length; ++i) {
            const one = some[i]
            const other = others[i]
            if (one.x !== other.x || one.y !== other.y || one.width !== other.width || one.height !== other.height
                    || one.apart !== other.apart)
                return false
        }
        return true
    }

    // Off: the list of each trace with markers at the place stored in its view properties.
    Repeater {
        id: freeLists
        model: root.effectiveAlignment === TraceMarkersListsView.Alignment.Off ? root.markedTraces : null
        onItemAdded: (index, item) => {
            listsRevising.start()
            root.freeListMoved(index - 1)
        }
        onItemRemoved: (index, item) => {
            ++root.listsRevision
            root.freeListMoved(index - 1)
        }
        delegate: MarkerListView {
            id: free
            required property var modelData
            readonly property real storedX: free.trace.viewProperties.markerListPositionX
            readonly property real storedY: free.trace.viewProperties.markerListPositionY
            required property int index
            property int serial: 0
            Component.onCompleted: {
                free.serial = ++root.listSerials
                // (A list that joins lists laid out before it takes its place off them at once.)
                if (root.listsChanging)
                    return
                const before = root.listsBefore(free.index, false)
                if (!root.sameBoxes(free.boxesBefore, before))
                    free.boxesBefore = before
            }
            // The boxes of the lists before it (see listsBefore), told by placeFreeLists.
            property var boxesBefore: []
            // Off the lists of the traces before it and the marker glyphs: under or over them, or
            // beside them.
            readonly property var arranged: root.freeListPlace(free, free.storedX, free.storedY, free.boxesBefore)
            readonly property real keptY: free.arranged.apart ? free.arranged.y
                                                              : root.placedY(free.storedY, free.arranged.place, free.height)
            trace: free.modelData
            objectName: "freeMarkerList"
            compact: root.compact
            closeLines: root.closeLines
            denseLines: root.denseLines
            showAbscissa: free.arranged.abscissa
            smallType: root.smallValues
            visible: root.isShown(free.trace)
            maximumWidth: free.arranged.maximumWidth
            maximumHeight: Math.max(0, free.arranged.apart ? free.arranged.bottom - free.arranged.y
                                                           : free.arranged.place.bottom - free.arranged.place.top)
            x: free.arranged.x
            y: free.keptY
            onTraceActivated: trace => root.activate(trace)
            // (The lists after it look at its box again.)
            onXChanged: root.freeListMoved(free.index)
            onYChanged: root.freeListMoved(free.index)
            onWidthChanged: root.freeListMoved(free.index)
            onHeightChanged: root.freeListMoved(free.index)
            onVisibleChanged: root.freeListMoved(free.index)
            onShownRowsChanged: {
                root.freeListMoved(free.index)
                // (A list that leaves out markers in the column held for the lists tells it anew.)
                if (root.besideGlyphsRoom > 0)
                    Qt.callLater(root.takeBesideGlyphsNeed)
            }

            DragHandler {
                target: free
                xAxis.minimum: 0
                xAxis.maximum: root.width - free.width
                yAxis.minimum: 0
                yAxis.maximum: root.height - free.height
                onActiveChanged: if (!active) {
                    free.trace.viewProperties.markerListPositionX = free.x
                    free.trace.viewProperties.markerListPositionY = free.y
                    free.x = Qt.binding(() => free.arranged.x)
                    free.y = Qt.binding(() => free.keptY)
                }
            }
        }
    }

    // Off, beside a round chart drawn with rectangular traces: the markers a trace's list beside
    // the circle leaves out go on in a list on the circle's other side, where that holds them.
    Repeater {
        id: continuedLists
        model: root.effectiveAlignment === TraceMarkersListsView.Alignment.Off && root.roundWithRectangular
               ? root.markedTraces : null
        onItemAdded: (index, item) => {
            listsRevising.start()
            root.freeListMoved(index - 1)
        }
        onItemRemoved: (index, item) => {
            ++root.listsRevision
            root.freeListMoved(index - 1)
        }
        delegate: MarkerListView {
            id: rest
            required property var modelData
            required property int index
            readonly property var from: freeLists.count > rest.index ? freeLists.itemAt(rest.index) : null
            readonly property var place: rest.from ? root.otherSideOfRound(rest.from.x, rest.minimumWidth) : null
            // Off the lists before it, its trace's own and the glyphs.
            readonly property var apart: rest.place ? root.keptApart(rest.place, rest.width, rest.wholeHeight,
                                                                     rest.place.top,
                                                                     root.joinedBoxes(root.listsBefore(rest.index, true),
                                                                                      root.glyphBlocks))
                                                    : null
            trace: rest.modelData
            objectName: "continuedMarkerList"
            firstRow: rest.from ? rest.from.firstRow + rest.from.shownRows : 0
            compact: root.compact
            closeLines: root.closeLines
            denseLines: root.denseLines
            showAbscissa: rest.from ? rest.from.showAbscissa : root.abscissasShown
            smallType: root.smallValues
            visible: !!rest.place && !!rest.from && rest.from.visible && rest.from.shownRows > 0 && !!rest.markers
                     && rest.firstRow < rest.markers.size
            maximumWidth: rest.place ? rest.place.maximumWidth : 0
            maximumHeight: rest.apart ? Math.max(0, rest.apart.bottom - rest.apart.y) : 0
            x: rest.place ? rest.place.x : 0
            y: rest.apart ? rest.apart.y : 0
            onTraceActivated: trace => root.activate(trace)
            // (The free lists after it look at its box again.)
            onXChanged: root.freeListMoved(rest.index)
            onYChanged: root.freeListMoved(rest.index)
            onWidthChanged: root.freeListMoved(rest.index)
            onHeightChanged: root.freeListMoved(rest.index)
            onVisibleChanged: root.freeListMoved(rest.index)
            onShownRowsChanged: root.freeListMoved(rest.index)
        }
    }

    // Vertical and Horizontal: the lists the aligned group leaves out whole (the room below the
    // lists before them in the column, or the row's further line, holds none of their rows), each
    // set aside in a place of its own, placed as a free list is (see freeListPlace): off the
    // group's lists and the lists set aside before it, clear of the glyphs and off the captions,
    // near the group, under, over or beside it. Told as text, the rows of the group's lists that
    // show none of their markers' rows: the lists set aside are made again only when those change,
    // and a group that shows every list makes none.
    readonly property string leftOutAlignedRows: {
        if (!aligned.visible)
            return ""
        const rows = []
        for (let i = 0; i < alignedLists.count; ++i) {
            const list = alignedLists.itemAt(i)
            if (list && !list.going && list.visible && list.markers && list.markers.size > 0 && list.shownRows === 0)
                rows.push(i)
        }
        return rows.join(" ")
    }
    readonly property var setAsideTraces: {
        const text = root.leftOutAlignedRows
        if (text.length === 0)
            return []
        const traces = []
        for (const row of text.split(" ")) {
            const list = alignedLists.itemAt(Number(row))
            if (list && list.trace)
                traces.push(list.trace)
        }
        return traces
    }
    // The boxes of the aligned group's lists that show a row (the active trace's numbers among
    // them), in this item's coordinates, each with the gap the lists keep one under another.
    function alignedListBoxes() {
        const boxes = []
        for (const list of aligned.shownLists)
            if (list.visible && list.shownRows > 0 && list.width > 0 && list.height > 0)
                boxes.push({ x: aligned.x + flow.x + list.x, y: aligned.y + flow.y + list.y, width: list.width,
                             height: list.height, apart: root.listGap })
        return boxes
    }
    Repeater {
        id: setAsideLists
        model: aligned.visible ? root.setAsideTraces : null
        delegate: MarkerListView {
            id: setAside
            required property var modelData
            required property int index
            // Off the group's lists and those set aside before it.
            readonly property var boxesBefore: {
                const boxes = root.alignedListBoxes()
                for (let i = 0; i < setAside.index; ++i) {
                    const list = setAsideLists.itemAt(i)
                    if (list && list.visible && list.shownRows > 0 && list.width > 0 && list.height > 0)
                        boxes.push({ x: list.x, y: list.y, width: list.width, height: list.height, apart: root.listGap })
                }
                return boxes
            }
            // Stored where the group stands: the room nearest to it first.
            readonly property var arranged: root.freeListPlace(setAside, aligned.x, aligned.y, setAside.boxesBefore)
            readonly property real keptY: setAside.arranged.apart ? setAside.arranged.y
                                                                  : root.placedY(aligned.y, setAside.arranged.place,
                                                                                 setAside.height)
            trace: setAside.modelData
            objectName: "setAsideMarkerList"
            compact: root.compact
            closeLines: root.closeLines
            denseLines: root.denseLines
            showAbscissa: setAside.arranged.abscissa
            smallType: root.smallValues
            visible: root.isShown(setAside.trace)
            maximumWidth: setAside.arranged.maximumWidth
            maximumHeight: Math.max(0, setAside.arranged.apart ? setAside.arranged.bottom - setAside.arranged.y
                                                               : setAside.arranged.place.bottom
                                                                 - setAside.arranged.place.top)
            x: setAside.arranged.x
            y: setAside.keptY
            onTraceActivated: trace => root.activate(trace)
        }
    }

    // The displayed traces in their order: the first one gives the aligned group its first place.
    Instantiator {
        id: displayed
        model: root.traces
        onObjectAdded: ++root.tracesReordered
        onObjectRemoved: ++root.tracesReordered
        delegate: QtObject {
            required property var trace
            // (Read by markedTraceRows for every trace: the trace and its markers read once.)
            readonly property bool marked: {
                const view = trace
                const markers = view ? view.markers : null
                return !!markers && markers.size > 0
            }
        }
    }
    // Counts the displayed traces' views made and gone and their new orders: the marked ones are
    // told again. (The views of the traces a diagram starts with come after its count.)
    property int tracesReordered: 0
    Connections {
        target: root.traces
        function onRowsMoved() {
            ++root.tracesReordered
        }
        function onLayoutChanged() {
            ++root.tracesReordered
        }
        // The lists of the traces that go go at once, all in one step, before those traces' views
        // are told gone one by one: 64 traces removed together leave the lists of the others as
        // they are, not made again once for each trace that goes.
        function onRowsAboutToBeRemoved(parent, first, last) {
            const model = root.traces
            const kept = root.markedTraces
            if (!model || kept.length === 0)
                return
            const going = new Set()
            for (let row = first; row <= last; ++row)
                going.add(model.data(model.index(row, 0), 256))
            const staying = kept.filter(trace => !going.has(trace))
            if (staying.length === kept.length)
                return
            root.listsChanging = true
            try {
                root.markedTraces = staying
            } finally {
                root.listsChanging = false
            }
            root.freeListMoved(-1)
        }
    }

    // Vertical and Horizontal: one draggable group, held inside the diagram at its place.
    // The column, or the row that goes on over further lines where the diagram ends.
    Item {
        id: aligned
        objectName: "alignedMarkerLists"
        // Its lists: the active trace's numbers and the lists its repeater holds, but those going.
        // (Not the flow's children: a list whose trace or diagram goes loses its functions at
        // once, while it stays in the flow until it is deleted.)
        readonly property var shownLists: {
            void flow.children
            const lists = [activeNumbers]
            for (let i = 0; i < alignedLists.count; ++i) {
                const list = alignedLists.itemAt(i)
                if (list && !list.going)
                    lists.push(list)
            }
            return lists
        }
        // On one line: the widest list of the column, or the row's lists side by side.
        readonly property real naturalWidth: {
            const vertical = root.effectiveAlignment === TraceMarkersListsView.Alignment.Vertical
            let width = 0
            let parts = 0
            for (const list of aligned.shownLists) {
                if (!list.visible || list.naturalWidth === undefined || list.naturalWidth <= 0)
                    continue
                width = vertical ? Math.max(width, list.naturalWidth) : width + list.naturalWidth
                ++parts
            }
            return vertical ? width : width + Math.max(0, parts - 1) * flow.spacing
        }
        // A row goes on over a further line only where the diagram's width does not hold it: it
        // keeps below the captions rather than wrap beside them, its values beside their numbers.
        // (With glyphs, placed by its first form: the form it shows in follows the place.)
        readonly property real placedWidth: aligned.forms.length > 0 ? aligned.forms[0].width : aligned.naturalWidth
        readonly property var place: root.placement(root.alignedPosition.x, root.alignedPosition.y,
                                                    aligned.placedWidth,
                                                    root.effectiveAlignment === TraceMarkersListsView.Alignment.Horizontal
                                                    ? Math.min(root.width, aligned.placedWidth)
                                                    : activeNumbers.minimumWidth,
                                                    activeNumbers.rowHeight)
        // How high the group is with every row of its lists (a row's lists on one line).
        readonly property real wholeHeight: {
            const vertical = root.effectiveAlignment === TraceMarkersListsView.Alignment.Vertical
            let height = 0
            let parts = 0
            for (const list of aligned.shownLists) {
                if (!list.visible || list.wholeHeight === undefined || list.wholeHeight <= 0)
                    continue
                height = vertical ? height + list.wholeHeight : Math.max(height, list.wholeHeight)
                ++parts
            }
            return vertical ? height + Math.max(0, parts - 1) * flow.spacing : height
        }
        // The group's forms, told from its lists' measures (not from the form they show in now,
        // which follows the form chosen), for its place clear of the glyphs: with the abscissas
        // where the lists show them (in a row, the active trace's numbers and abscissas before the
        // values), then each marker's number with its values alone (in a row, each list's own);
        // in a column each on one line, then with each marker's values on lines under its number
        // (and abscissa), wrapped to the widest number part or value of any list; in a row its lists
        // side by side, then, with each list's own numbers, so wrapped, one under another. Each how
        // wide and high the group is, the width its lists wrap to (-1: none) and whether it shows
        // the abscissas. None without glyphs.
        readonly property var forms: {
            if (root.effectiveAlignment === TraceMarkersListsView.Alignment.Off || root.glyphBlocks.length === 0)
                return []
            const vertical = root.effectiveAlignment === TraceMarkersListsView.Alignment.Vertical
            const lists = []
            for (const list of aligned.shownLists) {
                if (list !== activeNumbers && list.visible && list.markers && list.markers.size > 0)
                    lists.push(list)
            }
            if (lists.length === 0)
                return []
            const gaps = (lists.length - 1) * flow.spacing
            const forms = []
            for (const abscissa of root.abscissasShown ? [true, false] : [false]) {
                if (!vertical) {
                    // The active trace's numbers and abscissas once, or each list's numbers.
                    const before = abscissa && root.activeTrace ? activeNumbers.sizeIn(true) : null
                    let width = before ? before.width + flow.spacing : 0
                    let height = before ? before.height : 0
                    for (const list of lists) {
                        const oneLine = list.sizeIn(abscissa, undefined, !abscissa)
                        width += oneLine.width
                        height = Math.max(height, oneLine.height)
                    }
                    forms.push({ width: width + gaps, whole: height, wrapWidth: -1, abscissa: abscissa })
                    // Each list's numbers before its values: then its rows wrapped to the widest
                    // number part or value of any list (each marker's value under its number), the
                    // lists one under another where the row's width then holds no more of them.
                    if (!abscissa) {
                        let wrapWidth = 0
                        for (const list of lists)
                            wrapWidth = Math.max(wrapWidth, list.formOf(false, undefined, undefined, true).minimumWidth,
                                                 list.sizeIn(false, undefined, true).narrowest)
                        let wrappedWidth = 0
                        let wrappedHeight = 0
                        for (const list of lists) {
                            const size = list.sizeIn(false, wrapWidth, true)
                            wrappedWidth = Math.max(wrappedWidth, size.width)
                            wrappedHeight += size.height
                        }
                        if (wrappedWidth < width + gaps)
                            forms.push({ width: wrappedWidth, whole: wrappedHeight + gaps, wrapWidth: wrapWidth,
                                         abscissa: false })
                    }
                    continue
                }
                let width = 0
                let height = 0
                let wrapWidth = 0
                for (const list of lists) {
                    const oneLine = list.sizeIn(abscissa)
                    width = Math.max(width, oneLine.width)
                    height += oneLine.height
                    wrapWidth = Math.max(wrapWidth, list.formOf(abscissa).minimumWidth, oneLine.narrowest)
                }
                forms.push({ width: width, whole: height + gaps, wrapWidth: -1, abscissa: abscissa })
                let wrappedWidth = 0
                let wrappedHeight = 0
                for (const list of lists) {
                    const size = list.sizeIn(abscissa, wrapWidth)
                    wrappedWidth = Math.max(wrappedWidth, size.width)
                    wrappedHeight += size.height
                }
                if (wrappedWidth < width)
                    forms.push({ width: wrappedWidth, whole: wrappedHeight + gaps, wrapWidth: wrapWidth,
                                 abscissa: abscissa })
            }
            return forms
        }
        // Off the marker glyphs: its place where no glyph stands across it, else the room there
        // or beside the glyphs that holds it whole, in the first of its forms that one holds (see
        // clearOfGlyphs; a row no wider than the diagram). Null: its place as it is.
        // The forms as its place holds them: one wider than the diagram at its width.
        // (Without forms it does not look at the place, which a row without them tells from the
        // width of its lists, the active trace's numbers included, whose showing follows `clear`.)
        readonly property var placedForms: {
            const forms = aligned.forms
            if (forms.length === 0)
                return []
            const widest = aligned.place.maximumWidth
            return forms.map(form => form.wrapWidth >= 0 || form.width <= widest ? form
                                     : { width: widest, whole: form.whole, wrapWidth: -1, abscissa: form.abscissa })
        }
        // (In the column right of a chart narrowed for it, there.)
        readonly property var clear: {
            const forms = aligned.placedForms
            if (forms.length === 0)
                return null
            if (root.besideGlyphsRoom > 0 && root.effectiveAlignment === TraceMarkersListsView.Alignment.Vertical)
                return root.groupInGlyphsColumn(forms)
            return root.clearOfGlyphs(aligned.place, forms, root.alignedPosition.y)
        }
        readonly property real roomTop: aligned.clear ? aligned.clear.y : aligned.place.top
        readonly property real roomBottom: aligned.clear ? aligned.clear.bottom : aligned.place.bottom
        // Where the group stands while no drag moves it.
        readonly property real placedX: aligned.clear ? aligned.clear.x : aligned.place.x
        readonly property real placedY: aligned.clear ? aligned.clear.y
                                                      : root.placedY(root.alignedPosition.y, aligned.place,
                                                                     aligned.height)
        visible: root.effectiveAlignment !== TraceMarkersListsView.Alignment.Off
        width: flow.implicitWidth
        height: flow.implicitHeight
        x: aligned.placedX
        y: aligned.placedY

        Flow {
            id: flow
            width: aligned.clear ? aligned.clear.maximumWidth : aligned.place.maximumWidth
            flow: root.effectiveAlignment === TraceMarkersListsView.Alignment.Vertical ? Flow.TopToBottom
                                                                                       : Flow.LeftToRight
            spacing: 8

            MarkerListView {
                id: activeNumbers
                objectName: "activeNumbers"
                visible: root.effectiveAlignment === TraceMarkersListsView.Alignment.Horizontal && root.activeTrace
                         && root.abscissasShown && (!aligned.clear || aligned.clear.abscissa !== false)
                trace: root.activeTrace
                showResponse: false
                compact: root.compact
                closeLines: root.closeLines
                maximumWidth: flow.width
                maximumHeight: Math.max(0, aligned.roomBottom - aligned.roomTop - activeNumbers.y)
                onTraceActivated: trace => root.activate(trace)
            }
            Repeater {
                id: alignedLists
                model: aligned.visible ? root.traces : null
                delegate: MarkerListView {
                    id: alignedList
                    required property var model
                    trace: alignedList.model.trace
                    objectName: "alignedMarkerList"
                    visible: root.isShown(alignedList.trace)
                    // Set as the list goes (its trace or its diagram gone): its functions go with
                    // it, and the group no longer measures it.
                    property bool going: false
                    Component.onDestruction: alignedList.going = true
                    // In a row, the active trace's numbers and abscissas stand once before the
                    // values; where the abscissas do not fit (a narrow diagram), each list's own
                    // numbers stand before its values instead, as in the column.
                    // (Also where the form that keeps the row clear of the glyphs shows no abscissas.)
                    showNumbers: root.effectiveAlignment === TraceMarkersListsView.Alignment.Vertical
                                 || !root.abscissasShown || (!!aligned.clear && aligned.clear.abscissa === false)
                    // As the form that keeps the group clear of the glyphs shows them.
                    showAbscissa: root.abscissasShown && (!aligned.clear || aligned.clear.abscissa !== false)
                    smallType: root.smallValues
                    compact: root.compact
                    closeLines: root.closeLines
                    maximumWidth: flow.width
                    // Below the lists before it in the group: the markers whose rows the rest of the
                    // chart holds whole.
                    maximumHeight: Math.max(0, aligned.roomBottom - aligned.roomTop - alignedList.y)
                    onTraceActivated: trace => root.activate(trace)
                }
            }
        }

        DragHandler {
            xAxis.minimum: 0
            xAxis.maximum: root.width - aligned.width
            yAxis.minimum: 0
            yAxis.maximum: root.height - aligned.height
            onActiveChanged: if (!active) {
                root.alignedPosition = Qt.point(aligned.x, aligned.y)
                aligned.x = Qt.binding(() => aligned.placedX)
                aligned.y = Qt.binding(() => aligned.placedY)
            }
        }
    }
}
