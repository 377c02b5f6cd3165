// An error term of the correction as a trace: which term, and on which ports.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud
import dud.core as Core
import "../.."

MeasurePopupPage {
    id: root

    readonly property var termTypes: {
        const types = root.channel ? root.channel.supportedTraceTypes : []
        const terms = []
        for (let i = 0; i < types.length; ++i) {
            if (Core.TraceTypesGetter.isTermTraceType(types[i]))
                terms.push(types[i])
        }
        return terms
    }
    readonly property bool reflectionTerm: ["Ed", "Es", "Er", "Ed/Er"].indexOf(root.typeName) >= 0
    readonly property int pairCount: root.reflectionTerm ? root.portsCount : root.portsCount * root.portsCount

    title: qsTr("Terms")
    buttonText: (typeName, test, active) => "%1%2".arg(test + 1).arg(active + 1)
    gridMultiplier: 1
    usePortPanel: root.pairCount > 4 && !root.reflectionTerm
    disableOppositePort: !root.reflectionTerm

    RowLayout {
        Layout.fillWidth: true
        Dud.Label {
            Layout.fillWidth: true
            text: qsTr("Term type")
        }
        Dud.ComboBox {
            id: terms
            objectName: "termTypeComboBox"
            Layout.preferredWidth: 120
            model: root.termTypes.map(type => type.traceName)
            currentIndex: model.indexOf(root.typeName)
            onActivated: index => root.traceController.replaceDataTrace(root.termTypes[index], root.activeTrace)
        }
    }
}
