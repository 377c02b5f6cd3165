// The kit of the running calibration and the stepper's settings.
import QtQuick
import dud.core
import QtQuick.Controls
import QtQuick.Layouts

RowLayout {
    id: root

    property var process: null
    property string kitName: ""

    Label {
        objectName: "kitCaption"
        Layout.fillWidth: true
        text: qsTr("Calibration Kit: %1").arg(root.kitName)
        font.bold: true
    }
    ToolButton {
        objectName: "stepperSettings"
        text: "\u2699"
        onClicked: settings.open()
    }
    CalibrationStepperSettings {
        id: settings
        title: qsTr("Settings")
        modal: true
        process: root.process
    }
}
