// The sidebar page "Calibration": the quick calibration windows, the kit and connector libraries,
// the calibration set, the correction switches and calibration trigger source of the active
// channel, and the system impedance.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.controls
import dud.core as Core
import dud.framekeeper
import dud.menu as DudMenu

DudMenu.Menu {
    id: root

    required property QtObject channelController
    required property QtObject systemImpedanceController

    readonly property QtObject channel: root.channelController ? root.channelController.activeChannel : null
    readonly property QtObject measurement: root.channel ? root.channel.measurement : null

    // Shows a window of the window manager by its identifier (one of CoreWindowIds).
    function showWindow(windowId) {
        Framekeeper.show(windowId)
    }

    DudMenu.MenuItem {
        DudMenu.MenuRootLayout {
            width: parent ? parent.width : implicitWidth

            DudMenu.MenuGroupBox {
                Layout.fillWidth: true
                ActiveChannelSelector {
                    Layout.fillWidth: true
                    controller: root.channelController
                }
            }

            DudMenu.MenuCollapsableGroupBox {
                objectName: "quickCalibrationGroup"
                Layout.fillWidth: true
                title: qsTr("Quick Calibration")
                collapsed: false

                DudMenu.MenuRowLayout {
                    labelText: qsTr("S-parameters")
                    RowLayout {
                        Button {
                            objectName: "acmWizard"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            text: qsTr("ACM...")
                            onClicked: root.showWindow(Core.CoreWindowIds.calibrationAcmWizard)
                        }
                        Button {
                            objectName: "kitWizard"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            text: qsTr("Kit...")
                            onClicked: root.showWindow(Core.CoreWindowIds.calibrationWizard)
                        }
                    }
                }
                DudMenu.MenuRowLayout {
                    labelText: qsTr("Power")
                    RowLayout {
                        Button {
                            objectName: "sourcePowerCalibrationButton"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Layout.minimumWidth: implicitWidth
                            text: qsTr("Source...")
                            onClicked: root.showWindow(Core.CoreWindowIds.calibrationPowerWizard)
                        }
                        Button {
                            objectName: "receiverCalibrationButton"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            // The whole text, never cut short.
                            Layout.minimumWidth: implicitWidth
                            text: qsTr("Receiver...")
                            onClicked: root.showWindow(Core.CoreWindowIds.calibrationReceiverWizard)
                        }
                    }
                }
            }

            DudMenu.MenuCollapsableGroupBox {
                Layout.fillWidth: true
                title: qsTr("ACM")
                collapsed: false
                DudMenu.MenuRowLayout {
                    labelText: qsTr("Definition")
                    Button {
                        text: qsTr("Characterization...")
                        onClicked: root.showWindow(Core.CoreWindowIds.calibrationAcmCharacterizationWizard)
                    }
                }
            }

            DudMenu.MenuCollapsableGroupBox {
                Layout.fillWidth: true
                title: qsTr("Kits & Connectors")
                collapsed: false
                DudMenu.MenuRowLayout {
                    labelText: qsTr("Cal Kits")
                    Button {
                        objectName: "editKitsButton"
                        text: qsTr("Edit Kits...")
                        onClicked: root.showWindow(Core.CoreWindowIds.calibrationKits)
                    }
                }
                DudMenu.MenuRowLayout {
                    labelText: qsTr("Connectors")
                    Button {
                        objectName: "editConnectorsButton"
                        text: qsTr("Edit Connectors...")
                        onClicked: root.showWindow(Core.CoreWindowIds.connectorsLibrary)
                    }
                }
            }

            DudMenu.MenuCollapsableGroupBox {
                objectName: "settingsGroup"
                Layout.fillWidth: true
                title: qsTr("Settings")
                collapsed: false
                DudMenu.MenuRowLayout {
                    labelText: qsTr("Cal Set")
                    Button {
                        objectName: "calibrationSetButton"
                        text: qsTr("Setup...")
                        onClicked: root.showWindow(Core.CoreWindowIds.calibrationSet)
                    }
                }
                DudMenu.MenuRowLayout {
                    objectName: "userCorrectionRow"
                    labelText: qsTr("User Correction")
                    enabled: root.measurement !== null
                    Switch {
                        objectName: "userCorrection"
                        checked: root.measurement !== null && root.measurement.userCorrectionEnabled
                        onToggled: root.measurement.userCorrectionEnabled = checked
                    }
                }
                DudMenu.MenuRowLayout {
                    labelText: qsTr("Sys Correction")
                    Switch {
                        objectName: "systemCorrection"
                        checked: root.measurement !== null && root.measurement.systemCorrectionEnabled
                        onToggled: {
                            if (root.measurement)
                                root.measurement.systemCorrectionEnabled = checked
                            else
                                checked = false
                        }
                    }
                }
                DudMenu.MenuRowLayout {
                    objectName: "triggerSourceRow"
                    labelText: qsTr("Trigger Source")
                    enabled: root.measurement !== null
                    SegmentSwitch {
                        objectName: "calibrationTriggerSource"
                        Action {
                            text: qsTr("Internal")
                            checkable: true
                            checked: root.measurement === null
                                     || root.measurement.calibrationTriggerSource === Core.CalibrationTriggerSource.TriggerSource.Internal
                            onTriggered: root.measurement.calibrationTriggerSource = Core.CalibrationTriggerSource.TriggerSource.Internal
                        }
                        Action {
                            text: qsTr("System")
                            checkable: true
                            checked: root.measurement !== null
                                     && root.measurement.calibrationTriggerSource === Core.CalibrationTriggerSource.TriggerSource.System
                            onTriggered: root.measurement.calibrationTriggerSource = Core.CalibrationTriggerSource.TriggerSource.System
                        }
                    }
                }
            }

            DudMenu.MenuCollapsableGroupBox {
                objectName: "impedanceGroup"
                Layout.fillWidth: true
                title: qsTr("System Impedance")
                collapsed: false
                DudMenu.MenuRowLayout {
                    labelText: qsTr("Auto Select")
                    Switch {
                        objectName: "autoSelectImpedance"
                        checked: root.systemImpedanceController !== null
                                 && root.systemImpedanceController.autoSelectImpedance
                        onToggled: root.systemImpedanceController.autoSelectImpedance = checked
                    }
                }
                Repeater {
                    model: root.systemImpedanceController
                    delegate: DudMenu.MenuRowLayout {
                        required property int index
                        required property var model
                        labelText: qsTr("Port %1").arg(index + 1)
                        TextField {
                            objectName: "impedance" + (index + 1)
                            text: Number(model.value).toString()
                            validator: DoubleValidator { bottom: 0 }
                            rightPadding: ohm.width + 8
                            onEditingFinished: model.value = Number(text)
                            Label {
                                id: ohm
                                anchors.right: parent.right
                                anchors.rightMargin: 4
                                anchors.verticalCenter: parent.verticalCenter
                                text: "\u03A9"
                            }
                        }
                    }
                }
            }
        }
    }
}
