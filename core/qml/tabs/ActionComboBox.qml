// A tool button for the current action of a composition, with a drop-down of all of them.
import QtQuick
import QtQuick.Controls
import dud.controls as Dud

Item {
    id: root
    required property QtObject composition
    property int currentIndex: 0
    readonly property Action currentAction: root.composition && root.composition.actions.length > root.currentIndex
                                            ? root.composition.actions[root.currentIndex] : null
    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight

    ExtraButton {
        id: button
        action: root.currentAction
        onPressAndHold: menu.open()
    }
    Dud.Menu {
        id: menu
        width: 154
        x: root.width - width
        y: root.height
        Repeater {
            model: root.composition ? root.composition.actions.length : 0
            delegate: Dud.MenuItem {
                required property int index
                text: root.composition.actions[index].text
                onTriggered: {
                    root.currentIndex = index
                    root.composition.actions[index].trigger()
                }
            }
        }
    }
}
