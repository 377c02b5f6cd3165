// The drawing of the selected standard: its circuit (open with its capacitance, short with its
// inductance, matched or arbitrary load, thru) behind the offset line, scaled from a 332 x 174
// drawing, with the standard's values around it. Values are dimmed when there is no offset.
import QtQuick
import QtQuick.Controls
import dud.controls as Dud
import dud.core
import dud.units

Item {
    id: root

    required property var standardView
    readonly property var standard: standardView ? standardView.standard : null
    readonly property var tract: root.standard && root.standard.tract !== undefined ? root.standard.tract : null
    readonly property int standardType: root.standardView ? root.standardView.standardType : -1
    readonly property int definitionType: root.standardView ? root.standardView.definitionType : -1
    // open, short, matchedLoad, arbitraryLoad, thru or "" without a standard.
    readonly property string kind: {
        switch (root.standardType) {
        case StandardViewEnums.StandardType.Open: return "open"
        case StandardViewEnums.StandardType.Short: return "short"
        case StandardViewEnums.StandardType.Load:
            return root.definitionType === StandardViewEnums.DefinitionType.LoadArbitraryModel ? "arbitraryLoad"
                                                                                               : "matchedLoad"
        case StandardViewEnums.StandardType.Thru:
        case StandardViewEnums.StandardType.Line: return "thru"
        default: return ""
        }
    }
    readonly property var connector: root.standard ? (root.standard.connector !== undefined ? root.standard.connector
                                                      : root.standard.connector1 !== undefined ? root.standard.connector1
                                                      : null) : null
    readonly property var specification: root.connector ? root.connector.specification : null
    // By the media of the (first) connector: a matched load has no offset to tell it.
    readonly property bool waveguide: root.specification ? root.specification.media === ConnectorEnums.MediaType.Waveguide
                                                         : !!root.tract && root.tract.cutoffFrequency !== undefined
    readonly property bool hasOffset: !!root.tract && (root.tract.offsetDelay !== 0 || root.tract.offsetLoss !== 0)
    readonly property real drawingWidth: 332
    readonly property real drawingHeight: 174
    readonly property real outsideMargin: 10
    readonly property real insideMargin: 33
    readonly property real scale: Math.min(width / (drawingWidth + 2 * 130), height / (drawingHeight + 80))
    readonly property color lineColor: Dud.ColorsDUD.table.textPrimary
    readonly property color dimColor: Dud.ColorsDUD.table.textSecondary

    implicitHeight: 261

    function format(value, unit) {
        return UnitFormatter.normalize(Number(value), unit, 4, UnitFormatter.WithSpace)
    }
    // The offset loss in GΩ/s (the units library has no unit for it).
    function lossText(value) {
        return Number(Number(value) / 1e9).toPrecision(4) + " GΩ/s"
    }
    function plain(value, scaleFactor) {
        return Number(Number(value) / scaleFactor).toPrecision(4)
    }

    // The drawing, centred.
    Item {
        id: drawing
        objectName: "schemeDrawing"
        width: root.drawingWidth * root.scale
        height: root.drawingHeight * root.scale
        anchors.centerIn: parent
        visible: root.kind !== ""

        Canvas {
            id: canvas
            objectName: "schemeCanvas"
            anchors.fill: parent
            property string kind: root.kind
            property color stroke: root.lineColor
            onKindChanged: requestPaint()
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                const s = width / root.drawingWidth
                ctx.scale(s, s)
                ctx.lineWidth = 1.5 / s
                ctx.strokeStyle = canvas.stroke
                ctx.fillStyle = canvas.stroke
                const line = (x1, y1, x2, y2) => { ctx.beginPath(); ctx.moveTo(x1, y1); ctx.lineTo(x2, y2); ctx.stroke() }
                // The offset line: a coaxial section from the port to the element.
                const top = 60, bottom = 114, left = 20
                const element = kind === "thru" ? 312 : 220
                ctx.strokeRect(left + 40, top, element - left - 80, bottom - top)
                line(left, 87, left + 40, 87)
                line(element - 40, 87, element, 87)
                line(left, top, left, bottom)
                // The port's reference plane.
                ctx.beginPath(); ctx.arc(left, 87, 3, 0, 2 * Math.PI); ctx.fill()
                const ground = x => { line(x, 140, x, 150); line(x - 10, 150, x + 10, 150); line(x - 6, 154, x + 6, 154); line(x - 2, 158, x + 2, 158) }
                if (kind === "open") {
                    line(element, 87, element + 30, 87)
                    line(element + 30, 87, element + 30, 104)
                    line(element + 18, 104, element + 42, 104)
                    line(element + 18, 112, element + 42, 112)
                    line(element + 30, 112, element + 30, 140)
                    ground(element + 30)
                } else if (kind === "short") {
                    line(element, 87, element + 30, 87)
                    for (let i = 0; i < 4; ++i) {
                        ctx.beginPath()
                        ctx.arc(element + 30, 93 + i * 10, 5, -Math.PI / 2, Math.PI / 2)
                        ctx.stroke()
                    }
                    line(element + 30, 128, element + 30, 140)
                    ground(element + 30)
                } else if (kind === "matchedLoad" || kind === "arbitraryLoad") {
                    line(element, 87, element + 30, 87)
                    ctx.beginPath()
                    ctx.moveTo(element + 30, 87)
                    for (let i = 0; i < 6; ++i)
                        ctx.lineTo(element + 30 + (i % 2 === 0 ? 6 : -6), 91 + i * 4)
                    ctx.lineTo(element + 30, 115)
                    ctx.stroke()
                    if (kind === "arbitraryLoad") {
                        for (let i = 0; i < 2; ++i) {
                            ctx.beginPath()
                            ctx.arc(element + 30, 120 + i * 10, 5, -Math.PI / 2, Math.PI / 2)
                            ctx.stroke()
                        }
                        line(element + 30, 135, element + 30, 140)
                    } else {
                        line(element + 30, 115, element + 30, 140)
                    }
                    ground(element + 30)
                } else if (kind === "thru") {
                    line(element, top, element, bottom)
                    ctx.beginPath(); ctx.arc(element, 87, 3, 0, 2 * Math.PI); ctx.fill()
                }
                // The dimension arrow along the bottom: the offset's length.
                line(left + 40, 168, element - 40, 168)
                ctx.beginPath(); ctx.moveTo(left + 40, 168); ctx.lineTo(left + 48, 164); ctx.lineTo(left + 48, 172); ctx.closePath(); ctx.fill()
                ctx.beginPath(); ctx.moveTo(element - 40, 168); ctx.lineTo(element - 48, 164); ctx.lineTo(element - 48, 172); ctx.closePath(); ctx.fill()
            }
        }
    }

    // Labels: loss above, delay below, coefficients on the left, the offset on the right.
    Dud.Label {
        objectName: "schemeLoss"
        anchors.horizontalCenter: drawing.horizontalCenter
        anchors.bottom: drawing.top
        anchors.bottomMargin: -root.insideMargin * root.scale + 6
        visible: root.kind !== ""
        text: root.kind === "matchedLoad" ? qsTr("Loss = 0 GΩ/s")
              : qsTr("Loss = %1").arg(root.lossText(root.tract ? root.tract.offsetLoss : 0))
        opacity: root.hasOffset && root.kind !== "matchedLoad" ? 1 : 0.5
    }
    Dud.Label {
        objectName: "schemeDelay"
        anchors.horizontalCenter: drawing.horizontalCenter
        anchors.top: drawing.bottom
        anchors.topMargin: root.outsideMargin
        visible: root.kind !== ""
        text: root.kind === "matchedLoad" ? qsTr("Delay = 0 s")
              : qsTr("Delay = %1").arg(root.format(root.tract ? root.tract.offsetDelay : 0, UnitType.Second))
        opacity: root.hasOffset && root.kind !== "matchedLoad" ? 1 : 0.5
    }
    Column {
        objectName: "schemeCoefficients"
        anchors.right: drawing.left
        anchors.rightMargin: root.outsideMargin
        anchors.verticalCenter: drawing.verticalCenter
        anchors.verticalCenterOffset: -5
        visible: root.kind === "open" || root.kind === "short" || root.kind === "arbitraryLoad"
        opacity: root.hasOffset ? 1 : 0.5
        Repeater {
            model: root.kind === "open" ? [["C0", "c0", 1e-15], ["C1", "c1", 1e-27], ["C2", "c2", 1e-36], ["C3", "c3", 1e-45]]
                 : root.kind === "short" ? [["L0", "l0", 1e-12], ["L1", "l1", 1e-24], ["L2", "l2", 1e-33], ["L3", "l3", 1e-42]]
                 : []
            Dud.Label {
                required property var modelData
                objectName: "schemeCoefficient"
                text: qsTr("%1 = %2").arg(modelData[0]).arg(root.standard ? root.plain(root.standard[modelData[1]], modelData[2]) : "0")
            }
        }
        Dud.Label {
            objectName: "schemeResistance"
            visible: root.kind === "arbitraryLoad"
            text: qsTr("R = %1").arg(root.format(root.standard && root.standard.resistance !== undefined
                                                 ? root.standard.resistance : 0, UnitType.Ohm))
        }
        Dud.Label {
            objectName: "schemeInductance"
            visible: root.kind === "arbitraryLoad"
            text: qsTr("L = %1").arg(root.format(root.standard && root.standard.inductance !== undefined
                                                 ? root.standard.inductance : 0, UnitType.Henry))
        }
    }
    Dud.Label {
        objectName: "schemeElement"
        x: drawing.x + (root.kind === "thru" ? 0 : 250) * root.scale
        y: drawing.y + 45 * root.scale
        visible: root.kind === "open" || root.kind === "short" || root.kind === "matchedLoad"
        maximumLineCount: 2
        text: root.kind === "open" ? qsTr("Capacitance") : root.kind === "short" ? qsTr("Inductance")
              : root.waveguide ? qsTr("Waveguide\nTermination") : qsTr("ZT = Z0")
        opacity: root.kind === "matchedLoad" || root.hasOffset ? 1 : 0.5
    }
    Column {
        objectName: "schemeOffset"
        anchors.left: drawing.right
        anchors.leftMargin: root.outsideMargin
        anchors.verticalCenter: drawing.verticalCenter
        anchors.verticalCenterOffset: -5
        visible: root.kind !== ""
        opacity: root.hasOffset || root.kind === "matchedLoad" ? 1 : 0.5
        Dud.Label {
            text: root.waveguide ? qsTr("Waveguide") : qsTr("Offset")
        }
        Dud.Label {
            objectName: "schemeOffsetValue"
            textFormat: Text.RichText
            text: {
                if (root.waveguide) {
                    // A matched load shows its waveguide's lowest frequency, the others their offset's cutoff.
                    const cutoff = root.kind === "matchedLoad" || !root.tract || root.tract.cutoffFrequency === undefined
                                 ? (root.specification ? root.specification.minFreq : 0)
                                 : root.tract.cutoffFrequency
                    return qsTr("F<sub>C</sub> = %1").arg(root.format(cutoff, UnitType.Hertz))
                }
                if (root.kind === "matchedLoad")
                    return qsTr("Z0 = 0 Ω")
                const z0 = root.tract && root.tract.offsetZ0 !== undefined ? root.tract.offsetZ0 : 0
                return (root.kind === "thru" ? qsTr("Offset Z0 = %1") : qsTr("Z0 = %1")).arg(root.format(z0, UnitType.Ohm))
            }
        }
    }
}
