// A channel selector whose choice becomes the active channel.
import QtQuick

ChannelSelector {
    id: root
    onActivated: index => {
        if (root.controller)
            root.controller.activate(root.valueAt(index))
    }
}
