// The service page: the undo switch, the undo history and the undo and redo buttons.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud
import dud.menu
import "private"

MenuRootLayout {
    id: root
    objectName: "serviceMenu"

    required property QtObject undoManager

    MenuGroupBox {
        title: qsTr("Undo/Redo")

        Dud.CheckBox {
            objectName: "undoEnabledCheckBox"
            text: qsTr("Undo Enabled")
            checked: !!root.undoManager && root.undoManager.enabled
            onToggled: root.undoManager.enabled = checked
        }
        Dud.Label {
            text: qsTr("Undo History")
            font.bold: true
        }
        UndoHistory {
            Layout.fillWidth: true
            undoManager: root.undoManager
        }
        RowLayout {
            Layout.fillWidth: true
            Dud.Button {
                objectName: "undoButton"
                Layout.fillWidth: true
                text: qsTr("Undo") + ": " + (root.undoManager ? root.undoManager.undoText : "")
                enabled: !!root.undoManager && root.undoManager.canUndo
                onClicked: root.undoManager.undo()
            }
            Dud.Button {
                objectName: "redoButton"
                Layout.fillWidth: true
                text: qsTr("Redo") + ": " + (root.undoManager ? root.undoManager.redoText : "")
                enabled: !!root.undoManager && root.undoManager.canRedo
                onClicked: root.undoManager.redo()
            }
        }
    }
}
