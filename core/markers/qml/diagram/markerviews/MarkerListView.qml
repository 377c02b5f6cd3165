// The read-out list of one trace: per marker its number, its abscissa input and its response
// values, 30 pixels a line; a press picks the marker of the row under the mouse. A sweep's new
// read-outs show in the frame that draws the chart's new data; a moved marker's at once. Given less
// width than a row takes, a row goes on over further lines within that width: the number and
// abscissa input first, then the values, as many on a line as it holds (the first ones beside the
// abscissa input where there is room); a value wider than the usual keeps its whole width, and a
// marker whose value not even the list's width holds whole is left out with the markers after it.
import QtQuick
import dud.components
import dud.controls as Dud
import dud.coreutils
import dud.units

Item {
    id: root

    // (The bindings of the list itself read its own properties without its id and each property
    // once: a list is made for every trace of every diagram, shown or not, and the engine keeps a
    // guard for every read, the id's included, as long as the binding lives.)
    property var trace: null
    property var markers: {
        const shownTrace = trace
        return shownTrace ? shownTrace.markers : null
    }
    property color color: {
        const shownTrace = trace
        return shownTrace ? shownTrace.color : "white"
    }
    // Whether the trace's data shows: its markers' values show with it (and its glyphs); hidden,
    // with its memory shown, the list shows the memory markers' values alone.
    readonly property bool dataShown: {
        const shownTrace = trace
        return !!shownTrace && shownTrace.dataVisible
    }
    // Numbers and abscissa inputs; the horizontal layout shows them once, for the active trace.
    property bool showNumbers: true
    // With the numbers, the abscissa inputs: without them (a room too narrow for a number and
    // abscissa) each marker's number alone stands before its values and says whose they are.
    property bool showAbscissa: true
    readonly property bool abscissaShown: showNumbers && showAbscissa
    property bool showResponse: true
    // In a small diagram the lines are lower, the type smaller and the values narrower, so that the
    // read-outs leave the chart its traces.
    property bool compact: false
    // Compact lines without an abscissa input box: their lines are set closer (the type's own
    // height, without the font's leading), as high as that needs.
    readonly property int closeLineHeight: 12
    readonly property int valueLineHeight: compact && !abscissaShown ? closeLineHeight : 0
    readonly property int rowHeight: shownForm.lineHeight
    // Compact values in a room narrower than one of them (beside a round chart drawn with
    // rectangular traces in a small diagram, or in a chart that narrow) take a type one pixel
    // smaller, so that they show whole.
    property bool smallType: false
    readonly property int fontPixelSize: !compact ? 13 : smallType ? 9 : 10
    // The widest the list may be: its rows wrap to keep within it.
    property real maximumWidth: Number.POSITIVE_INFINITY
    // The highest the list may be: the markers whose rows would reach below it are left out, so
    // that no read-out is cut or drawn over what lies below the room it has.
    property real maximumHeight: Number.POSITIVE_INFINITY
    // The first marker whose row the list shows: 0, or, for a list that goes on where another
    // left off, the first that one leaves out.
    property int firstRow: 0
    // How many markers' rows show, from the first row: as many as the height holds whole, up to
    // the first whose values the width does not hold whole.
    readonly property int shownRows: {
        const list = rows
        const count = list.count
        const first = firstRow
        if (count <= first)
            return 0
        const widest = Math.floor(wrapWidth) + 0.5
        const highest = maximumHeight + 0.5
        let height = 0
        for (let i = first; i < count; ++i) {
            const row = list.itemAt(i)
            if (!row || row.widestText > widest)
                return i - first
            height += row.height
            if (height > highest)
                return i - first
        }
        return count - first
    }
    // How high the list is with every row from the first shown (whatever its room), for the place
    // it is to take beside other lists.
    readonly property real wholeHeight: {
        const list = rows
        const count = list.count
        let height = 0
        for (let i = firstRow; i < count; ++i) {
            const row = list.itemAt(i)
            if (row)
                height += row.height
        }
        return height
    }
    readonly property int spacing: compact ? 4 : 6
    // In a chart too low for a gap between a row's lines (a 4 x 4 layout), its lines stand one
    // under another without it, the gap after the number and abscissa kept beside them.
    property bool closeLines: false
    // Close lines in the smaller type set one on another, without the two pixels between them (a
    // column of the lists right of a low chart that narrows for them, or the lists beside a low
    // chart of round traces alone): see tightLineHeight.
    property bool denseLines: false
    readonly property int rowSpacing: closeLines ? 0 : spacing
    // Compact, the number takes the smallest type and is as wide as the widest number the list can
    // show ("R" or the last marker's) with its padding, the type's digits being 0.562 of its size
    // wide and its "R" 0.616: the value beside it keeps the rest of a narrow room.
    readonly property int numberPixelSize: compact ? 9 : 13
    readonly property int numberWidth: {
        if (!compact)
            return 30
        const shownMarkers = markers
        const digits = String(Math.max(1, shownMarkers ? shownMarkers.size : 1)).length
        return Math.ceil(Math.max(digits * 0.562, 0.616) * numberPixelSize) + 6
    }
    // The abscissa input: 84 or 120 pixels, where its widest text ("900.0900 MHz" at the usual
    // four decimal places) shows whole beside the step buttons; wider where the markers' abscissas
    // show more decimal places, so that their text is never cut. Told from a text of three whole
    // digits and those places in the input's type (compact, 9 pixels, the small values' type;
    // else 13, told from that one's widths with two pixels to spare), with the input's left padding
    // and the 20 pixels right of its text that the step buttons take.
    readonly property int abscissaWidth: {
        const compactInput = compact
        const usual = compactInput ? 84 : 120
        const places = UnitsHelper.getPrecisionForUnitType(UnitType.Hertz, UnitsHelper.markerStimulusView)
        const widest = smallValueMetrics.advanceWidth("000" + (places > 0 ? "." + "0".repeat(places) : "") + " MHz")
        const text = compactInput ? widest : widest * 13 / 9 + 2
        return Math.max(usual, Math.ceil(text) + (compactInput ? 3 : 8) + 20 + 1)
    }
    readonly property int numbersWidth: numberWidth + spacing + abscissaWidth
    // The gap after the number and abscissa input: narrower after a number alone in a compact line.
    readonly property int numbersGap: shownForm.gap
    // The width the row's number, and abscissa input where it shows, take before the gap.
    readonly property int numbersPartWidth: shownForm.numbers
    readonly property int responseWidth: compact ? 78 : 100
    // Compact lines of a number and its values alone (a room too narrow for an abscissa input): each
    // value takes its own text's width, not the usual one, so that it stands on its number's line.
    readonly property bool tightValues: compact && !abscissaShown
    // The gap after such a value before the next one on its line.
    readonly property int tightGap: 4
    // The narrowest the list can be without cutting a read-out: the number and abscissa input, or
    // one response value.
    readonly property real minimumWidth: shownForm.minimumWidth
    // The width of its widest row on one line.
    readonly property real naturalWidth: {
        const list = rows
        const count = list.count
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const row = list.itemAt(i)
            if (row)
                widest = Math.max(widest, row.naturalWidth)
        }
        return widest
    }
    // The width rows wrap at: the maximum, never less than the minimum (a finite stand-in while the
    // list has no bound, wider than any row).
    readonly property real wrapWidth: {
        const widest = maximumWidth
        return isFinite(widest) ? Math.max(minimumWidth, widest) : 1e6
    }

    // The measures of the rows' form with the abscissa input or without it (a number and its
    // values alone): the width of the number part, the gap after it, the height of a line (in the
    // type the values show in and as close as its lines are set, or as told: `small`, in the
    // smaller type, `dense`, set one on another) and the narrowest the list can be.
    function formOf(abscissa, small, dense, numbersShown) {
        const withAbscissa = (numbersShown === undefined ? showNumbers : numbersShown) && abscissa
        const compactForm = compact
        return {
            numbers: withAbscissa ? numbersWidth : numberWidth,
            gap: compactForm && !withAbscissa ? 1 : spacing,
            lineHeight: !compactForm ? 30 : withAbscissa ? 16
                                      : root.tightLineHeight(small === undefined ? smallType : small,
                                                             dense === undefined ? denseLines : dense),
            minimumWidth: withAbscissa ? numbersWidth : (compactForm ? 56 : responseWidth)
        }
    }
    // The height of a compact line of a number and its values alone: the type's own height with a
    // gap of two pixels; in the smaller type (whose own height that is) set one on another in a
    // chart too low for a gap between a row's lines, the type's own height alone.
    function tightLineHeight(small, dense) {
        return closeLines && small && dense ? closeLineHeight : closeLineHeight + 2
    }
    // The form the rows show in.
    readonly property var shownForm: formOf(abscissaShown)
    // How high its rows are at that width, laid out as the rows' lines are: the number and abscissa
    // input, then each value, on a line while it holds them; in the form with the abscissa input or
    // without it (the form shown unless told).
    // Each value at its usual width, none narrower (infinite where a line is): where one is wider,
    // its row may take more lines or be left out. (The room a round chart leaves for the lists does
    // not follow the values of each sweep.)
    function heightAt(width, abscissa) {
        const form = root.formOf(abscissa === undefined ? root.abscissaShown : abscissa)
        const numbers = form.numbers + form.gap - root.rowSpacing
        const labelWidth = root.responseWidth
        const narrow = Math.floor(Math.max(form.minimumWidth, width)) < labelWidth
        let height = 0
        for (let i = 0; i < rows.count; ++i) {
            const row = rows.itemAt(i)
            if (!row)
                continue
            if (narrow && row.valueCount > 0)
                return Number.POSITIVE_INFINITY
            let lines = 0
            let x = 0
            const place = partWidth => {
                if (lines === 0 || x + root.rowSpacing + partWidth > width + 0.5) {
                    ++lines
                    x = partWidth
                } else {
                    x += root.rowSpacing + partWidth
                }
            }
            if (root.showNumbers)
                place(numbers)
            for (let v = 0; v < row.valueCount; ++v)
                place(labelWidth)
            height += lines * form.lineHeight + Math.max(0, lines - 1) * root.rowSpacing
        }
        return height
    }
    // The widths worth trying in that form, narrowest first: the narrowest it can be, and those
    // where one more value goes on a line, beside the number and abscissa input or on a line of
    // values; the last is a marker's whole row on one line.
    function candidateWidths(abscissa) {
        const form = root.formOf(abscissa)
        let values = 0
        for (let i = 0; i < rows.count; ++i) {
            const row = rows.itemAt(i)
            if (row)
                values = Math.max(values, row.valueCount)
        }
        const numbers = root.showNumbers ? form.numbers + form.gap : 0
        const valuesWidth = count => count * root.responseWidth + Math.max(0, count - 1) * root.rowSpacing
        const widths = [form.minimumWidth]
        for (let count = 1; count <= values; ++count)
            widths.push(numbers + valuesWidth(count), valuesWidth(count))
        return widths.filter(width => width >= form.minimumWidth).sort((a, b) => a - b)
    }
    // The narrowest width at which its rows take no more than the height given, or -1 where none
    // does; in the form with the abscissa input or without it (the form shown unless told).
    function widthToFit(height, abscissa) {
        const withAbscissa = abscissa === undefined ? root.abscissaShown : abscissa
        for (const width of root.candidateWidths(withAbscissa)) {
            if (root.heightAt(width, withAbscissa) <= height + 0.5)
                return width
        }
        return -1
    }
    // How wide and high its rows from the first shown are in the form with the abscissa input or
    // without it, wrapped at that width (none: each on one line), laid out as the rows' lines
    // lay out their parts with the values' texts as they are now, and the narrowest width that
    // cuts none of those parts (its widest part): where the list is to go, told apart from the
    // form and room it shows in now; with its numbers shown or not as told (as now unless told).
    // (Called by the placement bindings of every list: it reads each of the list's properties once.)
    function sizeIn(abscissa, maximumWidth, numbersShownThere) {
        return sizeFrom(measures(abscissa, numbersShownThere), maximumWidth)
    }
    // What sizeIn tells the list's size in that form from, at any width: the form's measures (see
    // formOf), the gaps and the usual value width, and per row from the first shown the widths of
    // its values' texts, each read once and only where that form reads it. A placement that tries
    // a list at many widths tells them all from this (sizeFrom), so that its binding keeps one of
    // the engine's guards for each read rather than one for each width tried.
    function measures(abscissa, numbersShownThere) {
        const numbersShown = numbersShownThere === undefined ? showNumbers : numbersShownThere
        const form = formOf(abscissa, undefined, undefined, numbersShown)
        const gap = rowSpacing
        const list = rows
        const count = list.count
        const rowValues = []
        for (let i = firstRow; i < count; ++i) {
            const row = list.itemAt(i)
            if (!row)
                continue
            const values = []
            const rowParts = row.children
            for (let c = 0; c < rowParts.length; ++c)
                if (rowParts[c].isValue === true)
                    values.push(rowParts[c].rawTextWidth)
            rowValues.push(values)
        }
        return {
            form: form, gap: gap, tight: compact && !(numbersShown && abscissa), tightGap: tightGap,
            valueWidth: responseWidth,
            // (Without values after it, the number part keeps no gap after it: see numbersPart.)
            numbers: numbersShown ? form.numbers + (showResponse ? form.gap - gap : 0) : 0,
            rowValues: rowValues
        }
    }
    // sizeIn at that width, told from the form's measures: reads nothing of the list.
    function sizeFrom(measured, maximumWidth) {
        const form = measured.form
        const tight = measured.tight
        const gap = measured.gap
        const tightGapWidth = measured.tightGap
        const valueWidth = measured.valueWidth
        const numbers = measured.numbers
        const wrap = maximumWidth !== undefined && isFinite(maximumWidth)
                     ? Math.max(form.minimumWidth, maximumWidth) : 1e6
        let widest = 0
        let height = 0
        let narrowest = 0
        for (const values of measured.rowValues) {
            const parts = [numbers]
            values.forEach((raw, v) => {
                const natural = tight ? raw + (v < values.length - 1 ? tightGapWidth : 0)
                                      : Math.max(valueWidth, raw)
                narrowest = Math.max(narrowest, raw)
                parts.push(Math.min(natural, Math.floor(wrap)))
            })
            let lines = 0
            let x = 0
            for (const part of parts) {
                if (part <= 0)
                    continue
                if (lines === 0 || x + gap + part > wrap) {
                    ++lines
                    x = part
                } else {
                    x += gap + part
                }
                widest = Math.max(widest, x)
            }
            height += lines * form.lineHeight + Math.max(0, lines - 1) * gap
        }
        return { width: widest, height: height, narrowest: Math.max(narrowest, numbers) }
    }
    // The width of its widest row on one line in that form, as the rows' lines are estimated.
    function oneLineWidth(abscissa) {
        const widths = root.candidateWidths(abscissa)
        return widths[widths.length - 1]
    }

    // Its rows' parts in the compact lines of a number and its values alone, in the smaller type
    // (whatever type the values show in now): per row the width of its number part with the gap
    // after it (0 without numbers) and of each value, a digit wider than now (a later sweep's may
    // take one more), without the gap after it; `oneSpare`: only the row's last value a digit wider
    // (a sweep's noise changes the length of one of a marker's values at a time: the room told for
    // the row on one line keeps that digit at its end).
    function smallRowParts(oneSpare) {
        const spare = smallValueMetrics.advanceWidth("0")
        const parts = []
        for (let i = 0; i < rows.count; ++i) {
            const row = rows.itemAt(i)
            if (!row)
                continue
            const texts = []
            for (let c = 0; c < row.children.length; ++c) {
                const part = row.children[c]
                if (part.isValue === true)
                    texts.push(part)
            }
            const values = texts.map((part, v) => {
                const extra = !oneSpare || v === texts.length - 1 ? spare : 0
                return Math.ceil(smallValueMetrics.advanceWidth(part.text) + extra) + part.leftPadding + part.rightPadding
            })
            parts.push({ number: root.showNumbers ? root.numberWidth + 1 : 0, values: values })
        }
        return parts
    }
    // The widths of a row's parts as its line lays them out: the number part, then each value with
    // the gap after it but for the last.
    function flowWidths(row) {
        const widths = row.number > 0 ? [row.number - root.rowSpacing] : []
        row.values.forEach((value, i) => widths.push(value + (i < row.values.length - 1 ? root.tightGap : 0)))
        return widths
    }
    // How high each of those rows is at that width, its parts going on over further lines as the
    // row lays them out (`dense`: the lines set one on another); infinite for a row with a value
    // wider.
    function smallRowHeights(width, parts, dense) {
        const lineHeight = root.formOf(false, true, !!dense).lineHeight
        return parts.map(row => {
            if (row.values.some(value => value > width + 0.5))
                return Number.POSITIVE_INFINITY
            let lines = 0
            let x = 0
            for (const partWidth of root.flowWidths(row)) {
                if (lines === 0 || x + partWidth > width + 0.5) {
                    ++lines
                    x = 0
                }
                x += partWidth + root.rowSpacing
            }
            return lines * lineHeight + Math.max(0, lines - 1) * root.rowSpacing
        })
    }
    // The narrowest width at which those rows take no more than the height given, or -1 where none
    // does: the narrowest the list can be, or one at which a line of a row ends after another part.
    function smallWidthToFit(height, parts, dense) {
        const narrowest = root.formOf(false, true, !!dense).minimumWidth
        const candidates = new Set([narrowest])
        for (const row of parts) {
            const widths = root.flowWidths(row)
            for (let first = 0; first < widths.length; ++first) {
                let width = 0
                for (let last = first; last < widths.length; ++last) {
                    width += (last > first ? root.rowSpacing : 0) + widths[last]
                    if (width > narrowest)
                        candidates.add(Math.ceil(width))
                }
            }
        }
        for (const width of Array.from(candidates).sort((a, b) => a - b)) {
            const total = root.smallRowHeights(width, parts, dense).reduce((sum, rowHeight) => sum + rowHeight, 0)
            if (total <= height + 0.5)
                return width
        }
        return -1
    }
    // The width of a column of its rows in those lines: each marker's number and first value on a
    // line, each further value on a line of its own, each with the gap after it; 0 without a value.
    function smallColumnWidth() {
        let widest = 0
        for (const row of root.smallRowParts())
            row.values.forEach((value, i) => {
                widest = Math.max(widest, (i === 0 ? row.number : 0) + value + root.tightGap)
            })
        return Math.ceil(widest)
    }
    FontMetrics {
        id: smallValueMetrics
        font.pixelSize: 9
    }

    // The memory traces, whose markers follow the trace's markers while memory markers are on.
    readonly property var memories: {
        const shownTrace = trace
        const controller = shownTrace ? shownTrace.memoryTraceController : null
        return controller ? controller.traces : null
    }

    signal traceActivated(var trace)

    // A marker's response for display: a sweep's new response shows in the frame that draws the
    // chart's new data, a moved marker's at once. Hidden (its row's values not shown), it holds none,
    // so that the sweeps lay out no texts nobody sees.
    component ShownResponse: FrameAlignedValue {
        id: shownResponse
        property var marker: null
        property bool shownNow: true
        visible: false
        whileChartsRedraw: true
        value: {
            const shownMarker = marker
            return shownMarker && shownNow ? shownMarker.response : []
        }
        readonly property var entries: {
            const entries = shown
            return entries !== undefined ? entries : []
        }
        Connections {
            target: shownResponse.marker
            ignoreUnknownSignals: true
            function onAbsoluteAbscissaValueChanged() {
                shownResponse.showNow()
            }
        }
    }

    // The marker in that row of a collection (its "value" role), or null.
    function markerAt(collection, row) {
        if (!collection || collection.size <= row)
            return null
        return collection.data(collection.index(row, 0), 256)
    }

    // Its rows and the column they stand in: the lists' placing lays them out at once, not when the
    // window next polishes its items, so that the list's size follows at once.
    readonly property Repeater rowsRepeater: rows
    readonly property Column rowsColumn: column

    // The widest row as laid out, and the rows one under another.
    implicitWidth: {
        const list = rows
        const count = list.count
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const row = list.itemAt(i)
            if (row)
                widest = Math.max(widest, row.implicitWidth)
        }
        return widest
    }
    implicitHeight: column.implicitHeight
    // Clipped, the list's inputs stay out of Qt's hover check, which runs through every
    // hover-aware item of the window with each frame of a sweep, while the pointer is elsewhere.
    clip: true

    Column {
        id: column

        Repeater {
            id: rows
            model: root.markers

            delegate: Flow {
                id: row

                required property var value
                required property int index
                required property string shortDisplayingName
                // (The row's own bindings read its properties without its id, each once.)
                readonly property var marker: value
                readonly property bool isActive: root.markers.activeMarker === marker

                // How many values the row shows: the trace's and its memory traces'.
                readonly property int valueCount: values.length
                // The width of its widest value's text.
                readonly property real widestText: {
                    const parts = children
                    let widest = 0
                    for (let i = 0; i < parts.length; ++i) {
                        const part = parts[i]
                        if (part.isValue === true)
                            widest = Math.max(widest, part.textWidth - part.trailingGap)
                    }
                    return widest
                }
                // On one line: the number and abscissa input and every response, spaced.
                readonly property real naturalWidth: {
                    const all = children
                    const numbers = numbersPart
                    const numbersShown = root.showNumbers
                    let width = 0
                    let parts = 0
                    for (let i = 0; i < all.length; ++i) {
                        const part = all[i]
                        // (Its own setting, not its visibility, which follows the row's.)
                        if (part === numbers && !numbersShown)
                            continue
                        const partWidth = part.naturalWidth !== undefined ? part.naturalWidth : part.width
                        if (partWidth > 0) {
                            width += partWidth
                            ++parts
                        }
                    }
                    return width + Math.max(0, parts - 1) * root.rowSpacing
                }

                width: root.wrapWidth
                spacing: root.rowSpacing
                visible: {
                    const first = root.firstRow
                    return index >= first && index < first + root.shownRows
                }

                Row {
                    id: numbersPart
                    visible: root.showNumbers
                    // With no values after it (the active trace's numbers before a row of the
                    // lists, which keeps its own gap to the next), without the gap after it.
                    width: root.numbersPartWidth + (root.showResponse ? root.numbersGap - root.rowSpacing : 0)
                    height: root.rowHeight
                    spacing: root.spacing
                    MarkerNumber {
                        objectName: "markerNumber"
                        anchors.verticalCenter: parent.verticalCenter
                        width: root.numberWidth
                        font.pixelSize: root.numberPixelSize
                        // As low as the values' lines where those are set closer.
                        lineHeight: root.valueLineHeight > 0 ? root.valueLineHeight : 16
                        text: row.shortDisplayingName
                        traceColor: root.color
                        inverted: row.isActive
                    }
                    // Made only while it shows: the compact lines of a number and its values alone
                    // and a list that shows nothing (the active trace's numbers while the lists
                    // are not aligned in a row) make no input box.
                    Loader {
                        active: root.abscissaShown && root.visible
                        visible: active
                        anchors.verticalCenter: parent.verticalCenter
                        sourceComponent: MarkerAbscissaInput {
                            objectName: "abscissaInput"
                            width: root.abscissaWidth
                            height: root.compact ? root.rowHeight : Math.min(implicitHeight, root.rowHeight)
                            compact: root.compact
                            marker: row.marker
                            discrete: root.markers.discrete
                            unitType: root.trace ? root.trace.abscissaUnitType : UnitType.Plain
                            traceColor: root.color
                        }
                    }
                }
                // The marker's response and, with memory markers on, that of each memory trace's
                // marker of this row.
                ShownResponse {
                    id: traceResponse
                    marker: row.marker
                    shownNow: root.showResponse && root.visible && root.dataShown
                }
                Repeater {
                    id: memoryResponses
                    // Counts the memory responses made and gone: the values follow them.
                    property int revision: 0
                    onItemAdded: ++memoryResponses.revision
                    onItemRemoved: ++memoryResponses.revision
                    model: root.memories
                    delegate: ShownResponse {
                        required property var trace
                        required property var chartTrace
                        readonly property color valueColor: chartTrace ? chartTrace.color : root.color
                        objectName: "memoryResponse"
                        marker: root.markerAt(trace ? trace.markers : null, row.index)
                        // While the memory trace shows (its glyphs with it).
                        shownNow: root.showResponse && root.visible && !!chartTrace && chartTrace.visible
                    }
                }
                // Every value of the row in its order, with its colour and whether a memory trace's
                // marker gives it.
                readonly property var values: {
                    // (Read, so that the values follow the memory responses made and gone.)
                    void memoryResponses.revision
                    const values = []
                    for (const entry of traceResponse.entries)
                        values.push({ entry: entry, color: root.color, memory: false })
                    for (let i = 0; i < memoryResponses.count; ++i) {
                        const memory = memoryResponses.itemAt(i)
                        if (!memory)
                            continue
                        for (const entry of memory.entries)
                            values.push({ entry: entry, color: memory.valueColor, memory: true })
                    }
                    return values
                }
                // A label each, 78 or 100 pixels (wider where its text is; as wide as its text in
                // the compact lines of a number and its values alone), in the row's lines after
                // the number and abscissa input; made again only when their number changes (a new
                // response of a sweep only changes their texts). None is cut: a row whose value the
                // list's width does not hold is left out.
                Repeater {
                    model: row.values.length
                    delegate: Dud.Label {
                        id: valueLabel
                        required property int index
                        readonly property var shownValue: row.values[index]
                                                          || ({ entry: null, color: root.color, memory: false })
                        readonly property var modelData: shownValue.entry || ({ value: 0, unitType: 0 })
                        // Its width on a line of its own, for the row's width on one line: the whole
                        // text (measured apart from the label, whose size follows it).
                        readonly property real textWidth: rawTextWidth + trailingGap
                        readonly property real rawTextWidth: Math.ceil(textMetrics.advanceWidth) + leftPadding
                                                             + rightPadding
                        // As wide as its text, a value keeps a gap after it before the next one on
                        // its line (room the list may leave out where the value ends a line).
                        readonly property int trailingGap: root.tightValues && index < row.values.length - 1 ? root.tightGap : 0
                        readonly property real naturalWidth: {
                            const width = textWidth
                            return root.tightValues ? width : Math.max(root.responseWidth, width)
                        }
                        readonly property bool isValue: true
                        // A memory trace's marker's value.
                        readonly property bool memoryValue: shownValue.memory
                        objectName: "responseLabel"
                        TextMetrics {
                            id: textMetrics
                            font: valueLabel.font
                            text: valueLabel.text
                        }
                        width: Math.min(naturalWidth, Math.floor(root.wrapWidth))
                        height: root.rowHeight
                        font.pixelSize: root.fontPixelSize
                        lineHeightMode: root.valueLineHeight > 0 ? Text.FixedHeight : Text.ProportionalHeight
                        lineHeight: root.valueLineHeight > 0 ? root.valueLineHeight : 1
                        verticalAlignment: Text.AlignVCenter
                        color: shownValue.color
                        // Under the value's text: neither a trace nor a glyph under the list shows through it.
                        background: Rectangle {
                            width: Math.min(parent.width, parent.contentWidth + 2)
                            height: parent.height
                            color: Dud.ColorsDUD.diagram.fill
                            opacity: 0.85
                            radius: 2
                        }
                        // A trace not yet measured has no value at the marker (the marker gives
                        // it as not a number): a dash, not the placeholders' number.
                        text: isNaN(modelData.value)
                              ? "-"
                              : UnitFormatter.normalize(modelData.value, modelData.unitType,
                                                        UnitsHelper.getPrecisionForUnitType(
                                                            modelData.unitType, UnitsHelper.markerResponseView),
                                                        UnitFormatter.FixedPrecision | UnitFormatter.WithSpace
                                                        | UnitFormatter.IncludeTrailingZeros)
                    }
                }
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        propagateComposedEvents: true
        onPressed: mouse => {
            const count = root.markers ? Math.min(root.markers.size - root.firstRow, root.shownRows) : 0
            if (count > 0) {
                const row = Math.min(count - 1, Math.floor(mouse.y / (root.height / count)))
                root.markers.activateAt(root.firstRow + row)
                root.traceActivated(root.trace)
            }
            mouse.accepted = false
        }
    }
}
