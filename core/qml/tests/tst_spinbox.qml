// Number boxes edited as a user does: focus, typing, Enter, Escape, arrow keys and the wheel.
import QtQuick
import QtQuick.Controls
import QtTest
import dud.components
import dud.coreutils
import dud.units

Item {
    id: page
    width: 400
    height: 300

    // The owner of the value: writes what the box reports, clamped like a sweep would.
    QtObject {
        id: owner
        property real frequency: 1e9
        property int points: 201
        property real number: 1
        property real power: 0
        property var reports: []
    }

    UnitSpinBox {
        id: powerBox
        x: 10
        y: 170
        width: 160
        unitType: UnitType.DecibelMilliwatt
        value: owner.power
        onValueModified: value => owner.power = value
    }

    UnitSpinBox {
        id: frequencyBox
        x: 10
        y: 10
        width: 160
        unitType: UnitType.Hertz
        value: owner.frequency
        min: 1e5
        max: 6e9
        onValueModified: value => {
            owner.reports.push(value)
            owner.frequency = value
        }
    }

    IntSpinBox {
        id: pointsBox
        x: 10
        y: 50
        width: 100
        value: owner.points
        // The owner refuses more than 1001 points and keeps the old value.
        onValueModified: value => owner.points = Math.min(value, 1001)
    }

    BaseSpinBox {
        id: numberBox
        x: 10
        y: 90
        width: 100
        valueAdapter: DoubleValueAdapter {}
        value: owner.number
        onValueModified: value => owner.number = value
    }

    ContextualUnitSpinBox {
        id: stepBox
        x: 10
        y: 130
        width: 160
        unitType: UnitType.Hertz
        value: 11e6
    }

    Flickable {
        id: scroller
        x: 200
        y: 10
        width: 180
        height: 60
        contentHeight: 400
        UnitSpinBox {
            id: wheelBox
            width: 160
            unitType: UnitType.Second
            value: 1e-3
        }
    }

    SignalSpy {
        id: frequencySpy
        target: frequencyBox
        signalName: "valueModified"
    }

    // A stand-in for the user's step settings of the measurement system.
    QtObject {
        id: measurementSystem
        readonly property QtObject unitStepSettings: QtObject {
            readonly property QtObject frequency: QtObject {
                property bool automatic: false
                property real step: 1e6
            }
            function forUnitType(unitType) {
                return unitType === UnitType.Hertz ? frequency : null
            }
        }
    }

    // Holds an object weakly: the reference turns null once the object is destroyed.
    QtObject {
        id: watched
        property QtObject target
    }

    // Boxes as a menu makes them each time it opens, over values finer than they show.
    Component {
        id: fineBoxes
        Column {
            property var reports: []
            property alias levelBox: levelBox
            property alias apertureBox: apertureBox
            property alias countBox: countBox
            UnitSpinBox {
                id: levelBox
                width: 160
                unitType: UnitType.Decibel
                value: -12.3456789
                onValueModified: value => parent.reports.push("level " + value)
            }
            UnitSpinBox {
                id: apertureBox
                width: 160
                editable: true
                suffix: " %"
                value: 3.456789
                onValueModified: value => parent.reports.push("aperture " + value)
            }
            BaseSpinBox {
                id: countBox
                width: 160
                valueAdapter: DoubleValueAdapter {}
                suffix: " U"
                value: 0.123456789
                onValueModified: value => parent.reports.push("count " + value)
            }
        }
    }

    TestCase {
        name: "SpinBox"
        when: windowShown

        function init() {
            owner.frequency = 1e9
            owner.points = 201
            owner.number = 1
            owner.power = 0
            owner.reports = []
            frequencySpy.clear()
            page.forceActiveFocus()
        }

        function edit(box, text) {
            mouseClick(box)
            compare(box.state, "editMode")
            keySequence(StandardKey.SelectAll)
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        // A box made over a value finer than it shows reports nothing and refuses nothing, however
        // often it is made; a click into it and out again without typing leaves the value too.
        function test_newBoxKeepsItsFineValue() {
            for (let round = 0; round < 3; ++round) {
                const column = createTemporaryObject(fineBoxes, page, { x: 200, y: 100 })
                verify(column)
                waitForRendering(column)
                for (const box of [column.levelBox, column.apertureBox, column.countBox]) {
                    compare(box.state, "viewMode")
                    compare(box.errorText, "")
                    const tip = findChild(box, "spinBoxErrorTip")
                    verify(tip)
                    verify(!tip.visible && !tip.opened, box.textInputItem.text)
                }
                compare(column.levelBox.textInputItem.text, "-12.3457 dB")
                verify(column.apertureBox.textInputItem.text.endsWith(" %"), column.apertureBox.textInputItem.text)
                verify(column.countBox.textInputItem.text.endsWith(" U"), column.countBox.textInputItem.text)
                compare(column.reports, [])
                for (const box of [column.levelBox, column.apertureBox, column.countBox]) {
                    mouseClick(box)
                    compare(box.state, "editMode")
                    keyClick(Qt.Key_Return)
                    compare(box.state, "viewMode")
                    mouseClick(box)
                    mouseClick(page, 390, 290)
                    page.forceActiveFocus()
                    compare(box.state, "viewMode")
                    compare(box.errorText, "")
                }
                compare(column.reports, [])
                column.destroy()
            }
        }

        // A box with a suffix takes a typed number, also one written with its suffix.
        function test_suffixBoxTakesItsOwnText_data() {
            return [
                { tag: "bare number", text: "5", report: "aperture 5" },
                { tag: "number and suffix", text: "7 %", report: "aperture 7" }
            ]
        }

        function test_suffixBoxTakesItsOwnText(data) {
            const column = createTemporaryObject(fineBoxes, page, { x: 200, y: 100 })
            waitForRendering(column)
            edit(column.apertureBox, data.text)
            if (column.apertureBox.state === "editMode")
                keyClick(Qt.Key_Return)
            compare(column.apertureBox.errorText, "")
            compare(column.reports, [data.report])
        }

        function test_viewShowsUnitAndDecimals() {
            compare(frequencyBox.textInputItem.text, "1.000000 GHz")
            compare(pointsBox.textInputItem.text, "201")
        }

        // Decimal places that change show at once, more or fewer, and back to the user's own.
        function test_viewFollowsTheDecimalPlaces() {
            for (const [places, text] of [[9, "1.000000000 GHz"], [1, "1.0 GHz"], [4, "1.0000 GHz"], [9, "1.000000000 GHz"]]) {
                frequencyBox.viewPrecision = places
                compare(frequencyBox.textInputItem.text, text, places + " places")
            }
            frequencyBox.viewPrecision = undefined
            compare(frequencyBox.textInputItem.text, "1.000000 GHz")
        }

        function test_typeAndEnter() {
            edit(frequencyBox, "2.5G")
            // The prefix letter cannot continue a number: the entry is taken at once.
            compare(frequencyBox.state, "viewMode")
            compare(owner.frequency, 2.5e9)
            compare(frequencyBox.textInputItem.text, "2.500000 GHz")

            edit(frequencyBox, "1500000")
            compare(frequencyBox.textInputItem.text, "1500000")
            keyClick(Qt.Key_Return)
            compare(frequencyBox.state, "viewMode")
            compare(owner.frequency, 1.5e6)
            compare(frequencyBox.textInputItem.text, "1.500000 MHz")
        }

        // An entry a letter took as it was typed has ended: the Return the user presses after it,
        // also once the rest of the unit is written, keeps the value as shown and edits nothing;
        // the next Return edits again. A key of another kind in between (Home) gives Return its own
        // way again.
        function test_returnAfterAnEntryTakenWhileTypedKeepsIt_data() {
            return [
                { tag: "2.5G Return", text: "2.5G", key: Qt.Key_Return, value: 2.5e9, shown: "2.500000 GHz" },
                { tag: "2.5GHz Return", text: "2.5GHz", key: Qt.Key_Return, value: 2.5e9, shown: "2.500000 GHz" },
                { tag: "750k Enter", text: "750k", key: Qt.Key_Enter, value: 750e3, shown: "750.000000 kHz" },
                { tag: "3M, Home, Return", text: "3M", home: true, key: Qt.Key_Return, value: 3e6 }
            ]
        }

        function test_returnAfterAnEntryTakenWhileTypedKeepsIt(data) {
            edit(frequencyBox, data.text)
            compare(frequencyBox.state, "viewMode")
            if (data.home)
                keyClick(Qt.Key_Home)
            keyClick(data.key)
            compare(owner.frequency, data.value)
            if (data.home) {
                compare(frequencyBox.state, "editMode")
                keyClick(Qt.Key_Escape)
                compare(frequencyBox.state, "viewMode")
                compare(owner.frequency, data.value)
                return
            }
            compare(frequencyBox.state, "viewMode")
            compare(frequencyBox.textInputItem.text, data.shown)
            compare(frequencySpy.count, 1)
            verify(frequencyBox.activeFocus)
            keyClick(data.key)
            compare(frequencyBox.state, "editMode")
            keyClick(Qt.Key_Escape)
            compare(frequencyBox.state, "viewMode")
            compare(owner.frequency, data.value)
        }

        // Values with their units as users write them; Enter takes what is still being typed.
        function test_valuesWithUnits_data() {
            return [
                { tag: "1 GHz", box: "frequency", text: "1 GHz", value: 1e9, shown: "1.000000 GHz" },
                { tag: "1GHz", box: "frequency", text: "1GHz", value: 1e9, shown: "1.000000 GHz" },
                { tag: "1G", box: "frequency", text: "1G", value: 1e9, shown: "1.000000 GHz" },
                { tag: "1e9", box: "frequency", text: "1e9", value: 1e9, shown: "1.000000 GHz" },
                { tag: "250 kHz", box: "frequency", text: "250 kHz", value: 250e3, shown: "250.000000 kHz" },
                { tag: "-10 dBm", box: "power", text: "-10 dBm", value: -10, shown: "-10.00 dBm" },
                { tag: "-10dBm", box: "power", text: "-10dBm", value: -10, shown: "-10.00 dBm" }
            ]
        }

        function test_valuesWithUnits(data) {
            const box = data.box === "power" ? powerBox : frequencyBox
            owner.frequency = 2e9
            owner.power = 5
            edit(box, data.text)
            if (box.state === "editMode")
                keyClick(Qt.Key_Return)
            compare(box.state, "viewMode")
            compare(data.box === "power" ? owner.power : owner.frequency, data.value)
            compare(box.errorText, "")
            if (data.box === "power")
                verify(box.textInputItem.text.endsWith(" dBm"), box.textInputItem.text)
            else
                compare(box.textInputItem.text, data.shown)
        }

        // Text the box cannot read leaves the value and says why.
        function test_unreadableTextSaysWhy_data() {
            return [
                { tag: "sign only", box: "frequency", text: "-", reason: "not a number" },
                { tag: "exponent only", box: "frequency", text: "1e", reason: "not a number" },
                { tag: "power unit in a frequency box", box: "frequency", text: "5 dBm", reason: "the unit here is Hz" },
                { tag: "frequency unit in a power box", box: "power", text: "5 Hz", reason: "the unit here is dBm" }
            ]
        }

        function test_unreadableTextSaysWhy(data) {
            const box = data.box === "power" ? powerBox : frequencyBox
            const before = box.textInputItem.text
            edit(box, data.text)
            if (box.state === "editMode")
                keyClick(Qt.Key_Return)
            compare(owner.frequency, 1e9)
            compare(owner.power, 0)
            compare(box.textInputItem.text, before)
            verify(box.errorText.indexOf(data.reason) >= 0, box.errorText)
            const tip = findChild(box, "spinBoxErrorTip")
            verify(tip)
            tryCompare(tip, "visible", true)
            compare(tip.text, box.errorText)
            // Editing again starts without the message.
            mouseClick(box)
            compare(box.errorText, "")
            keyClick(Qt.Key_Escape)
        }

        function test_editTextIsTheBareNumber() {
            mouseClick(frequencyBox)
            compare(frequencyBox.textInputItem.text, "1G")
            compare(frequencyBox.textInputItem.selectedText, "1G")
            keyClick(Qt.Key_Escape)
            compare(frequencyBox.state, "viewMode")
        }

        function test_outOfRangeIsClamped() {
            edit(frequencyBox, "9e12")
            keyClick(Qt.Key_Return)
            compare(owner.frequency, 6e9)
            compare(frequencyBox.textInputItem.text, "6.000000 GHz")
        }

        // The owner keeps its old value: the box shows it again, not the typed text.
        function test_refusedValueShowsTheAppliedOne() {
            edit(pointsBox, "5000")
            keyClick(Qt.Key_Enter)
            compare(owner.points, 1001)
            compare(pointsBox.textInputItem.text, "1001")
            edit(pointsBox, "7000")
            keyClick(Qt.Key_Enter)
            compare(owner.points, 1001)
            compare(pointsBox.textInputItem.text, "1001")
        }

        function test_notANumberLeavesTheValue() {
            edit(frequencyBox, "-")
            keyClick(Qt.Key_Return)
            compare(frequencySpy.count, 0)
            compare(owner.frequency, 1e9)
            compare(frequencyBox.textInputItem.text, "1.000000 GHz")
        }

        function test_escapeAppliesLikeEnter() {
            edit(frequencyBox, "3000000")
            keyClick(Qt.Key_Escape)
            compare(owner.frequency, 3e6)
            compare(frequencyBox.state, "viewMode")
        }

        function test_losingFocusApplies() {
            edit(frequencyBox, "4000000")
            mouseClick(pointsBox)
            compare(frequencyBox.state, "viewMode")
            compare(owner.frequency, 4e6)
            keyClick(Qt.Key_Escape)
        }

        function test_arrowKeysStepAlongTheSeries() {
            mouseClick(frequencyBox)
            keyClick(Qt.Key_Up)
            compare(owner.frequency, 1.1e9)
            compare(frequencyBox.textInputItem.text, "1.1G")
            keyClick(Qt.Key_Up)
            compare(owner.frequency, 1.25e9)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            compare(owner.frequency, 900e6)
            keyClick(Qt.Key_Return)
            compare(frequencyBox.textInputItem.text, "900.000000 MHz")
        }

        function test_integerBoxStepsByOneAndRefusesDecimals() {
            mouseClick(pointsBox)
            keyClick(Qt.Key_Up)
            compare(owner.points, 202)
            keySequence(StandardKey.SelectAll)
            keyClick("1")
            keyClick(".")
            keyClick("5")
            compare(pointsBox.textInputItem.text, "15")
            keyClick(Qt.Key_Return)
            compare(owner.points, 15)
        }

        function test_otherDecimalCharacterIsRewritten() {
            edit(numberBox, "2,5")
            compare(numberBox.textInputItem.text, "2.5")
            keyClick(Qt.Key_Return)
            compare(owner.number, 2.5)
            compare(numberBox.textInputItem.text, "2.5")
        }

        function test_stepAtTheBound() {
            owner.frequency = 6e9
            mouseClick(frequencyBox)
            frequencySpy.clear()
            keyClick(Qt.Key_Up)
            compare(frequencySpy.count, 0)
            keyClick(Qt.Key_Return)
        }

        function test_fixedStepSetting() {
            UnitsHelper.measurementSystem = measurementSystem
            compare(stepBox.stepSetting, measurementSystem.unitStepSettings.frequency)
            compare(stepBox.effectiveNextValue(true, 11e6), 12e6)
            measurementSystem.unitStepSettings.frequency.automatic = true
            compare(stepBox.effectiveNextValue(true, 11e6), 12.5e6)
            UnitsHelper.measurementSystem = null
            compare(stepBox.stepSetting, null)
            compare(stepBox.effectiveNextValue(true, 11e6), 12.5e6)
        }

        function test_stepSettingPopup() {
            UnitsHelper.measurementSystem = measurementSystem
            measurementSystem.unitStepSettings.frequency.automatic = false
            const popup = stepBox.openStepSettings()
            verify(popup)
            compare(popup.title, "Frequency Step Size")
            tryCompare(popup, "opened", true)
            const stepSpinBox = findChild(popup.contentItem, "stepSpinBox")
            verify(stepSpinBox.enabled)
            watched.target = popup
            popup.close()
            // Destroyed once closed.
            tryVerify(() => watched.target === null, 5000)
            UnitsHelper.measurementSystem = null
        }

        function test_wheelOverTheFlickable() {
            scroller.contentY = 0
            mouseWheel(scroller, 170, 10, 0, -120)
            tryVerify(() => scroller.contentY > 0)
        }

        function test_wheelInViewModeScrollsThePage() {
            scroller.contentY = 0
            mouseWheel(wheelBox, 20, 10, 0, -120)
            tryVerify(() => scroller.contentY > 0)
            compare(wheelBox.value, 1e-3)
            compare(wheelBox.state, "viewMode")
        }

        function test_holdingTheArrowRepeats() {
            mouseClick(pointsBox)
            const up = pointsBox.spinBoxItem.up.indicator
            // When each step came, in ms from the press.
            const steps = []
            let pressedAt = 0
            const note = () => steps.push(Date.now() - pressedAt)
            owner.pointsChanged.connect(note)
            pressedAt = Date.now()
            mousePress(up, up.width / 2, up.height / 2)
            compare(owner.points, 202)
            // The arrow repeats only after its 300 ms delay, then once per 100 ms: five repeats
            // come, none before the delay nor faster than the rate (a busy machine only makes
            // them later).
            tryVerify(() => owner.points >= 207, 10000)
            mouseRelease(up, up.width / 2, up.height / 2)
            owner.pointsChanged.disconnect(note)
            verify(steps.length >= 6, "steps " + steps)
            verify(steps[1] >= 300, "first repeat after " + steps[1] + " ms")
            const last = steps.length - 1
            verify((steps[last] - steps[1]) / (last - 1) >= 80, "steps at " + steps)
            keyClick(Qt.Key_Return)
        }
    }
}
