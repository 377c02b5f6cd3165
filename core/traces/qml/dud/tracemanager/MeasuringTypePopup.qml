// What the active trace of a channel measures: the kind of measurement chosen in the side bar,
// its ports and its own settings on the page of that kind.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.controls as Dud
import dud.core as Core

MovablePopup {
    id: root
    objectName: "measuringTypePopup"

    required property QtObject channel
    required property QtObject qmlComponentSelector

    readonly property QtObject traceController: root.channel ? root.channel.traceController : null
    readonly property QtObject activeTrace: root.traceController ? root.traceController.activeTrace : null
    readonly property QtObject dataTrace: root.activeTrace ? root.activeTrace.dataTrace : null
    readonly property string typeName: root.dataTrace ? root.dataTrace.traceType.traceName : ""
    readonly property url pageUrl: root.qmlComponentSelector && root.dataTrace
                                   ? root.qmlComponentSelector.findQmlComponent("MeasureTypePages",
                                                                                root.dataTrace.traceType)
                                   : ""

    // Opens with the right edge at the global point and the top the given distance below it.
    function openAt(globalX, globalY, below) {
        root.x = Math.max(0, globalX - root.width)
        root.y = globalY + below
        root.show()
        root.raise()
        root.requestActivate()
    }

    // The trace type that a row of the side bar puts in place.
    function typeFor(name) {
        switch (name) {
        case "S": return Core.TraceTypesGetter.scatteringTrace()
        case "R": return Core.TraceTypesGetter.referenceReceiverTrace()
        case "P": return Core.TraceTypesGetter.powerTrace()
        default: return Core.TraceTypesGetter.edTrace()
        }
    }

    function isTermType(name) {
        return ["Ed", "Es", "Er", "Ex", "Et", "El", "Ed/Er"].indexOf(name) >= 0
    }

    headerVisible: false
    paddings: 0
    width: 409
    minimumHeight: 274
    height: Math.max(274, (page.item ? page.item.implicitHeight : 0) + 2 * 16)

    RowLayout {
        width: root.availableWidth
        height: root.height
        spacing: 0

        Rectangle {
            Layout.preferredWidth: 147
            Layout.fillHeight: true
            color: Dud.ColorsDUD.general.cardFillDefault
            radius: 4

            Column {
                anchors.fill: parent
                anchors.topMargin: 8

                Repeater {
                    model: [
                        { section: qsTr("Measurements"), rows: [
                            { name: "sParametersRow", text: qsTr("S-parameters"), type: "S",
                              matches: ["S"] },
                            { name: "receiverRow", text: qsTr("Receiver"), type: "R",
                              matches: ["R", "T"] },
                            { name: "powerRow", text: qsTr("Power"), type: "P",
                              matches: ["P"] }] },
                        { section: qsTr("Corrections"), rows: [
                            { name: "termsRow", text: qsTr("Terms"), type: "Ed", matches: [] }] }]
                    delegate: Column {
                        id: section
                        required property var modelData
                        width: parent.width

                        Dud.Label {
                            x: 12
                            height: 28
                            verticalAlignment: Text.AlignVCenter
                            text: section.modelData.section
                            font.pixelSize: 11
                            opacity: 0.7
                        }
                        Repeater {
                            model: section.modelData.rows
                            delegate: Dud.ItemDelegate {
                                id: row
                                required property var modelData
                                readonly property bool current: row.modelData.matches.length > 0
                                    ? row.modelData.matches.indexOf(root.typeName) >= 0
                                    : root.isTermType(root.typeName)
                                // A kind the channel does not measure is not offered.
                                readonly property bool offered: {
                                    // Power is measured wherever a port's receivers are.
                                    if (row.modelData.type === "P")
                                        return !!root.traceController && root.traceController.powerOffered
                                    const types = root.channel ? root.channel.supportedTraceTypes : []
                                    for (let i = 0; i < types.length; ++i) {
                                        if (types[i].traceName === row.modelData.type)
                                            return true
                                    }
                                    return false
                                }
                                objectName: row.modelData.name
                                width: section.width
                                height: 28
                                text: row.modelData.text
                                highlighted: row.current
                                checked: row.current
                                enabled: !!root.activeTrace && root.activeTrace.dataTraceIsChangable
                                         && (row.current || row.offered)
                                onReleased: {
                                    if (!row.current && root.traceController)
                                        root.traceController.replaceDataTrace(root.typeFor(row.modelData.type), root.activeTrace)
                                }
                            }
                        }
                    }
                }
            }
        }

        Loader {
            id: page
            objectName: "measureTypePageLoader"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 16
            active: root.visible && root.pageUrl.toString() !== ""
            source: root.pageUrl
            onLoaded: item.channel = Qt.binding(() => root.channel)
            Connections {
                target: page.item
                ignoreUnknownSignals: true
                function onRequestToClose() { root.close() }
            }
        }
    }
}
