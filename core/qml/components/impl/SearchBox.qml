// A combo box whose popup filters its list by a typed keyword.
import QtQuick
import QtQuick.Controls
import dud.controls as Dud
import dud.utils

Dud.ComboBox {
    id: root

    property var sourceModel
    property string searchPlaceholderText: qsTr("Search")
    readonly property int rowHeight: 28
    readonly property alias filterModel: proxy

    signal valueAccepted(string value)

    model: proxy

    RoleFilterProxyModel {
        id: proxy
        sourceModel: root.sourceModel ? root.sourceModel : null
        filterRole: root.valueRole.length > 0 ? root.valueRole : root.textRole
    }

    function _accept(row) {
        if (row < 0 || row >= list.count)
            return
        const value = root.valueAt(row)
        root.currentIndex = row
        root.popup.close()
        if (value !== undefined)
            root.valueAccepted(String(value))
    }

    popup: Dud.Popup {
        width: 118
        x: root.width - width
        y: root.height
        closePolicy: Popup.CloseOnEscape
        padding: 0
        onOpened: filterField.forceActiveFocus()

        contentItem: Column {
            Dud.TextField {
                id: filterField
                objectName: "searchFilterField"
                width: parent.width
                height: 28
                placeholderText: root.searchPlaceholderText
                onTextChanged: {
                    proxy.keyword = text
                    list.currentIndex = list.count > 0 ? 0 : -1
                }
                Keys.onUpPressed: list.decrementCurrentIndex()
                Keys.onDownPressed: list.incrementCurrentIndex()
                Keys.onReturnPressed: root._accept(list.currentIndex)
            }
            Rectangle {
                width: parent.width
                height: 1
                color: Dud.ColorsDUD.dropdown.strokeSeparator
            }
            Dud.Label {
                objectName: "nothingFoundLabel"
                visible: list.count === 0
                text: qsTr("Nothing Found.")
                padding: 6
            }
            ListView {
                id: list
                width: parent.width
                height: Math.min(count, 5) * root.rowHeight
                clip: true
                model: proxy
                delegate: Dud.ItemDelegate {
                    required property int index
                    required property var model
                    width: ListView.view.width
                    height: root.rowHeight
                    text: model[root.textRole] !== undefined ? model[root.textRole] : ""
                    highlighted: ListView.isCurrentItem
                    onClicked: root._accept(index)
                }
            }
        }
    }
}
