import QtQuick
import QtQuick.Templates as T
import dud.controls

T.MenuSeparator {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 6
    rightPadding: 6
    topPadding: 1
    bottomPadding: 1
    contentItem: Rectangle {
        implicitWidth: 100
        implicitHeight: 1
        color: ColorsDUD.menuSeparator
    }
}
