// The side menu: entries open and close pages, hidden menus close theirs, extensions add footer
// buttons in front.
import QtQuick
import QtTest
import dud.menu

Item {
    id: page
    width: 600
    height: 500

    MainMenu {
        id: mainMenu
        height: 500
        Menu {
            id: channelMenu
            name: "Channel"
            group: "Channel"
            MenuItem {
                Rectangle {
                    objectName: "channelPageItem"
                    height: 30
                }
            }
        }
        Menu {
            id: traceMenu
            name: "Trace"
            group: "Trace"
        }
        footerButtons: [
            MenuButton {
                name: "Settings"
            }
        ]
    }

    Component {
        id: extensionButton
        MenuButton {
            name: "Extension"
        }
    }

    TestCase {
        name: "Menu"
        when: windowShown

        function entry(index) {
            return findChild(mainMenu, "menuEntry" + index)
        }

        function test_entryOpensAndClosesItsPage() {
            const bar = mainMenu.menuBar
            mouseClick(entry(0))
            compare(bar.currentIndex, 0)
            verify(mainMenu.menuPage.visible)
            compare(mainMenu.menuPage.width, 278)
            compare(mainMenu.menuPage.label, "Channel")
            mouseClick(entry(0))
            compare(bar.currentIndex, -1)
            verify(!mainMenu.menuPage.visible)
            bar.indexResetable = false
            mouseClick(entry(1))
            mouseClick(entry(1))
            compare(bar.currentIndex, 1)
            bar.indexResetable = true
            bar.resetCurrentIndex()
        }

        function test_hiddenMenuClosesItsPage() {
            mouseClick(entry(1))
            compare(mainMenu.menuBar.currentIndex, 1)
            traceMenu.visible = false
            compare(mainMenu.menuBar.currentIndex, -1)
            traceMenu.visible = true
        }

        function test_extensionButtonStandsFirst() {
            compare(mainMenu.menuBar.footerButtons.length, 1)
            mainMenu.footerComponents = [{ component: extensionButton }]
            compare(mainMenu.menuBar.footerButtons.length, 2)
            compare(mainMenu.menuBar.footerButtons[0].name, "Extension")
        }

        function test_addAndRemoveMenus() {
            const extra = Qt.createQmlObject("import dud.menu; Menu { name: 'Extra' }", page)
            mainMenu.addItem(extra)
            compare(mainMenu.menus.length, 3)
            mainMenu.removeItem(extra)
            compare(mainMenu.menus.length, 2)
            extra.destroy()
        }
    }
}
