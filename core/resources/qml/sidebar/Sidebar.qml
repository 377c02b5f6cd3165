// The side menu of the main window: the menus of the instrument, its correction, measurement,
// analysis and utilities in their groups, and the settings button in the footer.
import QtQuick
import dud.core as Core
import dud.framekeeper
import dud.icons
import dud.markers as Markers
import dud.menu as DudMenu
import dud.saverecall as SaveRecall
import dud.tracetests as TraceTests

DudMenu.MainMenu {
    id: root
    objectName: "sidebarMainMenu"

    required property QtObject applicationState
    required property QtObject cableCorrectionsManager
    required property QtObject channelController
    required property QtObject csvManager
    required property QtObject deviceSelector
    required property QtObject encoderView
    required property QtObject pluginsModel
    required property QtObject qmlComponentSelector
    required property QtObject reportManager
    required property QtObject systemImpedanceView
    required property QtObject touchstoneManager
    required property QtObject triggerControlView
    required property QtObject triggerInputPortController
    required property QtObject triggerOutputPortController
    required property QtObject undoManager
    // Where the menus tell the user of a failure.
    property QtObject notificationCenter: null

    readonly property QtObject vna: root.deviceSelector ? root.deviceSelector.selectedVna : null

    footerButtons: [
        DudMenu.MenuButton {
            objectName: "settingsFooterButton"
            name: qsTr("Settings")
            icon: Icons.settingsButton
            action: () => Framekeeper.show(Core.CoreWindowIds.settings)
        }
    ]

    ChannelMenu {
        objectName: "channelMenuEntry"
        name: qsTr("Channel")
        group: qsTr("Instrument")
        icon: Icons.channelMenu
        channelController: root.channelController
        qmlComponentSelector: root.qmlComponentSelector
    }
    TriggerMenu {
        objectName: "triggerMenuEntry"
        name: qsTr("Trigger")
        group: qsTr("Instrument")
        icon: Icons.triggerMenu
        channelController: root.channelController
        trigger: root.triggerControlView
        triggerInputPortController: root.triggerInputPortController
        encoderView: root.encoderView
        triggerOutputPortController: root.triggerOutputPortController
    }
    DudMenu.Menu {
        objectName: "displayMenuEntry"
        name: qsTr("Display")
        group: qsTr("Instrument")
        icon: Icons.displayMenu
        DudMenu.MenuItem {
            DisplayMenu {
                channelController: root.channelController
            }
        }
    }
    CalibrationMenu {
        objectName: "calibrationMenuEntry"
        name: qsTr("Calibration")
        group: qsTr("Correction")
        icon: Icons.calibrationMenu
        channelController: root.channelController
        systemImpedanceController: root.systemImpedanceView
    }
    DudMenu.Menu {
        objectName: "fixtureMenuEntry"
        name: qsTr("Fixture")
        group: qsTr("Correction")
        icon: Icons.fixtureMenu
        DudMenu.MenuItem {
            FixtureMenu {
                channelController: root.channelController
            }
        }
    }
    DudMenu.Menu {
        objectName: "traceMenuEntry"
        name: qsTr("Trace")
        group: qsTr("Measurement")
        icon: Icons.traceMenu
        DudMenu.MenuItem {
            TraceMenu {
                channelController: root.channelController
                qmlComponentSelector: root.qmlComponentSelector
            }
        }
    }
    DudMenu.Menu {
        objectName: "memoryMenuEntry"
        name: qsTr("Memory")
        group: qsTr("Measurement")
        icon: Icons.memoryMenu
        DudMenu.MenuItem {
            MemoryMenu {
                channelController: root.channelController
            }
        }
    }
    DudMenu.Menu {
        objectName: "timeDomainMenuEntry"
        name: qsTr("Time Domain")
        group: qsTr("Measurement")
        icon: Icons.timeDomainMenu
        visible: !!root.vna && root.deviceSelector.hasFeature(Core.VnaCapabilities.TimeDomain)
        DudMenu.MenuItem {
            TimeDomainMenu {
                channelController: root.channelController
                cableCorrectionsManager: root.cableCorrectionsManager
            }
        }
    }
    DudMenu.Menu {
        objectName: "scaleMenuEntry"
        name: qsTr("Scale")
        group: qsTr("Measurement")
        icon: Icons.scaleMenu
        DudMenu.MenuItem {
            ScaleMenu {
                channelController: root.channelController
            }
        }
    }
    DudMenu.Menu {
        objectName: "markerMenuEntry"
        name: qsTr("Marker")
        group: qsTr("Analysis")
        icon: Icons.markerMenu
        DudMenu.MenuItem {
            Markers.MarkerMenu {
                channelController: root.channelController
            }
        }
    }
    DudMenu.Menu {
        objectName: "searchMenuEntry"
        name: qsTr("Search")
        group: qsTr("Analysis")
        icon: Icons.searchMenu
        DudMenu.MenuItem {
            Markers.SearchMenu {
                channelController: root.channelController
            }
        }
    }
    DudMenu.Menu {
        objectName: "mathMenuEntry"
        name: qsTr("Math")
        group: qsTr("Analysis")
        icon: Icons.mathMenu
        DudMenu.MenuItem {
            TraceTests.MarkerMathMenu {
                channelController: root.channelController
            }
        }
    }
    DudMenu.Menu {
        objectName: "limitsMenuEntry"
        name: qsTr("Limits")
        group: qsTr("Analysis")
        icon: Icons.limitTestsMenu
        DudMenu.MenuItem {
            TraceTests.LimitTestsMenu {
                channelController: root.channelController
                onTableFileFailed: (id, title, message) => {
                    if (root.notificationCenter)
                        root.notificationCenter.postError(id, "limit-tables", "file-failed", title, message)
                }
            }
        }
    }
    DudMenu.Menu {
        objectName: "saveRecallMenuEntry"
        name: qsTr("Save/Recall")
        group: qsTr("Utility")
        icon: Icons.saveRecallMenu
        DudMenu.MenuItem {
            SaveRecall.SaveRecallMenu {
                objectName: "saveRecallMenu"
                channelController: root.channelController
                touchstoneManager: root.touchstoneManager
                csvManager: root.csvManager
                appState: root.applicationState
                reportManager: root.reportManager
            }
        }
    }
    DudMenu.Menu {
        objectName: "applicationsMenuEntry"
        name: qsTr("Applications")
        group: qsTr("Utility")
        icon: Icons.applicationsMenu
        visible: false
        DudMenu.MenuItem {
            ApplicationsMenu {
                pluginsModel: root.pluginsModel
            }
        }
    }
    DudMenu.Menu {
        objectName: "serviceMenuEntry"
        name: qsTr("Service")
        group: qsTr("Utility")
        icon: Icons.serviceMenu
        visible: false
        DudMenu.MenuItem {
            ServiceMenu {
                undoManager: root.undoManager
            }
        }
    }
}
