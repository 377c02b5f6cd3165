// The values of the selected standard around the place of its drawing.
import QtQuick
import QtQuick.Controls
import dud.core

Item {
    id: root

    required property var standardView
    readonly property var standard: standardView ? standardView.standard : null
    readonly property var tract: standard && standard.tract !== undefined ? standard.tract : null

    implicitHeight: 261

    function format(value, unit) {
        return Number(value).toPrecision(4) + " " + unit
    }

    Column {
        anchors.centerIn: parent
        spacing: 4
        Label {
            objectName: "schemeLoss"
            text: qsTr("Loss = %1").arg(root.tract ? root.format(root.tract.offsetLoss, "Ω/s") : "0 Ω/s")
            opacity: root.tract ? 1 : 0.5
        }
        Label {
            objectName: "schemeDelay"
            text: qsTr("Delay = %1").arg(root.tract ? root.format(root.tract.offsetDelay, "s") : "0 s")
            opacity: root.tract ? 1 : 0.5
        }
        Label {
            visible: !!root.tract && root.tract.offsetZ0 !== undefined
            text: qsTr("Z0 = %1").arg(root.tract && root.tract.offsetZ0 !== undefined
                                      ? root.format(root.tract.offsetZ0, "Ω") : "")
        }
        Label {
            visible: !!root.tract && root.tract.cutoffFrequency !== undefined
            text: qsTr("F<sub>C</sub> = %1").arg(root.tract && root.tract.cutoffFrequency !== undefined
                                                 ? root.format(root.tract.cutoffFrequency, "Hz") : "")
            textFormat: Text.RichText
        }
    }
}
