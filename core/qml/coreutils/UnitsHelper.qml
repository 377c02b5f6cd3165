// Precision, step and display-unit look-ups of the user's measurement system.
pragma Singleton
import QtQuick
import dud.units

QtObject {
    id: root

    // The application settings' measurement system; without one the default decimal places
    // apply and no quantity has a step setting.
    property var measurementSystem: null
    readonly property var generalDecimalPlaces: measurementSystem && measurementSystem.generalDecimalPlaces
                                                      ? measurementSystem.generalDecimalPlaces : null
    readonly property var markerDecimalPlaces: measurementSystem && measurementSystem.markerDecimalPlaces
                                                     ? measurementSystem.markerDecimalPlaces : null
    readonly property var unitStepSettings: measurementSystem && measurementSystem.unitStepSettings
                                                  ? measurementSystem.unitStepSettings : null
    readonly property int currentDistanceUnitType: measurementSystem && measurementSystem.distanceUnitType
                                                   ? measurementSystem.distanceUnitType.currentUnitType
                                                   : UnitType.Meter
    readonly property int currentTemperatureUnitType: measurementSystem && measurementSystem.temperatureUnitType
                                                      ? measurementSystem.temperatureUnitType.currentUnitType
                                                      : UnitType.Kelvin
    readonly property int defaultPrecision: 6

    // Values of MeasurementSystem.MeasurementViewType.
    readonly property int generalView: 0
    readonly property int markerStimulusView: 1
    readonly property int markerResponseView: 2

    // Decimal places used without a measurement system (the measurement system's defaults).
    readonly property var _defaults: ({ dB: 4, hertz: 6, seconds: 3, ohm: 3, degree: 2, faradAndHenry: 6,
                                        distance: 3, temperature: 2, watt: 3, plain: 4,
                                        stimulus: 4, response: 6 })

    function _place(group, field) {
        return group ? group[field] : root._defaults[field]
    }

    function getPrecisionForUnitType(unitType, measurementViewType) {
        if (measurementViewType === root.markerStimulusView)
            return _place(root.markerDecimalPlaces, "stimulus")
        if (measurementViewType === root.markerResponseView)
            return _place(root.markerDecimalPlaces, "response")
        const g = root.generalDecimalPlaces
        switch (unitType) {
        case UnitType.Decibel:
        case UnitType.DecibelMilliwatt:
        case UnitType.DecibelPerMeter:
        case UnitType.DbPerGigahertz:
            return _place(g, "dB")
        case UnitType.Hertz:
            return _place(g, "hertz")
        case UnitType.Second:
            return _place(g, "seconds")
        case UnitType.Ohm:
            return _place(g, "ohm")
        case UnitType.Henry:
        case UnitType.Farad:
            return _place(g, "faradAndHenry")
        case UnitType.Degree:
            return _place(g, "degree")
        case UnitType.Meter:
            return _place(g, "distance")
        case UnitType.Celsius:
        case UnitType.Kelvin:
            return _place(g, "temperature")
        case UnitType.Watt:
            return _place(g, "watt")
        case UnitType.Plain:
        case UnitType.RawVolt:
            return _place(g, "plain")
        }
        return root.defaultPrecision
    }

    function stepSettingForUnitType(unitType) {
        return root.unitStepSettings ? root.unitStepSettings.forUnitType(unitType) : null
    }

    function quantityNameForUnitType(unitType) {
        switch (unitType) {
        case UnitType.Hertz:
            return qsTr("Frequency")
        case UnitType.DecibelMilliwatt:
            return qsTr("Power")
        case UnitType.Second:
            return qsTr("Time")
        }
        return ""
    }

    function isDistanceUnitType(unitType) {
        return !!root.measurementSystem && !!root.measurementSystem.distanceUnitType
                && root.measurementSystem.distanceUnitType.inDomain(unitType)
    }

    function isTemperatureUnitType(unitType) {
        return !!root.measurementSystem && !!root.measurementSystem.temperatureUnitType
                && root.measurementSystem.temperatureUnitType.inDomain(unitType)
    }

    function viewUnitType(unitType) {
        if (isDistanceUnitType(unitType))
            return root.currentDistanceUnitType
        if (isTemperatureUnitType(unitType))
            return root.currentTemperatureUnitType
        return unitType
    }

    function tryConvertUnitValue(value, fromUnitType, toUnitType) {
        if (isDistanceUnitType(fromUnitType) && isDistanceUnitType(toUnitType))
            return root.measurementSystem.distanceUnitType.convert(value, fromUnitType, toUnitType)
        if (isTemperatureUnitType(fromUnitType) && isTemperatureUnitType(toUnitType))
            return root.measurementSystem.temperatureUnitType.convert(value, fromUnitType, toUnitType)
        return value
    }
}
