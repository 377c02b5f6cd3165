// Two buttons: "On"/"Off" or "Yes"/"No"; the first stands for true.
import QtQuick
import QtQuick.Controls

SegmentSwitch {
    id: root

    enum TextMode {
        OnOff,
        YesNo
    }
    property int textMode: BoolSegmentSwitch.OnOff
    property string firstText: root.textMode === BoolSegmentSwitch.YesNo ? qsTr("Yes") : qsTr("On")
    property string secondText: root.textMode === BoolSegmentSwitch.YesNo ? qsTr("No") : qsTr("Off")
    property bool state: false

    signal stateModified(bool state)

    Action {
        text: root.firstText
        checked: root.state
        onTriggered: root.stateModified(true)
    }
    Action {
        text: root.secondText
        checked: !root.state
        onTriggered: root.stateModified(false)
    }
}
