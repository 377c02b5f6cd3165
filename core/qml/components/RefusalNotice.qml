// Tells why something asked for was refused: a message dialog with the reason, made in the host
// item when first told (the many menus and charts that keep one make none until a refusal comes).
// No item itself: it takes no place in the layout that holds it.
import QtQuick

QtObject {
    id: root

    // An item of the window the dialog shows over.
    required property Item host
    // The dialog as last told; null until then.
    property QtObject dialog: null

    readonly property Component dialogComponent: Component {
        MessageDialog {
            objectName: "refusalDialog"
        }
    }

    function tell(title, message) {
        if (!root.dialog)
            root.dialog = root.dialogComponent.createObject(root.host)
        root.dialog.title = title
        root.dialog.message = message
        root.dialog.open()
    }
}
