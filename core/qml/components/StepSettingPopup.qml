// The step of one quantity: automatic (the series) or a fixed step.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.controls as Dud
import dud.coreutils
import dud.components.form as Form
import dud.components.impl

Dialog {
    id: root

    property var stepSetting: null
    property int unitType: 0
    readonly property bool automatic: root.stepSetting ? root.stepSetting.automatic : true

    modal: true
    width: 340
    parent: Overlay.overlay
    anchors.centerIn: parent
    title: qsTr("%1 Step Size").arg(UnitsHelper.quantityNameForUnitType(root.unitType))
    header: PopupHeader {
        title: root.title
        onClosed: root.close()
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 12

        BoolSegmentSwitch {
            objectName: "stepModeSwitch"
            Layout.fillWidth: true
            firstText: qsTr("Auto")
            secondText: qsTr("Fixed")
            state: root.automatic
            onStateModified: state => {
                if (root.stepSetting)
                    root.stepSetting.automatic = state
            }
        }

        Form.TitledCard {
            Layout.fillWidth: true
            Form.LabeledRow {
                size: Form.BaseRow.ExtraSmall
                title: qsTr("Step")
                FlatUnitSpinBox {
                    objectName: "stepSpinBox"
                    enabled: !root.automatic
                    min: 0
                    unitType: root.unitType
                    value: root.stepSetting ? root.stepSetting.step : 0
                    onValueModified: value => {
                        if (root.stepSetting)
                            root.stepSetting.step = value
                    }
                }
            }
        }
    }
}
