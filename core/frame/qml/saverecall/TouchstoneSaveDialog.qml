// What a Touchstone save writes: the channel, the analyzer ports, the number format and the
// separator. One port is always selected whole; more ports are chosen one by one and may be
// written to other ports of the file (the mapping page).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.components.form as Form
import dud.controls as Dud
import dud.core
import dud.coreutils

Dud.Dialog {
    id: root

    required property var channelController
    required property var touchstoneManager
    readonly property var selection: root.touchstoneManager ? root.touchstoneManager.saveStorage : null
    readonly property var mapping: root.touchstoneManager ? root.touchstoneManager.saveMappingCollection : null
    readonly property int portCount: root.selection ? root.selection.size : 0
    readonly property var selectedChannel: root.channelController ? root.channelController.activeChannel : null
    // The multiport page shows the mapping page in its place.
    property bool mappingShown: false
    readonly property bool mappingPage: root.mappingShown && root.portCount > 1
    // The padding of the program's form rows, kept between a card's edge and its items.
    readonly property real cardPadding: 8

    objectName: "touchstoneSaveDialog"
    title: root.portCount === 1 ? qsTr("Save .s1p") : root.mappingPage ? qsTr("Mapping") : qsTr("Save .sNp")
    modal: true
    parent: Overlay.overlay
    padding: 12
    // Kept within the window: the content scrolls when it is taller than the room left.
    margins: 12
    implicitWidth: 330
    onAboutToShow: {
        root.mappingShown = false
        if (root.portCount === 1)
            root.selection.selectAll()
    }
    onPortCountChanged: root.mappingShown = false

    contentItem: DialogScroller {
        objectName: "touchstoneSaveContent"
        visible: root.portCount > 0

        Form.TitledCard {
            objectName: "touchstoneSaveCard"
            Layout.fillWidth: true
            visible: !root.mappingPage
            Form.LabeledRow {
                size: Form.BaseRow.Small
                title: qsTr("Channel")
                ActiveChannelSelector {
                    objectName: "touchstoneChannelSelector"
                    controller: root.channelController
                }
            }
        }
        Form.TitledCard {
            objectName: "touchstoneSaveCard"
            Layout.fillWidth: true
            visible: root.portCount > 1 && !root.mappingPage
            Control {
                padding: root.cardPadding
                contentItem: GridLayout {
                    columns: 6
                    Repeater {
                        model: root.portCount > 1 ? root.selection : null
                        delegate: Dud.CheckBox {
                            required property int index
                            required property bool value
                            objectName: "portCheckBox" + (index + 1)
                            text: index + 1
                            checked: value
                            onToggled: root.selection.select(index, checked)
                        }
                    }
                }
            }
            Control {
                padding: root.cardPadding
                contentItem: Item {
                    implicitWidth: selectAll.implicitWidth
                    implicitHeight: selectAll.implicitHeight
                    TextButton {
                        id: selectAll
                        objectName: "selectAllPortsButton"
                        text: root.selection && root.selection.filled ? qsTr("Unselect") : qsTr("Select All Ports")
                        onClicked: root.selection.filled ? root.selection.deselectAll() : root.selection.selectAll()
                    }
                }
            }
            Form.LabeledRow {
                objectName: "customMappingRow"
                size: Form.BaseRow.ExtraSmall
                title: qsTr("Custom Mapping")
                tappable: true
                enabled: !!root.mapping && root.mapping.size > 1
                onClicked: root.mappingShown = true
                Dud.Label {
                    objectName: "customMappingState"
                    text: root.mapping && root.mapping.isDefault ? qsTr("Default") : qsTr("Custom")
                }
            }
        }
        Form.TitledCard {
            objectName: "touchstoneSaveCard"
            Layout.fillWidth: true
            visible: !root.mappingPage
            Form.LabeledRow {
                size: Form.BaseRow.Small
                title: qsTr("Format")
                FlatComboBox {
                    objectName: "touchstoneFormatComboBox"
                    textRole: "text"
                    valueRole: "value"
                    model: [
                        { text: qsTr("Real-Imag"), value: Touchstone.Format.Real_Imaginary },
                        { text: qsTr("Mag-Angle"), value: Touchstone.Format.Magnitude_Angle },
                        { text: qsTr("dB-Angle"), value: Touchstone.Format.Decibel_Angle }
                    ]
                    currentIndex: root.touchstoneManager ? ModelAliasesHelper.indexOfValue(model, root.touchstoneManager.format) : -1
                    onActivated: root.touchstoneManager.format = currentValue
                }
            }
            Form.LabeledRow {
                size: Form.BaseRow.Small
                title: qsTr("Separator")
                FlatComboBox {
                    objectName: "touchstoneSeparatorComboBox"
                    textRole: "text"
                    valueRole: "value"
                    model: [
                        { text: qsTr("Space"), value: Touchstone.Separator.Space },
                        { text: qsTr("Tab"), value: Touchstone.Separator.Tab }
                    ]
                    currentIndex: root.touchstoneManager ? ModelAliasesHelper.indexOfValue(model, root.touchstoneManager.separator) : -1
                    onActivated: root.touchstoneManager.separator = currentValue
                }
            }
        }

        // The mapping page: which port of the file each selected analyzer port is written to.
        Form.TitledCard {
            objectName: "touchstoneSaveCard"
            Layout.fillWidth: true
            visible: root.mappingPage
            PortMappingTable {
                mapping: root.mappingPage ? root.mapping : null
                portTitle: qsTr("VNA Port")
                choiceTitle: qsTr("File Port")
                portRole: "vnaPort"
                choiceRole: "filePort"
                choiceCount: root.mapping ? root.mapping.filePortCount : 0
                portName: "mappingVnaPort"
                choiceName: "filePortComboBox"
                choiceHeaderName: "mappingFilePortHeader"
            }
        }
    }

    footer: RowLayout {
        spacing: 8
        Dud.Button {
            objectName: "mappingResetButton"
            visible: root.mappingPage
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.leftMargin: 12
            Layout.bottomMargin: 12
            text: qsTr("Reset")
            onClicked: root.mapping.setDefaults()
        }
        Dud.Button {
            objectName: "mappingDoneButton"
            visible: root.mappingPage
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.rightMargin: 12
            Layout.bottomMargin: 12
            text: qsTr("Done")
            Dud.DudControls.colorStyle: Dud.DudControls.Blue
            onClicked: root.mappingShown = false
        }
        Dud.Button {
            visible: !root.mappingPage
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.leftMargin: 12
            Layout.bottomMargin: 12
            text: qsTr("Cancel")
            onClicked: root.reject()
        }
        Dud.Button {
            objectName: "touchstoneSaveButton"
            visible: !root.mappingPage
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.rightMargin: 12
            Layout.bottomMargin: 12
            text: qsTr("Save")
            enabled: !!root.selection && root.selection.selectedCount > 0
            Dud.DudControls.colorStyle: Dud.DudControls.Blue
            onClicked: root.accept()
        }
    }
}
