// Sets the number of diagrams of the active channel and their layout.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.controls as Dud
import dud.icons
import "AllocateLayoutsIcons.js" as Allocate

MovablePopup {
    id: root
    objectName: "allocateDiagramsPopup"

    required property QtObject diagramController
    readonly property int minDiagramCount: 1
    readonly property int maxDiagramCount: 64
    readonly property int diagramCount: root.diagramController ? root.diagramController.diagrams.size : 0

    title: qsTr("Allocate diagrams")
    paddings: 16
    moveEnabled: false

    function allocate(entry) {
        if (!root.diagramController)
            return
        root.diagramController.allocateDiagrams(entry.value)
        root.diagramController.layoutType = entry.layoutType
    }

    ColumnLayout {
        width: root.availableWidth
        spacing: 8

        IntSpinBox {
            objectName: "diagramCountSpinBox"
            Layout.fillWidth: true
            implicitHeight: 26
            editable: true
            min: root.minDiagramCount
            max: root.maxDiagramCount
            value: root.diagramCount
            onValueModified: value => {
                if (root.diagramController)
                    root.diagramController.allocateDiagrams(value)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Dud.Label {
                text: root.minDiagramCount
                color: Dud.ColorsDUD.form.foreground.secondary
            }
            Item {
                Layout.fillWidth: true
            }
            Dud.Label {
                text: root.maxDiagramCount
                color: Dud.ColorsDUD.form.foreground.secondary
            }
        }

        GridLayout {
            columns: 4
            rowSpacing: 3
            columnSpacing: 3

            Repeater {
                model: Allocate.layouts
                delegate: Dud.Button {
                    required property var modelData
                    objectName: "allocate_" + modelData.icon
                    implicitWidth: 58
                    text: modelData.value
                    icon.source: Icons.resolvePath(modelData.icon)
                    icon.width: 20
                    icon.height: 20
                    Dud.DudControls.colorStyle: Dud.DudControls.Gray
                    Dud.DudControls.style: Dud.DudControls.Filled
                    onClicked: root.allocate(modelData)
                }
            }
        }
    }
}
