// The "Quick Receiver Calibration" window: the settings page, then the steps of a running
// calibration; zeroing and calibration failures are reported on the settings page.
import QtQuick
import dud.core
import dud.framekeeper
import dud.calibration.receivercal

CalibrationWindowBase {
    id: root

    required property var receiverPowerCalibration
    readonly property var configuration: receiverPowerCalibration ? receiverPowerCalibration.configuration : null
    readonly property var stimulusKeeper: channelController && channelController.activeChannel
                                          ? channelController.activeChannel.stimulusKeeper : null
    readonly property var stimulus: stimulusKeeper ? stimulusKeeper.currentStimulus : null
    // The source power the expected levels are computed from, as the calibration reads it: the set
    // power of a linear or logarithmic sweep, 0 dBm for segment, power and CW sweeps.
    readonly property real sourcePowerDbm: stimulus && stimulus.power
        && (stimulusKeeper.type === IStimulus.Linear || stimulusKeeper.type === IStimulus.Logarithmic)
        ? stimulus.power.value : 0
    property bool processSuccess: false
    property string processStatusText: ""

    // Shows a window of the window manager by its identifier (one of CoreWindowIds).
    property var showWindow: windowId => Framekeeper.show(windowId)
    // Shows the settings window on its external-devices page; handed in by the program.
    property var showExternalDevices: null

    function setStatus(success, text) {
        root.processSuccess = success
        root.processStatusText = text
    }

    calibration: receiverPowerCalibration
    calibrationName: qsTr("Quick Receiver Calibration")
    minimumWidth: 564
    width: 612
    settingsPageHeight: 496
    processPageHeight: 496

    settingsPage: Component {
        ReceiverCalibrationSettingsPage {
            receiverCalibrationConfig: root.configuration
            openExternalDevices: root.showExternalDevices
            processBusy: root.receiverPowerCalibration ? root.receiverPowerCalibration.zeroingInProgress : false
            processSuccess: root.processSuccess
            processStatusText: processBusy ? qsTr("Zeroing…") : root.processStatusText
            onStartCalibrationRequested: {
                root.setStatus(false, "")
                root.receiverPowerCalibration.startCalibration()
            }
        }
    }
    processPage: Component {
        ReceiverCalibrationProgressPage {
            process: root.receiverPowerCalibration ? root.receiverPowerCalibration.process : null
            sensorName: root.configuration && root.configuration.usedPowerSensor
                        ? root.configuration.usedPowerSensor.modelName : ""
            sourcePowerDbm: root.sourcePowerDbm
            onRequestCancel: root.receiverPowerCalibration.cancelCalibration()
        }
    }

    Connections {
        target: root.configuration
        function onEditReferenceLossTableRequested() { root.showWindow(CoreWindowIds.receiverReferenceLossTable) }
        function onEditTestLossTableRequested() { root.showWindow(CoreWindowIds.receiverTestLossTable) }
    }
    Connections {
        target: root.receiverPowerCalibration
        function onZeroingInProgressChanged() {
            if (root.receiverPowerCalibration.zeroingInProgress)
                root.setStatus(false, "")
        }
        function onZeroingCompleted(result, errorMessage) {
            if (result === PowerSensorZeroingController.Succeeded)
                root.setStatus(true, qsTr("Zeroing completed successfully"))
            else if (result === PowerSensorZeroingController.Failed)
                root.setStatus(false, errorMessage.length > 0 ? errorMessage : qsTr("Zeroing failed"))
            else
                root.setStatus(false, "")
        }
        function onCalibrationFailed(errorMessage) {
            root.setStatus(false, errorMessage.length > 0 ? errorMessage : qsTr("Calibration failed"))
        }
    }
}
