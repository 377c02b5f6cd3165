// The vertical bar of menu entries grouped into sections, with the footer buttons below.
import QtQuick
import QtQuick.Controls
import dud.controls as Dud

Control {
    id: root

    property var menus: []
    property var footerButtons: []
    property bool compactView: false
    property bool indexResetable: true
    property int currentIndex: -1
    readonly property int fullWidth: 180
    readonly property int compactWidth: 56
    readonly property ListView listView: entries
    readonly property ListView footerListView: footer
    property Item header: null
    readonly property QtObject currentMenu: root.currentIndex >= 0 && root.currentIndex < root.menus.length
                                            ? root.menus[root.currentIndex] : null

    function resetCurrentIndex() {
        root.currentIndex = -1
    }

    function activate(index) {
        if (index === root.currentIndex) {
            if (root.indexResetable)
                resetCurrentIndex()
            return
        }
        root.currentIndex = index
    }

    implicitWidth: root.compactView ? root.compactWidth : root.fullWidth
    width: implicitWidth
    leftPadding: 12
    rightPadding: 12
    Behavior on width {
        NumberAnimation {
            duration: 100
        }
    }

    // The current entry closes when its menu is hidden.
    Connections {
        target: root.currentMenu
        function onVisibleChanged() {
            if (root.currentMenu && !root.currentMenu.visible)
                root.resetCurrentIndex()
        }
    }

    // The entries' scroll bar, in the bar's right padding beside them: shown only while they
    // scroll.
    Dud.ScrollBar {
        id: entriesBar
        objectName: "menuEntriesScrollBar"
        x: root.width - root.rightPadding + (root.rightPadding - width) / 2
        y: root.topPadding
        height: entries.height
        policy: entries.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    }

    contentItem: Column {
        ListView {
            id: entries
            objectName: "menuEntries"
            readonly property bool scrolls: entries.contentHeight > entries.height
            width: parent.width
            // Clipped, the entries stay out of Qt's per-frame hover check while the pointer is
            // elsewhere (a sweeping diagram draws many frames).
            clip: true
            // As high as the entries while the bar holds them above the footer; in a shorter
            // window they scroll (wheel, drag or their bar) and the footer stays below them.
            height: Math.min(entries.contentHeight, Math.max(0, root.availableHeight - footer.height))
            // Every entry made, hidden ones too: the list's height is theirs, never an estimate.
            cacheBuffer: 10000
            interactive: entries.scrolls
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: entriesBar
            model: root.menus

            SteppedWheel {
                flickable: entries
            }
            delegate: Column {
                id: entry
                required property var modelData
                required property int index
                readonly property bool firstOfGroup: entry.index === 0
                                                     || root.menus[entry.index - 1].group !== entry.modelData.group
                width: ListView.view.width
                visible: entry.modelData.visible
                height: entry.modelData.visible ? implicitHeight : 0

                Item {
                    visible: entry.firstOfGroup
                    width: parent.width
                    height: entry.index === 0 ? 30 : 46
                    Item {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 24
                        Dud.Label {
                            visible: !root.compactView
                            x: 8
                            anchors.verticalCenter: parent.verticalCenter
                            text: entry.modelData.group
                            font.pixelSize: 11
                            color: Dud.ColorsDUD.menu.sidebar.tabTextSecondary
                        }
                        Rectangle {
                            visible: root.compactView
                            anchors.centerIn: parent
                            width: 16
                            height: 1
                            color: Dud.ColorsDUD.menu.panel.divederStroke
                        }
                    }
                }
                Dud.ItemDelegate {
                    objectName: "menuEntry" + entry.index
                    width: parent.width
                    enabled: entry.modelData.enabled
                    highlighted: root.currentIndex === entry.index
                    text: root.compactView ? "" : entry.modelData.name
                    icon.source: entry.modelData.icon
                    Dud.ToolTip.visible: root.compactView && hovered
                    Dud.ToolTip.text: entry.modelData.name
                    onClicked: root.activate(entry.index)
                }
            }
        }
        ListView {
            id: footer
            objectName: "menuFooter"
            width: parent.width
            clip: true
            height: contentHeight
            interactive: false
            model: root.footerButtons
            delegate: Dud.ItemDelegate {
                required property var modelData
                width: ListView.view.width
                text: root.compactView ? "" : (modelData.name !== undefined ? modelData.name : "")
                icon.source: modelData.icon !== undefined ? modelData.icon : ""
                visible: modelData.visible !== false
                enabled: modelData.enabled !== false
                onClicked: {
                    if (typeof modelData.action === "function")
                        modelData.action()
                }
            }
        }
    }
}
