// The application's version and the selected analyzer.
import QtQuick
import QtQuick.Layouts
import dud.components.form as Form
import dud.components.pages
import dud.controls as Dud

StackPage {
    id: root

    property var vna: null

    objectName: "aboutPage"
    title: qsTr("About")

    component InfoRow: Form.LabeledRow {
        id: infoRow
        property string value
        size: Form.BaseRow.ExtraSmall
        Dud.Label {
            objectName: "value"
            text: infoRow.value
            textFormat: Text.PlainText
        }
    }

    initialElement: Component {
        StackPageElement {
            title: qsTr("About")
            Form.TitledCard {
                Layout.fillWidth: true
                InfoRow {
                    objectName: "applicationVersionRow"
                    title: qsTr("Application Version")
                    value: Qt.application.version
                }
            }
            Form.TitledCard {
                Layout.fillWidth: true
                title: qsTr("Device Info")
                InfoRow {
                    objectName: "deviceRow"
                    title: qsTr("Device")
                    value: root.vna ? root.vna.modelName : ""
                }
                InfoRow {
                    objectName: "serialRow"
                    title: qsTr("Serial Number")
                    value: root.vna ? root.vna.serialNumber : ""
                }
                InfoRow {
                    objectName: "hardwareRow"
                    title: qsTr("Hardware Revision ")
                    value: root.vna && root.vna.hardwareRevision !== undefined ? root.vna.hardwareRevision : ""
                }
                InfoRow {
                    objectName: "temperatureRow"
                    title: qsTr("Temperature")
                    // An analyzer that tells no temperature: "N/A", as the status bar says.
                    value: !root.vna ? "" : isFinite(root.vna.temperature) ? Number(root.vna.temperature).toFixed(1) + " °C"
                                                                           : qsTr("N/A")
                }
            }
        }
    }
}
