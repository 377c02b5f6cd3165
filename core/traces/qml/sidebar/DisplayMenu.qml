// The display page: channels, diagrams and traces of the active channel, with the allocation
// popups for channels and diagrams.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.controls as Dud
import dud.menu
import "private"

MenuRootLayout {
    id: root
    objectName: "displayMenu"

    required property QtObject channelController

    readonly property QtObject channel: root.channelController ? root.channelController.activeChannel : null
    readonly property QtObject traceController: root.channel ? root.channel.traceController : null
    readonly property QtObject diagramController: root.channel ? root.channel.diagramController : null
    readonly property QtObject activeTrace: root.traceController ? root.traceController.activeTrace : null
    readonly property QtObject dataTrace: root.activeTrace ? root.activeTrace.dataTrace : null

    // Opens a popup just below its button.
    function openBelow(popup, button) {
        const point = button.mapToGlobal(0, button.height + 4)
        popup.x = point.x
        popup.y = point.y
        popup.show()
        // It takes the keyboard, so that Escape reaches it.
        popup.raise()
        popup.requestActivate()
    }

    MenuGroupBox {
        title: qsTr("Channel")

        MenuRowLayout {
            labelText: qsTr("Active Channel")
            ActiveChannelSelector {
                controller: root.channelController
            }
        }
        MenuRowLayout {
            labelText: qsTr("Channel")
            RowLayout {
                Dud.Button {
                    objectName: "addChannelButton"
                    Layout.fillWidth: true
                    text: qsTr("Add")
                    enabled: !!root.channelController
                    onClicked: root.channelController.addChannel()
                }
                Dud.Button {
                    objectName: "deleteChannelButton"
                    Layout.fillWidth: true
                    text: qsTr("Delete")
                    enabled: !!root.channelController && root.channelController.channels.size > 1
                    onClicked: root.channelController.removeActiveChannel()
                }
            }
        }
        MenuRowLayout {
            labelText: qsTr("Allocation")
            Dud.Button {
                id: allocateChannelsButton
                objectName: "allocateChannelsButton"
                text: qsTr("Allocate...")
                enabled: !!root.channelController
                onClicked: root.openBelow(root.channelsPopup, allocateChannelsButton)
            }
        }
    }

    MenuGroupBox {
        title: qsTr("Diagram")

        MenuRowLayout {
            labelText: qsTr("Diagram")
            RowLayout {
                Dud.Button {
                    objectName: "addDiagramButton"
                    Layout.fillWidth: true
                    text: qsTr("Add")
                    // A channel shows at most maxDiagrams diagrams.
                    enabled: !!root.diagramController
                             && root.diagramController.diagrams.size < root.diagramController.maxDiagrams
                    onClicked: root.diagramController.addDiagram()
                }
                Dud.Button {
                    objectName: "deleteDiagramButton"
                    Layout.fillWidth: true
                    text: qsTr("Delete")
                    enabled: !!root.diagramController && root.diagramController.diagrams.size > 1
                    onClicked: root.diagramController.removeActiveDiagram()
                }
            }
        }
        MenuRowLayout {
            labelText: qsTr("Allocate")
            Dud.Button {
                id: allocateDiagramsButton
                objectName: "allocateDiagramsButton"
                text: qsTr("Allocate...")
                enabled: !!root.traceController && root.traceController.traces.size > 0
                onClicked: root.openBelow(root.diagramsPopup, allocateDiagramsButton)
            }
        }
    }

    MenuGroupBox {
        title: qsTr("Trace")

        MenuRowLayout {
            labelText: qsTr("Active Trace")
            TraceSelector {
                controller: root.traceController
            }
        }
        MenuRowLayout {
            labelText: qsTr("Trace")
            RowLayout {
                Dud.Button {
                    objectName: "addTraceButton"
                    Layout.fillWidth: true
                    text: qsTr("Add")
                    enabled: !!root.traceController
                    onClicked: root.traceController.addTrace()
                }
                Dud.Button {
                    objectName: "deleteTraceButton"
                    Layout.fillWidth: true
                    text: qsTr("Delete")
                    enabled: !!root.traceController && root.traceController.traces.size > 0
                    onClicked: root.traceController.removeActiveTrace()
                }
            }
        }
        MenuRowLayout {
            labelText: qsTr("Traces")
            Dud.Button {
                id: addTracesButton
                objectName: "addTracesButton"
                text: qsTr("Add...")
                enabled: !!root.traceController
                onClicked: root.openBelow(root.addTracesPopup, addTracesButton)
            }
        }
        MenuRowLayout {
            labelText: qsTr("Static Trace")
            Dud.Button {
                objectName: "addStaticTraceButton"
                text: qsTr("Add")
                enabled: !!root.dataTrace
                onClicked: root.traceController.addStaticTrace(root.dataTrace)
            }
        }
    }

    // The popups are windows of their own, not items of the page.
    readonly property AllocateChannelsPopup channelsPopup: AllocateChannelsPopup {
        objectName: "allocateChannelsPopup"
        channelController: root.channelController
    }
    readonly property AddTracesPopup addTracesPopup: AddTracesPopup {
        channel: root.channel
        traceController: root.traceController
        portsCount: root.channel && root.channel.measurement ? root.channel.measurement.portsCount : 0
    }
    readonly property AllocateDiagramsPopup diagramsPopup: AllocateDiagramsPopup {
        diagramController: root.diagramController
    }
}
