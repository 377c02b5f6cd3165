// The colour of a trace, chosen from its palette; its title names the trace and what it measures.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud

MovablePopup {
    id: root

    required property var trace
    readonly property var palette: root.trace ? root.trace.palette : null
    readonly property string measurementName: root.trace && root.trace.dataTrace
                                              ? root.trace.dataTrace.traceConfigurationDisplayingName : ""

    // Opens with its top left corner at the global point (where the user clicked), moved only as far
    // as it takes to lie wholly on the screen given (the one of the window clicked in).
    function openAt(globalX, globalY, screen) {
        const left = screen ? screen.virtualX : globalX
        const top = screen ? screen.virtualY : globalY
        const right = screen ? left + screen.width : globalX + root.width
        const bottom = screen ? top + screen.height : globalY + root.height
        root.x = Math.max(left, Math.min(globalX, right - root.width))
        root.y = Math.max(top, Math.min(globalY, bottom - root.height))
        root.show()
        root.raise()
        root.requestActivate()
    }

    title: !root.trace ? "" : root.measurementName.length > 0 ? qsTr("%1 (%2)").arg(root.trace.name)
                                                                                .arg(root.measurementName)
                                                                : root.trace.name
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
