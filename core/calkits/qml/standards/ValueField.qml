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

    // The value as shown: to 15 significant digits, so that a stored 4.9433e-14 F under the scale
    // 1e-15 reads "49.433", not the division's last binary digits ("49.43299999999999").
    readonly property string shownText: Number((root.value / root.scale).toPrecision(15)).toString()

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
        text: root.shownText
        validator: DoubleValidator {}
        // Only a number the user changed is stored: leaving the field as shown keeps the value
        // as it was, to its last digit.
        onEditingFinished: {
            if (text !== root.shownText)
                root.edited(Number(text) * root.scale)
            text = Qt.binding(() => root.shownText)
        }
    }
}
