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

    width: parent ? parent.width : 200
    height: dropArea.containsDrag ? 152 : 76
    radius: 6
    border.width: 1
    border.color: "#c8c8c8"
    color: "transparent"

    Drag.active: dragHandler.active
    Drag.source: root
    Drag.hotSpot.x: 10
    Drag.hotSpot.y: 10

    RowLayout {
        anchors.fill: parent
        anchors.margins: 6
        Label {
            objectName: "typeMark"
            text: root.typeMark
            font.bold: true
        }
        ColumnLayout {
            Layout.fillWidth: true
            Label { text: root.standardView ? root.standardView.name : ""; font.bold: true }
            Label { text: root.definitionText; opacity: 0.7 }
            Label {
                text: root.model ? root.model.minimumFrequency + " - " + root.model.maximumFrequency + " Hz" : ""
                opacity: 0.7
            }
            Label {
                text: root.model && root.model.tract ? root.model.tract.offsetDelay + " s" : qsTr("N/A")
                opacity: 0.7
            }
        }
        Label {
            text: "\u2630"
            DragHandler {
                id: dragHandler
                enabled: !root.readOnly
                target: null
            }
        }
    }

    DropArea {
        id: dropArea
        anchors.fill: parent
        enabled: !root.readOnly
        onDropped: drop => root.droppedOn(drop.source ? drop.source.standardView : null)
    }
}
