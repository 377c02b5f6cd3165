// The pass/fail status of every trace's tests: per trace up to three labels (limit, ripple,
// peak), each shown while its test is on, red while it fails; a trace's labels are made while one
// of its tests is on.
import QtQuick
import dud.core
import dud.units

Column {
    id: root

    // Trace views, as a list or a model with the role "trace".
    required property var traceCollection
    // Smaller in a small diagram.
    property int fontPixelSize: 14
    // The widest a label may be: a longer one goes on over further lines.
    property real maximumWidth: Number.POSITIVE_INFINITY
    // The height of a label's lines in pixels; 0 for the font's own line spacing. A small diagram
    // sets its lines closer, to leave the marker read-outs under the captions their room.
    property real lineHeight: 0
    // The highest the captions may be: the traces whose captions would reach below it are left
    // out, from the first that does not fit whole, so that none is cut or drawn past the chart.
    property real maximumHeight: Number.POSITIVE_INFINITY
    // The widest word of the captions wanted (shown or not): the narrowest width at which they go
    // on over further lines without a word cut; and the widest of them on one line. Both in the
    // type the labels are drawn in: told again as the captions are made or go and once the metrics
    // take another type size (a small chart's), for their functions tell no change of their own.
    readonly property real widestWord: {
        void metrics.font
        return root.widest(true)
    }
    readonly property real widestLine: {
        void metrics.font
        return root.widest(false)
    }
    // The widest on one line as the labels show it now.
    readonly property real shownWidestLine: root.widestLine
    // (These read each of the captions' own properties and ids once: a diagram that receives the
    // traces of 63 others looks at hundreds of traces' captions, and the engine keeps a guard for
    // every read while the binding lives.)
    function widest(words) {
        let widest = 0
        void captionsMade
        const made = captions
        const count = made.count
        const textMetrics = metrics
        for (let i = 0; i < count; ++i) {
            const column = made.itemAt(i)
            if (!column)
                continue
            for (const label of column.labels)
                if (label.wanted)
                    for (const word of (words ? label.text.split(" ") : [label.text]))
                        widest = Math.max(widest, Math.ceil(textMetrics.advanceWidth(word)))
        }
        return widest
    }
    // The height of the captions wanted on one line each (shown or not; 0 for none).
    readonly property real oneLineHeight: root.heightAt(Number.POSITIVE_INFINITY)
    // The height of the captions wanted (shown or not; 0 for none), each label going on over further
    // lines at that width as its text wraps, word by word. With lines set closer than the type's own
    // height, a label's first line still takes that whole height, as the label lays it out.
    function heightAt(width) {
        let height = 0
        let shown = 0
        void captionsMade
        const textMetrics = metrics
        const setLineHeight = lineHeight
        const lineHeightNow = setLineHeight > 0 ? setLineHeight : textMetrics.height
        const firstLineMore = setLineHeight > 0 ? Math.max(0, Math.ceil(textMetrics.height) - setLineHeight) : 0
        const gap = spacing
        const made = captions
        const count = made.count
        for (let i = 0; i < count; ++i) {
            const column = made.itemAt(i)
            if (!column)
                continue
            let lines = 0
            let labels = 0
            for (const label of column.labels) {
                if (!label.wanted)
                    continue
                ++labels
                let line = ""
                for (const word of label.text.split(" ")) {
                    const longer = line.length > 0 ? line + " " + word : word
                    if (line.length > 0 && textMetrics.advanceWidth(longer) > width) {
                        ++lines
                        line = word
                    } else {
                        line = longer
                    }
                }
                ++lines
            }
            if (lines > 0) {
                height += (shown > 0 ? gap : 0) + lines * lineHeightNow + labels * firstLineMore
                ++shown
            }
        }
        return Math.ceil(height)
    }
    // Where the captions stand clear of the boxes given (the marker glyphs, which stand where their
    // markers are: nothing is drawn over them), as the item that places the captions tells it, in
    // its coordinates: `boxes` "x y width height" each, ";" between them; the captions at `left`,
    // at most `width` wide (their backing reaching `margin` pixels round them), wanted at `top`
    // and within `height` from there. They stand at `top` where that holds them clear, else right
    // under the highest box in their way whose room below holds them; where none does, where the
    // most room is, which then holds the captions of the first traces alone (none where no room
    // holds one). The answer is the top and the height they may take there. Made from the boxes
    // alone, it stays while the glyphs keep their boxes (a sweep's noise).
    function clearPlace(boxes, left, width, top, height, margin) {
        const wanted = root.heightAt(width)
        if (boxes.length === 0 || wanted <= 0 || width <= 0)
            return { top: top, height: height }
        const right = left + width
        // The boxes in the captions' column, their backing's included.
        const inColumn = []
        for (const box of boxes.split(";")) {
            const part = box.split(" ")
            if (part.length !== 4)
                continue
            const x = Number(part[0])
            const y = Number(part[1])
            if (x < right + margin && x + Number(part[2]) > left - margin && y < top + height)
                inColumn.push({ top: y, bottom: y + Number(part[3]) })
        }
        if (inColumn.length === 0)
            return { top: top, height: height }
        const bottom = top + height
        const places = [top]
        for (const box of inColumn) {
            const below = Math.ceil(box.bottom) + margin
            if (below > top)
                places.push(below)
        }
        places.sort((a, b) => a - b)
        let most = { top: top, height: 0 }
        for (const at of places) {
            let room = bottom - at
            for (const box of inColumn)
                if (box.bottom > at - margin)
                    room = Math.min(room, box.top - margin - at)
            if (room >= wanted)
                return { top: at, height: room }
            if (room > most.height)
                most = { top: at, height: room }
        }
        return most
    }
    FontMetrics {
        id: metrics
        font.pixelSize: root.fontPixelSize
        font.bold: true
    }
    // How many traces' captions show, from the first: as many as the height holds whole.
    readonly property int shownTraces: {
        let height = 0
        let shown = 0
        // (Again as each trace's captions are made or go: a caption made after its count is looked at.)
        void captionsMade
        const made = captions
        const count = made.count
        for (let i = 0; i < count; ++i) {
            const column = made.itemAt(i)
            if (!column)
                return i
            const wanted = column.wantedHeight
            if (wanted <= 0)
                continue
            height += (shown > 0 ? spacing : 0) + wanted
            if (height > maximumHeight + 0.5)
                return i
            ++shown
        }
        return count
    }

    // Whether a caption shows: one of the traces the height holds has a test on. While none does
    // the captions take no room (whatever they showed before) and nothing stands for them.
    readonly property bool anyShown: {
        void captionsMade
        const made = captions
        const count = Math.min(made.count, shownTraces)
        for (let i = 0; i < count; ++i) {
            const column = made.itemAt(i)
            if (column && column.wantedHeight > 0)
                return true
        }
        return false
    }

    // Lines set closer (a small diagram) stand without a gap between the traces' captions.
    spacing: lineHeight > 0 ? 0 : 2

    // How often a burst of traces' captions was made or went: counted once the burst is over, so that
    // the captions that fit are looked for once, not once for each trace (a diagram that receives the
    // traces of 63 others).
    property int captionsMade: 0
    function countCaptions() {
        ++root.captionsMade
    }

    Repeater {
        id: captions
        model: root.traceCollection
        onItemAdded: Qt.callLater(root.countCaptions)
        onItemRemoved: Qt.callLater(root.countCaptions)

        // The captions of one trace, made while one of its tests is on: the many traces of a
        // diagram without a test keep no labels.
        delegate: Loader {
            id: traceCaptions
            objectName: "traceCaptionsSlot"
            // Whether the height holds this trace's captions (the model's own index: a required
            // property would hide its "trace" role's context).
            readonly property bool fits: index < root.shownTraces
            // A model's "trace" role, or a list's entry: a model grows by the rows it gains (a list
            // given anew makes every caption again).
            // (Each binding here reads each property once: a diagram holds this for each of its
            // traces, and the engine keeps a guard for every read while the binding lives.)
            readonly property var trace: {
                const row = model
                const role = row.trace
                if (role !== undefined)
                    return role
                const entry = row.modelData
                return entry && entry.trace !== undefined ? entry.trace : entry
            }
            readonly property var tests: {
                const view = trace
                return view ? TraceTestsLookup.of(view) : null
            }
            // (Constant for the tests.)
            readonly property var limitTest: {
                const found = tests
                return found ? found.limitLineController : null
            }
            readonly property var rippleTest: {
                const found = tests
                return found ? found.rippleLineController : null
            }
            readonly property var peakTest: {
                const found = tests
                return found ? found.peakLineController : null
            }
            // The labels of its tests that are on, none while none is.
            readonly property var labels: {
                const made = item
                return made ? [made.limitCaption, made.rippleCaption, made.peakCaption] : []
            }
            // The height of its captions shown, whether they fit or not.
            readonly property real wantedHeight: {
                const made = item
                return made ? made.wantedHeight : 0
            }

            active: {
                const found = tests
                return !!found && found.anyTestEnabled
            }
            // Left out where the height does not hold them: the column then lays out no room for
            // them (as it would for a loader whose labels all went).
            visible: active && fits

            sourceComponent: Column {
                id: traceColumn
                readonly property alias limitCaption: limitLabel
                readonly property alias rippleCaption: rippleLabel
                readonly property alias peakCaption: peakLabel
                readonly property real wantedHeight: (limitLabel.wanted ? limitLabel.height : 0)
                                                     + (rippleLabel.wanted ? rippleLabel.height : 0)
                                                     + (peakLabel.wanted ? peakLabel.height : 0)
                readonly property string traceName: traceCaptions.trace ? traceCaptions.trace.name : ""
                readonly property color traceColor: traceCaptions.trace ? traceCaptions.trace.color : "black"
                // A trace not yet measured has passed or failed nothing: its tests say "-".
                readonly property bool measured: !traceCaptions.trace || traceCaptions.trace.showsData !== false

                function rippleValueText() {
                    const test = traceCaptions.rippleTest
                    if (!test || test.rippleValueType === TraceLimitEnums.TraceRippleValueType.Off)
                        return ""
                    const line = test.activeRipple
                    let value = 0
                    if (line && line.type === TraceLimitEnums.TraceRippleType.On) {
                        value = test.rippleValueType === TraceLimitEnums.TraceRippleValueType.Absolute
                                ? line.rippleValue : line.rippleValue - line.rippleLimit
                    }
                    const unit = traceCaptions.trace ? traceCaptions.trace.dataUnitType : UnitType.Plain
                    return " B" + (test.rippleValueBand + 1) + " "
                            + (traceColumn.measured ? UnitFormatter.normalize(value, unit, 6, UnitFormatter.WithSpace)
                                                    : "-")
                }

                StatusLabel {
                    id: limitLabel
                    fits: traceCaptions.fits
                    measured: traceColumn.measured
                    objectName: "limitCaption"
                    test: traceCaptions.limitTest
                    caption: traceColumn.traceName + " " + qsTr("Limit") + " " + passText
                    traceColor: traceColumn.traceColor
                }
                StatusLabel {
                    id: rippleLabel
                    fits: traceCaptions.fits
                    measured: traceColumn.measured
                    objectName: "rippleCaption"
                    test: traceCaptions.rippleTest
                    caption: traceColumn.traceName + " " + qsTr("Ripple") + " " + passText
                             + traceColumn.rippleValueText()
                    traceColor: traceColumn.traceColor
                }
                StatusLabel {
                    id: peakLabel
                    fits: traceCaptions.fits
                    measured: traceColumn.measured
                    objectName: "peakCaption"
                    test: traceCaptions.peakTest
                    caption: traceColumn.traceName + " " + qsTr("Peak") + " " + passText
                    traceColor: traceColumn.traceColor
                }
            }
        }
    }

    component StatusLabel: Text {
        id: label
        property var test: null
        property color traceColor
        // What the label says while its test is on.
        property string caption
        // Whether the caption's height holds its trace's captions.
        property bool fits: true
        // Whether its trace shows data: without, the test has no result.
        property bool measured: true
        readonly property bool wanted: !!test && test.enabled
        readonly property bool failing: measured && !!test && test.failed
        readonly property string passText: !measured ? "-" : failing ? qsTr("Fail") : qsTr("Pass")

        visible: wanted && fits
        // Empty while the test is off: the labels of the tests that are off (most of a diagram's
        // hundreds of traces) lay out no text when they are made or their diagram changes size.
        text: wanted ? caption : ""
        // As wide as its text on one line (measured apart from the label, whose implicit width a
        // wrapped layout changes while the width is bound to it), within the widest allowed.
        width: Math.min(Math.ceil(oneLine.advanceWidth), root.maximumWidth)
        TextMetrics {
            id: oneLine
            font: label.font
            text: label.text
        }
        wrapMode: Text.Wrap
        lineHeightMode: root.lineHeight > 0 ? Text.FixedHeight : Text.ProportionalHeight
        lineHeight: root.lineHeight > 0 ? root.lineHeight : 1
        color: failing ? "red" : traceColor
        font.pixelSize: root.fontPixelSize
        font.bold: true
    }
}
