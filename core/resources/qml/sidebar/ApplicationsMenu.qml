// The applications page: one card per extension plug-in with its description and a switch that
// enables it for the next start; a change asks whether to restart now.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.controls as Dud
import dud.menu
import dud.modhost
import dud.utils

MenuRootLayout {
    id: root
    objectName: "applicationsMenu"

    required property QtObject pluginsModel

    readonly property RoleFilterProxyModel extensions: RoleFilterProxyModel {
        sourceModel: root.pluginsModel
        filterRole: "category"
        filterAcceptsItem: category => category === PluginsCaterogies.extensionPluginCategoryKey()
    }

    ColumnLayout {
        objectName: "applicationsList"
        Layout.fillWidth: true
        spacing: 8
        Repeater {
            model: root.extensions
            delegate: ColumnLayout {
                id: entry
                required property var model
                required property int index
                Layout.fillWidth: true

                MenuCollapsableGroupBox {
                    Layout.fillWidth: true
                    title: entry.model.name
                    collapsed: false
                    headerContent: Dud.Switch {
                        objectName: "pluginSwitch_" + entry.model.name
                        Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                        checked: entry.model.checked
                        onToggled: {
                            if (checked === entry.model.checked)
                                return
                            entry.model.checked = checked
                            root.restartDialog.open()
                        }
                    }
                    Dud.Label {
                        Layout.fillWidth: true
                        text: entry.model.description
                        wrapMode: Text.WordWrap
                        color: Dud.ColorsDW.textTertiary
                    }
                }
                Separator {
                    Layout.fillWidth: true
                    visible: entry.index < root.extensions.count - 1
                }
            }
        }
    }

    // The confirmation is a popup, not an item of the page.
    readonly property ConfirmationDialog restartDialog: ConfirmationDialog {
        objectName: "restartDialog"
        parent: root
        title: qsTr("Restart required")
        message: qsTr("The app needs to be restarted to apply changes")
        confirmActionText: qsTr("Restart Now")
        onAccepted: AppRestarter.requireReboot()
    }
}
