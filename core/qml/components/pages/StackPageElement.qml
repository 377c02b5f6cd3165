// One element of a stack page.
import QtQuick
import QtQuick.Layouts

ColumnLayout {
    required property string title
    property bool interceptsBack: false
    property list<Item> headerExtraControls

    signal backPressed
    signal closeRequested

    spacing: 24
}
