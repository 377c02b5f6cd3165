// A collapsible group whose children stand in a column, 8 px apart.
import QtQuick
import QtQuick.Layouts

CollapsableGroupBox {
    id: root
    default property alias items: column.data
    property real contentSpacing: 8

    contentData: [
        ColumnLayout {
            id: column
            x: 12
            width: root.width - 24
            spacing: root.contentSpacing
        }
    ]
}
