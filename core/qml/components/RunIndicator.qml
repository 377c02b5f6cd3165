// A bar with a light band sweeping back and forth while running, then a short label. A sweep
// that has started finishes before the band pauses. The band moves in whole pixels, one step
// per pixel of its way: a running indicator asks the window for a new frame a few times a
// second, not at every frame as a running animation would, and a step waits for a frame the
// window draws anyway (a chart's) when one comes soon.
import QtQuick
import dud.controls as Dud
import dud.components

Row {
    id: root

    property bool isRunning: false
    property int animationLag: 2000
    property string text
    readonly property bool animating: stepper.running
    property bool _fullSweepDone: false
    // The band's way in pixels, and its place on the way there and back (0 up to twice the way).
    readonly property int _travel: Math.max(1, Math.round(bar.width - band.width))
    property int _step: 0

    spacing: 4

    // Stops the band at once, without finishing the sweep it has started.
    function stop() {
        stepper.stop()
        root._step = 0
        root._fullSweepDone = false
        place.showNow()
    }

    onIsRunningChanged: {
        if (root.isRunning) {
            root._fullSweepDone = false
            stepper.start() // from where the band has paused
        } else if (root._fullSweepDone) {
            stepper.stop()
        }
    }

    // Not QML's Timer, which runs on the window's animation clock and keeps it ticking at every
    // frame while it runs.
    PlainTimer {
        id: stepper
        interval: Math.max(1, Math.round(root.animationLag / root._travel))
        onTriggered: {
            // The band moves one pixel a change: a step still waiting for its frame goes first.
            place.showNow()
            root._step = (root._step + 1) % (2 * root._travel)
            if (root._step === root._travel || root._step === 0) {
                // One way done: the band pauses here when the indicator is off.
                root._fullSweepDone = true
                if (!root.isRunning)
                    stepper.stop()
            }
        }
    }

    Rectangle {
        id: bar
        width: 20
        height: 12
        anchors.verticalCenter: parent.verticalCenter
        radius: 3
        clip: true
        color: Dud.ColorsDUD.general.dividerStroke
        FrameAlignedValue {
            id: place
            value: root._step <= root._travel ? root._step : 2 * root._travel - root._step
        }
        Rectangle {
            id: band
            objectName: "runIndicatorBand"
            x: place.shown
            width: 6
            height: parent.height
            color: Dud.ColorsDUD.general.textBlue
        }
    }
    Dud.Label {
        width: 38
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        textFormat: Text.PlainText
        elide: Text.ElideRight
    }
}
