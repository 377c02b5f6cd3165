// Which of data and memory a trace shows, in the trace list while it has memory traces; its menu
// switches both.
import QtQuick
import QtQuick.Controls
import dud.components.contextmenu as ContextMenu
import dud.controls as Dud

Dud.Label {
    id: root
    objectName: "traceMemorySettingsLabel"

    required property QtObject trace

    readonly property QtObject memoryController: root.trace ? root.trace.memoryTraceController : null
    readonly property bool dataShown: !!root.trace && root.trace.dataVisible
    readonly property bool memoryShown: !!root.memoryController && root.memoryController.memoryVisible
    readonly property var choices: [
        { text: qsTr("Off"), data: false, memory: false },
        { text: qsTr("Data && Memory"), data: true, memory: true },
        { text: qsTr("Data"), data: true, memory: false },
        { text: qsTr("Memory"), data: false, memory: true }
    ]

    visible: !!root.memoryController && root.memoryController.traces.size > 0
    text: root.dataShown && root.memoryShown ? qsTr("D&M")
          : root.dataShown ? qsTr("Dat") : root.memoryShown ? qsTr("Mem") : qsTr("Off")

    function choose(index) {
        if (!root.memoryController)
            return
        root.trace.dataVisible = root.choices[index].data
        root.memoryController.memoryVisible = root.choices[index].memory
    }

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
            objectName: "memorySettingsMenu"
            width: 130
            ContextMenu.MenuItem {
                objectName: "memorySettingsEntry"
                text: root.choices[0].text
                checkable: true
                autoExclusive: true
                checked: root.dataShown === root.choices[0].data && root.memoryShown === root.choices[0].memory
                onTriggered: root.choose(0)
            }
            ContextMenu.MenuItem {
                objectName: "memorySettingsEntry"
                text: root.choices[1].text
                checkable: true
                autoExclusive: true
                checked: root.dataShown === root.choices[1].data && root.memoryShown === root.choices[1].memory
                onTriggered: root.choose(1)
            }
            ContextMenu.MenuItem {
                objectName: "memorySettingsEntry"
                text: root.choices[2].text
                checkable: true
                autoExclusive: true
                checked: root.dataShown === root.choices[2].data && root.memoryShown === root.choices[2].memory
                onTriggered: root.choose(2)
            }
            ContextMenu.MenuItem {
                objectName: "memorySettingsEntry"
                text: root.choices[3].text
                checkable: true
                autoExclusive: true
                checked: root.dataShown === root.choices[3].data && root.memoryShown === root.choices[3].memory
                onTriggered: root.choose(3)
            }
        }
    }
}
