// The known analyzers: model, serial number, interface and state (or "Unsupported" for a USB
// analyzer the program cannot drive yet), with a Connect / Disconnect button on the hovered row and
// a favourite button.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud
import dud.components

ListView {
    id: root

    required property var selectedVna
    required property var deviceSelector
    property var proxyModel: null
    readonly property string activeModelName: root.selectedVna ? root.selectedVna.modelName : ""
    property int activeModelIndex: -1

    implicitHeight: contentHeight
    interactive: false
    model: root.proxyModel

    delegate: Item {
        id: row
        required property int index
        required property var display
        required property string modelName
        required property string serial
        required property int status
        required property bool favorite
        required property bool supported
        readonly property bool connectedOrConnecting: row.status === 3 || row.status === 2
        readonly property bool active: row.modelName === root.activeModelName

        width: ListView.view.width
        implicitHeight: 36
        onActiveChanged: if (row.active) root.activeModelIndex = row.index
        Component.onCompleted: if (row.active) root.activeModelIndex = row.index

        MouseArea {
            id: hover
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.NoButton
        }
        RowLayout {
            anchors.fill: parent
            Dud.Label {
                Layout.minimumWidth: 145
                Layout.fillWidth: true
                text: row.modelName
                elide: Text.ElideRight
            }
            Dud.Label {
                Layout.minimumWidth: 100
                Layout.fillWidth: true
                text: row.serial
            }
            Dud.Label {
                Layout.minimumWidth: 110
                Layout.fillWidth: true
                text: row.display && row.display.interfaceType === 0 ? qsTr("Demo") : qsTr("USB")
            }
            VnaConnectionStatusLabel {
                id: statusLabel
                objectName: "rowStatus"
                Layout.minimumWidth: 110
                connectionState: row.status
                // An analyzer whose family the program cannot drive yet says so instead of its state.
                text: row.supported ? statusLabel._entry[0] : qsTr("Unsupported")
                iconColor: row.supported ? statusLabel._entry[1] : Dud.ColorsDUD.red1
            }
            Dud.Button {
                objectName: "rowConnectButton"
                Layout.preferredWidth: 77
                visible: hover.containsMouse
                text: row.connectedOrConnecting ? qsTr("Disconnect") : qsTr("Connect")
                onClicked: row.connectedOrConnecting ? root.deviceSelector.disconnectSelectedVna()
                                                     : root.deviceSelector.requestSelectVnaAndConnect(row.display)
            }
            Dud.ToolButton {
                objectName: "favoriteButton"
                Layout.preferredWidth: 36
                opacity: row.favorite || hover.containsMouse ? 1 : 0
                text: row.favorite ? "\u2605" : "\u2606"
                onClicked: row.favorite ? root.deviceSelector.removeFromFavorites(row.display)
                                        : root.deviceSelector.addToFavorites(row.display)
            }
        }
    }
}
