// Asks before the analyzer settings are reset to their preset.
import QtQuick
import QtQuick.Controls
import dud.components

DestructiveDialog {
    objectName: "presetDialog"
    title: qsTr("Preset")
    message: qsTr("Are you sure you want to reset the analyzer settings?")
    confirmActionText: qsTr("Preset")
    modal: true
    anchors.centerIn: parent
}
