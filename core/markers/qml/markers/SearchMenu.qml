// Side menu "Search": the search type and its settings for the active marker of the active
// trace, the search range and tracking.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.controls as Dud
import dud.core
import dud.coreutils
import dud.icons
import dud.menu
import dud.units

MenuRootLayout {
    id: root

    enum MenuType { MinMax, Target, Peak }

    required property var channelController

    readonly property var channel: root.channelController ? root.channelController.activeChannel : null
    readonly property var traceController: root.channel ? root.channel.traceController : null
    readonly property var activeTrace: root.traceController ? root.traceController.activeTrace : null
    readonly property var markers: root.activeTrace ? root.activeTrace.markers : null
    readonly property var activeMarker: root.markers ? root.markers.activeMarker : null
    readonly property var search: root.activeMarker ? root.activeMarker.markerSearchController : null
    readonly property var processor: root.search ? root.search.processor : null
    readonly property var rangeLines: root.markers ? root.markers.searchRangeLines : null
    readonly property var rangeLine: root.rangeLines ? root.rangeLines.rangeLine : null
    readonly property var targetAttributes: root.search ? root.search.targetSearchAttributes : null
    readonly property var peakAttributes: root.search ? root.search.peakSearchAttributes : null

    function typeOf(search) {
        if (!search)
            return SearchMenu.MenuType.MinMax
        if (search.searchType === MarkerSearchConstants.SearchType.Target)
            return SearchMenu.MenuType.Target
        if (search.searchType === MarkerSearchConstants.SearchType.Peak)
            return SearchMenu.MenuType.Peak
        return SearchMenu.MenuType.MinMax
    }
    property int menuType: root.typeOf(root.search)
    onSearchChanged: root.menuType = Qt.binding(() => root.typeOf(root.search))

    // A trace that shows no data (not yet measured) holds placeholders, no measurement to search:
    // the marker stays, and the refusal says why.
    function refusesSearch() {
        if (!root.activeTrace || root.activeTrace.showsData)
            return false
        refusal.tell(qsTr("Marker Search"), root.activeTrace.unmeasuredReason())
        return true
    }
    function searchWith(type) {
        if (!root.search)
            return
        root.search.searchType = type
        if (!root.refusesSearch())
            root.search.processor.performSearch()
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
        MenuRowLayout {
            labelText: qsTr("Active Marker")
            MarkerSelector {
                enabled: root.activeMarker !== null
                collection: root.markers
            }
        }
    }

    MenuCollapsableGroupBox {
        objectName: "searchGroup"
        title: qsTr("Search")
        collapsed: false
        enabled: root.activeMarker !== null

        MenuRowLayout {
            labelText: qsTr("Type")
            Dud.ComboBox {
                objectName: "searchTypeBox"
                model: [qsTr("Min/Max"), qsTr("Target"), qsTr("Peak")]
                currentIndex: root.activeMarker ? root.menuType : SearchMenu.MenuType.MinMax
                onActivated: index => {
                    if (!root.search) {
                        root.menuType = SearchMenu.MenuType.MinMax
                        return
                    }
                    root.menuType = index
                    root.searchWith([MarkerSearchConstants.SearchType.Maximum,
                                     MarkerSearchConstants.SearchType.Target,
                                     MarkerSearchConstants.SearchType.Peak][index])
                }
            }
        }
        MenuRowLayout {
            visible: root.menuType === SearchMenu.MenuType.MinMax
            labelText: qsTr("Search")
            RowLayout {
                Dud.Button {
                    objectName: "searchMinButton"
                    text: qsTr("Min")
                    onClicked: root.searchWith(MarkerSearchConstants.SearchType.Minimum)
                }
                Dud.Button {
                    objectName: "searchMaxButton"
                    text: qsTr("Max")
                    onClicked: root.searchWith(MarkerSearchConstants.SearchType.Maximum)
                }
            }
        }
        MenuRowLayout {
            visible: root.menuType === SearchMenu.MenuType.Target
            labelText: qsTr("Search")
            RowLayout {
                Repeater {
                    model: [Icons.chevronLeft16, qsTr("Target"), Icons.chevronRight16]
                    delegate: Dud.Button {
                        required property int index
                        required property string modelData
                        objectName: ["targetLeftButton", "targetButton", "targetRightButton"][index]
                        text: index === 1 ? modelData : ""
                        icon.source: index === 1 ? "" : modelData
                        onClicked: {
                            if (!root.targetAttributes || !(root.processor instanceof TargetMarkerSearchProcessor))
                                return
                            root.targetAttributes.type = index
                            if (!root.refusesSearch())
                                root.processor.performSearch()
                        }
                    }
                }
            }
        }
        MenuRowLayout {
            visible: root.menuType === SearchMenu.MenuType.Target
            labelText: qsTr("Value")
            UnitSpinBox {
                enabled: root.markers !== null
                unitType: root.activeTrace ? root.activeTrace.dataUnitType : UnitType.Plain
                value: root.targetAttributes ? root.targetAttributes.targetValue : 0
                onValueModified: value => {
                    if (root.targetAttributes)
                        root.targetAttributes.targetValue = value
                }
            }
        }
        MenuRowLayout {
            visible: root.menuType === SearchMenu.MenuType.Target
            labelText: qsTr("Transition")
            Dud.ComboBox {
                model: ModelAliasesHelper.markerSearchTransitionModel
                textRole: "text"
                valueRole: "value"
                currentIndex: root.targetAttributes ? root.targetAttributes.transition : -1
                onActivated: index => {
                    if (root.targetAttributes)
                        root.targetAttributes.transition = index
                }
            }
        }
        MenuRowLayout {
            visible: root.menuType === SearchMenu.MenuType.Peak
            labelText: qsTr("Search")
            RowLayout {
                Repeater {
                    model: [qsTr("Left"), qsTr("Peak"), qsTr("Right")]
                    delegate: Dud.Button {
                        required property int index
                        required property string modelData
                        objectName: ["peakLeftButton", "peakButton", "peakRightButton"][index]
                        text: modelData
                        onClicked: {
                            if (!root.peakAttributes || !(root.processor instanceof PeakMarkerSearchProcessor))
                                return
                            root.peakAttributes.type = index
                            if (!root.refusesSearch())
                                root.processor.performSearch()
                        }
                    }
                }
            }
        }
        MenuRowLayout {
            visible: root.menuType === SearchMenu.MenuType.Peak
            labelText: qsTr("Excursion")
            UnitSpinBox {
                enabled: root.markers !== null
                unitType: root.activeTrace ? root.activeTrace.dataUnitType : UnitType.Plain
                value: root.peakAttributes ? root.peakAttributes.excursion : 0
                onValueModified: value => {
                    if (root.peakAttributes)
                        root.peakAttributes.excursion = value
                }
            }
        }
        MenuRowLayout {
            visible: root.menuType === SearchMenu.MenuType.Peak
            labelText: qsTr("Threshold")
            UnitSpinBox {
                enabled: root.markers !== null
                unitType: root.activeTrace ? root.activeTrace.dataUnitType : UnitType.Plain
                value: root.peakAttributes ? root.peakAttributes.threshold : 0
                onValueModified: value => {
                    if (root.peakAttributes)
                        root.peakAttributes.threshold = value
                }
            }
        }
        MenuRowLayout {
            visible: root.menuType === SearchMenu.MenuType.Peak
            labelText: qsTr("Polarity")
            Dud.ComboBox {
                model: ModelAliasesHelper.markerSearchTransitionModel
                textRole: "text"
                valueRole: "value"
                currentIndex: root.peakAttributes ? root.peakAttributes.polarity : -1
                onActivated: index => {
                    if (root.peakAttributes)
                        root.peakAttributes.polarity = index
                }
            }
        }
    }

    MenuCollapsableGroupBox {
        title: qsTr("Search Range")
        collapsed: false

        MenuRowLayout {
            labelText: qsTr("Range")
            Dud.ComboBox {
                enabled: root.activeTrace !== null
                model: [qsTr("Current Span"), qsTr("Range")]
                currentIndex: root.rangeLines && root.rangeLines.enabled ? 1 : 0
                onActivated: index => {
                    if (root.rangeLines)
                        root.rangeLines.enabled = index === 1
                }
            }
        }
        MenuRowLayout {
            visible: root.rangeLines !== null && root.rangeLines.enabled
            labelText: qsTr("Start")
            UnitSpinBox {
                unitType: root.activeTrace ? root.activeTrace.abscissaUnitType : UnitType.Plain
                value: root.rangeLine ? root.rangeLine.start : 0
                onValueModified: value => root.rangeLine.start = value
            }
        }
        MenuRowLayout {
            visible: root.rangeLines !== null && root.rangeLines.enabled
            labelText: qsTr("Stop")
            UnitSpinBox {
                unitType: root.activeTrace ? root.activeTrace.abscissaUnitType : UnitType.Plain
                value: root.rangeLine ? root.rangeLine.stop : 0
                onValueModified: value => root.rangeLine.stop = value
            }
        }
    }

    MenuCollapsableGroupBox {
        title: qsTr("Properties")
        collapsed: false

        MenuRowLayout {
            labelText: qsTr("Tracking")
            BoolSegmentSwitch {
                objectName: "trackingSwitch"
                enabled: root.activeMarker !== null && root.menuType !== SearchMenu.MenuType.Peak
                state: root.search !== null && root.search.automaticTrackingEnabled
                onStateModified: state => root.search.automaticTrackingEnabled = state
            }
        }
        MenuRowLayout {
            labelText: qsTr("Range Lines")
            SegmentSwitch {
                enabled: root.activeTrace !== null
                Action {
                    text: qsTr("Show")
                    checkable: true
                    checked: root.rangeLines !== null && root.rangeLines.linesVisible
                    onTriggered: root.rangeLines.linesVisible = true
                }
                Action {
                    text: qsTr("Hide")
                    checkable: true
                    checked: root.rangeLines === null || !root.rangeLines.linesVisible
                    onTriggered: root.rangeLines.linesVisible = false
                }
            }
        }
        MenuRowLayout {
            labelText: qsTr("Couple Range")
            BoolSegmentSwitch {
                enabled: root.activeTrace !== null
                state: root.traceController !== null && root.traceController.markerSearchRangeCoupled
                onStateModified: state => root.traceController.markerSearchRangeCoupled = state
            }
        }
    }
}
