// One button per model element ({text, value}); the one of value is checked.
import QtQuick
import QtQuick.Controls

SegmentSwitch {
    id: root

    property var model: []
    property int value: -1

    signal valueModified(int value)

    resources: Instantiator {
        model: root.model
        delegate: Action {
            required property var modelData
            text: modelData.text
            checked: modelData.value === root.value
            onTriggered: root.valueModified(modelData.value)
        }
        onObjectAdded: (index, object) => root.actions.push(object)
        onObjectRemoved: (index, object) => {
            const kept = []
            for (let i = 0; i < root.actions.length; ++i)
                if (root.actions[i] !== object)
                    kept.push(root.actions[i])
            root.actions = kept
        }
    }
}
