// The "VNA Devices" page: the selected analyzer with Connect / Disconnect and hot plug, and the
// searchable list of known analyzers (detected, favourites, demo).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.controls as Dud
import dud.devices as Devices
import dud.components
import dud.components.form
import dud.components.pages

StackPage {
    id: root

    required property var deviceManager
    required property var deviceSelector
    required property var connectorFunctionsHub

    readonly property var selectedVna: root.deviceSelector ? root.deviceSelector.selectedVna : null
    readonly property var refinFunctionWrapper: root.connectorFunctionsHub
        ? (root.connectorFunctionsHub.referenceIn || root.connectorFunctionsHub.referenceInRoute) : null
    readonly property var refOutSwitchableFunctionWrapper: root.connectorFunctionsHub
        ? root.connectorFunctionsHub.referenceOutSwitchable : null
    readonly property int selectedConnectionState: root.selectedVna ? root.selectedVna.connectionState : 0
    readonly property bool deviceConnected: root.selectedConnectionState === 3
    readonly property bool deviceConnectedOrConnecting: root.deviceConnected || root.selectedConnectionState === 2
    readonly property bool hasConnectorDetails: !!root.refinFunctionWrapper || !!root.refOutSwitchableFunctionWrapper
    readonly property bool canOpenDeviceDetails: root.deviceConnected && root.hasConnectorDetails

    readonly property var devicesFilter: Devices.SortFilterVnaListModel {
        objectName: "devicesFilter"
        sourceModel: root.deviceSelector ? root.deviceSelector.devicesList : null
        showDeviceFlags: Devices.SortFilterVnaListModel.Detected
    }

    title: qsTr("VNA Devices")

    Component {
        id: addDevicePopup
        AddDevicePopup {
            deviceManager: root.deviceManager
            onAccepted: root.addDevice(this)
            onClosed: destroy()
        }
    }

    function openAddDevice() {
        const popup = addDevicePopup.createObject(root)
        popup.open()
        return popup
    }

    // The built information becomes a favourite; with "Always connect" it is selected and
    // connected too.
    function addDevice(popup) {
        if (!popup.builder.build()) {
            console.assert(false, "Failed to build device")
            return
        }
        const info = popup.builder.lastBuilded
        root.deviceSelector.addToFavorites(info)
        root.deviceSelector.hotPlugVnaEnabled = popup.alwaysConnect
        if (popup.alwaysConnect)
            root.deviceSelector.requestSelectVnaAndConnect(info)
        root.devicesFilter.showDeviceFlags = Devices.SortFilterVnaListModel.All
        root.devicesFilter.showOnlyFavorite = true
    }

    Component {
        id: detailsPage
        VnaDetailsPage {}
    }

    // A simulated analyzer (a demo analyzer, or one on the bench's simulated USB bus, whose cable the
    // bench pulls): what each of its ports sees is chosen on the simulation bench.
    readonly property bool simulated: !!root.selectedVna && benchOfTheProgram.measuresBench(root.selectedVna)

    Devices.SimulationBench {
        id: benchOfTheProgram
        deviceManager: root.deviceManager
    }

    Component {
        id: benchPage
        StackPageElement {
            objectName: "simulationBenchPage"
            title: qsTr("Simulation Bench")
            // As high as the page's room, or as its rows where they need more (the page scrolls
            // then): no row hides inside the panel while the page below it stays empty.
            Devices.SimulationPanel {
                objectName: "simulationPanel"
                Layout.fillWidth: true
                Layout.fillHeight: true
                deviceManager: root.deviceManager
                vna: root.selectedVna
            }
        }
    }

    function openSimulationBench() {
        if (!root.simulated)
            return null
        return root.pushPage(benchPage)
    }

    function openDetails() {
        if (!root.canOpenDeviceDetails)
            return null
        return root.pushPage(detailsPage, {
            vna: root.selectedVna,
            refinFunctionWrapper: root.refinFunctionWrapper,
            refOutSwitchableFunctionWrapper: root.refOutSwitchableFunctionWrapper
        })
    }

    initialElement: ColumnLayout {
        spacing: 16

        TitledCard {
            Layout.fillWidth: true
            Item {
                objectName: "selectedRow"
                Layout.fillWidth: true
                implicitHeight: 56
                Accessible.name: root.canOpenDeviceDetails ? qsTr("Open device properties") : ""
                MouseArea {
                    anchors.fill: parent
                    enabled: root.canOpenDeviceDetails
                    onClicked: root.openDetails()
                }
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    ColumnLayout {
                        spacing: 2
                        Dud.Label {
                            objectName: "selectedTitle"
                            text: qsTr("%1, S/N %2").arg(root.selectedVna ? root.selectedVna.modelName : qsTr("n/a"))
                                                     .arg(root.selectedVna ? root.selectedVna.serialNumber : qsTr("n/a"))
                        }
                        VnaConnectionStatusLabel {
                            objectName: "selectedStatus"
                            connectionState: root.selectedConnectionState
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    Dud.Button {
                        objectName: "selectedConnectButton"
                        text: root.deviceConnectedOrConnecting ? qsTr("Disconnect") : qsTr("Connect")
                        enabled: !!root.selectedVna && root.selectedConnectionState !== 5
                                 && root.selectedConnectionState !== 0
                        onClicked: root.deviceConnectedOrConnecting ? root.deviceSelector.disconnectSelectedVna()
                                                                    : root.deviceSelector.connectSelectedVna()
                    }
                }
            }
            // Inside the card as the row above it: clear of the card's border.
            Dud.CheckBox {
                objectName: "alwaysConnectCheckBox"
                leftPadding: 12
                rightPadding: 12
                topPadding: 8
                bottomPadding: 8
                text: qsTr("Always connect to this Device")
                checked: !!root.deviceSelector && root.deviceSelector.hotPlugVnaEnabled
                onToggled: root.deviceSelector.hotPlugVnaEnabled = checked
            }
        }

        TitledCard {
            Layout.fillWidth: true
            visible: root.simulated
            LabeledRow {
                title: qsTr("Simulation Bench")
                subtitle: qsTr("What each port of the simulated analyzer sees")
                Dud.Button {
                    objectName: "simulationBenchButton"
                    text: qsTr("Open")
                    enabled: root.simulated
                    onClicked: root.openSimulationBench()
                }
            }
        }

        TitledCard {
            Layout.fillWidth: true
            LabeledRow {
                title: qsTr("Add Device")
                subtitle: qsTr("Connect the network analyzer manually")
                Dud.Button {
                    objectName: "addDeviceButton"
                    text: qsTr("Add")
                    onClicked: root.openAddDevice()
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            RowLayout {
                SearchField {
                    objectName: "searchField"
                    Layout.preferredWidth: 160
                    text: root.devicesFilter.keyword
                    onTextChanged: root.devicesFilter.keyword = text
                }
                Item {
                    Layout.fillWidth: true
                }
                SegmentSwitch {
                    objectName: "listSwitch"
                    Action {
                        objectName: "detectedAction"
                        text: qsTr("Detected")
                        checkable: true
                        checked: !root.devicesFilter.showOnlyFavorite && root.devicesFilter.showDeviceFlags === Devices.SortFilterVnaListModel.Detected
                        onTriggered: {
                            root.devicesFilter.showOnlyFavorite = false
                            root.devicesFilter.showDeviceFlags = Devices.SortFilterVnaListModel.Detected
                        }
                    }
                    Action {
                        objectName: "favoritesAction"
                        text: qsTr("Favorites")
                        checkable: true
                        checked: root.devicesFilter.showOnlyFavorite && root.devicesFilter.showDeviceFlags === Devices.SortFilterVnaListModel.All
                        onTriggered: {
                            root.devicesFilter.showDeviceFlags = Devices.SortFilterVnaListModel.All
                            root.devicesFilter.showOnlyFavorite = true
                        }
                    }
                    Action {
                        objectName: "demoAction"
                        text: qsTr("Demo")
                        checkable: true
                        checked: !root.devicesFilter.showOnlyFavorite && root.devicesFilter.showDeviceFlags === Devices.SortFilterVnaListModel.Demo
                        onTriggered: {
                            root.devicesFilter.showOnlyFavorite = false
                            root.devicesFilter.showDeviceFlags = Devices.SortFilterVnaListModel.Demo
                        }
                    }
                }
            }
            DevicesTable {
                objectName: "devicesTable"
                Layout.fillWidth: true
                selectedVna: root.selectedVna
                deviceSelector: root.deviceSelector
                proxyModel: root.devicesFilter
            }
        }
    }
}
