// Asks before a stored state replaces the current one.
import QtQuick
import QtQuick.Controls
import dud.components

ConfirmationDialog {
    id: root

    required property var appState
    property string stateName

    objectName: "recallConfirmationDialog"
    title: qsTr("Recall State: %1").arg(root.stateName)
    message: qsTr("Are you sure you want to recall this state? The current state will be replaced")
    confirmActionText: qsTr("Recall")
    onAccepted: root.appState.recallFromStorageWhenIdle(root.stateName)
}
