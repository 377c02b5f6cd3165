import QtQuick
import QtQuick.Templates as T
import QtQuick.Window
import dud.controls
import dud.controls.impl

T.Menu {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 1 + 2
    margins: 10
    font.pixelSize: 13
    transformOrigin: !cascade ? Item.Top : (mirrored ? Item.TopRight : Item.TopLeft)

    delegate: MenuItem {}

    // Items made by a Repeater or Instantiator close the menu like direct children; items with a
    // sub-menu do not. Each item is connected once, however often the count changes.
    property var _dismissConnected: []
    function _connectDismiss() {
        for (let i = 0; i < count; ++i) {
            const item = itemAt(i)
            if (!item || item.triggered === undefined || _dismissConnected.indexOf(item) >= 0)
                continue
            // The sub-menu of an item may be attached after the count changed: ask when triggered.
            item.triggered.connect(function() { if (!item.subMenu) control.dismiss() })
            _dismissConnected.push(item)
        }
    }
    onCountChanged: _connectDismiss()

    contentItem: ListView {
        implicitHeight: contentHeight
        model: control.contentModel
        interactive: Window.window ? contentHeight + control.topPadding + control.bottomPadding > control.height : false
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        currentIndex: control.currentIndex
        T.ScrollBar.vertical: ScrollBar {}
    }

    enter: GrowEnter { scaleDuration: 120; opacityDuration: 50 }
    exit: GrowExit { scaleDuration: 120; opacityDuration: 50 }

    background: FloatingSurface {
        implicitWidth: 160
        implicitHeight: 24
        group: ColorsDUD.menuControl
        radius: 6
    }
}
