// The module's ports in a framed table: each port's letter, the VNA port it is cabled to, its
// connector type, gender and a note.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud
import dud.core
import dud.calibration.acmbasic

Rectangle {
    id: root

    required property var config
    readonly property bool autoOrientation: !!config && config.orientation === AcmCharacterizationEnums.Orientation.Auto
    readonly property var columnWidths: [68, 82, 80, 120, 110]

    implicitHeight: table.implicitHeight + 2
    color: "transparent"
    radius: 6
    border.width: 1
    border.color: Dud.ColorsDUD.scheme.foreground.disabled

    ColumnLayout {
        id: table
        x: 1
        y: 1
        width: parent.width - 2
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 28
            spacing: 0
            Repeater {
                model: [qsTr("ACM Port"), qsTr("VNA Port"), qsTr("Connector"), qsTr("Gender"), qsTr("Note")]
                Dud.Label {
                    required property string modelData
                    required property int index
                    Layout.fillWidth: true
                    Layout.minimumWidth: root.columnWidths[index]
                    leftPadding: 8
                    text: modelData
                    font.pixelSize: 13
                }
            }
        }
        Repeater {
            objectName: "portRows"
            model: root.config ? root.config.portRelationsModel : null

            RowLayout {
                id: row
                required property int index
                required property int acmPortIndex
                required property int vnaPortIndex
                required property int connectorType
                required property int gender
                required property var genderChoices
                required property string note
                required property var model

                objectName: "portRow" + index
                Layout.fillWidth: true
                Layout.preferredHeight: 36
                spacing: 0

                Dud.Label {
                    objectName: "acmPortName"
                    Layout.fillWidth: true
                    Layout.minimumWidth: root.columnWidths[0]
                    leftPadding: 8
                    font.pixelSize: 13
                    text: AcmPortNaming.portName(row.acmPortIndex)
                }
                Dud.ComboBox {
                    objectName: "vnaPortBox"
                    Layout.fillWidth: true
                    Layout.minimumWidth: root.columnWidths[1]
                    enabled: !root.autoOrientation
                    textRole: "display"
                    valueRole: "value"
                    model: {
                        if (root.autoOrientation)
                            return [{ value: row.vnaPortIndex, display: qsTr("Auto", "VNA port detected automatically") }]
                        const entries = []
                        for (let i = 0; i < (root.config ? root.config.vnaPortCount : 0); ++i)
                            entries.push({ value: i, display: String(i + 1) })
                        return entries
                    }
                    // Bound by value (the entries are rebuilt when the orientation or the port
                    // count changes); count makes the binding follow the rebuilt entries.
                    currentIndex: count > 0 ? indexOfValue(row.vnaPortIndex) : -1
                    onActivated: row.model.vnaPortIndex = currentValue
                }
                Dud.ComboBox {
                    objectName: "connectorBox"
                    Layout.fillWidth: true
                    Layout.minimumWidth: root.columnWidths[2]
                    model: root.config ? root.config.connectorTypesModel : []
                    currentIndex: row.connectorType
                    onActivated: index => row.model.connectorType = index
                }
                Dud.ComboBox {
                    objectName: "genderBox"
                    Layout.fillWidth: true
                    Layout.minimumWidth: root.columnWidths[3]
                    textRole: "display"
                    valueRole: "value"
                    model: row.genderChoices
                    currentIndex: count > 0 ? indexOfValue(row.gender) : -1
                    onActivated: row.model.gender = currentValue
                }
                Dud.TextField {
                    objectName: "noteField"
                    Layout.fillWidth: true
                    Layout.minimumWidth: root.columnWidths[4]
                    placeholderText: qsTr("Add…")
                    text: row.note
                    onEditingFinished: row.model.note = text
                }
            }
        }
    }
}
