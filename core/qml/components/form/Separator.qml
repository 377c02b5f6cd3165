import QtQuick

Item {
    id: root
    property SeparatorStyle style: SeparatorStyle {}
    implicitHeight: 1
    implicitWidth: 100
    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: root.style.sideMargin
        anchors.rightMargin: root.style.sideMargin
        color: root.style.color
    }
}
