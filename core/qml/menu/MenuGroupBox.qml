// A group of a menu page that does not collapse; its title stands 12 px above the content.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud

ColumnLayout {
    id: root
    property string title
    default property alias items: column.data
    property real contentSpacing: 8
    Layout.fillWidth: true
    spacing: 12

    data: [
        Dud.Label {
            visible: root.title.length > 0
            Layout.leftMargin: 12
            text: root.title.toUpperCase()
            font.pixelSize: 11
            font.weight: Font.Medium
            font.letterSpacing: 0.44
            color: Dud.ColorsDUD.menu.panel.textSecondary
        },
        ColumnLayout {
            id: column
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            spacing: root.contentSpacing
        }
    ]
}
