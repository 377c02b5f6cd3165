// The frame of one channel in the workspace: its header, its diagrams and its footer.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud
import dud.core as Core

Item {
    id: root
    objectName: "channelView"

    required property QtObject channel
    required property int channelNumber
    required property string channelDisplayName
    required property bool channelActive
    required property QtObject qmlComponentSelector
    required property QtObject maximizeController
    property var contextMenu: null

    readonly property QtObject diagramController: root.channel ? root.channel.diagramController : null
    readonly property bool hasSingleDiagram: diagramsLoader.item && diagramsLoader.item.hasSingleDiagram !== undefined
                                             ? diagramsLoader.item.hasSingleDiagram : true
    readonly property QtObject stimulus: root.channel && root.channel.stimulusKeeper
                                         ? root.channel.stimulusKeeper.currentStimulus : null
    // A sweep set by centre and span centres the X labels.
    readonly property bool xAxisCentered: !!root.stimulus && root.stimulus.currentRange !== undefined
                                          && root.stimulus.currentRange === 1

    signal diagramDoubleClicked(QtObject diagram)

    // The lists of a larger sweep went as the traces took far fewer points: their pages go back
    // once the window is at rest.
    Connections {
        target: root.channel
        function onSweepShrank() {
            Core.ItemDisposal.returnFreePagesLater()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Clipped, the header and the footer also keep Qt's hover check, which runs through every
        // hover-aware item of the window with each frame drawn (a sweeping diagram draws many),
        // out of their controls while the pointer is elsewhere.
        ChannelHeader {
            id: header
            Layout.fillWidth: true
            clip: true
            channelDisplayName: root.channelDisplayName
            channelActive: root.channelActive
            diagramController: root.diagramController
            showExitMaximize: {
                const controller = root.maximizeController
                if (!controller || !root.channel)
                    return false
                controller.state // re-evaluated on every change of the maximization
                return controller.isWindowMaximized(root.channel) || controller.isChannelMaximized(root.channel)
            }
            onExitMaximizeRequested: root.maximizeController.reset()
            onContextMenuRequested: {
                if (root.contextMenu)
                    root.contextMenu.openForChannel(root.channel)
            }
        }

        Loader {
            id: diagramsLoader
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: root.hasSingleDiagram ? 0 : 8
            Layout.rightMargin: root.hasSingleDiagram ? 0 : 8
            sourceComponent: Core.ApplicationSettings.channelContentEnabled ? diagrams : hiddenDiagrams
        }

        ChannelFooter {
            objectName: "channelFooter"
            Layout.fillWidth: true
            clip: true
            implicitHeight: 22
            channel: root.channel
            channelNumber: root.channelNumber
            qmlComponentSelector: root.qmlComponentSelector
        }
    }

    Component {
        id: diagrams
        DiagramsArea {
            diagramController: root.diagramController
            qmlComponentSelector: root.qmlComponentSelector
            channel: root.channel
            gridDivisions: root.channel && root.channel.traceController
                           ? root.channel.traceController.scaleDivisions : 11
            xAxisCentered: root.xAxisCentered
            onDiagramDoubleClicked: diagram => root.diagramDoubleClicked(diagram)
        }
    }

    Component {
        id: hiddenDiagrams
        Item {
            ColumnLayout {
                anchors.centerIn: parent
                width: 270
                spacing: 12
                Dud.Label {
                    objectName: "hiddenDiagramsText"
                    Layout.preferredWidth: 270
                    text: qsTr("The diagrams are hidden by the automation command, to display them click the 'Show diagrams' button.")
                    font.pixelSize: 18
                    lineHeight: 24
                    lineHeightMode: Text.FixedHeight
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                }
                Dud.Button {
                    objectName: "showDiagramsButton"
                    Layout.fillWidth: true
                    text: qsTr("Show diagrams")
                    onClicked: Core.ApplicationSettings.channelContentEnabled = true
                }
            }
        }
    }
}
