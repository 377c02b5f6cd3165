import QtQuick

ValueBoundComboBox {
    id: root

    required property QtObject collection

    model: root.collection
    textRole: "displayingName"
    valueRole: "value"
    followedValue: root.collection ? root.collection.activeMarker : undefined
    onActivated: index => {
        if (root.collection)
            root.collection.activeMarker = root.valueAt(index)
    }
}
