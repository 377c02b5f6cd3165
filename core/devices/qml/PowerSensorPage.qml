// One power sensor of the external devices: its model and serial number, and the zeroing of the
// sensor with the selected analyzer's RF output switched off meanwhile.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud
import dud.core
import dud.components.form
import dud.components.pages
import dud.icons

StackPageElement {
    id: root

    required property PowerSensorDeviceItem sensorDevice
    required property var vna

    readonly property string model: root.sensorDevice ? root.sensorDevice.deviceModel : ""
    readonly property string serial: root.sensorDevice ? root.sensorDevice.deviceSerial : ""

    title: qsTr("%1 #%2").arg(root.model).arg(root.serial)

    onSensorDeviceChanged: if (!root.sensorDevice) root.closeRequested()

    PowerSensorZeroingController {
        id: zeroing
        objectName: "zeroingController"
        sensor: root.sensorDevice ? root.sensorDevice.sensorDeviceView() : null
        vna: root.vna
    }

    TitledCard {
        Layout.fillWidth: true
        title: qsTr("Parameters")
        LabeledRow {
            size: BaseRow.Small
            title: qsTr("Model")
            Dud.Label {
                objectName: "modelValue"
                text: root.model.length > 0 ? root.model : qsTr("Unknown")
                color: Dud.ColorsDUD.form.textSecondary
            }
        }
        LabeledRow {
            size: BaseRow.Small
            title: qsTr("Serial Number")
            Dud.Label {
                objectName: "serialValue"
                text: root.serial.length > 0 ? root.serial : qsTr("Unknown")
                color: Dud.ColorsDUD.form.textSecondary
            }
        }
    }

    TitledCard {
        Layout.fillWidth: true
        LabeledRow {
            title: qsTr("Zero Correction")
            RowLayout {
                objectName: "zeroingStatus"
                spacing: 6
                visible: zeroing.status !== PowerSensorZeroingController.None
                Dud.BusyIndicator {
                    objectName: "zeroingBusy"
                    Dud.DudControls.size: Dud.DudControls.ExtraSmall
                    Dud.DudControls.colorStyle: Dud.DudControls.Blue
                    visible: running
                    running: zeroing.status === PowerSensorZeroingController.InProgress
                }
                Image {
                    objectName: "zeroingIcon"
                    visible: zeroing.status === PowerSensorZeroingController.Completed
                             || zeroing.status === PowerSensorZeroingController.Failed
                    sourceSize: Qt.size(12, 12)
                    source: zeroing.status === PowerSensorZeroingController.Completed ? Icons.successful12
                                                                                      : Icons.error12
                }
                Dud.Label {
                    objectName: "zeroingText"
                    text: zeroing.status === PowerSensorZeroingController.InProgress ? qsTr("Zeroing…")
                        : zeroing.status === PowerSensorZeroingController.Completed ? qsTr("Completed")
                        : zeroing.status === PowerSensorZeroingController.Failed ? qsTr("Failed") : ""
                }
            }
            Dud.Button {
                objectName: "zeroingButton"
                Dud.DudControls.size: Dud.DudControls.Small
                text: qsTr("Zeroing")
                enabled: !!root.sensorDevice && root.sensorDevice.connectionState === ExternalDeviceItem.Connected
                         && zeroing.status !== PowerSensorZeroingController.InProgress
                onClicked: zeroing.performZeroing()
            }
        }
    }

    Item {
        Layout.fillHeight: true
    }
}
