// The frame of the quick calibration windows: the title with the active channel, a page stack
// that follows the keeper's state, and a height that fits the page shown.
import QtQuick
import dud.core
import QtQuick.Controls
import QtQuick.Window

ApplicationWindow {
    id: root

    required property var calibration
    required property var channelController
    required property string calibrationName
    required property Component settingsPage
    property Component processPage: null
    property int contentPadding: 0
    required property int settingsPageHeight
    property int processPageHeight: 0
    readonly property alias stack: pages
    property int previousState: QuickCalibration.Uninitialized

    readonly property bool processPageShown: pages.depth > 1
    readonly property int pageHeight: {
        const minimum = processPageShown && processPageHeight > 0 ? processPageHeight : settingsPageHeight
        const implicit = pages.currentItem ? pages.currentItem.implicitHeight + 2 * contentPadding : 0
        return Math.ceil(Math.max(minimum, implicit))
    }

    title: channelController && channelController.activeChannelIndex >= 0
           ? qsTr("%1 / Channel %2").arg(calibrationName).arg(channelController.activeChannelIndex + 1)
           : calibrationName

    function applyPageHeight() {
        let height = pageHeight
        if (height <= 0)
            return
        const available = root.screen ? root.screen.desktopAvailableHeight : Screen.desktopAvailableHeight
        if (available > 0)
            height = Math.min(height, available)
        root.minimumHeight = height
        root.height = height
    }

    function followState() {
        const next = calibration ? calibration.state : QuickCalibration.Uninitialized
        const previous = previousState
        previousState = next
        if (previous === QuickCalibration.Uninitialized && next === QuickCalibration.Configuration)
            pages.push(settingsPage)
        else if (previous === QuickCalibration.Configuration && next === QuickCalibration.InProgress) {
            if (processPage)
                pages.push(processPage)
        } else if (previous === QuickCalibration.InProgress && next === QuickCalibration.Configuration) {
            if (processPage && pages.depth > 1)
                pages.pop()
        } else if (next === QuickCalibration.Finished)
            root.close()
        else if (next === QuickCalibration.Uninitialized)
            pages.clear()
        else
            console.warn("Unhandled state transition from " + previous + " to " + next)
    }

    // The pages of the state the calibration is already in, for a window shown while someone else
    // (a remote client) holds it: the settings, and the run page over them while a run goes on.
    function showCurrentState() {
        const now = calibration.state
        previousState = now
        pages.clear()
        if (now === QuickCalibration.Configuration || now === QuickCalibration.InProgress)
            pages.push(settingsPage)
        if (now === QuickCalibration.InProgress && processPage)
            pages.push(processPage)
    }

    onPageHeightChanged: applyPageHeight()
    onVisibleChanged: {
        if (!calibration)
            return
        if (visible) {
            calibration.initialize()
            if (pages.depth === 0)
                showCurrentState()
            Qt.callLater(applyPageHeight)
        } else {
            calibration.deinitialize()
        }
    }

    Connections {
        target: root.calibration
        function onStateChanged() { root.followState() }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        contentHeight: pages.height + 2 * root.contentPadding

        StackView {
            id: pages
            objectName: "calibrationPages"
            x: root.contentPadding
            y: root.contentPadding
            width: scroll.availableWidth - 2 * root.contentPadding
            height: Math.max(scroll.availableHeight - 2 * root.contentPadding,
                             currentItem ? currentItem.implicitHeight : 0)
            // Pages change at once: a sliding page would leave the old one in view meanwhile.
            pushEnter: Transition {}
            pushExit: Transition {}
            popEnter: Transition {}
            popExit: Transition {}
            replaceEnter: Transition {}
            replaceExit: Transition {}
        }
    }
}
