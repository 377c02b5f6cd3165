// A frameless dialog window with a header, that the user drags anywhere to move it. It opens at
// the size its header and content ask for (their implicit sizes with the paddings), never below
// its minimum size; a popup that sets its own width or height keeps it. Escape closes it as a click
// outside does: what its controls applied stays, nothing more is applied; a control of the popup that
// takes the key itself (a spin box leaving its edit mode, an open drop-down list) takes it first.
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import dud.controls as Dud
import dud.components.impl

Window {
    id: root

    default property alias windowContent: contentArea.data
    property Component header: Component {
        PopupHeader {
            title: root.title
            onClosed: root.close()
        }
    }
    property bool headerVisible: true
    property bool moveEnabled: true
    property var dragPermissions: null
    property bool closeOnFocusLost: true
    property bool closeOnEscape: true
    property real paddings: 10
    property real topPadding: root.paddings
    property real bottomPadding: root.paddings
    property real leftPadding: root.paddings
    property real rightPadding: root.paddings
    readonly property real availableWidth: root.width - root.leftPadding - root.rightPadding
    readonly property real availableHeight: contentArea.height
    // The size that holds the header and the content with the paddings.
    readonly property real implicitWidth: surface.implicitWidth
    readonly property real implicitHeight: surface.implicitHeight

    signal accepted
    signal rejected
    signal windowClicked

    flags: Qt.Dialog | Qt.FramelessWindowHint
    color: "transparent"
    minimumWidth: 120
    minimumHeight: 60
    width: Math.max(root.implicitWidth, root.minimumWidth)
    height: Math.max(root.implicitHeight, root.minimumHeight)

    onActiveFocusItemChanged: {
        if (root.closeOnFocusLost && root.visible && !root.activeFocusItem)
            root.close()
    }
    onActiveChanged: {
        if (root.closeOnFocusLost && root.visible && !root.active)
            root.close()
    }

    Rectangle {
        id: surface
        anchors.fill: parent
        radius: 4
        color: Dud.ColorsDUD.popup.background.first
        border.width: 1
        border.color: Dud.ColorsDUD.popup.border
        // The keys of the popup pass here from whatever control has the focus in it (none at first):
        // Escape that no control took closes the popup.
        focus: true
        Keys.onEscapePressed: event => {
            event.accepted = root.closeOnEscape
            if (root.closeOnEscape)
                root.close()
        }
        implicitWidth: Math.max(root.headerVisible ? headerLoader.implicitWidth + headerLoader.anchors.leftMargin
                                                     + headerLoader.anchors.rightMargin : 0,
                                root.leftPadding + contentArea.implicitWidth + root.rightPadding)
        implicitHeight: headerLoader.height + root.topPadding + contentArea.implicitHeight + root.bottomPadding

        Loader {
            id: headerLoader
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 10
            anchors.rightMargin: 6
            height: root.headerVisible ? (item ? item.implicitHeight : 0) : 0
            visible: root.headerVisible
            sourceComponent: root.header
        }
        Item {
            id: contentArea
            anchors.top: headerLoader.bottom
            anchors.topMargin: root.topPadding
            anchors.left: parent.left
            anchors.leftMargin: root.leftPadding
            anchors.right: parent.right
            anchors.rightMargin: root.rightPadding
            anchors.bottom: parent.bottom
            anchors.bottomMargin: root.bottomPadding
            implicitHeight: childrenRect.height
            // The widest implicit width of the content's items: the items may take their width
            // from the window (availableWidth), so their laid-out width cannot tell it.
            implicitWidth: {
                let widest = 0
                for (let i = 0; i < contentArea.children.length; ++i)
                    widest = Math.max(widest, contentArea.children[i].implicitWidth)
                return widest
            }
        }
        DragHandler {
            enabled: root.moveEnabled
            target: null
            dragThreshold: 10
            onActiveChanged: if (active) root.startSystemMove()
        }
        TapHandler {
            onTapped: root.windowClicked()
        }
    }
}
