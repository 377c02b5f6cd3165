// Draws a layered source item with a bright band sweeping across it and the rest dimmed. The
// source renders into a layer and stays invisible itself.
import QtQuick

ShaderEffect {
    id: root

    required property Item source
    property bool active: false
    property real bandWidth: 0.3
    property real baseAlpha: 0.3
    property real progress: 0
    property real activeAmount: root.active ? 1 : 0

    Behavior on activeAmount {
        NumberAnimation {
            duration: 250
        }
    }
    onActiveAmountChanged: {
        if (root.activeAmount === 0)
            root.progress = 0
    }

    NumberAnimation on progress {
        from: -1
        to: 3
        duration: 2000
        loops: Animation.Infinite
        running: root.activeAmount > 0
    }

    vertexShader: "qrc:/resources/qml/dud/components/Shimmer.vert.qsb"
    fragmentShader: "qrc:/resources/qml/dud/components/Shimmer.frag.qsb"
}
