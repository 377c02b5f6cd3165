// A progress bar with a label that shows up with the first progress above 0 and, once it
// reaches 100 or its work has ended (reported as 0), hides again after a delay.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud

RowLayout {
    id: root

    property string labelText: qsTr("Progress:")
    property int progressBarWidth: 100
    property int progressBarHeight: 20
    property int hideDelay: 3000
    property real progressValue: 0
    property bool autoHide: true

    function onProgressUpdated(progress) {
        if (progress > 0)
            root.visible = true
        root.progressValue = progress
        // A save reports 0 once it has ended, after its last step (100 or not): that hides the
        // bar as well and never keeps it.
        if ((progress === 100 || (progress <= 0 && root.visible)) && root.autoHide)
            hideTimer.restart()
        else
            hideTimer.stop()
    }

    visible: false
    spacing: 4

    Timer {
        id: hideTimer
        interval: root.hideDelay
        onTriggered: root.visible = false
    }

    Dud.Label {
        text: root.labelText
        font.pixelSize: 12
    }
    Dud.ProgressBar {
        objectName: "progressBar"
        Layout.preferredWidth: root.progressBarWidth
        Layout.preferredHeight: root.progressBarHeight
        from: 0
        to: 100
        value: root.progressValue
    }
}
