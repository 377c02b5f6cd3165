// The power at a port as a trace, read by a power sensor.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.controls as Dud
import dud.core as Core
import dud.framekeeper
import dud.icons
import "../.."

MeasurePopupPage {
    id: root

    title: qsTr("Power")
    buttonText: (typeName, test, active) => "P%1".arg(active + 1)

    RowLayout {
        Layout.fillWidth: true
        Dud.ToolButton {
            objectName: "externalDevicesInfoButton"
            implicitWidth: 20
            implicitHeight: 20
            icon.source: Icons.info
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Open External Devices settings")
            onClicked: {
                const request = Qt.createQmlObject(
                    "import dud.settings; SettingsRequest { selectPage: SettingsRequest.ExternalDevices }", root)
                Framekeeper.show(Core.CoreWindowIds.settings, { request: request })
            }
        }
        Dud.ComboBox {
            objectName: "powerSensorComboBox"
            Layout.fillWidth: true
            enabled: false
            displayText: qsTr("No sensors connected")
            model: []
        }
    }
}
