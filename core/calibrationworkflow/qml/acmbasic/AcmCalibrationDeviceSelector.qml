// The card of the module: which module, which of its characterizations, automatic or manual
// orientation, and how many ports take part.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.controls as Dud
import dud.components
import dud.components.form
import dud.core
import dud.framekeeper
import dud.icons

TitledCard {
    id: root

    required property var basicAcmCalibration
    readonly property var config: basicAcmCalibration

    // The settings window on its page of external devices.
    function openExternalDevicesSettings() {
        const request = Qt.createQmlObject("import dud.settings; SettingsRequest { selectPage: SettingsRequest.ExternalDevices }",
                                           root)
        Framekeeper.show(CoreWindowIds.settings, { request: request })
    }

    LabeledRow {
        title: qsTr("ACM")

        Dud.ToolButton {
            objectName: "externalDevicesSettings"
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            padding: 0
            icon.source: Icons.info
            icon.width: 20
            icon.height: 20
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Open External Devices settings")
            onClicked: root.openExternalDevicesSettings()
        }
        ValueBoundComboBox {
            objectName: "acmDeviceBox"
            Layout.preferredWidth: 174
            model: root.config ? root.config.acmDevicesModel : null
            textRole: "display"
            valueRole: "device"
            followedValue: root.config ? root.config.acmDeviceView : undefined
            displayText: count === 0 ? qsTr("No ACM devices")
                       : currentIndex < 0 ? qsTr("Select ACM device...") : currentText
            onActivated: root.config.setAcmDeviceView(currentValue)
        }
    }
    LabeledRow {
        title: qsTr("Characterization")

        ValueBoundComboBox {
            objectName: "characterizationBox"
            Layout.preferredWidth: 140
            model: root.config ? root.config.characterizationsModel : null
            textRole: "display"
            valueRole: "characterizationIndex"
            followedValue: root.config ? root.config.characterizationIndex : undefined
            displayText: count === 0 ? qsTr("No characterizations")
                       : currentIndex < 0 ? qsTr("Select characterization...") : currentText
            onActivated: root.config.setCharacterizationIndex(currentValue)
        }
    }
    LabeledRow {
        title: qsTr("Auto Orientation")

        Dud.Switch {
            objectName: "autoOrientation"
            checked: !!root.config && root.config.orientation === BasicAcmCalibrationConfig.Auto
            onToggled: root.config.setOrientation(checked ? BasicAcmCalibrationConfig.Auto
                                                           : BasicAcmCalibrationConfig.Manual)
        }
    }
    LabeledRow {
        title: qsTr("Number of Ports")

        Repeater {
            model: root.config ? root.config.maxPortCount : 0
            delegate: Dud.RadioButton {
                required property int index
                objectName: "portCount" + (index + 1)
                text: String(index + 1)
                checked: root.config.usedPortCount === index + 1
                onClicked: {
                    root.config.setUsedPortCount(index + 1)
                    checked = Qt.binding(() => root.config.usedPortCount === index + 1)
                }
            }
        }
    }
}
