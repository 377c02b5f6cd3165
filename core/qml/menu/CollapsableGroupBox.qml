// A group with a header that collapses and expands it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.controls as Dud
import dud.icons

Item {
    id: root

    property string title
    property bool collapsed: true
    property Item headerContent: null
    default property alias contentData: contentHolder.data
    readonly property Item contentItem: contentHolder
    readonly property real headerHeight: 24

    // The content follows the box's width, so only the header sets the implicit width.
    implicitWidth: header.implicitWidth
    implicitHeight: root.collapsed ? root.headerHeight : root.headerHeight + 12 + contentHolder.implicitHeight + 6
    Layout.fillWidth: true
    Layout.preferredHeight: implicitHeight
    clip: true

    Behavior on implicitHeight {
        NumberAnimation {
            duration: 200
            easing.type: Easing.InOutQuad
        }
    }

    onHeaderContentChanged: {
        if (root.headerContent)
            root.headerContent.parent = headerSlot
    }

    // Declared through data: the default property is the content.
    data: [
        Item {
            id: header
            objectName: "groupHeader"
            width: root.width
            height: root.headerHeight
            implicitWidth: titleLabel.implicitWidth + headerSlot.implicitWidth + 60

            TapHandler {
                onTapped: root.collapsed = !root.collapsed
            }
            Dud.Label {
                id: titleLabel
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                text: root.title.toUpperCase()
                font.pixelSize: 11
                font.weight: Font.Medium
                font.letterSpacing: 0.44
                color: Dud.ColorsDUD.menu.panel.textSecondary
            }
            Item {
                id: headerSlot
                anchors.right: chevron.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: childrenRect.width
                width: childrenRect.width
                height: parent.height
            }
            Dud.ColorImage {
                id: chevron
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                source: Icons.chevronRight
                sourceSize.width: 16
                sourceSize.height: 16
                color: Dud.ColorsDUD.menu.panel.iconPrimary
                rotation: root.collapsed ? 0 : 90
                Behavior on rotation {
                    NumberAnimation {
                        duration: 200
                    }
                }
            }
        },
        Item {
            id: contentHolder
            y: root.headerHeight + 12
            width: root.width
            height: implicitHeight
            visible: !root.collapsed || root.height > root.headerHeight
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
    ]
}
