// The SOLT and TRL classes of a kit: the unallocated standards on the left, the four classes
// of the chosen family on the right.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.core
import dud.components as Components

Dialog {
    id: root

    property var classes
    property bool readOnly: false
    property bool trl: false
    readonly property var family: classes ? (trl ? classes.trl : classes.solt) : null
    readonly property var columns: !family ? []
        : trl ? [[qsTr("Thru/Line"), family.thruLine], [qsTr("Reflection"), family.reflection],
                 [qsTr("Matched Load"), family.matched], [qsTr("Line"), family.line]]
              : [[qsTr("Reflection Std 1"), family.reflection1], [qsTr("Reflection Std 2"), family.reflection2],
                 [qsTr("Reflection Std 3"), family.reflection3], [qsTr("Thru Connection"), family.thru]]

    width: 945
    height: 624
    modal: true

    RowLayout {
        anchors.fill: parent

        ColumnLayout {
            Layout.preferredWidth: 200
            Layout.fillHeight: true
            Components.SegmentRow {
                objectName: "familySwitch"
                Layout.fillWidth: true
                Components.SegmentButton {
                    objectName: "soltFamily"
                    Layout.fillWidth: true
                    text: qsTr("SOLT")
                    checked: !root.trl
                    onClicked: {
                        root.trl = false
                        checked = Qt.binding(() => !root.trl)
                    }
                }
                Components.SegmentButton {
                    objectName: "trlFamily"
                    Layout.fillWidth: true
                    text: qsTr("TRL")
                    checked: root.trl
                    onClicked: {
                        root.trl = true
                        checked = Qt.binding(() => root.trl)
                    }
                }
            }
            Label {
                objectName: "allAssigned"
                visible: !!root.family && root.family.unallocated.size === 0
                text: "\u2714 " + qsTr("All standards are assigned")
            }
            ClassColumn {
                objectName: "unallocatedColumn"
                Layout.fillWidth: true
                Layout.fillHeight: true
                collection: root.family ? root.family.unallocated : null
                family: root.family
                trl: root.trl
                readOnly: root.readOnly
                showAdd: false
            }
            Button {
                objectName: "autoAssign"
                Layout.fillWidth: true
                text: qsTr("Auto-assign")
                enabled: !root.readOnly
                onClicked: root.family.mainCollection.autoAllocate()
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Label {
                objectName: "familyTitle"
                text: root.trl ? qsTr("TRL Family Classes") : qsTr("SOLT Family Classes")
                font.bold: true
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Repeater {
                    model: root.columns
                    ClassColumn {
                        required property var modelData
                        required property int index
                        objectName: "classColumn_" + index
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        title: modelData[0]
                        collection: modelData[1]
                        family: root.family
                        trl: root.trl
                        readOnly: root.readOnly
                        onAddRequested: {
                            editClass.title = modelData[0]
                            editClass.classType = modelData[1].classType
                            editClass.open()
                        }
                    }
                }
            }
            RowLayout {
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "clearAllClasses"
                    text: qsTr("Clear All Classes")
                    enabled: !root.readOnly
                    onClicked: root.family.mainCollection.unAllocate()
                }
                Button {
                    objectName: "classesDone"
                    text: qsTr("Done")
                    onClicked: root.close()
                }
            }
        }
    }

    EditClassPopup {
        id: editClass
        objectName: "editClassPopup"
        family: root.family
    }
}
