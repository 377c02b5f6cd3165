// A vector image, drawn as is or, with a colour, in that colour with the image's alpha (through
// a shader; the software scene graph, which runs no shaders, tints the image instead).
import QtQuick
import QtQuick.Controls.impl as ControlsImpl

Item {
    id: root

    property url source
    property color color: "transparent"
    property real iconRotation: 0
    readonly property bool colored: root.color.a > 0
    readonly property bool shaders: GraphicsInfo.api !== GraphicsInfo.Software
                                    && GraphicsInfo.api !== GraphicsInfo.Unknown

    implicitWidth: image.implicitWidth
    implicitHeight: image.implicitHeight

    Image {
        id: image
        anchors.fill: parent
        source: root.source
        sourceSize.width: Math.max(1, Math.round(root.width))
        sourceSize.height: Math.max(1, Math.round(root.height))
        fillMode: Image.PreserveAspectFit
        rotation: root.iconRotation
        visible: !root.colored || root.shaders
    }
    // The image renders into a texture, hidden while the colour is drawn in its place.
    ShaderEffectSource {
        id: texture
        sourceItem: root.colored && root.shaders ? image : null
        hideSource: root.colored && root.shaders
        visible: false
    }
    ShaderEffect {
        anchors.fill: parent
        visible: root.colored && root.shaders
        property variant source: texture
        property color color: root.color
        vertexShader: "qrc:/resources/qml/dud/images/SimpleSvg.vert.qsb"
        fragmentShader: "qrc:/resources/qml/dud/images/SimpleSvg.frag.qsb"
    }
    ControlsImpl.ColorImage {
        anchors.fill: parent
        visible: root.colored && !root.shaders
        source: root.colored && !root.shaders ? root.source : ""
        sourceSize.width: image.sourceSize.width
        sourceSize.height: image.sourceSize.height
        fillMode: Image.PreserveAspectFit
        rotation: root.iconRotation
        color: root.color
    }
}
