// The memory math of a trace in the trace list: its short name while the trace has memory math on
// and memory traces; its menu chooses the operation.
import QtQuick
import QtQuick.Controls
import dud.components.contextmenu as ContextMenu
import dud.controls as Dud
import dud.coreutils

Dud.Label {
    id: root
    objectName: "traceMemoryMathLabel"

    required property QtObject trace

    readonly property QtObject dataTrace: root.trace ? root.trace.dataTrace : null
    readonly property QtObject memoryTraces: root.trace && root.trace.memoryTraceController
                                             ? root.trace.memoryTraceController.traces : null
    // TraceConstants.MathOperation.None
    readonly property int operation: root.dataTrace && root.dataTrace.mathOperation !== undefined
                                     ? root.dataTrace.mathOperation : 4

    visible: root.operation !== 4 && !!root.memoryTraces && root.memoryTraces.size > 0
    text: ModelAliasesHelper.mathOperationsDisplayingNameShort(root.operation)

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
            objectName: "mathMenu"
            width: 150
            ContextMenu.MenuItem {
                objectName: "mathEntry"
                text: ModelAliasesHelper.mathOperationsModel[0].text
                checkable: true
                autoExclusive: true
                checked: root.operation === ModelAliasesHelper.mathOperationsModel[0].value
                onTriggered: root.dataTrace.mathOperation = ModelAliasesHelper.mathOperationsModel[0].value
            }
            ContextMenu.MenuItem {
                objectName: "mathEntry"
                text: ModelAliasesHelper.mathOperationsModel[1].text
                checkable: true
                autoExclusive: true
                checked: root.operation === ModelAliasesHelper.mathOperationsModel[1].value
                onTriggered: root.dataTrace.mathOperation = ModelAliasesHelper.mathOperationsModel[1].value
            }
            ContextMenu.MenuItem {
                objectName: "mathEntry"
                text: ModelAliasesHelper.mathOperationsModel[2].text
                checkable: true
                autoExclusive: true
                checked: root.operation === ModelAliasesHelper.mathOperationsModel[2].value
                onTriggered: root.dataTrace.mathOperation = ModelAliasesHelper.mathOperationsModel[2].value
            }
            ContextMenu.MenuItem {
                objectName: "mathEntry"
                text: ModelAliasesHelper.mathOperationsModel[3].text
                checkable: true
                autoExclusive: true
                checked: root.operation === ModelAliasesHelper.mathOperationsModel[3].value
                onTriggered: root.dataTrace.mathOperation = ModelAliasesHelper.mathOperationsModel[3].value
            }
            ContextMenu.MenuItem {
                objectName: "mathEntry"
                text: ModelAliasesHelper.mathOperationsModel[4].text
                checkable: true
                autoExclusive: true
                checked: root.operation === ModelAliasesHelper.mathOperationsModel[4].value
                onTriggered: root.dataTrace.mathOperation = ModelAliasesHelper.mathOperationsModel[4].value
            }
        }
    }
}
