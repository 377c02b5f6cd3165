// The colour of a trace, chosen from its palette.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud

MovablePopup {
    id: root

    required property var trace
    readonly property var palette: root.trace ? root.trace.palette : null

    title: root.trace ? qsTr("%1 (%2)").arg(root.trace.name)
                                         .arg(root.trace.configuration ? root.trace.configuration.displayName : "")
                      : ""
    width: 8 * 25 + 7 * 8 + 20

    ColumnLayout {
        width: root.availableWidth
        Dud.Label {
            text: qsTr("Main Colors")
        }
        ColorGrid {
            model: root.palette ? root.palette.paletteColors : []
            colorIndex: root.palette ? root.palette.colorIndex : -1
            onActivated: index => {
                if (index >= 0 && root.palette)
                    root.palette.colorIndex = index
            }
        }
    }
}
