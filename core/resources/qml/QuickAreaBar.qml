// The action bar above the workspace: the side panel switch, then the groups the "Action Bar"
// settings show (channel, diagram, trace, marker, autoscale, reports, calibration), and the
// "Preset" button.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.components.contextmenu as ContextMenu
import dud.controls as Dud
import dud.core as Core
import dud.framekeeper
import dud.icons
import dud.preset

Rectangle {
    id: root
    objectName: "QuickAreaBar"

    required property QtObject settings
    required property QtObject applicationState
    required property QtObject channelController
    required property QtObject reportManager
    property QtObject undoManager: null
    property bool compactView: false

    readonly property QtObject channel: root.channelController ? root.channelController.activeChannel : null
    readonly property QtObject diagramController: root.channel ? root.channel.diagramController : null
    readonly property QtObject traceController: root.channel ? root.channel.traceController : null
    readonly property QtObject activeTrace: root.traceController ? root.traceController.activeTrace : null

    signal toggleCompactView

    // A report that failed says why; a print preview closed without printing is no error.
    function reportFailed(done) {
        const message = root.reportManager ? root.reportManager.failureMessage(done) : ""
        if (message.length === 0)
            return
        reportMessage.message = message
        reportMessage.open()
    }

    implicitHeight: 40
    color: Dud.ColorsDW.backgroundColor

    component BarButton: Dud.ToolButton {
        property string tip
        // A menu the button opens hides its tip, which would stay under the menu.
        property bool tipHidden: false
        readonly property bool tipShown: ToolTip.visible
        implicitWidth: 32
        implicitHeight: 32
        icon.width: 20
        icon.height: 20
        display: AbstractButton.IconOnly
        ToolTip.visible: hovered && tip !== "" && !tipHidden
        ToolTip.text: tip
    }
    component BarSeparator: Rectangle {
        Layout.preferredWidth: 1
        Layout.preferredHeight: 20
        color: Dud.ColorsDUD.general.actionBarSeparatorStroke
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 4

        BarButton {
            objectName: "leftPanelButton"
            tip: root.compactView ? qsTr("Open Left Panel") : qsTr("Close Left Panel")
            icon.source: root.compactView ? Icons.leftPanelOpen : Icons.leftPanelClose
            onClicked: root.toggleCompactView()
        }
        // Undo and redo of the undo manager; the bar keeps them hidden (the side menu's service page
        // and the keys Ctrl+Z and Ctrl+Shift+Z serve).
        BarButton {
            objectName: "undoBarButton"
            visible: false
            tip: qsTr("Undo")
            icon.source: Icons.undo
            enabled: !!root.undoManager && root.undoManager.canUndo
            onClicked: root.undoManager.undo()
        }
        BarButton {
            objectName: "redoBarButton"
            visible: false
            tip: qsTr("Redo")
            icon.source: Icons.redo
            enabled: !!root.undoManager && root.undoManager.canRedo
            onClicked: root.undoManager.redo()
        }
        BarSeparator {}

        BarButton {
            objectName: "addChannelBarButton"
            visible: root.settings.channelVisible
            tip: qsTr("Add Channel")
            icon.source: Icons.addChannel
            enabled: !!root.channelController
            onClicked: root.channelController.addChannel()
        }
        BarButton {
            objectName: "removeChannelBarButton"
            visible: root.settings.channelVisible
            tip: qsTr("Remove Active Channel")
            icon.source: Icons.removeChannel
            enabled: !!root.channel
            onClicked: root.channelController.removeActiveChannel()
        }
        BarSeparator { visible: root.settings.channelVisible }

        BarButton {
            objectName: "addDiagramBarButton"
            visible: root.settings.diagramVisible
            tip: qsTr("Add Diagram")
            icon.source: Icons.addDiagram
            // A channel shows at most maxDiagrams diagrams.
            enabled: !!root.diagramController
                     && root.diagramController.diagrams.size < root.diagramController.maxDiagrams
            onClicked: root.diagramController.addDiagram()
        }
        BarButton {
            objectName: "removeDiagramBarButton"
            visible: root.settings.diagramVisible
            tip: qsTr("Remove Diagram")
            icon.source: Icons.removeDiagram
            enabled: !!root.diagramController && root.diagramController.diagrams.size > 1
            onClicked: root.diagramController.removeActiveDiagram()
        }
        BarSeparator { visible: root.settings.diagramVisible }

        BarButton {
            objectName: "addTraceBarButton"
            visible: root.settings.traceVisible
            tip: qsTr("Add Trace")
            icon.source: Icons.addTrace
            enabled: !!root.traceController
            onClicked: root.traceController.addTrace()
        }
        BarButton {
            objectName: "removeTraceBarButton"
            visible: root.settings.traceVisible
            tip: qsTr("Remove Active Trace")
            icon.source: Icons.removeTrace
            enabled: !!root.activeTrace
            onClicked: root.traceController.removeActiveTrace()
        }
        BarSeparator { visible: root.settings.traceVisible }

        BarButton {
            objectName: "addMarkerBarButton"
            visible: root.settings.markerVisible
            tip: qsTr("Add Marker")
            icon.source: Icons.addMarker
            enabled: !!root.activeTrace
            onClicked: root.activeTrace.markers.addMarker()
        }
        BarButton {
            objectName: "removeMarkerBarButton"
            visible: root.settings.markerVisible
            tip: qsTr("Remove Marker")
            icon.source: Icons.removeMarker
            enabled: !!root.activeTrace && root.activeTrace.markers.size > 0
            onClicked: root.activeTrace.markers.removeActiveMarker()
        }
        BarSeparator { visible: root.settings.markerVisible }

        BarButton {
            objectName: "autoscaleBarButton"
            visible: root.settings.autoScaleVisible
            tip: qsTr("Autoscale")
            icon.source: Icons.autoscale
            enabled: !!root.traceController
            onClicked: root.traceController.autoscaleAll()
        }
        BarSeparator { visible: root.settings.autoScaleVisible }

        BarButton {
            id: reportsButton
            objectName: "reportsBarButton"
            visible: root.settings.reportsVisible
            tip: qsTr("Reports")
            icon.source: Icons.saveCharts
            enabled: !!root.reportManager
            tipHidden: reportsMenu.visible
            // The menu opens below the button, leaving its icon in sight.
            onClicked: reportsMenu.popup(0, reportsButton.height)
            ContextMenu.Menu {
                id: reportsMenu
                objectName: "reportsMenu"
                ContextMenu.MenuItem {
                    text: qsTr("Save charts as image")
                    onTriggered: {
                        reportChooser.title = qsTr("Save charts as image")
                        reportChooser.nameFilters = [qsTr("PNG Image (*.png)"), qsTr("JPEG Image (*.jpg *.jpeg)"),
                                                     qsTr("Windows Bitmap (*.bmp)")]
                        reportChooser.chooseSave(path => root.reportFailed(root.reportManager.saveAsImage(path)))
                    }
                }
                ContextMenu.MenuItem {
                    text: qsTr("Save charts as docx")
                    onTriggered: {
                        reportChooser.title = qsTr("Save charts as docx")
                        reportChooser.nameFilters = [qsTr("Document files (*.docx)")]
                        reportChooser.chooseSave(path => root.reportFailed(root.reportManager.saveAsDocx(path)))
                    }
                }
                ContextMenu.MenuItem {
                    text: qsTr("Print charts")
                    onTriggered: root.reportFailed(root.reportManager.printWithPreview())
                }
            }
        }
        BarSeparator { visible: root.settings.reportsVisible }

        BarButton {
            objectName: "calibrationBarButton"
            visible: root.settings.calibrationVisible
            tip: qsTr("Calibration")
            icon.source: Icons.calibration
            onClicked: Framekeeper.show(Core.CoreWindowIds.calibrationWizard)
        }

        Item {
            Layout.fillWidth: true
        }
        Dud.Button {
            objectName: "presetBarButton"
            text: qsTr("Preset")
            highlighted: true
            onClicked: presetDialog.open()
        }
    }

    FileChooser {
        id: reportChooser
        objectName: "reportBarFileChooser"
        folderKey: "reports"
    }
    MessageDialog {
        id: reportMessage
        objectName: "barReportMessage"
        title: qsTr("Report Creation Error")
    }
    PresetDialog {
        id: presetDialog
        objectName: "barPresetDialog"
        onAccepted: {
            if (root.applicationState)
                root.applicationState.presetWhenIdle()
        }
    }
}
