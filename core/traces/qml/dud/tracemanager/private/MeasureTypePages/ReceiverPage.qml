// A receiver reading of a trace: the reference or the test receiver, and the port pair.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.controls as Dud
import dud.core as Core
import "../.."

MeasurePopupPage {
    id: root

    title: qsTr("Receiver")
    buttonText: (typeName, test, active) => "%1%2(%3)".arg(typeName).arg(test + 1).arg(active + 1)

    RowLayout {
        Layout.fillWidth: true
        spacing: 0
        Repeater {
            model: [{ name: "referenceReceiverButton", text: qsTr("Reference"), type: "R" },
                    { name: "testReceiverButton", text: qsTr("Test"), type: "T" }]
            delegate: Dud.Button {
                required property var modelData
                objectName: modelData.name
                Layout.fillWidth: true
                text: modelData.text
                checkable: true
                checked: root.typeName === modelData.type
                onClicked: {
                    if (root.typeName !== modelData.type)
                        root.traceController.replaceDataTrace(modelData.type === "T" ? Core.TraceTypesGetter.testReceiverTrace() : Core.TraceTypesGetter.referenceReceiverTrace(), root.activeTrace)
                    checked = Qt.binding(() => root.typeName === modelData.type)
                }
            }
        }
    }
}
