// A page of a TabView: on the bar while shown.
import QtQuick
import QtQuick.Controls

QtObject {
    id: root

    default property Component contentDelegate
    property string title
    property bool shown: false
    property Item contentInstance: null
    property Item tabButton: null
    property list<QtObject> extraButtons

    signal closeRequested
}
