import QtQuick

Item {
    property int value
    property var nextValue
    signal valueModified(int value)
}
