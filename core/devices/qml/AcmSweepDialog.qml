// The frequency segments of a module's characterization: start, stop and points of each segment.
import QtQuick
import QtQuick.Controls
import dud.controls as Dud
import dud.tables

Dud.Dialog {
    id: root

    required property var segmentModel
    // The segment model's row count (0 without a model), kept as rows come and go.
    property int segmentCount: 0

    function _countSegments() {
        root.segmentCount = root.segmentModel ? root.segmentModel.rowCount() : 0
    }

    modal: true
    anchors.centerIn: parent
    implicitWidth: 352
    title: root.segmentCount === 0 ? qsTr("Empty") : root.segmentCount === 1 ? qsTr("Linear") : qsTr("Segment")

    onSegmentModelChanged: root._countSegments()
    Component.onCompleted: root._countSegments()

    Connections {
        target: root.segmentModel
        ignoreUnknownSignals: true
        function onModelReset() { root._countSegments() }
        function onRowsInserted() { root._countSegments() }
        function onRowsRemoved() { root._countSegments() }
    }

    contentItem: Dud.Frame {
        padding: 1
        // The table is as high as its rows, at most 390.
        contentHeight: tableLoader.item ? Math.min(tableLoader.item.contentHeight, 390) : 0
        Loader {
            id: tableLoader
            objectName: "segmentTableLoader"
            anchors.fill: parent
            active: !!root.segmentModel
            sourceComponent: BaseTable {
                objectName: "segmentTable"
                model: root.segmentModel
                columnsResizable: false
                alternatingRows: true

                Component {
                    id: cell
                    Item {
                        property var cellModel
                        CellLabel {
                            objectName: "segmentCell"
                            anchors.fill: parent
                            anchors.leftMargin: 8
                            font.pixelSize: 13
                            text: parent.cellModel && parent.cellModel.display !== undefined ? parent.cellModel.display : ""
                        }
                    }
                }
                TableColumn {
                    title: qsTr("Start")
                    minWidth: 106
                    delegate: cell
                }
                TableColumn {
                    title: qsTr("Stop")
                    minWidth: 106
                    delegate: cell
                }
                TableColumn {
                    title: qsTr("Points")
                    minWidth: 106
                    delegate: cell
                }
            }
        }
    }

    footer: Dud.DialogButtonBox {
        Dud.Button {
            objectName: "doneButton"
            text: qsTr("Done")
            Dud.DudControls.colorStyle: Dud.DudControls.Blue
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
}
