// The side menu of the marker math of the active trace: the trace statistics with their range,
// the bandwidth/notch search, the flatness evaluation and the RF filter statistics.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.controls
import dud.core
import dud.menu
import dud.units

MenuRootLayout {
    id: root

    required property var channelController
    readonly property var channel: root.channelController ? root.channelController.activeChannel : null
    readonly property var traceController: root.channel ? root.channel.traceController : null
    readonly property var activeTrace: root.traceController ? root.traceController.activeTrace : null
    readonly property var math: root.activeTrace ? TraceTestsLookup.markerMathOf(root.activeTrace) : null
    readonly property var markers: root.activeTrace ? root.activeTrace.markers : null
    readonly property var statistics: root.math ? root.math.statistics : null
    readonly property var rfStatistics: root.math ? root.math.rfStatistics : null
    readonly property var bandwidthSearchController: root.math ? root.math.bandwidthSearchController : null
    readonly property var flatnessEvaluationStatistics: root.math ? root.math.flatnessEvaluationStatistics : null
    readonly property bool hasTrace: !!root.activeTrace
    readonly property int markersCount: root.markers ? root.markers.size : 0

    // The search's type and reference as the controller numbers them.
    readonly property int bandpass: 0
    readonly property int notch: 1
    readonly property int referenceMarker: 0
    readonly property int referenceMaximum: 1
    readonly property int referenceMinimum: 2

    MenuCollapsableGroupBox {
        objectName: "statisticsGroup"
        Layout.fillWidth: true
        title: qsTr("Statistics")
        collapsed: false
        headerContent: Switch {
            objectName: "statisticsSwitch"
            enabled: !!root.statistics
            checked: !!root.statistics && root.statistics.isEnabled
            onToggled: {
                if (root.statistics)
                    root.statistics.isEnabled = checked
            }
        }

        ColumnLayout {
            id: statisticsContent
            Layout.fillWidth: true
            enabled: root.hasTrace
            readonly property bool rangeOn: !!root.statistics && root.statistics.isRangeEnabled
            readonly property bool markerType: !!root.statistics
                                               && root.statistics.rangeType === StatisticsBoundary.Marker
            MenuRowLayout {
                labelText: qsTr("Range")
                Switch {
                    objectName: "statisticsRangeSwitch"
                    checked: statisticsContent.rangeOn
                    onToggled: {
                        if (root.statistics)
                            root.statistics.isRangeEnabled = checked
                    }
                }
            }
            MenuRowLayout {
                labelText: qsTr("Type")
                visible: statisticsContent.rangeOn
                BoolSegmentSwitch {
                    objectName: "statisticsTypeSwitch"
                    firstText: qsTr("Marker")
                    secondText: qsTr("Value")
                    state: statisticsContent.markerType
                    onStateModified: state => {
                        if (!root.statistics)
                            return
                        if (state && root.markers && root.markersCount === 0)
                            root.markers.addMarkers(2)
                        root.statistics.rangeType = state ? StatisticsBoundary.Marker : StatisticsBoundary.StraightValue
                    }
                }
            }
            RangeValueRow {
                visible: statisticsContent.rangeOn && !statisticsContent.markerType
                labelText: qsTr("Start")
                name: "statisticsStartValue"
                boundary: root.statistics ? root.statistics.startBoundary : null
            }
            RangeValueRow {
                visible: statisticsContent.rangeOn && !statisticsContent.markerType
                labelText: qsTr("Stop")
                name: "statisticsStopValue"
                boundary: root.statistics ? root.statistics.stopBoundary : null
            }
            MarkerBoundaryRow {
                visible: statisticsContent.rangeOn && statisticsContent.markerType
                labelText: qsTr("Start")
                name: "statisticsStartMarker"
                boundary: root.statistics ? root.statistics.startBoundary : null
            }
            MarkerBoundaryRow {
                visible: statisticsContent.rangeOn && statisticsContent.markerType
                labelText: qsTr("Stop")
                name: "statisticsStopMarker"
                boundary: root.statistics ? root.statistics.stopBoundary : null
            }
        }
    }

    MenuCollapsableGroupBox {
        objectName: "bandwidthGroup"
        Layout.fillWidth: true
        title: qsTr("Bandwidth/Notch Search")
        collapsed: false
        headerContent: Switch {
            objectName: "bandwidthSwitch"
            enabled: !!root.bandwidthSearchController
            checked: !!root.bandwidthSearchController && root.bandwidthSearchController.searchEnabled
            onToggled: {
                if (root.bandwidthSearchController)
                    root.bandwidthSearchController.searchEnabled = checked
            }
        }

        ColumnLayout {
            id: bandwidthContent
            Layout.fillWidth: true
            enabled: root.hasTrace
            readonly property var search: root.bandwidthSearchController
            readonly property bool markerReference: !!search && search.searchReference === root.referenceMarker
            MenuRowLayout {
                labelText: qsTr("Search")
                BoolSegmentSwitch {
                    objectName: "bandwidthTypeSwitch"
                    firstText: qsTr("Band")
                    secondText: qsTr("Notch")
                    state: !bandwidthContent.search || bandwidthContent.search.type === root.bandpass
                    onStateModified: state => {
                        const search = bandwidthContent.search
                        if (!search)
                            return
                        search.type = state ? root.bandpass : root.notch
                        if (search.searchReference !== root.referenceMarker)
                            search.searchReference = state ? root.referenceMaximum : root.referenceMinimum
                    }
                }
            }
            MenuRowLayout {
                labelText: qsTr("Level")
                UnitSpinBox {
                    objectName: "bandwidthLevelBox"
                    unitType: UnitType.Decibel
                    value: bandwidthContent.search ? bandwidthContent.search.bandwidthValue : 0
                    onValueModified: value => {
                        if (bandwidthContent.search)
                            bandwidthContent.search.bandwidthValue = value
                    }
                }
            }
            MenuRowLayout {
                labelText: qsTr("Search Ref")
                BoolSegmentSwitch {
                    objectName: "bandwidthReferenceSwitch"
                    firstText: qsTr("Peak")
                    secondText: qsTr("Marker")
                    state: !bandwidthContent.markerReference
                    onStateModified: state => {
                        const search = bandwidthContent.search
                        if (!search)
                            return
                        if (state) {
                            search.searchReference = search.type === root.notch ? root.referenceMinimum
                                                                                : root.referenceMaximum
                            return
                        }
                        if (root.markers && root.markersCount === 0)
                            root.markers.addMarker()
                        search.searchReference = root.referenceMarker
                    }
                }
            }
            MenuRowLayout {
                labelText: qsTr("Active Marker")
                visible: bandwidthContent.markerReference
                MarkerSelector {
                    enabled: root.markersCount > 0
                    collection: root.markers
                }
            }
        }
    }

    MenuCollapsableGroupBox {
        objectName: "flatnessGroup"
        Layout.fillWidth: true
        title: qsTr("Flatness Evaluation")
        collapsed: false
        headerContent: Switch {
            objectName: "flatnessSwitch"
            enabled: root.markersCount >= 2
            checked: !!root.flatnessEvaluationStatistics && root.flatnessEvaluationStatistics.enabled
            onToggled: {
                if (root.flatnessEvaluationStatistics)
                    root.flatnessEvaluationStatistics.enabled = checked
            }
        }

        MarkerRangeRows {
            enabled: root.markersCount >= 2
            range: root.flatnessEvaluationStatistics ? root.flatnessEvaluationStatistics.markerRange : null
            startLabel: qsTr("Start")
            stopLabel: qsTr("Stop")
            name: "flatness"
        }
    }

    MenuCollapsableGroupBox {
        objectName: "rfGroup"
        Layout.fillWidth: true
        title: qsTr("Rf Filter Statistics")
        collapsed: false
        headerContent: Switch {
            objectName: "rfSwitch"
            enabled: root.markersCount >= 2
            checked: !!root.rfStatistics && root.rfStatistics.enabled
            onToggled: {
                if (root.rfStatistics)
                    root.rfStatistics.enabled = checked
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            MarkerRangeRows {
                enabled: root.markersCount >= 2
                range: root.rfStatistics ? root.rfStatistics.passBandRange : null
                startLabel: qsTr("Passband Start")
                stopLabel: qsTr("Passband Stop")
                name: "passband"
            }
            MarkerRangeRows {
                enabled: root.markersCount >= 4
                range: root.rfStatistics ? root.rfStatistics.stopBandRange : null
                startLabel: qsTr("Stopband Start")
                stopLabel: qsTr("Stopband Stop")
                name: "stopband"
            }
        }
    }

    // A boundary's plain value in the trace's abscissa unit.
    component RangeValueRow: MenuRowLayout {
        id: valueRow
        property var boundary: null
        property string name
        itemComponent: Component {
            UnitSpinBox {
                objectName: valueRow.name
                unitType: root.activeTrace ? root.activeTrace.abscissaUnitType : UnitType.Hertz
                value: valueRow.boundary ? valueRow.boundary.boundaryValue : 0
                onValueModified: value => {
                    if (valueRow.boundary)
                        valueRow.boundary.boundaryValue = value
                }
            }
        }
    }

    // The marker a boundary follows, chosen among the trace's markers.
    component MarkerBoundaryRow: MenuRowLayout {
        id: markerRow
        property var boundary: null
        property string name
        itemComponent: Component {
            FlatComboBox {
                objectName: markerRow.name
                model: {
                    const names = []
                    for (let i = 0; i < root.markersCount; ++i)
                        names.push(qsTr("Marker %1").arg(i + 1))
                    return names
                }
                currentIndex: markerRow.boundary ? markerRow.boundary.rangeMarkerIdx : -1
                onActivated: index => {
                    if (markerRow.boundary)
                        markerRow.boundary.rangeMarkerIdx = index
                }
            }
        }
    }

    component MarkerRangeRows: ColumnLayout {
        id: rangeRows
        property var range: null
        property string startLabel
        property string stopLabel
        property string name
        Layout.fillWidth: true
        MarkerBoundaryRow {
            labelText: rangeRows.startLabel
            name: rangeRows.name + "StartMarker"
            boundary: rangeRows.range ? rangeRows.range.start : null
        }
        MarkerBoundaryRow {
            labelText: rangeRows.stopLabel
            name: rangeRows.name + "StopMarker"
            boundary: rangeRows.range ? rangeRows.range.stop : null
        }
    }
}
