// The footer of a channel: its run indicator and its stimulus summary.
import QtQuick
import dud.components
import dud.stimulus as Stimulus

Item {
    id: root

    required property var channel
    required property int channelNumber
    required property var qmlComponentSelector
    readonly property int horizontalPadding: 2
    readonly property int verticalPadding: 3
    readonly property var measurement: root.channel ? root.channel.measurement : null
    // Triggerable.Mode.Hold
    readonly property int holdMode: 0

    implicitHeight: 22

    RunIndicator {
        id: indicator
        objectName: "runIndicator"
        anchors.left: parent.left
        anchors.leftMargin: root.horizontalPadding
        anchors.top: parent.top
        anchors.topMargin: root.verticalPadding
        anchors.bottom: parent.bottom
        anchors.bottomMargin: root.verticalPadding
        text: qsTr("Ch %1").arg(root.channelNumber)
        isRunning: root.measurement ? root.measurement.running : false
    }

    // A held channel shows as stopped at once, not after the indicator's own stop delay.
    Connections {
        target: root.channel
        ignoreUnknownSignals: true
        function onModeChanged() {
            if (root.channel.mode === root.holdMode)
                indicator.stop()
        }
    }

    Stimulus.ChannelStimulus {
        objectName: "channelFooterStimulus"
        anchors.left: indicator.right
        anchors.leftMargin: 4
        anchors.right: parent.right
        anchors.rightMargin: root.horizontalPadding
        anchors.top: parent.top
        anchors.topMargin: root.verticalPadding
        anchors.bottom: parent.bottom
        anchors.bottomMargin: root.verticalPadding
        channel: root.channel
        qmlComponentSelector: root.qmlComponentSelector
    }
}
