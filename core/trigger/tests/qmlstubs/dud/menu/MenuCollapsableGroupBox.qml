import QtQuick
import QtQuick.Layouts

ColumnLayout {
    property string title
    property bool collapsed: true
    property Item headerContent

    onHeaderContentChanged: if (headerContent) headerContent.parent = header

    Item {
        id: header
        Layout.fillWidth: true
        implicitHeight: 24
    }
}
