// The heading of the run page: the module's model and serial number, as plain text.
import QtQuick
import dud.controls as Dud

Dud.Label {
    id: root

    required property string modelName
    required property string serialNumber

    objectName: "characterizationHeader"
    font.pixelSize: 15
    font.weight: Font.Medium
    elide: Text.ElideRight
    textFormat: Text.PlainText
    text: qsTr("%1 #%2", "acm model and serial").arg(root.modelName).arg(root.serialNumber)
}
