// A number box: shows the value formatted ("viewMode"), is edited as a number ("editMode"),
// steps with the arrows, keys and wheel, and reports changes through valueModified without
// writing its own value.
import QtQuick
import dud.controls as Dud
import dud.coreutils
import dud.units

FocusScope {
    id: root

    property var value
    property var min
    property var max
    property var nextValue: MathUtils.nextScale
    property var effectiveNextValue: root.nextValue
    property BaseValueAdapter valueAdapter: BaseValueAdapter {}
    property var validator: RegularExpressionValidator {
        // Either decimal character: the adapter rewrites the other one to the locale's.
        regularExpression: new RegExp(UnitFormatter.unitRegex().replace(/\\\./g, "[.,]"))
    }
    property bool editable: false
    property string suffix
    property Component spinBoxDelegate: Component {
        Dud.SpinBox {}
    }
    readonly property var spinBoxItem: loader.item
    readonly property var textInputItem: loader.item ? loader.item.contentItem : null
    readonly property bool editMode: root.state === "editMode"
    // Why the last typed text was refused (the value stayed); empty once a text was taken.
    readonly property string errorText: root.valueAdapter ? root.valueAdapter.errorString : ""
    property string _ignoredSymbol: ""
    property bool _rewriting: false
    // Set while the box is in an edit mode the user entered, and once the user typed in it: only
    // such a text is taken when the edit ends (the shown, rounded text never is).
    property bool _editing: false
    property bool _typed: false
    property int _lastSpinValue: 0
    // The arrow buttons step through the repeat timer below, not through the inner box.
    property bool _buttonStepping: false
    property bool _repeatUp: true
    // Set while the inner box stepped by a key in the current event.
    property bool _keyStepped: false
    // Set once a letter typed took the entry at once ("2.5G"), until the keyboard does anything
    // but finish writing the unit ("Hz"): the Return that the user then presses to end the entry
    // leaves the value applied instead of editing again.
    property bool _takenWhileTyping: false

    signal valueModified(real value)
    signal keyPressed(var event)

    implicitWidth: loader.implicitWidth
    implicitHeight: loader.implicitHeight
    activeFocusOnTab: true
    state: "viewMode"

    states: [
        State { name: "viewMode" },
        State { name: "editMode" }
    ]

    onStateChanged: {
        if (root.state === "editMode")
            root._enterEditMode()
        else if (root._editing)
            root._leaveEditMode()
    }

    function refreshText() {
        const input = root.textInputItem
        if (!input)
            return
        root._rewriting = true
        input.text = root.state === "editMode" ? root.valueAdapter.editModeText()
                                               : root.valueAdapter.viewModeText() + root.suffix
        // A view text wider than the box shows its beginning; the edited text follows the cursor.
        input.autoScroll = root.state === "editMode"
        if (root.state !== "editMode")
            input.cursorPosition = 0
        // A step or a new value replaces what was typed.
        root._typed = false
        root._rewriting = false
    }

    function _enterEditMode() {
        const input = root.textInputItem
        if (!input)
            return
        root._editing = true
        root._takenWhileTyping = false
        input.readOnly = false
        root.valueAdapter.errorString = ""
        errorTip.close()
        root.refreshText()
        input.selectByMouse = true
        input.forceActiveFocus()
        const text = input.text
        const last = text.length > 0 ? text.charAt(text.length - 1) : ""
        root._ignoredSymbol = last.length > 0 && !/[0-9]/.test(last) ? last : ""
        input.selectAll()
    }

    function _leaveEditMode() {
        root._editing = false
        const input = root.textInputItem
        if (!input)
            return
        if (root._typed)
            root.valueAdapter.trySetValueFromText(root._withoutSuffix(input.text))
        input.readOnly = true
        input.deselect()
        root.refreshText()
    }

    // The typed text without the box's own suffix, which the value never carries.
    function _withoutSuffix(text) {
        const suffix = root.suffix.trim()
        const typed = String(text).trim()
        return suffix.length > 0 && typed.endsWith(suffix) ? typed.substring(0, typed.length - suffix.length) : typed
    }

    function _onTextEdited() {
        if (root._rewriting || root.state !== "editMode")
            return
        root._typed = true
        const input = root.textInputItem
        const text = input.text
        const rewritten = root.valueAdapter.handleTextEditing(text)
        if (rewritten !== undefined && rewritten !== null && rewritten !== text) {
            const cursor = input.cursorPosition
            root._rewriting = true
            input.text = rewritten
            input.cursorPosition = Math.min(cursor, rewritten.length)
            root._rewriting = false
            return
        }
        if (text.length === 0 || !root.valueAdapter.textRegExp)
            return
        const last = text.charAt(text.length - 1)
        if (root.valueAdapter.textRegExp.test(text)) {
            root._ignoredSymbol = /[0-9]/.test(last) ? "" : last
        } else if (last !== root._ignoredSymbol) {
            root.state = "viewMode"
            root._takenWhileTyping = true
        }
    }

    // The keys reach the text before the box: the Return that ends an entry taken while it was
    // typed keeps it as it stands (the box would edit it again); any key but one that writes on
    // lets the next Return edit again.
    function _keyInText(event) {
        const taken = root._takenWhileTyping && root.state === "viewMode"
        root._takenWhileTyping = taken && root._writesOn(event)
        if (taken && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter))
            event.accepted = true
    }

    // Whether the key goes on writing the text of an entry taken while it was typed: a letter or
    // sign, or a key that only changes the letters (Shift).
    function _writesOn(event) {
        switch (event.key) {
        case Qt.Key_Shift:
        case Qt.Key_CapsLock:
        case Qt.Key_AltGr:
            return true
        }
        const text = String(event.text)
        return text.length > 0 && text.charCodeAt(0) >= 0x20 && text.charCodeAt(0) !== 0x7f &&
                !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier))
    }

    function _stepFromSpinBox() {
        const box = root.spinBoxItem
        if (!box)
            return
        const up = box.value > root._lastSpinValue
        box.value = 0
        root._lastSpinValue = 0
        if (root._buttonStepping)
            return
        root._keyStepped = true
        Qt.callLater(() => root._keyStepped = false)
        if (up)
            root.valueAdapter.increase()
        else
            root.valueAdapter.decrease()
    }

    Binding {
        target: root.valueAdapter
        property: "value"
        value: root.value
    }
    Binding {
        target: root.valueAdapter
        property: "min"
        value: root.min
    }
    Binding {
        target: root.valueAdapter
        property: "max"
        value: root.max
    }

    Connections {
        target: root.valueAdapter
        // An adapter of its own may tell no refused text.
        ignoreUnknownSignals: true
        function onValueModified(value) {
            root.valueModified(value)
            root.refreshText()
        }
        function onValueChanged() {
            root.refreshText()
        }
        function onTextRefused(reason) {
            errorTip.show(reason, 5000)
        }
    }

    Dud.ToolTip {
        id: errorTip
        objectName: "spinBoxErrorTip"
        y: root.height + 2
        delay: 0
    }
    onSuffixChanged: refreshText()
    // A function cannot travel through a Binding element: handed over on every change.
    function _passNextValue() {
        if (root.valueAdapter)
            root.valueAdapter.nextValue = root.effectiveNextValue
    }
    onEffectiveNextValueChanged: _passNextValue()
    onValueAdapterChanged: _passNextValue()
    Component.onCompleted: _passNextValue()
    onActiveFocusChanged: {
        if (!root.activeFocus)
            root._takenWhileTyping = false
        if (!root.activeFocus && root.state === "editMode")
            root.state = "viewMode"
    }

    Loader {
        id: loader
        anchors.fill: parent
        sourceComponent: root.spinBoxDelegate
        focus: true

        onLoaded: {
            const box = loader.item
            box.from = -2147483647
            box.to = 2147483647
            box.value = 0
            // The box's own number is never taken from the text.
            box.valueFromText = function (text, locale) {
                return box.value
            }
            box.validator = Qt.binding(() => root.validator)
            box.editable = Qt.binding(() => root.editable || root.state === "editMode")
            box.wheelEnabled = Qt.binding(() => root.state === "editMode")
            box.focus = true
            box.valueModified.connect(root._stepFromSpinBox)
            const input = box.contentItem
            input.readOnly = true
            input.textEdited.connect(root._onTextEdited)
            input.Keys.pressed.connect(root._keyInText)
            box.up.pressedChanged.connect(() => root._buttonPressed(true, box.up.pressed))
            box.down.pressedChanged.connect(() => root._buttonPressed(false, box.down.pressed))
            root.refreshText()
        }
    }

    // A pressed arrow steps at once, then after 300 ms every 100 ms while held.
    function _buttonPressed(up, pressed) {
        // A key press marks the arrow pressed after stepping by itself.
        if (pressed && root._keyStepped)
            return
        if (pressed) {
            root._takenWhileTyping = false
            root._buttonStepping = true
            root._repeatUp = up
            repeatTimer.interval = 300
            repeatTimer.restart()
            if (up)
                root.valueAdapter.increase()
            else
                root.valueAdapter.decrease()
        } else {
            repeatTimer.stop()
            Qt.callLater(() => root._buttonStepping = false)
        }
    }

    Timer {
        id: repeatTimer
        repeat: true
        onTriggered: {
            const box = root.spinBoxItem
            const held = box && (root._repeatUp ? box.up.pressed : box.down.pressed)
            if (!held || !root.activeFocus) {
                stop()
                return
            }
            if (interval !== 100) {
                interval = 100
                return
            }
            if (root._repeatUp)
                root.valueAdapter.increase()
            else
                root.valueAdapter.decrease()
        }
    }

    // In view mode a press anywhere on the box starts editing; the wheel passes on.
    MouseArea {
        anchors.fill: parent
        enabled: root.state === "viewMode" && root.enabled
        acceptedButtons: Qt.LeftButton
        onPressed: mouse => {
            if (root.textInputItem)
                root.textInputItem.forceActiveFocus()
            root.state = "editMode"
            mouse.accepted = true
        }
    }

    Keys.onPressed: event => {
        root.keyPressed(event)
        if (event.accepted)
            return
        switch (event.key) {
        case Qt.Key_Enter:
        case Qt.Key_Return:
            root.state = root.state === "viewMode" ? "editMode" : "viewMode"
            event.accepted = true
            break
        case Qt.Key_Escape:
            if (root.state === "editMode") {
                root.state = "viewMode"
                event.accepted = true
            }
            break
        }
    }
}
