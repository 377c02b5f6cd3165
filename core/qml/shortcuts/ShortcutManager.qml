// The shortcuts that describe themselves, for the shortcut overview.
pragma Singleton
import QtQuick

QtObject {
    id: root

    property list<QtObject> shortcutObjects

    signal updateShortcuts

    function registerShortcut(shortcut) {
        if (!(shortcut instanceof Shortcut))
            return
        root.shortcutObjects.push(shortcut)
        root.updateShortcuts()
    }
}
