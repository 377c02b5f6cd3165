// Loss compensation of the sensor's path: on or off, one table for both receivers or one each.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud
import dud.components
import dud.components.form
import dud.core

InsetTitledFrame {
    id: root

    required property var receiverCalibrationConfig
    readonly property var config: root.receiverCalibrationConfig
    readonly property bool used: root.config ? root.config.lossCompensationEnabled : false
    readonly property bool shared: root.config ? root.config.lossTableMode === ReceiverPowerCalibrationConfig.Shared : true

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 8

        LabeledRow {
            Layout.fillWidth: true
            size: BaseRow.Small
            title: qsTr("Use Loss Table")
            BoolSegmentSwitch {
                objectName: "useLossTable"
                Layout.preferredWidth: 96
                textMode: BoolSegmentSwitch.YesNo
                state: root.used
                onStateModified: state => root.config.lossCompensationEnabled = state
            }
        }
        LabeledRow {
            Layout.fillWidth: true
            size: BaseRow.Small
            title: qsTr("Common Table")
            enabled: root.used
            BoolSegmentSwitch {
                objectName: "commonTable"
                Layout.preferredWidth: 96
                textMode: BoolSegmentSwitch.YesNo
                state: root.shared
                onStateModified: state => root.config.lossTableMode = state ? ReceiverPowerCalibrationConfig.Shared
                                                                            : ReceiverPowerCalibrationConfig.Separate
            }
        }
        LabeledRow {
            Layout.fillWidth: true
            size: BaseRow.Small
            visible: root.shared
            enabled: root.used
            title: qsTr("Loss Table")
            Dud.Button {
                objectName: "editLossTable"
                text: qsTr("Edit...")
                Dud.DudControls.size: Dud.DudControls.Small
                onClicked: root.config.requestEditReferenceLossTable()
            }
        }
        LabeledRow {
            Layout.fillWidth: true
            size: BaseRow.Small
            visible: !root.shared
            enabled: root.used
            title: qsTr("Ref Loss Table")
            Dud.Button {
                objectName: "editReferenceLossTable"
                text: qsTr("Edit...")
                Dud.DudControls.size: Dud.DudControls.Small
                onClicked: root.config.requestEditReferenceLossTable()
            }
        }
        LabeledRow {
            Layout.fillWidth: true
            size: BaseRow.Small
            visible: !root.shared
            enabled: root.used
            title: qsTr("Test Loss Table")
            Dud.Button {
                objectName: "editTestLossTable"
                text: qsTr("Edit...")
                Dud.DudControls.size: Dud.DudControls.Small
                onClicked: root.config.requestEditTestLossTable()
            }
        }
    }
}
