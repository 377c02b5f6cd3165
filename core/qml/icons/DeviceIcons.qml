// Icons of analyzer models: overrides by normalized model name, then the built-in map, then the
// devices-menu icon.
pragma Singleton
import QtQuick
import dud.icons

QtObject {
    id: root

    property var overrides: ({})
    readonly property var modelIcons: ({})
    readonly property string defaultIcon: Icons.devicesMenu

    function normalize(name) {
        return String(name === undefined || name === null ? "" : name).trim().toLowerCase().replace(/\s+/g, " ")
    }

    function iconForModel(name) {
        const key = normalize(name)
        if (key.length === 0)
            return root.defaultIcon
        if (root.overrides[key] !== undefined)
            return root.overrides[key]
        if (root.modelIcons[key] !== undefined)
            return root.modelIcons[key]
        return root.defaultIcon
    }

    function setOverride(name, path) {
        const key = normalize(name)
        const copy = Object.assign({}, root.overrides)
        if (!path || String(path).length === 0)
            delete copy[key]
        else
            copy[key] = String(path)
        root.overrides = copy
    }

    function clearOverride(name) {
        setOverride(name, "")
    }

    function clearOverrides() {
        root.overrides = {}
    }
}
