// The context menu of a channel in the channel area: maximize, edit the label, delete.
import QtQuick
import dud.components.contextmenu as ContextMenu

ContextMenu.Menu {
    id: root

    required property QtObject channelController
    required property QtObject editLabelDialog
    property QtObject channel: null
    readonly property QtObject maximizeController: root.channelController
                                                   ? root.channelController.maximizeController : null
    readonly property int channelCount: root.channelController && root.channelController.channels
                                        ? root.channelController.channels.size : 0

    implicitWidth: 125

    function openForChannel(channel) {
        root.channel = channel
        root.popup()
    }

    ContextMenu.MenuItem {
        objectName: "maximizeItem"
        text: qsTr("Maximize")
        checkable: true
        enabled: !!root.channel && !!root.maximizeController && root.channelCount > 1
        // Read again whenever the maximization state changes.
        checked: root.maximizeController && root.channel
                 ? (root.maximizeController.state, root.maximizeController.isChannelMaximized(root.channel))
                 : false
        onTriggered: {
            if (root.maximizeController && root.channel)
                root.maximizeController.setChannelMaximized(root.channel, checked)
        }
    }

    ContextMenu.MenuItem {
        objectName: "editLabelItem"
        text: qsTr("Edit Label...")
        enabled: !!root.channel && !!root.editLabelDialog
        onTriggered: root.editLabelDialog.openForChannel(root.channel)
    }

    ContextMenu.MenuSeparator {}

    ContextMenu.MenuItem {
        objectName: "deleteItem"
        text: qsTr("Delete Channel")
        enabled: !!root.channel && !!root.channelController && root.channelCount > 1
        onTriggered: root.channelController.removeChannel(root.channel)
    }
}
