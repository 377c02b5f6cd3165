// The trace hold of a trace in the trace list while it is on; its menu switches the mode.
import QtQuick
import QtQuick.Controls
import dud.components.contextmenu as ContextMenu
import dud.controls as Dud
import dud.core as Core

Dud.Label {
    id: root
    objectName: "traceHoldLabel"

    required property QtObject trace

    readonly property QtObject dataTrace: root.trace ? root.trace.dataTrace : null
    readonly property int mode: root.dataTrace && root.dataTrace.traceHoldMode !== undefined
                                ? root.dataTrace.traceHoldMode : Core.TraceHoldConstants.Off
    readonly property var modes: [
        { text: qsTr("Off"), mode: Core.TraceHoldConstants.Off },
        { text: qsTr("Min Hold"), mode: Core.TraceHoldConstants.Min },
        { text: qsTr("Max Hold"), mode: Core.TraceHoldConstants.Max }
    ]

    visible: root.mode !== Core.TraceHoldConstants.Off
    text: root.mode === Core.TraceHoldConstants.Max ? qsTr("Max Hold")
          : root.mode === Core.TraceHoldConstants.Min ? qsTr("Min Hold") : qsTr("Off")

    // Made at the first tap: every row of a trace list has this label, and most menus are never
    // opened.
    property QtObject _menu: null
    TapHandler {
        onTapped: {
            if (!root._menu)
                root._menu = menuComponent.createObject(root)
            root._menu.popup()
        }
    }
    Component {
        id: menuComponent
        ContextMenu.Menu {
            objectName: "traceHoldMenu"
            width: 100
            ContextMenu.MenuItem {
                objectName: "traceHoldEntry"
                text: root.modes[0].text
                checkable: true
                autoExclusive: true
                checked: root.mode === root.modes[0].mode
                onTriggered: {
                    if (root.dataTrace)
                        root.dataTrace.traceHoldMode = root.modes[0].mode
                }
            }
            ContextMenu.MenuItem {
                objectName: "traceHoldEntry"
                text: root.modes[1].text
                checkable: true
                autoExclusive: true
                checked: root.mode === root.modes[1].mode
                onTriggered: {
                    if (root.dataTrace)
                        root.dataTrace.traceHoldMode = root.modes[1].mode
                }
            }
            ContextMenu.MenuItem {
                objectName: "traceHoldEntry"
                text: root.modes[2].text
                checkable: true
                autoExclusive: true
                checked: root.mode === root.modes[2].mode
                onTriggered: {
                    if (root.dataTrace)
                        root.dataTrace.traceHoldMode = root.modes[2].mode
                }
            }
        }
    }
}
