// The fixture page: port extension, de-embedding, embedding and port impedance conversion of the
// active channel's measurement, each switched here and set up in its window. A window the program
// does not provide leaves its button disabled.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.controls as Dud
import dud.core as Core
import dud.framekeeper
import dud.menu

MenuRootLayout {
    id: root
    objectName: "fixtureMenu"

    required property QtObject channelController

    readonly property QtObject channel: root.channelController ? root.channelController.activeChannel : null
    readonly property QtObject measurement: root.channel ? root.channel.measurement : null

    function windowShown(windowId) {
        return Framekeeper.registeredWindows.indexOf(windowId) >= 0
    }

    MenuGroupBox {
        ActiveChannelSelector {
            objectName: "fixtureChannelSelector"
            Layout.fillWidth: true
            controller: root.channelController
        }
    }

    Repeater {
        model: [
            { name: "portExtension", title: qsTr("Port Extension"), manager: "portExtensionManager",
              window: Core.CoreWindowIds.portExtensionSettings },
            { name: "deembedding", title: qsTr("De-Embedding"), manager: "deembeddingManager",
              window: Core.CoreWindowIds.fixtureSimulation },
            { name: "embedding", title: qsTr("Embedding"), manager: "embeddingManager",
              window: Core.CoreWindowIds.fixtureSimulation },
            { name: "zConversion", title: qsTr("Z0 Conversion"), manager: "zconversionManagerView",
              window: Core.CoreWindowIds.fixtureSimulation }]
        delegate: MenuGroupBox {
            id: group
            required property var modelData
            readonly property QtObject manager: root.measurement ? root.measurement[group.modelData.manager] : null
            Layout.fillWidth: true
            title: group.modelData.title

            MenuRowLayout {
                labelText: group.modelData.title
                Dud.Switch {
                    objectName: group.modelData.name + "Switch"
                    enabled: !!group.manager
                    checked: !!group.manager && group.manager.enabled
                    onToggled: group.manager.enabled = checked
                }
            }
            MenuRowLayout {
                labelText: qsTr("Settings")
                Dud.Button {
                    objectName: group.modelData.name + "WindowButton"
                    text: qsTr("Setup...")
                    enabled: root.windowShown(group.modelData.window)
                    onClicked: Framekeeper.show(group.modelData.window)
                }
            }
        }
    }
}
