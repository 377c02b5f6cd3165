pragma Singleton
import QtQml

QtObject {
    readonly property string triggerMenu: ""
    readonly property string refresh: ""
}
