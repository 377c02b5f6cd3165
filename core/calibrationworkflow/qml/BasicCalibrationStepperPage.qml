// The running kit calibration: header, the steps of the process, Cancel and Apply.
import QtQuick
import dud.core
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: root

    property var calibrationProcess: null
    property string calibrationKitName: ""
    signal requestApply()
    signal requestCancel()

    // Enhanced response and full multiport processes are the ones with a choice of port.
    readonly property bool grouped: calibrationProcess !== null
                                    && (calibrationProcess.availableSourcePorts !== undefined
                                        || calibrationProcess.availableCommonPorts !== undefined)
    readonly property bool sequential: calibrationProcess !== null && !grouped

    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 16

        Header {
            Layout.fillWidth: true
            process: root.calibrationProcess
            kitName: root.calibrationKitName
        }

        Loader {
            Layout.fillWidth: true
            active: root.calibrationProcess !== null
            sourceComponent: root.grouped ? groupedView : sequentialView
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Button {
                objectName: "cancelCalibration"
                text: qsTr("Cancel")
                Layout.preferredWidth: 56
                onClicked: root.requestCancel()
            }
            Button {
                objectName: "applyCalibration"
                text: qsTr("Apply")
                highlighted: true
                Layout.preferredWidth: 56
                enabled: root.calibrationProcess !== null && root.calibrationProcess.ready
                onClicked: root.requestApply()
            }
        }
    }

    Component {
        id: sequentialView
        SequentialStepsView { process: root.calibrationProcess }
    }
    Component {
        id: groupedView
        GroupedStepsView { process: root.calibrationProcess }
    }
}
