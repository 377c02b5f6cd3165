// The S-parameters of a trace: the port pair and the conversion of the parameter.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud
import dud.core as Core
import "../.."

MeasurePopupPage {
    id: root

    title: qsTr("S-parameters")
    buttonText: (typeName, test, active) => "%1%2%3".arg(typeName).arg(test + 1).arg(active + 1)

    RowLayout {
        Layout.fillWidth: true
        Dud.Label {
            Layout.fillWidth: true
            text: qsTr("Conversion")
        }
        Dud.ComboBox {
            id: conversion
            objectName: "conversionComboBox"
            Layout.preferredWidth: 160
            enabled: !!root.dataTrace && root.dataTrace.conversionEnabled !== undefined
            textRole: "text"
            valueRole: "value"
            model: [
                { text: qsTr("Off"), value: -1 },
                { text: qsTr("Z: Reflection"), value: Core.TraceConstants.ReflectionMeasurementImpedance },
                { text: qsTr("Z: Transmission"), value: Core.TraceConstants.TransmissionMeasurementImpedance },
                { text: qsTr("Y: Reflection"), value: Core.TraceConstants.ReflectionMeasurementAdmittance },
                { text: qsTr("Y: Transmission"), value: Core.TraceConstants.TransmissionMeasurementAdmittance },
                { text: qsTr("1/S: Inverse"), value: Core.TraceConstants.InverseParameter },
                { text: qsTr("Z: Trans-Shunt"), value: Core.TraceConstants.TransmissionShuntMeasurementImpedance },
                { text: qsTr("Y: Trans-Shunt"), value: Core.TraceConstants.TransmissionShuntMeasurementAdmittance },
                { text: qsTr("Conjugation"), value: Core.TraceConstants.ParameterComplexConjugate }]
            currentIndex: {
                if (!root.dataTrace || !root.dataTrace.conversionEnabled)
                    return 0
                const index = conversion.indexOfValue(root.dataTrace.conversionType)
                return index >= 0 ? index : 0
            }
            onActivated: index => {
                const value = conversion.valueAt(index)
                root.traceController.setMeasurementConversion(root.activeTrace, value >= 0,
                                                              value >= 0 ? value : 0)
            }
        }
    }
}
