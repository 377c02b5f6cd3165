// Steps through the items of a model with taps on its left and right halves.
import QtQuick
import QtQuick.Controls
import dud.controls as Dud
import dud.icons

Control {
    id: root

    property var model: []
    property string textRole: "display"
    property string valueRole: "value"
    readonly property int currentIndex: root._index
    readonly property var currentValue: root._index >= 0 && root.getItem(root._index) ? root.getItem(root._index).value
                                                                                        : undefined
    readonly property int count: root._count()
    readonly property string currentText: root._index >= 0 && root.getItem(root._index) ? String(root.getItem(root._index).display) : ""
    property bool backgroundVisible: true
    property int _index: -1

    signal valueChanged(var value)

    implicitWidth: 120
    implicitHeight: 28
    padding: 4

    function _count() {
        const m = root.model
        if (!m)
            return 0
        if (Array.isArray(m))
            return m.length
        if (m.count !== undefined)
            return m.count
        if (m.rowCount !== undefined)
            return m.rowCount()
        return 0
    }

    function _read(index, role) {
        const m = root.model
        if (Array.isArray(m)) {
            const item = m[index]
            return item !== null && typeof item === "object" && item[role] !== undefined ? item[role] : item
        }
        if (m.get !== undefined) {
            const item = m.get(index)
            return item !== null && typeof item === "object" && item[role] !== undefined ? item[role] : item
        }
        const roles = m.roleNames ? m.roleNames() : {}
        for (const key in roles) {
            if (roles[key] === role)
                return m.data(m.index(index, 0), Number(key))
        }
        return undefined
    }

    function getItem(index) {
        if (index < 0 || index >= root._count())
            return null
        return { display: _read(index, root.textRole), value: _read(index, root.valueRole) }
    }

    function indexOfValue(value) {
        for (let i = 0; i < root._count(); ++i)
            if (_read(i, root.valueRole) === value)
                return i
        return -1
    }

    function setCurrentIndex(index) {
        if (index >= 0 && index < root._count())
            root._index = index
    }

    function setCurrentValue(value) {
        const index = indexOfValue(value)
        if (index >= 0)
            root._index = index
    }

    function tap(rightHalf) {
        const n = root._count()
        if (!root.enabled || n <= 1)
            return
        if (root._index < 0)
            root._index = rightHalf ? 0 : n - 1
        else
            root._index = rightHalf ? (root._index + 1) % n : (root._index - 1 + n) % n
        root.valueChanged(root.currentValue)
    }

    property var _previousValue
    onModelChanged: {
        if (root._previousValue === undefined) {
            root._index = -1
            return
        }
        root._index = indexOfValue(root._previousValue)
    }
    on_IndexChanged: root._previousValue = root._index >= 0 ? _read(root._index, root.valueRole) : undefined

    background: Rectangle {
        visible: root.backgroundVisible
        radius: 6
        color: !root.enabled ? Dud.ColorsDUD.arrowSwitch.background.disabled
             : root.hovered ? Dud.ColorsDUD.arrowSwitch.background.hover : Dud.ColorsDUD.arrowSwitch.background.main
    }

    contentItem: Item {
        readonly property bool arrows: root.enabled && root.count > 1
        Dud.ColorImage {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            visible: parent.arrows
            source: Icons.chevronLeft
            sourceSize.width: 12
            sourceSize.height: 12
            color: Dud.ColorsDUD.arrowSwitch.foreground.primary
        }
        Dud.Label {
            anchors.centerIn: parent
            text: root.currentText
            textFormat: Text.PlainText
        }
        Dud.ColorImage {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: parent.arrows
            source: Icons.chevronRight
            sourceSize.width: 12
            sourceSize.height: 12
            color: Dud.ColorsDUD.arrowSwitch.foreground.primary
        }
        TapHandler {
            onTapped: eventPoint => root.tap(eventPoint.position.x >= root.contentItem.width / 2)
        }
    }
}
