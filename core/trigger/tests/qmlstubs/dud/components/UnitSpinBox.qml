import QtQuick

Item {
    property real value
    property real min
    property real max
    property int unitType
    property var nextValue
    property int measurementViewType
    signal valueModified(real value)
}
