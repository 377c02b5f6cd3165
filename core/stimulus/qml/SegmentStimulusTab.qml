// The segment table with its file and row operations.
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import dud.core
import dud.stimulus

ColumnLayout {
    id: root

    required property var channel
    readonly property var keeper: channel ? channel.stimulusKeeper : null
    readonly property var segmentStimulus: keeper && keeper.type == IStimulus.Segment ? keeper.currentStimulus : null
    readonly property var stimulusView: segmentStimulus ? segmentStimulus.view : null
    readonly property string title: qsTr("Segment Table")
    readonly property bool shown: !!stimulusView && stimulusView.showTable
    // Rows the operations act on: none are checked in this table, so the last row.
    function operationRows() {
        const count = segmentStimulus ? segmentStimulus.segments.rowCount() : 0
        return count > 0 ? [count - 1] : []
    }

    function localPath(url) {
        const text = url.toString()
        return text.startsWith("file://") ? decodeURIComponent(text.substring(7)) : text
    }

    visible: shown

    RowLayout {
        Button {
            text: qsTr("Load Table")
            enabled: !!root.stimulusView
            onClicked: { fileDialog.fileMode = FileDialog.OpenFile; fileDialog.open() }
        }
        Button {
            text: qsTr("Save Table")
            enabled: !!root.stimulusView
            onClicked: { fileDialog.fileMode = FileDialog.SaveFile; fileDialog.open() }
        }
        Button {
            objectName: "addSegmentButton"
            text: qsTr("Add Segment")
            enabled: !!root.stimulusView
            onClicked: root.stimulusView.addSegmentsAfter(root.operationRows())
        }
        Button {
            objectName: "splitSegmentButton"
            text: qsTr("Split Segment")
            enabled: !!root.stimulusView
            onClicked: root.stimulusView.splitSegments(root.operationRows())
        }
        Button {
            objectName: "deleteSegmentButton"
            text: qsTr("Delete Segment")
            enabled: !!root.stimulusView
            onClicked: root.stimulusView.removeSegments(root.operationRows())
        }
        Item { Layout.fillWidth: true }
        Button {
            text: "\u2715"
            flat: true
            enabled: !!root.stimulusView
            onClicked: root.stimulusView.showTable = false
        }
    }

    SegmentStimulusTable {
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.preferredHeight: 219
        visible: !!root.segmentStimulus
        segmentsTable: root.segmentStimulus ? root.segmentStimulus.segments : null
    }

    FileDialog {
        id: fileDialog
        title: qsTr("Segment Table File")
        defaultSuffix: "seg"
        nameFilters: [qsTr("Segment Tables") + " (*.seg)", qsTr("All Files (*)")]
        onAccepted: {
            const path = root.localPath(selectedFile)
            if (fileMode === FileDialog.SaveFile)
                root.stimulusView.exportTableToFile(path)
            else
                root.stimulusView.importTableFromFile(path)
        }
    }
}
