// Test stand-in of a sidebar menu.
import QtQml

Element {
    default property list<QtObject> menuItems
    property string group
    property string labelInfoChain
}
