// The channels of a channel controller, following its active channel.
import QtQuick

ValueBoundComboBox {
    id: root

    required property QtObject controller

    enabled: !!root.controller
    implicitHeight: 28
    model: root.controller ? root.controller.channels : null
    textRole: "displayName"
    valueRole: "value"
    followedValue: root.controller ? root.controller.activeChannel : undefined
}
