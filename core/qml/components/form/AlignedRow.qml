import QtQuick
import QtQuick.Layouts

BaseRow {
    id: root
    default property alias items: content.data
    property int layoutDirection: Qt.LeftToRight

    contentItem: Item {
        implicitHeight: content.implicitHeight
        implicitWidth: content.implicitWidth
        Row {
            id: content
            spacing: 4
            layoutDirection: root.layoutDirection
            anchors.verticalCenter: root.size === BaseRow.ExtraLarge ? undefined : parent.verticalCenter
        }
    }
}
