// The sidebar page of the active channel: the channel selector, the stimulus menu of its sweep
// kind and its averaging.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.menu as DudMenu

DudMenu.Menu {
    id: root

    required property QtObject channelController
    required property var qmlComponentSelector
    readonly property QtObject channel: root.channelController ? root.channelController.activeChannel : null
    readonly property QtObject measurement: root.channel ? root.channel.measurement : null
    readonly property QtObject stimulus: root.channel ? root.channel.stimulusKeeper : null

    DudMenu.MenuItem {
        DudMenu.MenuRootLayout {
            width: parent ? parent.width : implicitWidth

            DudMenu.MenuGroupBox {
                Layout.fillWidth: true

                ActiveChannelSelector {
                    objectName: "activeChannelSelector"
                    Layout.fillWidth: true
                    controller: root.channelController
                }
            }

            // Without side padding: the stimulus menu brings its own.
            ColumnLayout {
                Layout.fillWidth: true

                Loader {
                    id: stimulusMenu
                    objectName: "stimulusMenuLoader"
                    Layout.fillWidth: true

                    function reload() {
                        if (!root.stimulus || !root.qmlComponentSelector) {
                            stimulusMenu.source = ""
                            return
                        }
                        const url = root.qmlComponentSelector.findQmlComponent("StimulusMenu", root.stimulus.type)
                        // The attenuators of the channel's measurement controls, where it has them.
                        const controls = root.measurement ? root.measurement.measurementControls : null
                        stimulusMenu.setSource(url, { stimulusKeeper: root.stimulus,
                                                      currentStimulus: root.stimulus.currentStimulus,
                                                      attenuators: controls ? controls.attenuators : null })
                    }

                    Component.onCompleted: stimulusMenu.reload()

                    Connections {
                        target: root
                        function onStimulusChanged() { stimulusMenu.reload() }
                    }
                    Connections {
                        target: root.stimulus
                        ignoreUnknownSignals: true
                        function onStimulusTypeChanged() { stimulusMenu.reload() }
                    }
                }
            }

            DudMenu.MenuCollapsableGroupBox {
                objectName: "averagingGroup"
                Layout.fillWidth: true
                title: qsTr("Channel Averaging")
                collapsed: false

                headerContent: Switch {
                    objectName: "averagingSwitch"
                    Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                    enabled: !!root.measurement
                    checked: root.measurement ? root.measurement.averagingEnabled : false
                    onToggled: {
                        if (root.measurement)
                            root.measurement.averagingEnabled = checked
                    }
                }

                DudMenu.MenuRowLayout {
                    labelText: qsTr("Averaged")
                    TextField {
                        objectName: "averagedField"
                        readOnly: true
                        text: root.measurement ? root.measurement.averaged : 0
                    }
                }
                DudMenu.MenuRowLayout {
                    labelText: qsTr("Factor")
                    IntSpinBox {
                        objectName: "factorInput"
                        enabled: !!root.measurement
                        editable: true
                        min: 0
                        max: 100000
                        value: root.measurement ? root.measurement.totalAverages : 0
                        onValueModified: value => root.measurement.totalAverages = value
                    }
                }
                DudMenu.MenuRowLayout {
                    labelText: qsTr("Avg Trigger")
                    BoolSegmentSwitch {
                        objectName: "averagingTriggerSwitch"
                        enabled: !!root.measurement
                        state: root.measurement ? root.measurement.averagingTriggerEnabled : false
                        onStateModified: state => root.measurement.averagingTriggerEnabled = state
                    }
                }
            }
        }
    }
}
