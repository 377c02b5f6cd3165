import QtQuick

ValueBoundComboBox {
    id: root

    required property QtObject controller

    enabled: !!root.controller
    implicitHeight: 28
    model: root.controller ? root.controller.traces : null
    textRole: "displayingName"
    valueRole: "trace"
    followedValue: root.controller ? root.controller.activeTrace : undefined
    onActivated: index => {
        if (root.controller)
            root.controller.activate(root.valueAt(index))
    }
}
