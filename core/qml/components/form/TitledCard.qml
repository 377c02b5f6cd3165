// A title above a rounded card whose items stand with a separator between each two.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.controls as Dud
import dud.layouts

Control {
    id: root

    property string title
    property TitledCardStyle style: TitledCardStyle {}
    default property alias items: column.items

    padding: 0
    contentItem: ColumnLayout {
        spacing: root.title.length > 0 ? root.style.titleSpacing : 0
        Dud.Label {
            visible: root.title.length > 0
            text: root.title
            font.pixelSize: 13
            font.weight: Font.Medium
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: column.implicitHeight
            radius: root.style.radius
            color: root.style.fillColor
            border.width: root.style.borderWidth
            border.color: root.style.borderColor

            ColumnWithSeparators {
                id: column
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 0
                separatorComponent: Component {
                    Separator {
                        Layout.fillWidth: true
                    }
                }
                onItemsChanged: {
                    for (let i = 0; i < column.items.length; ++i)
                        column.items[i].Layout.fillWidth = true
                }
            }
        }
    }
}
