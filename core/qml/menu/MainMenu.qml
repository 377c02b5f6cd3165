// The side menu: the bar of menus and, while one is current, its page to the right.
import QtQuick
import QtQuick.Layouts

Item {
    id: root

    default property list<QtObject> menus
    property list<QtObject> footerButtons
    // An extension collection: a list of {component, properties} elements.
    property var footerComponents: []
    property bool compactView: false
    readonly property alias menuBar: bar
    readonly property alias menuPage: page
    property var _loadedFooterButtons: []

    function addItem(item) {
        root.menus.push(item)
    }

    function removeItem(item) {
        const kept = []
        for (let i = 0; i < root.menus.length; ++i)
            if (root.menus[i] !== item)
                kept.push(root.menus[i])
        root.menus = kept
    }

    implicitWidth: bar.width + page.implicitWidth
    implicitHeight: bar.implicitHeight

    Instantiator {
        model: root.footerComponents
        delegate: QtObject {
            required property var modelData
            // A component, or the address of the QML file to load as one (the records of the
            // application's QML extensions).
            readonly property var source: modelData && modelData.component ? modelData.component : null
            readonly property var loaded: !source ? null
                                          : typeof source.createObject === "function" ? source
                                          : Qt.createComponent(source)
            readonly property var button: loaded && loaded.status === Component.Ready
                                          ? loaded.createObject(root, modelData.properties || {}) : null
        }
        onObjectAdded: (index, object) => {
            if (object.button)
                root._loadedFooterButtons = [object.button].concat(root._loadedFooterButtons)
        }
    }

    MenuBar {
        id: bar
        height: parent.height
        compactView: root.compactView
        menus: Array.from(root.menus)
        footerButtons: root._loadedFooterButtons.concat(Array.from(root.footerButtons))
    }
    MenuPage {
        id: page
        objectName: "mainMenuPage"
        anchors.left: bar.right
        height: parent.height
        visible: !!bar.currentMenu
        implicitWidth: visible ? 278 : 0
        width: implicitWidth
        label: bar.currentMenu ? bar.currentMenu.name : ""
        labelInfoChain: bar.currentMenu ? bar.currentMenu.labelInfoChain : ""
        model: bar.currentMenu ? Array.from(bar.currentMenu.menuItems) : []
        onRequestToBeClosed: bar.resetCurrentIndex()
    }
}
