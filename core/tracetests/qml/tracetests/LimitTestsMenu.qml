// The side menu of the trace tests of the active trace: the limit test (lines, drawing, table,
// files), the ripple test (lines, value band and value, table, files) and the peak test (lines,
// polarity, window, search range).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.controls
import dud.core
import dud.menu
import dud.units

MenuRootLayout {
    id: root

    required property var channelController
    readonly property var channel: root.channelController ? root.channelController.activeChannel : null
    readonly property var traceController: root.channel ? root.channel.traceController : null
    readonly property var activeTrace: root.traceController ? root.traceController.activeTrace : null
    readonly property var traceTests: root.activeTrace ? TraceTestsLookup.of(root.activeTrace) : null
    readonly property var limitTest: root.traceTests ? root.traceTests.limitLineController : null
    readonly property var rippleTest: root.traceTests ? root.traceTests.rippleLineController : null
    readonly property var peakTest: root.traceTests ? root.traceTests.peakLineController : null
    readonly property var settings: root.channel ? root.channel.traceTestsSettings : null
    readonly property bool hasTrace: !!root.activeTrace

    // A table file that was not written or read: the owner tells the user.
    signal tableFileFailed(string id, string title, string message)

    // The message with the path for "%1" and the reason for "%2", put in at once: a "%2" in the
    // path ("run %2.lim") is the path's own, not a place for the reason.
    function _told(message, path, reason) {
        return message.replace(/%[12]/g, marker => marker === "%1" ? path : reason)
    }
    function _saveTable(test, kind, path) {
        if (!test || test.saveToFile(path))
            return
        root.tableFileFailed(kind + "-table-file",
                             kind === "limit" ? qsTr("Limit table not saved") : qsTr("Ripple table not saved"),
                             root._told(qsTr("\"%1\" was not written: %2"), path, test.fileError))
    }
    function _recallTable(test, kind, path) {
        if (!test || test.loadFromFile(path))
            return
        root.tableFileFailed(kind + "-table-file",
                             kind === "limit" ? qsTr("Limit table not recalled") : qsTr("Ripple table not recalled"),
                             root._told(qsTr("\"%1\" was not read: %2"), path, test.fileError))
    }

    MenuCollapsableGroupBox {
        objectName: "limitGroup"
        Layout.fillWidth: true
        title: qsTr("Limit Tests")
        collapsed: false
        enabled: root.hasTrace
        headerContent: Switch {
            objectName: "limitSwitch"
            enabled: !!root.limitTest
            checked: !!root.limitTest && root.limitTest.enabled
            onToggled: {
                if (root.limitTest)
                    root.limitTest.enabled = checked
            }
        }

        MenuRowLayout {
            labelText: qsTr("Lines")
            enabled: !!root.settings
            BoolSegmentSwitch {
                objectName: "limitLinesSwitch"
                enabled: root.hasTrace
                firstText: qsTr("Show")
                secondText: qsTr("Hide")
                state: !!root.limitTest && root.limitTest.limitLinesShown
                onStateModified: state => {
                    if (root.limitTest)
                        root.limitTest.limitLinesShown = state
                }
            }
        }
        MenuRowLayout {
            labelText: qsTr("Drawing")
            RowLayout {
                enabled: root.hasTrace
                TextButton {
                    objectName: "drawMinButton"
                    text: qsTr("Min")
                    onClicked: {
                        if (root.settings)
                            root.settings.limitDrawerState = TraceLimitEnums.TraceLimitDrawerState.DrawMin
                    }
                }
                TextButton {
                    objectName: "drawMaxButton"
                    text: qsTr("Max")
                    onClicked: {
                        if (root.settings)
                            root.settings.limitDrawerState = TraceLimitEnums.TraceLimitDrawerState.DrawMax
                    }
                }
            }
        }
        MenuRowLayout {
            labelText: qsTr("Limit Table")
            TextButton {
                objectName: "editLimitsButton"
                enabled: root.hasTrace && !!root.settings
                text: qsTr("Edit Limits...")
                onClicked: root.settings.limitTableShown = !root.settings.limitTableShown
            }
        }
        MenuRowLayout {
            labelText: qsTr("Table Data")
            RowLayout {
                enabled: root.hasTrace
                TextButton {
                    objectName: "saveLimitsButton"
                    text: qsTr("Save")
                    onClicked: {
                        limitChooser.title = qsTr("Save Limit Table")
                        limitChooser.chooseSave(path => root._saveTable(root.limitTest, "limit", path))
                    }
                }
                TextButton {
                    objectName: "recallLimitsButton"
                    text: qsTr("Recall")
                    onClicked: {
                        limitChooser.title = qsTr("Recall Limit Table")
                        limitChooser.chooseOpen(path => root._recallTable(root.limitTest, "limit", path))
                    }
                }
            }
        }
    }

    MenuCollapsableGroupBox {
        objectName: "rippleGroup"
        Layout.fillWidth: true
        title: qsTr("Ripple Limit")
        collapsed: false
        enabled: root.hasTrace
        headerContent: Switch {
            objectName: "rippleSwitch"
            enabled: !!root.rippleTest
            checked: !!root.rippleTest && root.rippleTest.enabled
            onToggled: {
                if (root.rippleTest)
                    root.rippleTest.enabled = checked
            }
        }

        MenuRowLayout {
            labelText: qsTr("Lines")
            enabled: !!root.settings
            BoolSegmentSwitch {
                objectName: "rippleLinesSwitch"
                firstText: qsTr("Show")
                secondText: qsTr("Hide")
                state: !!root.rippleTest && root.rippleTest.rippleLinesShown
                onStateModified: state => {
                    if (root.rippleTest)
                        root.rippleTest.rippleLinesShown = state
                }
            }
        }
        MenuRowLayout {
            labelText: qsTr("Value Band")
            IntSpinBox {
                objectName: "valueBandBox"
                enabled: root.hasTrace
                value: root.rippleTest ? root.rippleTest.rippleValueBand + 1 : 1
                onValueModified: value => {
                    if (root.rippleTest)
                        root.rippleTest.rippleValueBand = value - 1
                }
            }
        }
        MenuRowLayout {
            labelText: qsTr("Value")
            FlatComboBox {
                objectName: "rippleValueBox"
                enabled: root.hasTrace
                model: [qsTr("Off"), qsTr("Absolute"), qsTr("Margin")]
                currentIndex: root.rippleTest ? root.rippleTest.rippleValueType : 0
                onActivated: index => {
                    if (root.rippleTest)
                        root.rippleTest.rippleValueType = index
                }
            }
        }
        MenuRowLayout {
            labelText: qsTr("Ripple Table")
            TextButton {
                objectName: "editRipplesButton"
                enabled: root.hasTrace && !!root.settings
                text: qsTr("Edit Ripples...")
                onClicked: root.settings.rippleTableShown = !root.settings.rippleTableShown
            }
        }
        MenuRowLayout {
            labelText: qsTr("Table Data")
            RowLayout {
                enabled: root.hasTrace
                TextButton {
                    objectName: "saveRipplesButton"
                    text: qsTr("Save")
                    onClicked: {
                        rippleChooser.title = qsTr("Save Ripple Table")
                        rippleChooser.chooseSave(path => root._saveTable(root.rippleTest, "ripple", path))
                    }
                }
                TextButton {
                    objectName: "recallRipplesButton"
                    text: qsTr("Recall")
                    onClicked: {
                        rippleChooser.title = qsTr("Recall Ripple Table")
                        rippleChooser.chooseOpen(path => root._recallTable(root.rippleTest, "ripple", path))
                    }
                }
            }
        }
    }

    MenuCollapsableGroupBox {
        objectName: "peakGroup"
        Layout.fillWidth: true
        title: qsTr("Peak Limits")
        collapsed: false
        enabled: root.hasTrace
        headerContent: Switch {
            objectName: "peakSwitch"
            enabled: !!root.peakTest
            checked: !!root.peakTest && root.peakTest.enabled
            onToggled: {
                if (root.peakTest)
                    root.peakTest.enabled = checked
            }
        }

        MenuRowLayout {
            labelText: qsTr("Lines")
            enabled: root.hasTrace && !!root.settings
            BoolSegmentSwitch {
                objectName: "peakLinesSwitch"
                firstText: qsTr("Show")
                secondText: qsTr("Hide")
                state: !!root.peakTest && root.peakTest.peakLinesShown
                onStateModified: state => {
                    if (root.peakTest)
                        root.peakTest.peakLinesShown = state
                }
            }
        }
        MenuRowLayout {
            labelText: qsTr("Polarity")
            EnumSegmentSwitch {
                objectName: "polaritySwitch"
                model: [{ text: qsTr("Negative"), value: TracePeakEnums.TracePeakPolarity.Negative },
                        { text: qsTr("Positive"), value: TracePeakEnums.TracePeakPolarity.Positive }]
                value: root.peakTest ? root.peakTest.peakPolarity : -1
                onValueModified: value => {
                    if (root.peakTest)
                        root.peakTest.peakPolarity = value
                }
            }
        }
        MenuRowLayout {
            labelText: qsTr("Type")
            FlatComboBox {
                objectName: "peakTypeBox"
                model: [qsTr("All"), qsTr("Stimulus"), qsTr("Response")]
                currentIndex: root.peakTest ? root.peakTest.peakLimitType : 0
                onActivated: index => {
                    if (root.peakTest)
                        root.peakTest.peakLimitType = index
                }
            }
        }
        PeakValueRow {
            label: qsTr("Left")
            name: "peakLeftBox"
            stimulus: true
            key: "stimulusStart"
        }
        PeakValueRow {
            label: qsTr("Right")
            name: "peakRightBox"
            stimulus: true
            key: "stimulusStop"
        }
        PeakValueRow {
            label: qsTr("High")
            name: "peakHighBox"
            stimulus: false
            key: "responseStop"
        }
        PeakValueRow {
            label: qsTr("Low")
            name: "peakLowBox"
            stimulus: false
            key: "responseStart"
        }
        Separator {
            Layout.fillWidth: true
        }
        MenuRowLayout {
            labelText: qsTr("Range")
            FlatComboBox {
                objectName: "searchModeBox"
                model: [qsTr("Current Span"), qsTr("Range")]
                currentIndex: root.peakTest ? root.peakTest.searchMode : 0
                onActivated: index => {
                    if (root.peakTest)
                        root.peakTest.searchMode = index
                }
            }
        }
        PeakValueRow {
            visible: !!root.peakTest && root.peakTest.searchMode === TracePeakLineController.Range
            label: qsTr("Start")
            name: "searchStartBox"
            stimulus: true
            window: false
            key: "searchStart"
        }
        PeakValueRow {
            visible: !!root.peakTest && root.peakTest.searchMode === TracePeakLineController.Range
            label: qsTr("Stop")
            name: "searchStopBox"
            stimulus: true
            window: false
            key: "searchStop"
        }
    }

    FileChooser {
        id: limitChooser
        objectName: "limitChooser"
        folderKey: "limit_tables"
        nameFilters: [qsTr("Limit Tests") + " (*.lim)", qsTr("All Files (*)")]
        defaultSuffix: "lim"
    }
    FileChooser {
        id: rippleChooser
        objectName: "rippleChooser"
        folderKey: "ripple_tables"
        nameFilters: [qsTr("Ripple Limits") + " (*.rlm)", qsTr("All Files (*)")]
        defaultSuffix: "rlm"
    }

    // A window or search-range end of the peak test in the unit of its axis.
    component PeakValueRow: MenuRowLayout {
        id: row
        property string label
        property string name
        property bool stimulus: true
        property bool window: true
        property string key
        labelText: row.label
        itemComponent: Component {
            UnitSpinBox {
                objectName: row.name
                enabled: root.hasTrace && (!row.window || !root.peakTest
                         || root.peakTest.peakLimitType === TracePeakEnums.TracePeakLimitType.All
                         || root.peakTest.peakLimitType === (row.stimulus ? TracePeakEnums.TracePeakLimitType.Stimulus
                                                                          : TracePeakEnums.TracePeakLimitType.Response))
                unitType: root.peakTest ? (row.stimulus ? root.peakTest.stimulusUnit : root.peakTest.responseUnit)
                                        : (row.stimulus ? UnitType.Hertz : UnitType.Decibel)
                value: root.peakTest ? root.peakTest[row.key] : 0
                onValueModified: value => {
                    if (root.peakTest)
                        root.peakTest[row.key] = value
                }
            }
        }
    }
}
