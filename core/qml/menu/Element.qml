import QtQml

QtObject {
    property url icon
    property string name
    property bool visible: true
    property bool enabled: true
}
