// One class of a family as a column of cards; drops place a standard in this class.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: root

    property string title
    property var collection
    property var family
    property bool trl: false
    property bool readOnly: false
    property bool showAdd: true

    signal addRequested()

    function dropBefore(standard, before) {
        if (!standard || !root.collection)
            return
        root.family.mainCollection.assignClass(standard, root.collection.classType)
        root.collection.moveBefore(standard, before)
    }

    function dropAtEnd(standard) {
        if (!standard || !root.collection)
            return
        root.family.mainCollection.assignClass(standard, root.collection.classType)
        root.collection.moveToEnd(standard)
    }

    RowLayout {
        visible: root.title.length > 0
        Label {
            Layout.fillWidth: true
            text: root.title
            font.bold: true
        }
        ToolButton {
            objectName: "editClass"
            visible: root.showAdd
            text: "+"
            enabled: !root.readOnly
            onClicked: root.addRequested()
        }
    }

    ListView {
        objectName: "cards"
        Layout.fillWidth: true
        Layout.fillHeight: true
        spacing: 4
        clip: true
        // Scrolls only when the cards do not fit, so that dragging a card is never a flick.
        interactive: contentHeight > height
        model: root.collection
        delegate: StandardCard {
            required property var value
            width: ListView.view.width
            standardView: value
            trl: root.trl
            readOnly: root.readOnly
            onDroppedOn: dragged => root.dropBefore(dragged, value)
        }
        footer: DropArea {
            width: ListView.view.width
            height: 60
            enabled: !root.readOnly
            onDropped: drop => root.dropAtEnd(drop.source ? drop.source.standardView : null)
        }
    }
}
