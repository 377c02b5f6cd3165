import QtQuick
import QtQuick.Templates as T
import dud.controls
import dud.icons

T.TabBar {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    spacing: 4

    function _scrollToCurrent() {
        if (!list || count === 0)
            return
        if (currentIndex === 0)
            list.positionViewAtBeginning()
        else if (currentIndex === count - 1)
            list.positionViewAtEnd()
        else
            list.positionViewAtIndex(currentIndex, ListView.Center)
    }
    onCurrentIndexChanged: Qt.callLater(_scrollToCurrent)
    onWidthChanged: if (list) list.positionViewAtIndex(currentIndex, ListView.Contain)

    readonly property ListView list: contentItem

    function _scrollBy(delta) {
        const first = list.originX
        const last = Math.max(first, list.originX + list.contentWidth - list.width)
        list.contentX = Math.max(first, Math.min(last, list.contentX + delta))
    }

    contentItem: ListView {
        model: control.contentModel
        currentIndex: control.currentIndex
        spacing: control.spacing
        orientation: ListView.Horizontal
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.AutoFlickIfNeeded
        snapMode: ListView.NoSnap
        highlightMoveDuration: 250
        highlightResizeDuration: 0
        highlightFollowsCurrentItem: true
        highlightRangeMode: ListView.ApplyRange
        preferredHighlightBegin: 48
        preferredHighlightEnd: width - 48

        Rectangle {
            objectName: "rewindLeft"
            parent: control
            width: 20; height: 20; radius: 10
            x: 0
            anchors.verticalCenter: parent.verticalCenter
            visible: !control.list.atXBeginning
            color: ColorsDUD.button.background.gray.main
            ColorImage {
                anchors.centerIn: parent
                width: 12; height: 12
                sourceSize: Qt.size(12, 12)
                source: Icons.arrowLeft
                color: ColorsDUD.toolbutton.foreground.primary
            }
            TapHandler { onTapped: control._scrollBy(-control.list.width) }
        }
        Rectangle {
            objectName: "rewindRight"
            parent: control
            width: 20; height: 20; radius: 10
            x: control.width - width
            anchors.verticalCenter: parent.verticalCenter
            visible: !control.list.atXEnd
            color: ColorsDUD.button.background.gray.main
            ColorImage {
                anchors.centerIn: parent
                width: 12; height: 12
                sourceSize: Qt.size(12, 12)
                rotation: 180
                source: Icons.arrowLeft
                color: ColorsDUD.toolbutton.foreground.primary
            }
            TapHandler { onTapped: control._scrollBy(control.list.width) }
        }
    }

    background: null
}
