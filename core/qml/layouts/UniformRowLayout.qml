// A row whose children share its width evenly.
import QtQuick
import QtQuick.Layouts

RowLayout {
    id: root

    Component.onCompleted: {
        for (let i = 0; i < root.children.length; ++i) {
            root.children[i].Layout.fillWidth = true
            root.children[i].Layout.preferredWidth = 1
        }
    }
}
