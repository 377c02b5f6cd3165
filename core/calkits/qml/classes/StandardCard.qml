// One standard in a class column: name, type mark, definition, range and offset delay.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.core

Rectangle {
    id: root

    required property var standardView
    property bool trl: false
    property bool readOnly: false
    property bool dropTarget: false

    signal droppedOn(var dragged)

    objectName: "standardCard"

    readonly property var model: standardView ? standardView.standard : null
    readonly property string typeMark: {
        if (!standardView)
            return "-"
        const t = standardView.standardType
        if (trl)
            return ["R", "R", "M", "T", "L"][t] || "-"
        return ["O", "S", "L", "T"][t] || "-"
    }
    readonly property string definitionText: {
        switch (standardView ? standardView.definitionType : -1) {
        case StandardViewEnums.DefinitionType.LoadMatchedModel: return qsTr("Matched Load")
        case StandardViewEnums.DefinitionType.LoadSlidingModel: return qsTr("Sliding Load")
        case StandardViewEnums.DefinitionType.LoadArbitraryModel: return qsTr("Arbitrary Load")
        case StandardViewEnums.DefinitionType.DataBased: return qsTr("Data-based")
        default: return qsTr("Model Definition")
        }
    }

    // The card holds its four rows of text; a standard dragged over it opens as much room again.
    readonly property real cardHeight: Math.max(76, rows.implicitHeight + 2 * rows.anchors.margins)

    width: parent ? parent.width : 200
    height: dropArea.containsDrag ? 2 * cardHeight : cardHeight
    radius: 6
    border.width: 1
    border.color: "#c8c8c8"
    color: "transparent"

    RowLayout {
        id: rows
        anchors.fill: parent
        anchors.margins: 6
        Label {
            objectName: "typeMark"
            text: root.typeMark
            font.bold: true
        }
        // The texts give way to the handle in a narrow column: they are cut short, never the handle.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            Label {
                Layout.fillWidth: true
                text: root.standardView ? root.standardView.name : ""
                font.bold: true
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                text: root.definitionText
                opacity: 0.7
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                text: root.model ? root.model.minimumFrequency + " - " + root.model.maximumFrequency + " Hz" : ""
                opacity: 0.7
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                text: root.model && root.model.tract ? root.model.tract.offsetDelay + " s" : qsTr("N/A")
                opacity: 0.7
                elide: Text.ElideRight
            }
        }
        Label {
            objectName: "dragHandle"
            text: "\u2630"
            MouseArea {
                id: handleArea
                anchors.fill: parent
                anchors.margins: -4
                enabled: !root.readOnly
                cursorShape: Qt.OpenHandCursor
                // The column's list does not take the drag over.
                preventStealing: true
                drag.target: dragProxy
                drag.threshold: 4
                onPressed: mouse => {
                    // Above everything of the window, the dialog included, where the card is.
                    const overlay = root.Overlay.overlay
                    const at = root.mapToItem(overlay, 0, 0)
                    const pointer = handleArea.mapToItem(root, mouse.x, mouse.y)
                    dragProxy.parent = overlay
                    dragProxy.Drag.hotSpot.x = pointer.x
                    dragProxy.Drag.hotSpot.y = pointer.y
                    dragProxy.x = at.x
                    dragProxy.y = at.y
                }
                drag.onActiveChanged: {
                    if (handleArea.drag.active)
                        dragProxy.Drag.active = true
                }
                onReleased: {
                    // Let go: the drop area under the pointer takes the standard.
                    if (dragProxy.Drag.active)
                        dragProxy.Drag.drop()
                    dragProxy.parent = root
                }
                onCanceled: {
                    if (dragProxy.Drag.active)
                        dragProxy.Drag.cancel()
                    dragProxy.parent = root
                }
            }
        }
    }

    // The card's picture that follows the pointer while the handle is dragged; its hot spot, where
    // the pointer took the handle, is what the drop areas of the columns and their cards see.
    Rectangle {
        id: dragProxy
        objectName: "dragProxy"
        visible: handleArea.drag.active
        z: 1000
        width: root.width
        height: root.cardHeight
        radius: 6
        opacity: 0.85
        border.width: 1
        border.color: "#8a8a8a"
        color: root.palette.window
        Drag.source: root
        Label {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 6
            text: root.typeMark + "  " + (root.standardView ? root.standardView.name : "")
            font.bold: true
        }
    }

    DropArea {
        id: dropArea
        anchors.fill: parent
        enabled: !root.readOnly
        onDropped: drop => root.droppedOn(drop.source ? drop.source.standardView : null)
    }
}
