// A unit box whose step the user can fix per quantity (frequency, power, time) through its
// context menu.
import QtQuick
import QtQuick.Controls
import dud.coreutils

UnitSpinBox {
    id: root

    property bool configurableStep: true
    readonly property var stepSetting: root.configurableStep ? UnitsHelper.stepSettingForUnitType(root.unitType)
                                                                  : null
    readonly property bool _fixedStep: !!root.stepSetting && !root.stepSetting.automatic && root.stepSetting.step > 0

    effectiveNextValue: root._fixedStep ? MathUtils.nextValueWithDiscreteStep(root.stepSetting.step) : root.nextValue

    function openStepSettings() {
        if (!root.stepSetting)
            return null
        const popup = stepPopupComponent.createObject(root, { stepSetting: root.stepSetting, unitType: root.unitType })
        popup.closed.connect(() => popup.destroy())
        popup.open()
        return popup
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        enabled: !!root.stepSetting
        onClicked: mouse => contextMenu.popup()
    }

    Menu {
        id: contextMenu
        width: 170
        MenuItem {
            objectName: "stepSizeMenuItem"
            text: qsTr("Step Size...")
            onTriggered: root.openStepSettings()
        }
    }

    Component {
        id: stepPopupComponent
        StepSettingPopup {}
    }
}
