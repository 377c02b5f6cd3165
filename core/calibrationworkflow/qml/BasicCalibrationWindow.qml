// The "Quick Kit Calibration" window: settings page, then the stepper while a calibration runs.
import QtQuick
import dud.core
import QtQuick.Controls
import dud.components as Components

CalibrationWindowBase {
    id: root

    required property var calibrationKeeper
    readonly property var basicCalibration: calibrationKeeper ? calibrationKeeper.calibration : null

    calibration: calibrationKeeper
    calibrationName: qsTr("Quick Kit Calibration")
    minimumWidth: 564
    width: 640
    settingsPageHeight: 410
    contentPadding: 16

    settingsPage: Component {
        BasicCalibrationSettingsPage {
            basicCalibration: root.basicCalibration
            implicitWidth: 600
        }
    }
    processPage: Component {
        BasicCalibrationStepperPage {
            calibrationProcess: root.basicCalibration ? root.basicCalibration.currentCalibration : null
            calibrationKitName: root.basicCalibration ? root.basicCalibration.portPresetModel.selectedKitName : ""
            implicitWidth: 600
            onRequestCancel: if (root.basicCalibration) root.basicCalibration.cancelCalibration()
            onRequestApply: {
                const process = calibrationProcess
                if (!root.calibrationKeeper.applyCalibration()) {
                    const text = process ? process.errorText : ""
                    failure.text = text.length > 0 ? qsTr("Calibration failed: %1").arg(text)
                                                   : qsTr("Calibration failed")
                    failure.open()
                }
            }
        }
    }

    // The reason of a refused calibration names its cause and what to do: the dialog shows it whole,
    // on as many lines as it takes.
    Components.MessageDialog {
        id: failure
        objectName: "calibrationFailure"
        property string text
        message: text
        title: qsTr("Error")
        textButton: qsTr("OK")
    }
}
