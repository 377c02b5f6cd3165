// A mode the diagram is in (zoomed, drawing limits): its title, colour and actions, and what
// happens when the diagram enters or leaves it.
import QtQuick

QtObject {
    id: root

    property string title
    property color color: "#6CA7EB"
    property list<DecorationAction> actions
    readonly property color helpColor: Qt.rgba(root.color.r, root.color.g, root.color.b, 0.25)
    property var enterCallback: function() {}
    property var leaveCallback: function() {}
}
