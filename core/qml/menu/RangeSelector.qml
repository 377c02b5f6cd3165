// Edits a range as start/stop or as centre/span; the owner converts between the two.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud
import dud.components
import dud.coreutils

ColumnLayout {
    id: root

    enum RangeType {
        StartStop,
        CenterSpan
    }
    required property real start
    required property real stop
    required property real center
    required property real span
    required property int unitType
    property int range: RangeSelector.StartStop
    property var nextValueFunction: MathUtils.nextScale

    signal rangeModified(int range)
    signal startValueChanged(real value)
    signal stopValueChanged(real value)
    signal centerValueChanged(real value)
    signal spanValueChanged(real value)

    spacing: 8
    Layout.fillWidth: true

    MenuRowLayout {
        labelText: qsTr("Range")
        Dud.ComboBox {
            objectName: "rangeTypeComboBox"
            model: [qsTr("Start/Stop"), qsTr("Center/Span")]
            currentIndex: root.range === RangeSelector.CenterSpan ? 1 : 0
            onActivated: index => root.rangeModified(index === 1 ? RangeSelector.CenterSpan : RangeSelector.StartStop)
        }
    }
    MenuRowLayout {
        visible: root.range === RangeSelector.StartStop
        labelText: qsTr("Start")
        ContextualUnitSpinBox {
            objectName: "startInput"
            unitType: root.unitType
            value: root.start
            nextValue: root.nextValueFunction
            onValueModified: value => root.startValueChanged(value)
        }
    }
    MenuRowLayout {
        visible: root.range === RangeSelector.StartStop
        labelText: qsTr("Stop")
        ContextualUnitSpinBox {
            objectName: "stopInput"
            unitType: root.unitType
            value: root.stop
            nextValue: root.nextValueFunction
            onValueModified: value => root.stopValueChanged(value)
        }
    }
    MenuRowLayout {
        visible: root.range === RangeSelector.CenterSpan
        labelText: qsTr("Center")
        ContextualUnitSpinBox {
            objectName: "centerInput"
            unitType: root.unitType
            value: root.center
            nextValue: root.nextValueFunction
            onValueModified: value => root.centerValueChanged(value)
        }
    }
    MenuRowLayout {
        visible: root.range === RangeSelector.CenterSpan
        labelText: qsTr("Span")
        ContextualUnitSpinBox {
            objectName: "spanInput"
            unitType: root.unitType
            value: root.span
            nextValue: root.nextValueFunction
            onValueModified: value => root.spanValueChanged(value)
        }
    }
}
