// The receiver attenuators of the channel's measurement controls: one "Attenuation" row per
// attenuator while the controller says they are available.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud
import dud.menu

Loader {
    id: root

    property var attenuators: null
    readonly property bool available: !!root.attenuators && !!root.attenuators.controller
                                      && root.attenuators.controller.available === true

    Layout.fillWidth: true
    active: root.available
    visible: root.active

    sourceComponent: ColumnLayout {
        spacing: 8
        Repeater {
            model: root.attenuators ? root.attenuators.model : null
            delegate: MenuRowLayout {
                id: row
                required property var model
                readonly property var choices: row.model.availableAttenuations || []
                labelText: qsTr("Attenuation")
                Dud.ComboBox {
                    objectName: "attenuationComboBox"
                    model: row.choices.map(value => qsTr("%1 dB").arg(value))
                    currentIndex: row.choices.indexOf(row.model.attenuation)
                    onActivated: index => row.model.attenuation = row.choices[index]
                }
            }
        }
    }
}
