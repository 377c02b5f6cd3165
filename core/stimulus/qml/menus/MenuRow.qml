// A labelled row of a sidebar menu.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

RowLayout {
    property alias labelText: label.text
    Layout.fillWidth: true
    Label {
        id: label
        Layout.fillWidth: true
    }
}
