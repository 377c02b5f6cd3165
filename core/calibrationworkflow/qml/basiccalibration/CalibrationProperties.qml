// "Settings": the settings of the current process, by its kind.
import QtQuick
import dud.core
import QtQuick.Controls
import QtQuick.Layouts

GroupBox {
    id: root

    property var process: null
    title: qsTr("Settings")

    readonly property bool isTransmission: process !== null && process.ports !== undefined
                                           && process.sourcePortIndex !== undefined
    readonly property bool isEnhanced: process !== null && process.availableSourcePorts !== undefined
    readonly property bool isReflection: process !== null && process.measureLoad !== undefined
    readonly property bool isFullMultiport: process !== null && process.availableCommonPorts !== undefined

    function portNames(ports) {
        const names = []
        for (let i = 0; i < (ports ? ports.length : 0); ++i)
            names.push(qsTr("Port %1").arg(ports[i] + 1))
        return names
    }

    GridLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        columns: 2
        visible: root.isTransmission || root.isEnhanced || root.isReflection || root.isFullMultiport

        Label { text: qsTr("Source Port"); Layout.preferredWidth: 105; visible: root.isTransmission || root.isEnhanced }
        ComboBox {
            objectName: "sourcePortChoice"
            Layout.fillWidth: true
            visible: root.isTransmission || root.isEnhanced
            model: root.portNames(root.isEnhanced ? root.process.availableSourcePorts
                                                  : (root.isTransmission ? root.process.ports : []))
            // A response thru's source index counts the calibration's ports, of which the box lists
            // only those that can source: the box shows and chooses the port itself.
            currentIndex: !visible ? -1
                          : root.isEnhanced ? root.process.sourcePortIndex
                          : root.process.ports.indexOf(root.process.sourcePort)
            onActivated: (position) => {
                if (root.isEnhanced)
                    root.process.sourcePortIndex = position
                else
                    root.process.selectSourcePort(root.process.ports[position])
            }
        }

        Label { text: qsTr("Measure Load"); Layout.preferredWidth: 105; visible: root.isReflection }
        Switch {
            objectName: "measureLoad"
            visible: root.isReflection
            checked: root.isReflection && root.process.measureLoad
            onToggled: root.process.measureLoad = checked
        }

        Label {
            text: qsTr("Reduce Thru"); Layout.preferredWidth: 105
            visible: root.isFullMultiport && root.process.allPortIndices.length > 2
        }
        Switch {
            objectName: "reduceThru"
            visible: root.isFullMultiport && root.process.allPortIndices.length > 2
            checked: root.isFullMultiport && root.process.reduceTransmissions
            onToggled: root.process.reduceTransmissions = checked
        }
        Label { text: qsTr("Reduce Reflection"); Layout.preferredWidth: 105; visible: root.isFullMultiport }
        Switch {
            objectName: "reduceReflection"
            visible: root.isFullMultiport
            checked: root.isFullMultiport && root.process.reduceReflections
            onToggled: root.process.reduceReflections = checked
        }
        Label {
            text: qsTr("Common Port"); Layout.preferredWidth: 105
            visible: root.isFullMultiport && (root.process.reduceReflections || root.process.reduceTransmissions)
        }
        ComboBox {
            objectName: "commonPortChoice"
            Layout.fillWidth: true
            visible: root.isFullMultiport && (root.process.reduceReflections || root.process.reduceTransmissions)
            model: root.isFullMultiport ? root.portNames(root.process.availableCommonPorts) : []
            currentIndex: root.isFullMultiport ? root.process.commonPortIndex : -1
            onActivated: (position) => root.process.commonPortIndex = position
        }
    }

    Label {
        anchors.horizontalCenter: parent.horizontalCenter
        visible: root.process !== null && !root.isTransmission && !root.isEnhanced && !root.isReflection
                 && !root.isFullMultiport
        text: qsTr("No additional settings")
    }
}
