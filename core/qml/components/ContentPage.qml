// Header, content and footer components stacked top to bottom.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Control {
    id: root
    property Component header
    property Component content
    property Component footer
    property real headerContentSpacing: 0

    contentItem: ColumnLayout {
        spacing: 0
        Loader {
            Layout.fillWidth: true
            sourceComponent: root.header
            visible: !!root.header
        }
        Item {
            Layout.preferredHeight: root.header ? root.headerContentSpacing : 0
        }
        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: root.content
        }
        Loader {
            Layout.fillWidth: true
            sourceComponent: root.footer
            visible: !!root.footer
        }
    }
}
