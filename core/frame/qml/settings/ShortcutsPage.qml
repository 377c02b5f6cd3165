// The shortcuts that describe themselves, with their keys.
import QtQuick
import QtQuick.Layouts
import dud.components.form as Form
import dud.components.pages
import dud.controls as Dud
import dud.shortcuts

StackPage {
    id: root

    property var rows: []

    function rebuild() {
        const list = []
        for (let i = 0; i < ShortcutManager.shortcutObjects.length; ++i) {
            const shortcut = ShortcutManager.shortcutObjects[i]
            list.push({ description: shortcut.description !== undefined ? shortcut.description : "",
                        keys: shortcut.nativeText })
        }
        root.rows = list
    }

    objectName: "shortcutsPage"
    title: qsTr("Shortcuts")
    Component.onCompleted: root.rebuild()

    Connections {
        target: ShortcutManager
        function onUpdateShortcuts() { root.rebuild() }
    }

    initialElement: Component {
        StackPageElement {
            title: qsTr("Shortcuts")
            Form.TitledCard {
                Layout.fillWidth: true
                Repeater {
                    model: root.rows
                    delegate: Form.LabeledRow {
                        required property var modelData
                        size: Form.BaseRow.ExtraSmall
                        title: modelData.description
                        Dud.Label {
                            text: modelData.keys
                            textFormat: Text.PlainText
                        }
                    }
                }
            }
        }
    }
}
