// A flat combo box whose drop-down is a searchable list.
import QtQuick
import QtQuick.Controls
import dud.components.impl

PopupRowComboBox {
    id: root

    property string searchPlaceholderText: qsTr("Search")
    readonly property bool searchOpen: search.popup.visible

    onActivated: index => root.currentIndex = index
    popup.onAboutToShow: {
        Qt.callLater(() => {
            root.popup.close()
            if (search.popup.visible)
                search.popup.close()
            else
                search.popup.open()
        })
    }
    indicator.rotation: root.searchOpen ? 180 : 0

    SearchBox {
        id: search
        width: root.width
        height: 0
        visible: false
        sourceModel: root.model
        textRole: root.textRole
        valueRole: root.valueRole
        searchPlaceholderText: root.searchPlaceholderText
        onValueAccepted: value => {
            const index = root.indexOfValue(value)
            if (index >= 0) {
                root.currentIndex = index
                root.activated(index)
            }
        }
    }
}
