// Side menu "Marker": the active marker and its stimulus, adding and deleting markers, the
// reference marker, marker properties and the marker functions.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.controls as Dud
import dud.core
import dud.coreutils
import dud.menu
import dud.units

MenuRootLayout {
    id: root

    required property var channelController

    readonly property var channel: root.channelController ? root.channelController.activeChannel : null
    readonly property var traceController: root.channel ? root.channel.traceController : null
    readonly property var activeTrace: root.traceController ? root.traceController.activeTrace : null
    readonly property var markers: root.activeTrace ? root.activeTrace.markers : null
    readonly property var activeMarker: root.markers ? root.markers.activeMarker : null
    readonly property var memoryTraces: root.activeTrace ? root.activeTrace.memoryTraceController : null
    readonly property var functions: root.channel ? root.channel.markerFunctions : null
    readonly property var coupling: root.channel ? root.channel.markerCoupling : null
    readonly property bool hasTraces: root.traceController !== null && root.traceController.traces !== null
                                      && root.traceController.traces.size > 0
    readonly property var referenceMarker: root.markers ? root.markers.referenceMarker : null

    // The functions that take the marker's value take none from a trace that shows no data (not
    // yet measured, its placeholders): nothing is set, and the refusal says why.
    function refusesValue(title) {
        const reason = root.functions ? root.functions.valueRefusal(root.activeMarker, root.activeTrace) : ""
        if (reason === "")
            return false
        refusal.tell(title, reason)
        return true
    }

    // Where a refusal says why.
    readonly property QtObject _refusal: RefusalNotice {
        id: refusal
        host: root
    }

    MenuGroupBox {
        MenuRowLayout {
            labelText: qsTr("Channel")
            ActiveChannelSelector {
                controller: root.channelController
            }
        }
        MenuRowLayout {
            labelText: qsTr("Trace")
            TraceSelector {
                enabled: root.activeTrace !== null
                controller: root.traceController
            }
        }
    }

    MenuCollapsableGroupBox {
        title: qsTr("Display")
        collapsed: false

        MenuRowLayout {
            labelText: qsTr("Active")
            MarkerSelector {
                enabled: root.activeMarker !== null
                collection: root.markers
            }
        }
        MenuRowLayout {
            labelText: qsTr("Stimulus")
            UnitSpinBox {
                objectName: "markerStimulus"
                enabled: root.activeMarker !== null
                unitType: root.activeTrace ? root.activeTrace.abscissaUnitType : UnitType.Plain
                formatType: UnitFormatter.FixedPrecision | UnitFormatter.WithSpace | UnitFormatter.IncludeTrailingZeros
                value: root.activeMarker ? root.activeMarker.abscissaValue : 0
                nextValue: root.markers && root.markers.discrete
                           ? function (up, value) { return MathUtils.nextDiscreteValue(up, root.activeMarker) }
                           : MathUtils.nextScale
                onValueModified: value => root.activeMarker.abscissaValue = value
            }
        }
        MenuRowLayout {
            labelText: qsTr("Marker")
            RowLayout {
                Dud.Button {
                    objectName: "addMarkerButton"
                    text: qsTr("Add")
                    enabled: root.activeTrace !== null
                    onClicked: root.markers.addMarker()
                }
                Dud.Button {
                    text: qsTr("Delete")
                    enabled: root.activeMarker !== null
                    onClicked: root.markers.removeActiveMarker()
                }
            }
        }
        MenuRowLayout {
            labelText: qsTr("Ref Marker")
            BoolSegmentSwitch {
                enabled: root.activeMarker !== null
                state: root.activeMarker !== null && root.referenceMarker === root.activeMarker
                onStateModified: state => root.markers.referenceMarker = state ? root.activeMarker : null
            }
        }
    }

    MenuCollapsableGroupBox {
        title: qsTr("Properties")
        collapsed: false

        MenuRowLayout {
            labelText: qsTr("Coupled")
            BoolSegmentSwitch {
                objectName: "markerCoupled"
                enabled: root.hasTraces && root.coupling !== null && root.coupling !== undefined
                // (Read from the setting itself, not from `enabled`: a side menu the window disables,
                // as while a remote client has control, still shows the settings in force.)
                state: root.hasTraces && !!root.coupling && root.coupling.enabled
                onStateModified: state => root.coupling.enabled = state
            }
        }
        MenuRowLayout {
            labelText: qsTr("Discrete")
            BoolSegmentSwitch {
                enabled: root.activeTrace !== null
                state: root.markers !== null && root.markers.discrete
                onStateModified: state => root.markers.discrete = state
            }
        }
        MenuRowLayout {
            labelText: qsTr("Memory Markers")
            BoolSegmentSwitch {
                objectName: "markerMemoryMarkers"
                // Memory markers exist once the memory traces offer them.
                enabled: root.activeTrace !== null && root.memoryTraces !== null && root.memoryTraces !== undefined
                         && root.memoryTraces.memoryMarkersEnabled !== undefined
                state: root.activeTrace !== null && !!root.memoryTraces && root.memoryTraces.memoryMarkersEnabled === true
                onStateModified: state => root.memoryTraces.memoryMarkersEnabled = state
            }
        }
        MenuRowLayout {
            labelText: qsTr("Active Only")
            BoolSegmentSwitch {
                objectName: "markerActiveOnly"
                enabled: root.traceController !== null
                state: root.traceController !== null && root.traceController.viewSettings.markersOfActiveTraceOnly
                onStateModified: state => root.traceController.viewSettings.markersOfActiveTraceOnly = state
            }
        }
        MenuRowLayout {
            labelText: qsTr("Alignment")
            Dud.ComboBox {
                id: alignment
                objectName: "markerAlignment"
                enabled: root.hasTraces && root.coupling !== null && root.coupling !== undefined
                readonly property bool hasCoupling: root.hasTraces && !!root.coupling
                model: [{ text: qsTr("Off"), value: 0 }, { text: qsTr("Vertical"), value: 2 },
                        { text: qsTr("Horizontal"), value: 1 }]
                textRole: "text"
                valueRole: "value"
                // The entry of the coupling's alignment (an enumeration, compared as a number).
                function entryOf(value) {
                    for (let i = 0; i < model.length; ++i) {
                        if (model[i].value === Number(value))
                            return i
                    }
                    return 0
                }
                currentIndex: hasCoupling ? entryOf(root.coupling.alignment) : 0
                onActivated: index => {
                    root.coupling.alignment = valueAt(index)
                    // A refused change shows the alignment actually in force.
                    currentIndex = Qt.binding(() => alignment.hasCoupling ? alignment.entryOf(root.coupling.alignment) : 0)
                }
            }
        }
    }

    MenuCollapsableGroupBox {
        title: qsTr("Functions")
        collapsed: false

        MenuGridLayout {
            rows: 3
            Dud.Button {
                objectName: "markerStartButton"
                text: qsTr("Start")
                enabled: root.activeMarker !== null && root.functions && root.functions.canSetStartStopCenter
                onClicked: root.functions.requestSetStartFromMarker(root.activeMarker)
            }
            Dud.Button {
                objectName: "markerStopButton"
                text: qsTr("Stop")
                enabled: root.activeMarker !== null && root.functions && root.functions.canSetStartStopCenter
                onClicked: root.functions.requestSetStopFromMarker(root.activeMarker)
            }
            Dud.Button {
                objectName: "markerCenterButton"
                text: qsTr("Center")
                enabled: root.activeMarker !== null && root.functions && root.functions.canSetStartStopCenter
                onClicked: root.functions.requestSetCenterFromMarker(root.activeMarker)
            }
            Dud.Button {
                objectName: "markerDelayButton"
                text: qsTr("Delay")
                enabled: root.activeMarker !== null && !!root.functions
                onClicked: {
                    if (!root.refusesValue(text))
                        root.functions.requestSetElectricalDelayFromMarker(root.activeMarker, root.activeTrace)
                }
            }
            Dud.Button {
                objectName: "markerRefValueButton"
                text: qsTr("Ref Value")
                enabled: root.activeMarker !== null && !!root.functions
                onClicked: {
                    if (!root.refusesValue(text))
                        root.functions.setYReferenceLevelFromMarker(root.activeMarker, root.activeTrace)
                }
            }
            Dud.Button {
                text: qsTr("Ref Marker")
                enabled: root.activeMarker !== null && root.referenceMarker !== null
                         && root.referenceMarker !== root.activeMarker && !!root.functions
                onClicked: root.functions.setRefMarkerPosFromMarker(root.activeMarker, root.referenceMarker)
            }
        }
        Dud.Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            maximumLineCount: 4
            text: qsTr("Using the current position of a marker, the following parameter settings can be set")
        }
    }
}
