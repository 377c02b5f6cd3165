// The iteration settings: on or off, the tolerance and the largest number of readings.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

GroupBox {
    id: root

    required property var configuration
    readonly property bool iterations: configuration ? configuration.multiPassEnabled : false

    GridLayout {
        anchors.fill: parent
        columns: 2
        rowSpacing: 8
        Label { Layout.fillWidth: true; text: qsTr("Use Iterations") }
        Switch {
            objectName: "useIterations"
            text: checked ? qsTr("Yes") : qsTr("No")
            checked: root.iterations
            onToggled: root.configuration.setMultiPassEnabled(checked)
        }
        Label { Layout.fillWidth: true; text: qsTr("Tolerance") }
        SpinBox {
            // Hundredths of a dB, minimum 0.
            objectName: "tolerance"
            enabled: root.iterations
            from: 0
            to: 100000
            editable: true
            value: root.configuration ? Math.round(root.configuration.tolerance * 100) : 100
            textFromValue: (v, locale) => (v / 100).toFixed(2) + " dB"
            valueFromText: (text, locale) => Math.round(parseFloat(text) * 100)
            onValueModified: root.configuration.setTolerance(value / 100)
        }
        Label { Layout.fillWidth: true; text: qsTr("Max Readings") }
        ComboBox {
            objectName: "maxReadings"
            enabled: root.iterations
            model: [2, 3, 4, 5, 6, 7, 8, 9, 10]
            currentIndex: root.configuration ? Math.max(0, root.configuration.passCountLimit - 2) : 0
            onActivated: index => root.configuration.setPassCountLimit(model[index])
        }
    }

}
