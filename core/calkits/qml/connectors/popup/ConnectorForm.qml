// The fields of one connector media over a scratch specification: reset, copy to the form from
// a connector and copy the form into a connector through its setters.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.core

ColumnLayout {
    id: root

    property int media: ConnectorEnums.MediaType.Coaxial
    property string defaultType
    readonly property var scratch: media === ConnectorEnums.MediaType.Waveguide ? waveguide
                                   : media === ConnectorEnums.MediaType.NonCoaxial ? nonCoaxial : coaxial
    readonly property string type: typeField.text

    CoaxialConnector { id: coaxial }
    NonCoaxialConnectorSpecification { id: nonCoaxial }
    WaveguideConnectorSpecification { id: waveguide }

    function reset() {
        typeField.text = root.defaultType
        root.scratch.type = root.defaultType
        if (root.media === ConnectorEnums.MediaType.Waveguide) {
            waveguide.width = 0
            waveguide.height = 0
            waveguide.minFreq = 0
        } else {
            root.scratch.isGenderless = false
            if (root.media === ConnectorEnums.MediaType.Coaxial) {
                coaxial.impedance = 0
                coaxial.maxFreq = 0
            } else {
                nonCoaxial.minFreq = 0
                nonCoaxial.maxFreq = 0
            }
        }
    }

    function copyFrom(connector) {
        typeField.text = connector.type
        root.scratch.type = connector.type
        const names = root.media === ConnectorEnums.MediaType.Coaxial ? ["isGenderless", "impedance", "maxFreq"]
                    : root.media === ConnectorEnums.MediaType.NonCoaxial ? ["isGenderless", "minFreq", "maxFreq"]
                    : ["width", "height", "minFreq"]
        for (const name of names)
            root.scratch[name] = connector[name]
    }

    function copyTo(connector) {
        connector.type = root.scratch.type
        const names = root.media === ConnectorEnums.MediaType.Coaxial ? ["isGenderless", "impedance", "maxFreq"]
                    : root.media === ConnectorEnums.MediaType.NonCoaxial ? ["isGenderless", "minFreq", "maxFreq"]
                    : ["width", "height", "minFreq"]
        for (const name of names)
            connector[name] = root.scratch[name]
    }

    TextField {
        id: typeField
        objectName: "connectorTypeField"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignRight
        placeholderText: qsTr("Enter Connector Type")
        onTextEdited: root.scratch.type = text
    }
    RowLayout {
        visible: root.media !== ConnectorEnums.MediaType.Waveguide
        Label { Layout.fillWidth: true; text: qsTr("Genderless") }
        RadioButton {
            text: qsTr("Yes")
            checked: root.scratch.isGenderless === true
            onToggled: root.scratch.isGenderless = true
        }
        RadioButton {
            text: qsTr("No")
            checked: root.scratch.isGenderless === false
            onToggled: root.scratch.isGenderless = false
        }
    }
    Repeater {
        model: root.media === ConnectorEnums.MediaType.Coaxial
               ? [["impedance", qsTr("Impedance"), "Ω"], ["maxFreq", qsTr("Maximum Frequency"), "Hz"]]
               : root.media === ConnectorEnums.MediaType.NonCoaxial
                 ? [["minFreq", qsTr("Minimum Frequency"), "Hz"], ["maxFreq", qsTr("Maximum Frequency"), "Hz"]]
                 : [["width", qsTr("Width"), "m"], ["height", qsTr("Height"), "m"],
                    ["minFreq", qsTr("Cutoff Frequency"), "Hz"]]
        RowLayout {
            required property var modelData
            Label { Layout.fillWidth: true; text: modelData[1] }
            TextField {
                objectName: "connectorField_" + modelData[0]
                horizontalAlignment: Text.AlignRight
                validator: DoubleValidator {}
                text: Number(root.scratch[modelData[0]]).toString()
                onEditingFinished: root.scratch[modelData[0]] = Number(text)
            }
            Label { text: modelData[2] }
        }
    }
}
