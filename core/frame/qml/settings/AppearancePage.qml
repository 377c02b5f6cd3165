// The colour theme, the sweep marker and the action bar's configuration.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components.form as Form
import dud.components.pages
import dud.controls as Dud
import dud.core
import dud.icons

StackPage {
    id: root

    objectName: "appearancePage"
    title: qsTr("Appearance")

    initialElement: Component {
        StackPageElement {
            title: qsTr("Appearance")

            Form.TitledCard {
                Layout.fillWidth: true
                title: qsTr("Display")
                Form.LabeledRow {
                    title: qsTr("Interface Theme")
                    Repeater {
                        model: [
                            { text: qsTr("Light"), theme: AppTheme.Light, icon: Icons.lightTheme },
                            { text: qsTr("Dark"), theme: AppTheme.Dark, icon: Icons.darkTheme },
                            { text: qsTr("System"), theme: AppTheme.System, icon: Icons.systemTheme }
                        ]
                        delegate: Dud.Button {
                            required property var modelData
                            objectName: "themeButton_" + modelData.text
                            text: modelData.text
                            icon.source: modelData.icon
                            checkable: true
                            checked: ApplicationSettings.theme === modelData.theme
                            onClicked: ApplicationSettings.theme = modelData.theme
                        }
                    }
                }
            }

            Form.TitledCard {
                Layout.fillWidth: true
                title: qsTr("Diagram")
                Form.LabeledRow {
                    title: qsTr("Sweep Marker")
                    Dud.Switch {
                        objectName: "sweepMarkerSwitch"
                        checked: ApplicationSettings.sweepMarkerEnabled
                        onToggled: ApplicationSettings.sweepMarkerEnabled = !ApplicationSettings.sweepMarkerEnabled
                    }
                }
            }

            Form.TitledCard {
                Layout.fillWidth: true
                title: qsTr("Panel Settings")
                Form.LabeledRow {
                    title: qsTr("Action Bar")
                    Dud.Button {
                        objectName: "actionBarConfigButton"
                        implicitWidth: 56
                        implicitHeight: 28
                        text: qsTr("Config")
                        onClicked: root.pushPage(actionBarPage)
                    }
                }
            }
        }
    }

    Component {
        id: actionBarPage
        ActionBarPage {}
    }
}
