import QtQuick
import QtQuick.Layouts

GridLayout {
    readonly property real itemWidth: (width - 6) / 2
    columns: 2
    rows: 2
    columnSpacing: 6
    rowSpacing: 8
    Layout.fillWidth: true
}
