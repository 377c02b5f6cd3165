// A labelled number, shown divided by a scale and stored multiplied by it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

RowLayout {
    id: root

    property string label
    property real value
    property real scale: 1
    property bool readOnly: false

    signal edited(real value)

    Label {
        Layout.preferredWidth: 110
        text: root.label
    }
    TextField {
        Layout.fillWidth: true
        objectName: "field_" + root.label
        horizontalAlignment: Text.AlignRight
        enabled: !root.readOnly
        text: Number(root.value / root.scale).toString()
        validator: DoubleValidator {}
        onEditingFinished: root.edited(Number(text) * root.scale)
    }
}
