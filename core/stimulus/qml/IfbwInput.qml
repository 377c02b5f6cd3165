// The IF bandwidth: typed, stepped along the analyzer's list, or chosen from a grid (right click).
import QtQuick
import QtQuick.Controls
import dud.stimulus

NumberField {
    id: root

    required property var availableIfbw

    function step(up) {
        const list = root.availableIfbw || []
        if (list.length === 0)
            return
        let index = up ? list.findIndex(v => v > root.value) : list.length - 1 - list.slice().reverse().findIndex(v => v < root.value)
        if (up && index < 0)
            index = list.length - 1
        if (!up && index >= list.length)
            index = 0
        root.valueModified(list[index])
    }

    Keys.onUpPressed: step(true)
    Keys.onDownPressed: step(false)

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: {
            root.forceActiveFocus()
            gridPopup.open()
        }
    }

    Popup {
        id: gridPopup
        objectName: "ifbwGridPopup"
        y: root.height
        contentItem: GridLayoutView {
            values: root.availableIfbw || []
            current: root.value
            onChosen: value => {
                gridPopup.close()
                root.valueModified(value)
            }
        }
    }

    component GridLayoutView: Grid {
        id: grid
        property var values: []
        property real current: 0
        signal chosen(real value)
        columns: 3
        spacing: 2
        Repeater {
            model: grid.values
            Button {
                required property real modelData
                text: String(modelData)
                checkable: true
                checked: modelData === grid.current
                onClicked: grid.chosen(modelData)
            }
        }
    }
}
