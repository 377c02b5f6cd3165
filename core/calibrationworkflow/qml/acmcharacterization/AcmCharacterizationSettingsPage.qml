// The start page of the user characterization: the module and its user slot, the analyzer with
// location and operator, the orientation mode, the cabling and connectors of the module's ports,
// and the status that gates "Characterize".
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.controls as Dud
import dud.components
import dud.components.form
import dud.core
import dud.framekeeper
import dud.icons

ColumnLayout {
    id: root

    required property var config
    property bool detecting: false
    readonly property bool configurationValid: !!config && config.errorStatus === AcmCharacterizationConfig.NoError
    readonly property bool autoOrientation: !!config && config.orientation === AcmCharacterizationEnums.Orientation.Auto

    signal characterizeRequested()
    signal detectRequested()
    signal resetRequested()

    spacing: 12

    function openExternalDevicesSettings() {
        const request = Qt.createQmlObject("import dud.settings; SettingsRequest { selectPage: SettingsRequest.ExternalDevices }",
                                           root)
        Framekeeper.show(CoreWindowIds.settings, { request: request })
    }

    TitledCard {
        Layout.fillWidth: true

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
                enabled: !root.detecting
                model: root.config ? root.config.acmDevicesModel : null
                textRole: "display"
                valueRole: "device"
                followedValue: root.config ? root.config.acmDeviceView : undefined
                displayText: count === 0 ? qsTr("No ACM detected")
                           : currentIndex < 0 ? qsTr("Select ACM device…") : currentText
                onActivated: root.config.setAcmDeviceView(currentValue)
            }
        }
        LabeledRow {
            title: qsTr("Characterization")

            ValueBoundComboBox {
                objectName: "characterizationBox"
                Layout.preferredWidth: 174
                model: root.config ? root.config.characterizationsModel : null
                textRole: "display"
                valueRole: "characterizationIndex"
                followedValue: root.config ? root.config.characterizationIndex : undefined
                displayText: count === 0 ? qsTr("No characterizations")
                           : currentIndex < 0 ? qsTr("Select characterization…") : currentText
                onActivated: root.config.characterizationIndex = currentValue
            }
        }
    }
    TitledCard {
        Layout.fillWidth: true

        LabeledRow {
            title: qsTr("Analyzer")

            Dud.TextField {
                objectName: "analyzerField"
                Layout.preferredWidth: 174
                readOnly: true
                text: root.config ? root.config.analyzerName : ""
            }
        }
        LabeledRow {
            title: qsTr("Location")

            Dud.TextField {
                objectName: "locationField"
                Layout.preferredWidth: 174
                placeholderText: qsTr("Add…")
                text: root.config ? root.config.locationName : ""
                onEditingFinished: {
                    if (root.config)
                        root.config.locationName = text
                }
            }
        }
        LabeledRow {
            title: qsTr("Operator")

            Dud.TextField {
                objectName: "operatorField"
                Layout.preferredWidth: 174
                placeholderText: qsTr("Add…")
                text: root.config ? root.config.operatorName : ""
                onEditingFinished: {
                    if (root.config)
                        root.config.operatorName = text
                }
            }
        }
    }
    TitledCard {
        Layout.fillWidth: true

        LabeledRow {
            title: qsTr("Auto Orientation")

            Dud.Switch {
                objectName: "autoOrientation"
                checked: root.autoOrientation
                onToggled: root.config.orientation = checked ? AcmCharacterizationEnums.Orientation.Auto
                                                             : AcmCharacterizationEnums.Orientation.Manual
            }
        }
    }
    AcmCharacterizationPortTable {
        Layout.fillWidth: true
        config: root.config
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        StatusLine {
            objectName: "configurationStatus"
            Layout.fillWidth: true
            maximumLineCount: 2
            kind: root.detecting ? StatusLine.InProgress
                : !root.configurationValid ? StatusLine.Error : StatusLine.Warning
            text: root.detecting ? qsTr("Detecting VNA ports…")
                : !root.config ? ""
                : !root.configurationValid ? root.config.errorStatusText
                : root.autoOrientation ? qsTr("Calibrated VNA ports required") : ""
        }
        Dud.Button {
            objectName: "resetButton"
            text: qsTr("Reset")
            Dud.DudControls.style: Dud.DudControls.Outline
            Dud.DudControls.size: Dud.DudControls.Large
            onClicked: root.resetRequested()
        }
        Dud.Button {
            objectName: "detectButton"
            text: qsTr("Detect VNA Ports")
            Dud.DudControls.style: Dud.DudControls.Outline
            Dud.DudControls.size: Dud.DudControls.Large
            enabled: !root.autoOrientation && !root.detecting
            onClicked: root.detectRequested()
        }
        Dud.Button {
            objectName: "characterizeButton"
            text: qsTr("Characterize")
            Dud.DudControls.style: Dud.DudControls.Filled
            Dud.DudControls.colorStyle: Dud.DudControls.Blue
            Dud.DudControls.size: Dud.DudControls.Large
            enabled: root.configurationValid && !root.detecting
            onClicked: root.characterizeRequested()
        }
    }
}
