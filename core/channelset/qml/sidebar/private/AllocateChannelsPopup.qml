// Sets the number of channels and the layout of the channel area.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.controls as Dud
import dud.icons
import dud.layouts
import "AllocateLayoutsIcons.js" as Allocate

MovablePopup {
    id: root

    required property QtObject channelController
    readonly property int minChannelCount: 1
    readonly property int maxChannelCount: 32
    readonly property int channelCount: root.channelController && root.channelController.channels
                                        ? root.channelController.channels.size : 0

    title: qsTr("Allocate Channels")
    paddings: 16
    moveEnabled: false

    function allocate(entry) {
        if (!root.channelController)
            return
        root.channelController.layoutType = entry.layoutType
        root.channelController.resizeChannels(entry.value)
        root._chosenLayout = entry.layoutType
    }

    // The layout of the last preset: the workspace gives up a layout that does not fit the channel
    // views it shows while they come and go; one that fits the channels is set again.
    property int _chosenLayout: -1
    onVisibleChanged: root._chosenLayout = -1
    Connections {
        target: root.channelController
        function onLayoutTypeChanged() {
            const type = root.channelController.layoutType
            if (root._chosenLayout < 0 || type === root._chosenLayout)
                return
            const fits = LayoutHelper.fittingType(root._chosenLayout, root.channelCount) === root._chosenLayout
            if (type === LayoutConstants.Auto && fits)
                root.channelController.layoutType = root._chosenLayout
            else
                root._chosenLayout = -1
        }
    }

    ColumnLayout {
        width: root.availableWidth
        spacing: 8

        IntSpinBox {
            id: countBox
            objectName: "channelCountSpinBox"
            Layout.fillWidth: true
            implicitHeight: 26
            editable: true
            min: root.minChannelCount
            max: root.maxChannelCount
            value: root.channelCount
            onValueModified: value => {
                root._chosenLayout = -1
                if (root.channelController)
                    root.channelController.resizeChannels(value)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Dud.Label {
                text: root.minChannelCount
                color: Dud.ColorsDUD.form.foreground.secondary
            }
            Item {
                Layout.fillWidth: true
            }
            Dud.Label {
                text: root.maxChannelCount
                color: Dud.ColorsDUD.form.foreground.secondary
            }
        }

        GridLayout {
            columns: 4
            rowSpacing: 3
            columnSpacing: 3

            Repeater {
                model: Allocate.layouts
                delegate: Dud.Button {
                    required property var modelData
                    objectName: "allocate_" + modelData.icon
                    implicitWidth: 58
                    text: modelData.value
                    icon.source: Icons.resolvePath(modelData.icon)
                    icon.width: 20
                    icon.height: 20
                    Dud.DudControls.colorStyle: Dud.DudControls.Gray
                    Dud.DudControls.style: Dud.DudControls.Filled
                    onClicked: root.allocate(modelData)
                }
            }
        }
    }
}
