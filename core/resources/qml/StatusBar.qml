// The status bar: RF output, reference, connection, temperature and cycle time of the selected
// analyzer at the left; file progress, version and notifications at the right.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud
import dud.components
import dud.coreutils
import dud.notifications
import "sidebar/private"

Rectangle {
    id: root
    objectName: "statusBar"

    required property QtObject deviceSelector
    required property QtObject connectorFunctionsHub
    required property QtObject sweepTimer
    required property QtObject csvManager
    required property QtObject touchstoneManager
    required property QtObject notificationCenter

    readonly property QtObject vna: root.deviceSelector ? root.deviceSelector.selectedVna : null
    readonly property bool connected: !!root.vna && root.vna.connectionState === 3
    // The reference-input function of the connector functions, when the analyzer has one.
    readonly property QtObject referenceFunction: {
        const hub = root.connectorFunctionsHub
        if (!hub)
            return null
        if (hub.referenceIn !== undefined && hub.referenceIn)
            return hub.referenceIn
        if (hub.referenceInRoute !== undefined && hub.referenceInRoute)
            return hub.referenceInRoute
        return null
    }

    implicitHeight: 24
    color: Dud.ColorsDW.backgroundColor
    border.width: 1
    border.color: Dud.ColorsDUD.general.dividerStroke

    // The cycle time shows with the window's next frame (a chart's while sweeping).
    FrameAlignedValue {
        id: cycleTime
        value: root.sweepTimer ? root.sweepTimer.elapsedMilliseconds : 0
    }

    RowLayout {
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        Dud.Switch {
            objectName: "rfOutSwitch"
            text: qsTr("RF out")
            enabled: !!root.vna
            checked: !!root.vna && root.vna.rfOut
            onToggled: {
                if (root.vna)
                    root.vna.rfOut = checked
            }
        }
        Dud.Label {
            objectName: "referenceLabel"
            visible: root.connected && !!root.referenceFunction
            text: root.referenceFunction && root.referenceFunction.enabled ? qsTr("Ext Ref") : qsTr("Int Ref")
            font.pixelSize: 12
        }
        VnaConnectionStatusLabel {
            objectName: "connectionStatusLabel"
            connectionState: root.vna ? root.vna.connectionState : -1
            text: root.vna ? qsTr("%1 (%2)").arg(root.vna.modelName).arg(root.vna.serialNumber) : qsTr("Unavailable")
        }
        Dud.Label {
            objectName: "temperatureLabel"
            text: qsTr("Temperature:") + " " + (root.vna && isFinite(root.vna.temperature)
                                                 ? root.vna.temperature.toFixed(1) + " °C" : qsTr("N/A"))
            font.pixelSize: 12
        }
        Dud.Label {
            objectName: "cycleTimeLabel"
            text: qsTr("Cycle time: %1").arg(TimeUtils.prettyTimeText(cycleTime.shown))
            font.pixelSize: 12
        }
    }

    RowLayout {
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        TimedProgressIndicator {
            id: csvProgress
            objectName: "csvProgress"
            labelText: qsTr("CSV:")
            progressBarHeight: 12
        }
        TimedProgressIndicator {
            id: touchstoneProgress
            objectName: "touchstoneProgress"
            labelText: qsTr("Touchstone:")
            progressBarHeight: 12
        }
        Connections {
            target: root.csvManager
            function onProgressChanged(value) {
                csvProgress.onProgressUpdated(value)
            }
        }
        Connections {
            target: root.touchstoneManager
            function onProgressChanged(value) {
                touchstoneProgress.onProgressUpdated(value)
            }
        }
        // The program's version; a program that was given none (a test's) shows no bare "v".
        Dud.Label {
            objectName: "versionLabel"
            visible: Qt.application.version !== ""
            text: qsTr("v%1").arg(Qt.application.version)
            font.pixelSize: 12
        }
        NotificationBell {
            center: root.notificationCenter
        }
    }
}
