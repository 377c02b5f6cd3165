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

    // A table file that was not written or read: the owner tells the user.
    signal tableFileFailed(string id, string title, string message)

    // Held by a property: an object declared in the page itself would be taken for its content.
    readonly property Connections _fileFailures: Connections {
        target: root.stimulusView
        function onTableFileFailed(title, message) {
            root.tableFileFailed("segment-table-file", title, message)
        }
    }

    title: qsTr("Segment Table")
    shown: !!root.stimulusView && root.stimulusView.showTable
    onCloseRequested: {
        if (root.stimulusView)
            root.stimulusView.showTable = false
    }

    // The file chooser stands in the tab's content, in the window's items: only there does it
    // find the dialog's name field (a name typed alone or as a whole path, Return to save) and
    // keep the dialog's highlighted row readable.
    readonly property FileChooser fileChooser: root.contentInstance ? root.contentInstance.fileChooser : null

    extraButtons: [
        Action {
            objectName: "loadTableAction"
            text: qsTr("Load Table")
            icon.source: Icons.load
            enabled: !!root.stimulusView && !!root.fileChooser
            onTriggered: root.fileChooser.chooseOpen(path => root.stimulusView.importTableFromFile(path))
        },
        Action {
            objectName: "saveTableAction"
            text: qsTr("Save Table")
            icon.source: Icons.save
            enabled: !!root.stimulusView && !!root.fileChooser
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
        readonly property alias fileChooser: chooser
        implicitHeight: 219
        FileChooser {
            id: chooser
            objectName: "segmentTableFileChooser"
            folderKey: "segment_tables"
            title: qsTr("Segment Table File")
            defaultSuffix: "seg"
            nameFilters: [qsTr("Segment Tables") + " (*.seg)", qsTr("All Files (*)")]
        }
        SegmentStimulusTable {
            id: segmentTable
            anchors.fill: parent
            visible: !!root.segmentStimulus
            segmentsTable: root.segmentStimulus ? root.segmentStimulus.segments : null
        }
    }
}
