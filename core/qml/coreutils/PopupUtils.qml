// Places a popup next to the control that opened it.
pragma Singleton
import QtQuick

QtObject {
    id: root

    function tryToPositionPopupBellowCaller(popup, caller) {
        if (!popup || !caller)
            return
        const parentItem = popup.parent !== undefined ? popup.parent : null
        if (!parentItem || !(parentItem instanceof Item)) {
            // A window of its own: screen coordinates.
            const global = caller.mapToGlobal(0, 0)
            const screen = caller.Window.window ? caller.Window.window.screen : Qt.application.screens[0]
            const screenWidth = screen ? screen.desktopAvailableWidth : 0
            const screenHeight = screen ? screen.desktopAvailableHeight : 0
            popup.x = Math.max(0, Math.min(global.x, screenWidth - popup.width))
            const bottom = global.y + caller.height
            popup.y = bottom + popup.height <= screenHeight ? bottom : Math.max(0, global.y - popup.height)
            return
        }
        const position = caller.mapToItem(parentItem, 0, 0)
        const leftMargin = popup.leftMargin > 0 ? popup.leftMargin : 0
        const leftPadding = popup.leftPadding > 0 ? popup.leftPadding : 0
        popup.x = position.x - (popup.width - leftMargin - leftPadding) / 2
        const window = caller.Window.window
        const callerBottom = caller.mapToItem(null, 0, caller.height).y
        const windowHeight = window ? window.height : parentItem.height
        if (windowHeight - callerBottom >= popup.height + 10) {
            popup.y = position.y + caller.height + 10
        } else {
            const above = position.y - popup.height - 10
            popup.y = above < 0 ? 10 : above
        }
    }
}
