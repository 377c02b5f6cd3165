// A menu of the side bar: its items make up its page.
import QtQml

Element {
    id: root
    default property list<QtObject> menuItems
    property string group
    property string labelInfoChain
    property var pluginComponents: ({})

    function addPluginComponent(objectName, componentURL) {
        const copy = Object.assign({}, root.pluginComponents)
        copy[objectName] = componentURL
        root.pluginComponents = copy
    }
}
