// Test stand-in of a labelled menu row: the row's control is loaded from its component.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

RowLayout {
    property string labelText
    default property Component itemComponent
    readonly property alias item: loader.item

    Label {
        text: parent.labelText
    }
    Loader {
        id: loader
        Layout.fillWidth: true
        sourceComponent: parent.itemComponent
    }
}
