// "Calibration Kit": the kit and its connector type.
import QtQuick
import dud.core
import QtQuick.Controls
import QtQuick.Layouts

GroupBox {
    id: root

    property var presetModel: null
    title: qsTr("Calibration Kit")

    RowLayout {
        anchors.fill: parent
        spacing: 8
        ComboBox {
            id: kits
            objectName: "kitChoice"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            model: root.presetModel ? root.presetModel.kits : null
            textRole: "display"
            currentIndex: root.presetModel ? root.presetModel.selectedKitIndex : -1
            onActivated: (row) => root.presetModel.selectKit(row)
            onCountChanged: currentIndex = Qt.binding(() => root.presetModel ? root.presetModel.selectedKitIndex : -1)
        }
        ComboBox {
            objectName: "connectorChoice"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            model: root.presetModel ? root.presetModel.availableConnectors : []
            currentIndex: root.presetModel ? root.presetModel.selectedConnectorTypeIndex : -1
            onActivated: (row) => root.presetModel.selectConnectorType(row)
            onCountChanged: currentIndex = Qt.binding(
                                () => root.presetModel ? root.presetModel.selectedConnectorTypeIndex : -1)
        }
    }
}
