// The header of a channel: the trace-manager mode of the active diagram, the channel's name and
// the way out of a maximization.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud
import dud.core as Core
import dud.icons

Item {
    id: root

    required property string channelDisplayName
    required property bool channelActive
    required property var diagramController
    property bool showExitMaximize: false
    readonly property var settings: root.diagramController && root.diagramController.activeDiagram
                                    ? root.diagramController.activeDiagram.traceManagerSettings : null
    readonly property real availableCenterWidth: (parent ? parent.width : 0) - 2 * leftPanel.width - 2 * 6

    signal exitMaximizeRequested
    signal contextMenuRequested

    implicitHeight: 24

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: root.contextMenuRequested()
    }

    Row {
        id: leftPanel
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.margins: 2
        spacing: 0

        Repeater {
            model: [{ icon: Icons.tableMode, mode: Core.TraceManagerSettings.Table, name: "tableModeButton" },
                    { icon: Icons.columnMode, mode: Core.TraceManagerSettings.Column, name: "columnModeButton" }]
            delegate: Dud.ToolButton {
                required property var modelData
                objectName: modelData.name
                checkable: true
                enabled: !!root.settings
                checked: !!root.settings && root.settings.traceManagerMode === modelData.mode
                icon.source: modelData.icon
                onClicked: {
                    if (root.settings)
                        root.settings.traceManagerMode = modelData.mode
                }
            }
        }
    }

    RowLayout {
        anchors.centerIn: parent
        anchors.margins: 2
        spacing: 4
        width: Math.min(implicitWidth, root.availableCenterWidth)

        Image {
            visible: root.showExitMaximize
            source: Icons.warning16
            Layout.alignment: Qt.AlignTop | Qt.AlignLeft
        }
        Dud.Label {
            objectName: "channelNameLabel"
            Layout.fillWidth: true
            text: root.channelDisplayName
            color: root.channelActive ? Dud.ColorsDUD.form.foreground.primary : Dud.ColorsDUD.form.foreground.secondary
            font.pixelSize: 13
            font.styleName: "Normal"
            font.weight: Font.Medium
            lineHeightMode: Text.FixedHeight
            lineHeight: 16
            maximumLineCount: 1
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
        }
        Dud.Button {
            objectName: "exitMaximizeButton"
            visible: root.showExitMaximize
            text: qsTr("Exit Maximize")
            Dud.DudControls.colorStyle: Dud.DudControls.Red
            Dud.DudControls.size: Dud.DudControls.ExtraSmall
            onClicked: root.exitMaximizeRequested()
        }
    }
}
