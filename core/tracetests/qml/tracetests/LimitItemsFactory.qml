// The line items of one trace's limit test and the selection they share with the line table:
// presses and moves reach every selected line of the trace, so they move together.
import QtQuick
import QtQml.Models
import dud.core

Item {
    id: root

    required property int traceIndex
    required property var trace
    required property real level
    required property var domain
    required property color color
    required property Item topLevelItem
    // Where the pointer rests, in this item's coordinates ((-1, -1) while it is elsewhere).
    property point pointerPosition: Qt.point(-1, -1)
    readonly property var traceTests: root.trace ? TraceTestsLookup.of(root.trace) : null
    readonly property var limitTest: root.traceTests ? root.traceTests.limitLineController : null
    readonly property var selectionModel: root.limitTest ? root.limitTest.limitSelection : null
    readonly property bool active: !!root.limitTest && root.limitTest.limitLinesShown && !!root.trace
                                   && root.trace.visible
    // The value mapping of the overlay: the domain's ranges over this item's size.
    readonly property var geometry: ({
        xRange: root.domain ? root.domain.xRange : { min: 0, max: 1 },
        yRange: root.domain ? root.domain.yRange : { min: 0, max: 1 },
        width: root.width,
        height: root.height,
        logarithmicX: !!root.domain && root.domain.isLogX
    })
    property var selectedLimits: []

    signal activated

    function isLimitSelected(row) {
        return !!root.selectionModel && !!root.selectionModel.model && root.selectionModel.isRowSelected(row)
    }
    function select(modifiers, row) {
        if (!root.selectionModel)
            return
        const lines = root.selectionModel.model
        if (modifiers === Qt.ControlModifier) {
            root.selectionModel.select(lines.index(row, 0), ItemSelectionModel.Toggle | ItemSelectionModel.Rows)
        } else {
            root.activated()
            root.selectionModel.select(lines.index(row, 0), ItemSelectionModel.ClearAndSelect | ItemSelectionModel.Rows)
        }
    }
    function press(position) {
        for (const item of root.selectedLimits)
            item.press(position)
    }
    function changePosition(position) {
        for (const item of root.selectedLimits)
            item.changePosition(position)
    }
    function deselectAll() {
        if (root.selectionModel)
            root.selectionModel.clearSelection()
    }
    function register(item) {
        root.selectedLimits = root.selectedLimits.concat([item])
    }
    function unregister(item) {
        root.selectedLimits = root.selectedLimits.filter(other => other !== item)
    }

    z: root.level
    visible: root.active

    Repeater {
        model: root.active ? root.limitTest.limitLineCollection : null

        delegate: Loader {
            id: loader

            required property var display
            required property int index
            required property int type

            // Set as the slot goes: its item no longer holds the line's edit mode.
            property bool gone: false

            // A line is edited, and left out of the test, while an item of it on a diagram is
            // selected. One whose item goes (a type drawn by none, the lines or the trace hidden, the
            // diagram gone) is tested again; an item of it that stays selected elsewhere takes it back.
            function release() {
                if (loader.display)
                    loader.display.editMode = false
            }

            anchors.fill: parent
            sourceComponent: loader.type === TraceLimitEnums.TraceLimitType.Single ? rangeComponent
                           : loader.type === TraceLimitEnums.TraceLimitType.Off ? null : lineComponent
            onItemChanged: {
                if (!loader.item)
                    loader.release()
            }
            Component.onDestruction: {
                loader.gone = true
                loader.release()
            }
            onLoaded: {
                item.traceLimit = loader.display
                item.limitIndex = Qt.binding(() => loader.index)
            }
            Binding {
                target: loader.display
                property: "editMode"
                value: !!loader.item && loader.item.selected
                when: !!loader.item
                restoreMode: Binding.RestoreNone
            }
            Connections {
                target: loader.item && !loader.gone ? loader.display : null
                function onEditModeChanged() {
                    if (!loader.gone && loader.item && loader.item.selected && !loader.display.editMode)
                        loader.display.editMode = true
                }
            }
        }
    }

    Component {
        id: lineComponent
        LimitLine {
            selectionController: root
            geometry: root.geometry
            color: root.color
            pointerPosition: root.pointerPosition
        }
    }
    Component {
        id: rangeComponent
        LimitRangeY {
            selectionController: root
            geometry: root.geometry
            color: root.color
            pointerPosition: root.pointerPosition
        }
    }
}
