// One calibration module of the external devices: its parameters, its characterizations with the
// header of the selected one (the sweep row opens its segments), and the erasing of a user
// characterization.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.controls as Dud
import dud.core
import dud.components
import dud.components.form
import dud.components.pages

StackPageElement {
    id: root

    required property AcmDeviceItem acmDevice
    readonly property var propertyList: root.acmDevice ? root.acmDevice.propertyList : null
    readonly property var characterizationList: root.acmDevice ? root.acmDevice.characterizationList : null

    title: qsTr("%1 #%2").arg(root.acmDevice ? root.acmDevice.deviceModel : "")
                         .arg(root.acmDevice ? root.acmDevice.deviceSerial : "")

    // The module went away with its entry: no dialog stays open and the page goes.
    onAcmDeviceChanged: {
        if (root.acmDevice)
            return
        sweepDialog.close()
        eraseDialog.close()
        root.closeRequested()
    }

    TitledCard {
        objectName: "parametersCard"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        title: qsTr("Parameters")
        ListView {
            objectName: "parameterRows"
            implicitHeight: contentHeight
            interactive: false
            model: root.propertyList
            delegate: ColumnLayout {
                required property int index
                required property string name
                required property string value
                width: ListView.view.width
                spacing: 0
                Separator {
                    Layout.fillWidth: true
                    visible: index > 0
                }
                LabeledRow {
                    Layout.fillWidth: true
                    size: BaseRow.ExtraSmall
                    title: name
                    Dud.Label {
                        objectName: "parameterValue"
                        text: value
                        textFormat: Text.PlainText
                        color: Dud.ColorsDUD.form.textSecondary
                    }
                }
            }
        }
    }

    TitledCard {
        id: characterizationCard
        objectName: "characterizationCard"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        title: qsTr("Characterization")

        // A number, not an int: the factory characterization's index is 4294967295.
        property double characterizationIndex: root.characterizationList ? root.characterizationList.characterizationIndex : -1
        property var characterizationDataModel: root.characterizationList ? root.characterizationList.characterizationDataModel : null

        BaseRow {
            size: BaseRow.Small
            contentItem: SegmentSwitch {
                id: characterizationSwitch
                objectName: "characterizationSwitch"
                Dud.DudControls.size: Dud.DudControls.Small
            }
        }

        ListView {
            objectName: "characterizationRows"
            implicitHeight: contentHeight
            interactive: false
            model: characterizationCard.characterizationDataModel
            delegate: ColumnLayout {
                required property int index
                required property string name
                required property string value
                required property var extention
                width: ListView.view.width
                spacing: 0
                Separator {
                    Layout.fillWidth: true
                    visible: index > 0
                }
                LabeledRow {
                    objectName: "characterizationRow"
                    Layout.fillWidth: true
                    size: BaseRow.ExtraSmall
                    title: name
                    tappable: !!extention
                    onClicked: root.openSweepDialog(extention)
                    Dud.Label {
                        objectName: "characterizationValue"
                        text: value
                        textFormat: Text.PlainText
                        color: Dud.ColorsDUD.form.textSecondary
                    }
                }
            }
        }
    }

    // One action of the switch per characterization, added and removed with the rows.
    Instantiator {
        id: actionSource
        model: root.characterizationList
        delegate: Action {
            id: action
            required property string name
            required property var characterizationIndex
            text: name
            checkable: true
            checked: characterizationCard.characterizationIndex === characterizationIndex
            onTriggered: {
                root.characterizationList.characterizationIndex = action.characterizationIndex
                // Triggering toggled the check: it follows the selection again.
                action.checked = Qt.binding(() => characterizationCard.characterizationIndex === action.characterizationIndex)
            }
        }
        onObjectAdded: (index, action) => root._rebuildActions(null)
        // The removed action is still listed while it is announced.
        onObjectRemoved: (index, action) => root._rebuildActions(action)
    }

    TitledCard {
        objectName: "eraseCard"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        visible: !!root.characterizationList && root.characterizationList.canErase
        LabeledRow {
            title: qsTr("Erase Characterization")
            Dud.Button {
                objectName: "eraseButton"
                Dud.DudControls.size: Dud.DudControls.Medium
                text: qsTr("Erase")
                onClicked: eraseDialog.open()
            }
        }
    }

    DestructiveDialog {
        id: eraseDialog
        objectName: "eraseDialog"
        title: qsTr("Erase Characterization")
        message: qsTr("Are you sure you want to erase this characterization?")
        confirmActionText: qsTr("Erase")
        onAccepted: {
            if (root.acmDevice && root.characterizationList)
                root.acmDevice.eraseCharacterization(root.characterizationList.characterizationIndex)
        }
    }

    AcmSweepDialog {
        id: sweepDialog
        objectName: "sweepDialog"
        segmentModel: null
    }

    Item {
        Layout.fillHeight: true
    }

    function openSweepDialog(segments) {
        if (!segments)
            return
        sweepDialog.segmentModel = segments
        sweepDialog.open()
    }

    function _rebuildActions(removed) {
        const actions = []
        for (let i = 0; i < actionSource.count; ++i) {
            const action = actionSource.objectAt(i)
            if (action && action !== removed)
                actions.push(action)
        }
        characterizationSwitch.actions = actions
    }
}
