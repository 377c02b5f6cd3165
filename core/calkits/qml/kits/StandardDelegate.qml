// One standard of the kit page's list: its name, and its type and connector.
import QtQuick
import QtQuick.Controls
import dud.core

ItemDelegate {
    id: root

    required property var standardView
    property bool readOnly: false

    signal deleteRequest()

    readonly property var typeNames: [qsTr("Open"), qsTr("Short"), qsTr("Load"), qsTr("Thru"), qsTr("Line")]
    readonly property string connectorType: {
        const s = root.standardView ? root.standardView.standard : null
        if (!s)
            return ""
        const c = s.connector !== undefined ? s.connector : s.connector1
        return c && c.specification ? c.specification.type : ""
    }

    height: 42
    hoverEnabled: true

    contentItem: Column {
        Label { text: root.standardView ? root.standardView.name : "" }
        Label {
            text: [root.typeNames[root.standardView ? root.standardView.standardType : 0], root.connectorType]
                  .filter(t => t.length > 0).join(", ")
            opacity: 0.7
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: menu.popup()
    }

    Menu {
        id: menu
        MenuItem {
            text: qsTr("Delete")
            enabled: !root.readOnly
            onTriggered: root.deleteRequest()
        }
    }
}
