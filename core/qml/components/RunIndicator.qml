// A bar with a light band sweeping back and forth while running, then a short label. A sweep
// that has started finishes before the band pauses.
import QtQuick
import dud.controls as Dud

Row {
    id: root

    property bool isRunning: false
    property int animationLag: 2000
    property string text
    readonly property bool animating: sweep.running && !sweep.paused
    property bool _fullSweepDone: false

    spacing: 4

    // Stops the band at once, without finishing the sweep it has started.
    function stop() {
        sweep.stop()
        band.x = 0
        root._fullSweepDone = false
    }

    onIsRunningChanged: {
        if (root.isRunning) {
            root._fullSweepDone = false
            if (sweep.paused)
                sweep.resume()
            else if (!sweep.running)
                sweep.start()
        } else if (root._fullSweepDone) {
            sweep.pause()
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
        Rectangle {
            id: band
            width: 6
            height: parent.height
            color: Dud.ColorsDUD.general.textBlue
            SequentialAnimation on x {
                id: sweep
                running: false
                loops: Animation.Infinite
                NumberAnimation {
                    from: 0
                    to: bar.width - band.width
                    duration: root.animationLag
                }
                ScriptAction {
                    script: {
                        root._fullSweepDone = true
                        if (!root.isRunning)
                            sweep.pause()
                    }
                }
                NumberAnimation {
                    from: bar.width - band.width
                    to: 0
                    duration: root.animationLag
                }
                ScriptAction {
                    script: {
                        if (!root.isRunning)
                            sweep.pause()
                    }
                }
            }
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
