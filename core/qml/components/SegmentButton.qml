// A button of a SegmentRow: checkable, drawn as a SegmentSwitch draws its buttons, the checked one
// raised on the row's ground and the others flat on it.
import QtQuick
import QtQuick.Controls

Button {
    id: button

    checkable: true
    background: SegmentFace {
        implicitHeight: 24
        control: button
        chosen: button.checked
    }
}
