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
        // The connected power sensors; the one chosen reads the power for the measurement.
        Dud.ComboBox {
            id: sensors
            objectName: "powerSensorComboBox"
            readonly property QtObject selector: root.channel && root.channel.measurement
                                                 && root.channel.measurement.powerSensorSelector !== undefined
                                                 ? root.channel.measurement.powerSensorSelector : null
            Layout.fillWidth: true
            enabled: !!sensors.selector && sensors.count > 0
            model: sensors.selector ? sensors.selector.sensorCollection : []
            textRole: "modelName"
            currentIndex: sensors.selector ? sensors.selector.selectedIndex : -1
            displayText: sensors.count === 0 ? qsTr("No sensors connected")
                                             : sensors.currentIndex < 0 ? qsTr("No sensor selected")
                                                                        : sensors.currentText
            onActivated: index => sensors.selector.selectSensorAt(index)
        }
    }
}
