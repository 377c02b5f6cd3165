// What a finished measurement is about to write: the slot, frequency range and temperature, the
// analyzer, location and operator, and the connector of each module port. Texts typed by the user
// or read from the module are shown as plain text.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud
import dud.components.form
import dud.core
import dud.calibration.acmbasic

ColumnLayout {
    id: root

    required property var process

    spacing: 12

    function frequencyText(hertz) {
        return (hertz / 1e6).toFixed(3) + " " + qsTr("MHz")
    }

    component Value: Dud.Label {
        font.pixelSize: 13
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: Dud.ColorsDUD.scheme.foreground.tertiary
    }

    TitledCard {
        Layout.fillWidth: true
        LabeledRow {
            title: qsTr("Memory Section")
            Value { objectName: "summarySlot"; text: root.process ? root.process.characterizationName : "" }
        }
        LabeledRow {
            title: qsTr("Frequency Range")
            Value {
                objectName: "summaryFrequencies"
                text: root.process ? qsTr("%1 – %2", "frequency range").arg(root.frequencyText(root.process.frequencyMin))
                                                                        .arg(root.frequencyText(root.process.frequencyMax)) : ""
            }
        }
        LabeledRow {
            title: qsTr("Temperature")
            Value {
                objectName: "summaryTemperature"
                text: root.process ? root.process.measurementTemperature.toFixed(1) + " °C" : ""
            }
        }
    }
    TitledCard {
        Layout.fillWidth: true
        LabeledRow {
            title: qsTr("Analyzer")
            Value { objectName: "summaryAnalyzer"; text: root.process ? root.process.analyzerName : "" }
        }
        LabeledRow {
            title: qsTr("Location")
            Value { objectName: "summaryLocation"; text: root.process ? root.process.locationName : "" }
        }
        LabeledRow {
            title: qsTr("Operator")
            Value { objectName: "summaryOperator"; text: root.process ? root.process.operatorName : "" }
        }
    }
    Repeater {
        model: root.process ? root.process.summaryConnectors : null
        RowLayout {
            required property int acmPortIndex
            required property string connectorName
            required property string genderName
            required property string adapter
            Layout.fillWidth: true
            spacing: 8
            Value { Layout.preferredWidth: 68; text: AcmPortNaming.portName(parent.acmPortIndex) }
            Value { objectName: "summaryConnector"; Layout.preferredWidth: 96; text: parent.connectorName }
            Value { Layout.preferredWidth: 72; text: parent.genderName }
            Value { Layout.fillWidth: true; text: parent.adapter }
        }
    }
}
