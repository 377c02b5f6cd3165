// Asks before a stored state is overwritten with the current one.
import QtQuick
import QtQuick.Controls
import dud.components

DestructiveDialog {
    id: root

    required property var appState
    property string stateName

    objectName: "replaceStateDialog"
    title: qsTr("Replace State: %1").arg(root.stateName)
    message: qsTr("Are you sure you want to replace this state with the current one? This action cannot be undone")
    confirmActionText: qsTr("Replace")
    onAccepted: root.appState.saveToStorageWhenIdle(root.stateName)
}
