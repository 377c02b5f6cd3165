// The "ACM Characterization" window: the start page with the module, the user slot and the
// cabling, then the run page while the module's standards are measured and written. Closing is
// refused while the characterization is being written into the module.
import QtQuick
import QtQuick.Controls
import dud.controls as Dud
import dud.components
import dud.core
import dud.calibration.acmcharacterization

ApplicationWindow {
    id: root

    required property var acmCharacterization
    required property var channelController
    readonly property var configuration: acmCharacterization ? acmCharacterization.configuration : null
    readonly property var process: acmCharacterization ? acmCharacterization.process : null
    readonly property alias stack: pages
    property int previousState: AcmCharacterization.Uninitialized

    title: channelController && channelController.activeChannelIndex >= 0
           ? qsTr("ACM Characterization / %1").arg(qsTr("Channel %1").arg(channelController.activeChannelIndex + 1))
           : qsTr("ACM Characterization")
    color: Dud.ColorsDUD.window.fillSecondary
    minimumWidth: content.implicitWidth
    minimumHeight: content.implicitHeight
    width: content.implicitWidth
    height: content.implicitHeight

    function followState() {
        const next = acmCharacterization ? acmCharacterization.state : AcmCharacterization.Uninitialized
        const previous = previousState
        previousState = next
        if (previous === AcmCharacterization.Uninitialized && next === AcmCharacterization.Configuration)
            pages.push(settingsPage)
        else if (previous === AcmCharacterization.Configuration && next === AcmCharacterization.InProgress)
            pages.push(runPage)
        else if (previous === AcmCharacterization.InProgress && next === AcmCharacterization.Configuration)
            pages.pop()
        else if (next === AcmCharacterization.Finished) {
            pages.pop(null)
            root.close()
        } else if (next === AcmCharacterization.Uninitialized)
            pages.pop(null)
        else
            console.warn("Unhandled state transition from " + previous + " to " + next)
    }

    onVisibleChanged: {
        if (!acmCharacterization)
            return
        if (visible) {
            acmCharacterization.initialize()
        } else {
            // A field being edited hands its text over while the configuration still exists.
            content.forceActiveFocus()
            acmCharacterization.deinitialize()
        }
    }
    onClosing: close => {
        if (root.process && root.process.state === AcmSingleStepCharacterizationProcess.Writing)
            close.accepted = false
    }

    Connections {
        target: root.acmCharacterization
        function onStateChanged() { root.followState() }
        function onErrorOccurred(message) {
            errorDialog.message = message
            errorDialog.open()
        }
    }

    Control {
        id: content
        anchors.fill: parent
        padding: 16
        focusPolicy: Qt.StrongFocus
        implicitWidth: 510 + leftPadding + rightPadding
        implicitHeight: pages.implicitHeight + topPadding + bottomPadding

        contentItem: StackView {
            id: pages
            objectName: "characterizationPages"
            implicitWidth: 510
            // While a page slides, at least as high as the page being left, which is still in view.
            property real leftHeight: 0
            property var shownPage: null
            implicitHeight: Math.max(currentItem ? currentItem.implicitHeight : 300, busy ? leftHeight : 0)
            onCurrentItemChanged: {
                leftHeight = shownPage ? shownPage.implicitHeight : 0
                shownPage = currentItem
            }
            initialItem: Item {
                implicitHeight: 300
                Dud.Label {
                    anchors.centerIn: parent
                    text: qsTr("Initializing…")
                }
            }
            // Pages change at once (input waits for no animation); a page's work starts when it
            // has become the active page.
            pushEnter: Transition {}
            pushExit: Transition {}
            popEnter: Transition {}
            popExit: Transition {}
        }
    }

    Component {
        id: settingsPage
        AcmCharacterizationSettingsPage {
            config: root.configuration
            detecting: !!root.acmCharacterization && root.acmCharacterization.orientationRunning
            onCharacterizeRequested: root.acmCharacterization.characterize()
            onDetectRequested: root.acmCharacterization.detectOrientation()
            onResetRequested: root.configuration.resetCurrentRecord()
        }
    }
    Component {
        id: runPage
        AcmCharacterizationInstructionsPage {
            process: root.process
            onRequestCancel: root.acmCharacterization.cancel()
            id: runPageItem
            // Measuring starts once the page has come in, so that the run's setup work does not
            // stall the transition: once, when the process is ready to measure then or as soon as
            // its setup ends there; a failed setup leaves the process in another state.
            property bool startPending: false
            function startWhenReady() {
                if (runPageItem.startPending && root.process
                        && root.process.state === AcmSingleStepCharacterizationProcess.ReadyToMeasure) {
                    runPageItem.startPending = false
                    root.process.triggerMeasurement()
                }
            }
            StackView.onActivated: {
                runPageItem.startPending = true
                runPageItem.startWhenReady()
            }
            StackView.onDeactivated: runPageItem.startPending = false
            Connections {
                target: root.process
                function onStateChanged() { runPageItem.startWhenReady() }
            }
        }
    }

    MessageDialog {
        id: errorDialog
        objectName: "characterizationErrorDialog"
        title: qsTr("Error")
    }
}
