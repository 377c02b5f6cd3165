// A dialog whose header is a title with a close button.
import QtQuick
import QtQuick.Controls
import dud.controls as Dud
import dud.components.impl

Dud.Dialog {
    id: root
    padding: 10
    margins: 10
    topPadding: 0
    header: PopupHeader {
        title: root.title
        onClosed: root.close()
    }
}
