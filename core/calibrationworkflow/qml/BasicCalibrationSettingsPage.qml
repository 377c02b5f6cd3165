// The choices of a kit calibration: port count, kit and connector, type, ports and genders, the
// settings of the type, and the start.
import QtQuick
import dud.core
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: root

    property var basicCalibration: null
    readonly property var presetModel: basicCalibration ? basicCalibration.portPresetModel : null

    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 16

        CalibrationPortsCountSelector {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 300
            presetModel: root.presetModel
        }

        GridLayout {
            Layout.fillWidth: true
            columns: 2
            rowSpacing: 12
            columnSpacing: 12

            CalibrationKitSelector {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                presetModel: root.presetModel
            }
            CalibrationTypeSettings {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                basicCalibration: root.basicCalibration
            }
            CalibrationPortsPlaneSettings {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                presetModel: root.presetModel
            }
            CalibrationProperties {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                process: root.basicCalibration ? root.basicCalibration.currentCalibration : null
            }
        }

        // 28 pixels high, or as high as the error's lines: a long one ("Invalid configuration.
        // Please make sure …") wraps beside the button instead of being cut.
        RowLayout {
            Layout.fillWidth: true
            Layout.minimumHeight: 28
            Label {
                objectName: "errorStatus"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                visible: !stopped.visible
                text: root.basicCalibration ? root.basicCalibration.errorMessage : ""
                color: "#D32F2F"
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
            // Why the last run stopped, while the settings themselves report nothing.
            Label {
                id: stopped
                objectName: "calibrationStopped"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                visible: !!root.basicCalibration && root.basicCalibration.errorMessage.length === 0
                         && root.basicCalibration.stopMessage.length > 0
                text: root.basicCalibration ? root.basicCalibration.stopMessage : ""
                color: "#F57C00"
                elide: Text.ElideRight
            }
            Button {
                objectName: "startCalibration"
                text: qsTr("Start")
                highlighted: true
                enabled: root.basicCalibration !== null && root.basicCalibration.errorStatus === BasicCalibration.NoError
                onClicked: root.basicCalibration.startCalibration()
            }
        }
    }
}
