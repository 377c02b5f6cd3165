// An item of an adaptive row; hidden removes it from the row.
import QtQuick

Item {
    property bool hidden: false
    implicitWidth: childrenRect.width
    implicitHeight: childrenRect.height
}
