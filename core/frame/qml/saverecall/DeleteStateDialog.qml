// Asks before a stored state is deleted.
import QtQuick
import QtQuick.Controls
import dud.components

DestructiveDialog {
    id: root

    required property var appState
    property string stateName

    objectName: "deleteStateDialog"
    title: qsTr("Delete State: %1").arg(root.stateName)
    message: qsTr("Are you sure you want to delete this state? This action cannot be undone")
    onAccepted: root.appState.removeFromStorage(root.stateName)
}
