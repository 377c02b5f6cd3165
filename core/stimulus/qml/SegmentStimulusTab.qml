// The segment table tab of a channel, with its file and row operations.
import QtQuick
import QtQuick.Controls
import dud.components
import dud.core
import dud.icons
import dud.tabs
import dud.stimulus

TabPage {
    id: root

    required property var channel
    readonly property var keeper: root.channel ? root.channel.stimulusKeeper : null
    readonly property var segmentStimulus: root.keeper && Number(root.keeper.type) === IStimulus.Segment
                                           ? root.keeper.currentStimulus : null
    readonly property var stimulusView: root.segmentStimulus ? root.segmentStimulus.view : null
    readonly property SegmentStimulusTable table: root.contentInstance ? root.contentInstance.table : null

    // The checked rows, or the last row when none is checked.
    function operationRows() {
        const checked = root.table ? root.table.selectedSegments : []
        if (checked.length > 0)
            return checked
        const count = root.segmentStimulus ? root.segmentStimulus.segments.rowCount() : 0
        return count > 0 ? [count - 1] : []
    }

    title: qsTr("Segment Table")
    shown: !!root.stimulusView && root.stimulusView.showTable
    onCloseRequested: {
        if (root.stimulusView)
            root.stimulusView.showTable = false
    }

    readonly property FileChooser fileChooser: FileChooser {
        title: qsTr("Segment Table File")
        defaultSuffix: "seg"
        nameFilters: [qsTr("Segment Tables") + " (*.seg)", qsTr("All Files (*)")]
    }

    extraButtons: [
        Action {
            objectName: "loadTableAction"
            text: qsTr("Load Table")
            icon.source: Icons.load
            enabled: !!root.stimulusView
            onTriggered: root.fileChooser.chooseOpen(path => root.stimulusView.importTableFromFile(path))
        },
        Action {
            objectName: "saveTableAction"
            text: qsTr("Save Table")
            icon.source: Icons.save
            enabled: !!root.stimulusView
            onTriggered: root.fileChooser.chooseSave(path => root.stimulusView.exportTableToFile(path))
        },
        Action {
            objectName: "addSegmentAction"
            text: qsTr("Add Segment")
            icon.source: Icons.plus
            enabled: !!root.stimulusView
            onTriggered: root.stimulusView.addSegmentsAfter(root.operationRows())
        },
        Action {
            objectName: "splitSegmentAction"
            text: qsTr("Split Segment")
            icon.source: Icons.split
            enabled: !!root.stimulusView
            onTriggered: root.stimulusView.splitSegments(root.operationRows())
        },
        Action {
            objectName: "deleteSegmentAction"
            text: qsTr("Delete Segment")
            icon.source: Icons.minus
            enabled: !!root.stimulusView
            onTriggered: root.stimulusView.removeSegments(root.operationRows())
        }
    ]

    Item {
        readonly property alias table: segmentTable
        implicitHeight: 219
        SegmentStimulusTable {
            id: segmentTable
            anchors.fill: parent
            visible: !!root.segmentStimulus
            segmentsTable: root.segmentStimulus ? root.segmentStimulus.segments : null
        }
    }
}
