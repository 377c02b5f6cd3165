import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.controls as D

// Every control of the style in its variants, for the load and screenshot tests.
D.ApplicationWindow {
    id: window
    minimumWidth: 900
    minimumHeight: 640
    visible: true
    property alias dark: darkSwitch.checked
    property bool popupsOpen: false

    Binding { target: D.ColorsDW; property: "isDark"; value: window.dark }
    D.Switch { id: darkSwitch; visible: false; checked: true }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        D.ToolBar {
            Layout.fillWidth: true
            RowLayout {
                D.ToolButton { text: "Tool" }
                D.ToolButton { text: "Checked"; checkable: true; checked: true }
                D.Label { text: "Toolbar"; D.DudControls.colorStyle: D.DudControls.Secondary }
            }
        }

        RowLayout {
            spacing: 10
            D.Button { objectName: "grayButton"; text: "Gray" }
            D.Button { text: "Blue"; D.DudControls.colorStyle: D.DudControls.Blue }
            D.Button { text: "Red"; D.DudControls.colorStyle: D.DudControls.Red }
            D.Button { text: "Green"; D.DudControls.colorStyle: D.DudControls.Green }
            D.Button { text: "Outline"; D.DudControls.style: D.DudControls.Outline; D.DudControls.colorStyle: D.DudControls.Blue }
            D.Button { text: "Flat"; D.DudControls.style: D.DudControls.Flat }
            D.Button { text: "Small"; D.DudControls.size: D.DudControls.ExtraSmall }
            D.Button { text: "Disabled"; enabled: false }
            D.RoundButton { text: "+"; radius: 10 }
            D.RoundButton { text: "-"; radius: 10; D.DudControls.style: D.DudControls.Flat }
        }

        RowLayout {
            spacing: 12
            D.CheckBox { text: "Checked"; checked: true }
            D.CheckBox { text: "Unchecked" }
            D.CheckBox { text: "Partial"; tristate: true; checkState: Qt.PartiallyChecked }
            D.CheckBox { text: "Disabled"; enabled: false; checked: true }
            D.RadioButton { text: "Radio on"; checked: true }
            D.RadioButton { text: "Radio off" }
            D.Switch { text: "Switch"; checked: true }
            D.Switch { text: "Green"; checked: true; D.DudControls.colorStyle: D.DudControls.Green }
            D.Switch { text: "Off" }
        }

        RowLayout {
            spacing: 10
            D.TextField { text: "Filled field"; implicitWidth: 140 }
            D.TextField { placeholderText: "Placeholder"; implicitWidth: 140; D.DudControls.style: D.DudControls.Outline }
            D.TextField { text: "Flat"; implicitWidth: 80; D.DudControls.style: D.DudControls.Flat }
            D.SpinBox { value: 42; to: 100; editable: true }
            D.ComboBox { model: ["First entry", "Second", "Third"]; implicitWidth: 140 }
            D.BusyIndicator { running: true }
            D.BusyIndicator { running: true; D.DudControls.style: D.DudControls.Filled; D.DudControls.colorStyle: D.DudControls.Blue }
        }

        RowLayout {
            spacing: 12
            D.ProgressBar { value: 0.6 }
            D.ProgressBar { value: 0.3; D.DudControls.colorStyle: D.DudControls.Blue }
            Slider { value: 0.4; implicitWidth: 120 } // from the fallback style
            D.TabBar {
                implicitWidth: 420
                D.TabButton { text: "First tab" }
                D.TabButton { text: "Second tab" }
                D.TabButton { text: "Third"; closable: false }
            }
        }

        RowLayout {
            spacing: 12
            Layout.fillWidth: true
            D.Frame { D.Label { text: "Frame" } }
            D.Pane { D.Label { text: "Pane" } }
            D.GroupBox { title: "Group box"; D.Label { text: "Content" } }
            D.ItemDelegate { text: "Delegate" }
            D.ItemDelegate { text: "Highlighted"; highlighted: true }
            D.TextArea { text: "Text area\nsecond line"; implicitWidth: 140 }
        }

        D.SplitView {
            Layout.fillWidth: true
            Layout.preferredHeight: 60
            Rectangle { implicitWidth: 200; color: "transparent"; D.Label { anchors.centerIn: parent; text: "Left" } }
            D.ScrollView {
                implicitWidth: 420
                D.Label { text: "Scroll view content" }
            }
        }

        Item { Layout.fillHeight: true }
    }

    D.Popup {
        x: 20; y: 460; width: 180; height: 80
        visible: window.popupsOpen
        closePolicy: D.Popup.NoAutoClose
        D.Label { text: "Popup" }
    }
    D.Menu {
        x: 220; y: 440
        visible: window.popupsOpen
        closePolicy: D.Popup.NoAutoClose
        D.MenuItem { text: "Menu item" }
        D.MenuItem { text: "Checked"; checkable: true; checked: true }
        D.MenuSeparator {}
        D.Menu { title: "Sub-menu"; D.MenuItem { text: "Inner" } }
    }
    D.Dialog {
        x: 420; y: 420; width: 300
        title: "Dialog title"
        visible: window.popupsOpen
        closePolicy: D.Popup.NoAutoClose
        standardButtons: D.Dialog.Ok | D.Dialog.Cancel
        D.Label { text: "Dialog content" }
    }
    D.ToolTip {
        x: 760; y: 440
        text: "Tool tip"
        visible: window.popupsOpen
        delay: 0
    }
}
