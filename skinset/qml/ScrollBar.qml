import QtQuick
import QtQuick.Templates as T
import dud.controls

T.ScrollBar {
    id: control
    readonly property bool _hot: control.interactive && control.hovered

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    leftPadding: _hot ? 1 : 2
    rightPadding: 2
    visible: control.policy !== T.ScrollBar.AlwaysOff
    minimumSize: orientation === Qt.Horizontal ? height / width : width / height

    contentItem: Rectangle {
        objectName: "handle"
        implicitWidth: control._hot ? 4 : 3
        implicitHeight: 4
        radius: Math.min(width, height) / 2
        color: ColorsDUD.scroll.fill
        opacity: 0.0
    }

    background: Item { opacity: 0.0 }

    states: State {
        name: "active"
        when: control.policy === T.ScrollBar.AlwaysOn || (control.active && control.size < 1.0)
        PropertyChanges { target: control.contentItem; opacity: 1.0 }
        PropertyChanges { target: control.background; opacity: 1.0 }
    }

    transitions: [
        Transition {
            to: "active"
            NumberAnimation { targets: [control.contentItem, control.background]; property: "opacity"; to: 1.0 }
        },
        Transition {
            from: "active"
            SequentialAnimation {
                PropertyAction { targets: [control.contentItem, control.background]; property: "opacity"; value: 1.0 }
                PauseAnimation { duration: 2450 }
                NumberAnimation { targets: [control.contentItem, control.background]; property: "opacity"; to: 0.0 }
            }
        }
    ]
}
