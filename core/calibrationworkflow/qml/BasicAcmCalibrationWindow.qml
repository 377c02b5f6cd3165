// The "Quick ACM Calibration" window: the settings page, then the run page while a calibration
// runs; the window closes once the correction is applied.
import QtQuick
import dud.core
import dud.calibration.acmbasic

CalibrationWindowBase {
    id: root

    required property var basicAcmCalibration
    readonly property var configuration: basicAcmCalibration ? basicAcmCalibration.configuration : null

    calibration: basicAcmCalibration
    calibrationName: qsTr("Quick ACM Calibration")
    minimumWidth: 564
    width: 564
    settingsPageHeight: 473
    processPageHeight: 402
    contentPadding: 16

    // A remote run then leaves the calibration on this window's settings.
    onVisibleChanged: {
        if (basicAcmCalibration)
            basicAcmCalibration.windowShown = visible
    }

    settingsPage: Component {
        BasicAcmCalibrationSettingsPage {
            basicAcmCalibration: root.configuration
            stopMessage: root.basicAcmCalibration ? root.basicAcmCalibration.stopMessage : ""
            onStartCalibrationRequested: root.basicAcmCalibration.startCalibration()
        }
    }
    processPage: Component {
        AcmCalibrationInstructionsPage {
            config: root.configuration
            process: root.basicAcmCalibration ? root.basicAcmCalibration.process : null
            onRequestCancel: root.basicAcmCalibration.cancelCalibration()
        }
    }
}
