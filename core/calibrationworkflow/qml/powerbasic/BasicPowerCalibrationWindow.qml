// The "Quick Source Power Calibration" window: the settings page, and a modal progress popup while
// a calibration runs; the status line reports zeroing, Check Power and failures.
import QtQuick
import QtQuick.Controls
import dud.core
import dud.calibration

CalibrationWindowBase {
    id: root

    required property var basicPowerCalibration
    readonly property var configuration: basicPowerCalibration ? basicPowerCalibration.configuration : null
    property bool statusSuccess: false
    property string statusText: ""
    // Shows the loss table window; the program hands the window manager's call in.
    property var showLossCompensations: null
    // Shows the settings window on its external-devices page; handed in by the program.
    property var showExternalDevices: null

    calibration: basicPowerCalibration
    calibrationName: qsTr("Quick Source Power Calibration")
    minimumWidth: 564
    width: 564
    settingsPageHeight: 410
    contentPadding: 16

    function setStatus(success, text) {
        statusSuccess = success
        statusText = text
    }
    function clearStatus() { setStatus(false, "") }

    settingsPage: Component {
        BasicPowerCalibrationSettingsPage {
            basicPowerCalibration: root.configuration
            openExternalDevices: root.showExternalDevices
            checkPowerInProgress: root.basicPowerCalibration ? root.basicPowerCalibration.checkPowerInProgress : false
            processBusy: root.basicPowerCalibration !== null
                         && (root.basicPowerCalibration.zeroingInProgress || root.basicPowerCalibration.checkPowerInProgress)
            processSuccess: root.statusSuccess
            processStatusText: root.basicPowerCalibration && root.basicPowerCalibration.zeroingInProgress
                               ? qsTr("Zeroing…")
                               : (checkPowerInProgress ? qsTr("Checking power…") : root.statusText)
            onStartCalibrationRequested: root.basicPowerCalibration.startCalibration()
            onCheckPowerRequested: {
                root.clearStatus()
                root.basicPowerCalibration.checkPower()
            }
        }
    }

    Connections {
        target: root.basicPowerCalibration
        function onStateChanged() {
            if (root.basicPowerCalibration.state === QuickCalibration.InProgress) {
                root.clearStatus()
                progressPopup.open()
            } else {
                progressPopup.close()
            }
        }
        function onZeroingInProgressChanged() {
            if (root.basicPowerCalibration.zeroingInProgress)
                root.clearStatus()
        }
        function onZeroingCompleted(result, message) {
            if (result === BasicPowerCalibration.Succeeded)
                root.setStatus(true, qsTr("Zeroing completed successfully"))
            else if (result === BasicPowerCalibration.Failed)
                root.setStatus(false, message.length > 0 ? message : qsTr("Zeroing failed"))
            else
                root.clearStatus()
        }
        function onCheckPowerCompleted(success, message, deviation) {
            if (!success) {
                root.setStatus(false, message.length > 0 ? message : qsTr("Check Power failed"))
                return
            }
            const tolerance = root.configuration ? root.configuration.tolerance : 1.0
            const text = deviation.toFixed(3)
            if (deviation < tolerance)
                root.setStatus(true, qsTr("Measured deviation: %1 dB — PASS").arg(text))
            else
                root.setStatus(false, qsTr("Measured deviation: %1 dB — FAIL").arg(text))
        }
        function onCalibrationFailed(message) {
            root.setStatus(false, message.length > 0 ? message : qsTr("Calibration failed"))
        }
    }

    Connections {
        target: root.configuration
        function onEditCompensationTableRequested() {
            if (root.showLossCompensations)
                root.showLossCompensations()
        }
    }

    Popup {
        id: progressPopup
        objectName: "powerCalibrationProgress"
        modal: true
        closePolicy: Popup.NoAutoClose
        anchors.centerIn: Overlay.overlay
        padding: 0

        readonly property var activeChannel: root.channelController ? root.channelController.activeChannel : null

        PowerCalibrationCompactProgressPage {
            powerSensor: root.configuration ? root.configuration.usedPowerSensor : null
            process: root.basicPowerCalibration ? root.basicPowerCalibration.process : null
            currentPass: root.basicPowerCalibration ? root.basicPowerCalibration.currentPass : 0
            lastMaxDeviationDb: root.basicPowerCalibration ? root.basicPowerCalibration.lastMaxDeviationDb : 0.0
            targetPowerDbm: root.basicPowerCalibration ? root.basicPowerCalibration.targetPowerDbm : 0.0
            passCountLimit: root.configuration && root.configuration.multiPassEnabled ? root.configuration.passCountLimit : 0
            channelDescription: root.channelController && root.channelController.activeChannelIndex >= 0
                                ? qsTr("Channel #%1").arg(root.channelController.activeChannelIndex + 1) : ""
            sweepModeDescription: {
                const channel = progressPopup.activeChannel
                const keeper = channel ? channel.stimulusKeeper : null
                const type = keeper ? keeper.type : -1
                switch (type) {
                case 0: return qsTr("Linear Frequency Sweep Mode")
                case 1: return qsTr("Logarithmic Frequency Sweep Mode")
                case 2: return qsTr("Segment Sweep Mode")
                case 3: return qsTr("Power Sweep Mode")
                case 4: return qsTr("CW Mode")
                default: return ""
                }
            }
            onRequestCancel: root.basicPowerCalibration.cancelCalibration()
        }
    }
}
