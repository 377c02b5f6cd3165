// The offsets added to the expected level of each receiver, in decibels.
import QtQuick
import QtQuick.Layouts
import dud.components
import dud.components.form
import dud.units

InsetTitledFrame {
    id: root

    required property var receiverCalibrationConfig
    readonly property var config: root.receiverCalibrationConfig

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 8

        LabeledRow {
            Layout.fillWidth: true
            size: BaseRow.Small
            title: qsTr("Reference")
            UnitSpinBox {
                objectName: "referenceOffset"
                Layout.preferredWidth: 120
                unitType: UnitType.Decibel
                value: root.config ? root.config.referenceOffsetDb : 0
                onValueModified: value => root.config.referenceOffsetDb = value
            }
        }
        LabeledRow {
            Layout.fillWidth: true
            size: BaseRow.Small
            title: qsTr("Test")
            UnitSpinBox {
                objectName: "testOffset"
                Layout.preferredWidth: 120
                unitType: UnitType.Decibel
                value: root.config ? root.config.testOffsetDb : 0
                onValueModified: value => root.config.testOffsetDb = value
            }
        }
    }
}
