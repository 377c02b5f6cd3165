// The measurement system: distance and temperature units, decimal places and spin-box steps.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.components.form as Form
import dud.components.pages
import dud.controls as Dud
import dud.core
import dud.layouts
import dud.units

StackPage {
    id: root

    readonly property var system: ApplicationSettings.measurementSystem
    readonly property var general: root.system ? root.system.generalDecimalPlaces : null
    readonly property var marker: root.system ? root.system.markerDecimalPlaces : null
    readonly property var steps: root.system ? root.system.unitStepSettings : null

    objectName: "unitsPage"
    title: qsTr("Measurement System")

    component PlacesRow: Form.LabeledRow {
        id: placesRow
        required property var target
        required property string field
        size: Form.BaseRow.ExtraSmall
        IntSpinBox {
            objectName: "places_" + placesRow.field
            implicitWidth: 100
            implicitHeight: 28
            min: root.system ? root.system.minDecimalPlaces : 2
            max: root.system ? root.system.maxDecimalPlaces : 10
            value: placesRow.target ? placesRow.target[placesRow.field] : 0
            onValueModified: value => placesRow.target[placesRow.field] = value
        }
    }

    component StepRow: Form.LabeledRow {
        id: stepRow
        required property var setting
        required property int unitType
        size: Form.BaseRow.ExtraSmall
        Dud.Switch {
            objectName: "stepAuto_" + stepRow.title
            text: qsTr("Auto")
            checked: stepRow.setting ? stepRow.setting.automatic : true
            onToggled: stepRow.setting.automatic = checked
        }
        UnitSpinBox {
            objectName: "step_" + stepRow.title
            implicitWidth: 120
            implicitHeight: 28
            unitType: stepRow.unitType
            min: 0
            enabled: !!stepRow.setting && !stepRow.setting.automatic
            value: stepRow.setting ? stepRow.setting.step : 0
            onValueModified: value => stepRow.setting.step = value
        }
    }

    initialElement: Component {
        StackPageElement {
            title: qsTr("Measurement System")

            Form.TitledCard {
                Layout.fillWidth: true
                Form.LabeledRow {
                    title: qsTr("Distance Unit")
                    Repeater {
                        model: [
                            { text: qsTr("Meters"), unit: UnitType.Meter },
                            { text: qsTr("Feet"), unit: UnitType.Feet },
                            { text: qsTr("Inches"), unit: UnitType.Inch }
                        ]
                        delegate: Dud.RadioButton {
                            required property var modelData
                            objectName: "distance_" + modelData.unit
                            text: modelData.text
                            checked: !!root.system && root.system.distanceUnitType.currentUnitType === modelData.unit
                            onClicked: root.system.distanceUnitType.currentUnitType = modelData.unit
                        }
                    }
                }
                Form.LabeledRow {
                    title: qsTr("Temperature")
                    Repeater {
                        model: [
                            { text: qsTr("Celsius (°C)"), unit: UnitType.Celsius },
                            { text: qsTr("Fahrenheit (°F)"), unit: UnitType.Fahrenheit },
                            { text: qsTr("Kelvin (K)"), unit: UnitType.Kelvin }
                        ]
                        delegate: Dud.RadioButton {
                            required property var modelData
                            objectName: "temperature_" + modelData.unit
                            text: modelData.text
                            checked: !!root.system
                                     && root.system.temperatureUnitType.currentUnitType === modelData.unit
                            onClicked: root.system.temperatureUnitType.currentUnitType = modelData.unit
                        }
                    }
                }
            }

            Form.TitledCard {
                Layout.fillWidth: true
                title: qsTr("General Decimal Places")
                PlacesRow { title: qsTr("dB"); target: root.general; field: "dB" }
                PlacesRow { title: qsTr("Hz"); target: root.general; field: "hertz" }
                PlacesRow { title: qsTr("Sec"); target: root.general; field: "seconds" }
                PlacesRow { title: qsTr("Ohm"); target: root.general; field: "ohm" }
                PlacesRow { title: qsTr("Degree"); target: root.general; field: "degree" }
                PlacesRow { title: qsTr("Farad & Henry"); target: root.general; field: "faradAndHenry" }
                PlacesRow { title: qsTr("Distance"); target: root.general; field: "distance" }
                PlacesRow { title: qsTr("Temperature"); target: root.general; field: "temperature" }
                PlacesRow { title: qsTr("Watt"); target: root.general; field: "watt" }
                PlacesRow { title: qsTr("Plain"); target: root.general; field: "plain" }
                Form.LabeledRow {
                    size: Form.BaseRow.ExtraSmall
                    Dud.Button {
                        objectName: "resetGeneralButton"
                        text: qsTr("Reset")
                        onClicked: root.general.reset()
                    }
                }
            }

            Form.TitledCard {
                Layout.fillWidth: true
                title: qsTr("Marker Decimal Places")
                PlacesRow { title: qsTr("Stimulus"); target: root.marker; field: "stimulus" }
                PlacesRow { title: qsTr("Response"); target: root.marker; field: "response" }
                Form.LabeledRow {
                    size: Form.BaseRow.ExtraSmall
                    Dud.Button {
                        objectName: "resetMarkerButton"
                        text: qsTr("Reset")
                        onClicked: root.marker.reset()
                    }
                }
            }

            Form.TitledCard {
                Layout.fillWidth: true
                title: qsTr("Spin Box Steps")
                StepRow {
                    title: qsTr("Frequency")
                    setting: root.steps ? root.steps.frequency : null
                    unitType: UnitType.Hertz
                }
                StepRow {
                    title: qsTr("Power")
                    setting: root.steps ? root.steps.power : null
                    unitType: UnitType.DecibelMilliwatt
                }
                StepRow {
                    title: qsTr("Time")
                    setting: root.steps ? root.steps.time : null
                    unitType: UnitType.Second
                }
                Form.LabeledRow {
                    size: Form.BaseRow.ExtraSmall
                    Dud.Button {
                        objectName: "resetStepsButton"
                        text: qsTr("Reset")
                        onClicked: root.steps.reset()
                    }
                }
            }
        }
    }
}
