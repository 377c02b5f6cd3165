import QtQuick
import QtQuick.Templates as T
import dud.controls
import "." as Impl

// The floating list of a combo box.
T.Popup {
    id: control
    // Set when the popup is about to show and cleared when it is about to hide: the visibility
    // itself lags behind because of the transitions.
    property bool popupIsOpen: false
    onAboutToShow: popupIsOpen = true
    onAboutToHide: popupIsOpen = false

    // The combo box sets the content size; the popup takes it with its padding.
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    leftPadding: 1
    rightPadding: 1
    topPadding: 2 + 1
    bottomPadding: 2 + 1
    margins: 12
    transformOrigin: Item.Top

    enter: Impl.GrowEnter {}
    exit: Impl.GrowExit {}

    background: Impl.FloatingSurface {
        group: ColorsDUD.popup
        radius: 6
    }
}
