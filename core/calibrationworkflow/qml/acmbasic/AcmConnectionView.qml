// The connection diagram of a module: its ports with the VNA port cabled to each, drawn for
// two-port and four-port modules.
import QtQuick
import dud.controls as Dud

Item {
    id: root

    required property int acmPortCount
    // {acmPortIndex, vnaPortIndex}, both 0-based.
    required property var portRelations
    property bool mappingKnown: true
    property var activeAcmPorts: []
    property bool shimmerAvailable: false
    // Display numbers of the VNA ports the current error blames.
    property var problemVnaPorts: []
    property var unresolvedAcmPorts: []
    // "acm<i>" to the display number of the VNA port on module port i, undefined where unknown.
    readonly property var acmPortRelation: {
        const map = {}
        for (let i = 0; i < root.acmPortCount; ++i)
            map["acm" + i] = undefined
        if (root.mappingKnown) {
            for (const relation of root.portRelations)
                map["acm" + relation.acmPortIndex] = relation.vnaPortIndex + 1
        }
        return map
    }

    implicitWidth: 448
    implicitHeight: 194

    Loader {
        objectName: "acmDrawing"
        anchors.centerIn: parent
        sourceComponent: root.acmPortCount === 2 ? twoPort : root.acmPortCount === 4 ? fourPort : null
    }
    Component {
        id: twoPort
        TwoPortAcmView {
            portsMap: root.acmPortRelation
            color: Dud.ColorsDUD.scheme.foreground.primary
            unusedPortColor: Dud.ColorsDUD.scheme.foreground.disabled
            activePorts: root.activeAcmPorts
            shimmerAvailable: root.shimmerAvailable
            problemPorts: root.problemVnaPorts
            unresolvedPorts: root.unresolvedAcmPorts
        }
    }
    Component {
        id: fourPort
        FourPortAcmView {
            portsMap: root.acmPortRelation
            color: Dud.ColorsDUD.scheme.foreground.primary
            unusedPortColor: Dud.ColorsDUD.scheme.foreground.disabled
            activePorts: root.activeAcmPorts
            shimmerAvailable: root.shimmerAvailable
            problemPorts: root.problemVnaPorts
            unresolvedPorts: root.unresolvedAcmPorts
        }
    }
}
