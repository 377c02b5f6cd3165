// A labelled row of a menu page; its control is loaded right-aligned in the rest of the width.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud

Item {
    id: root

    property string labelText
    property real labelWidth: 100
    default property Component itemComponent
    readonly property real itemWidth: root.width - root.labelWidth
    readonly property alias item: loader.item

    implicitHeight: 28
    implicitWidth: root.labelWidth + (loader.item ? loader.item.implicitWidth : 0)
    Layout.fillWidth: true
    Layout.preferredHeight: 28

    data: [
        Dud.Label {
            width: root.labelWidth
            anchors.verticalCenter: parent.verticalCenter
            text: root.labelText
            elide: Text.ElideRight
            color: Dud.ColorsDUD.menu.panel.textSecondary
        },
        Loader {
            id: loader
            x: root.labelWidth
            width: root.itemWidth
            height: parent.height
            sourceComponent: root.itemComponent
        }
    ]
}
