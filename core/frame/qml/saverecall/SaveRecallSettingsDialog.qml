// The report settings: image mode, inversion, date and time, and the document template.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.components.form as Form
import dud.controls as Dud
import dud.core
import dud.coreutils
import dud.utils

Dud.Dialog {
    id: root

    required property var reportManager

    objectName: "reportSettingsDialog"
    title: qsTr("Report")
    modal: true
    parent: Overlay.overlay
    anchors.centerIn: parent
    padding: 12
    // Kept within the window: the content scrolls when it is taller than the room left.
    margins: 12
    implicitWidth: 330
    onOpened: closeButton.forceActiveFocus()

    contentItem: DialogScroller {
        objectName: "reportSettingsContent"

        Form.TitledCard {
            objectName: "reportSettingsCard"
            Layout.fillWidth: true
            // Tall enough for its list: an extra-small row would push the list onto the card's border.
            Form.LabeledRow {
                size: Form.BaseRow.Small
                title: qsTr("Image Mode")
                FlatComboBox {
                    objectName: "paintModeComboBox"
                    textRole: "text"
                    valueRole: "value"
                    model: [
                        { text: qsTr("Color"), value: ReportManager.PaintMode.Color },
                        { text: qsTr("Gray"), value: ReportManager.PaintMode.Gray },
                        { text: qsTr("Black and White"), value: ReportManager.PaintMode.BlackWhite }
                    ]
                    currentIndex: root.reportManager ? ModelAliasesHelper.indexOfValue(model, root.reportManager.paintMode) : -1
                    onActivated: root.reportManager.paintMode = currentValue
                }
            }
        }

        Form.TitledCard {
            objectName: "reportSettingsCard"
            Layout.fillWidth: true
            Form.LabeledRow {
                size: Form.BaseRow.ExtraSmall
                title: qsTr("Invert Image")
                Dud.Switch {
                    objectName: "invertImageSwitch"
                    checked: !!root.reportManager && root.reportManager.invertImage
                    onToggled: root.reportManager.invertImage = checked
                }
            }
            Form.LabeledRow {
                size: Form.BaseRow.ExtraSmall
                title: qsTr("Show Date/Time")
                Dud.Switch {
                    objectName: "printDateSwitch"
                    checked: !!root.reportManager && root.reportManager.printDate
                    onToggled: root.reportManager.printDate = checked
                }
            }
        }

        Form.TitledCard {
            objectName: "reportSettingsCard"
            Layout.fillWidth: true
            Form.LabeledRow {
                objectName: "templateRow"
                size: Form.BaseRow.ExtraSmall
                title: qsTr("MS Template")
                tappable: true
                onClicked: templateChooser.chooseOpen(path => root.reportManager.templateFileName = path)
                Dud.Label {
                    Layout.maximumWidth: 130
                    text: root.reportManager ? root.reportManager.templateFileName : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideLeft
                    color: Dud.ColorsDUD.menu.panel.textSecondary
                }
            }
        }

        FileChooser {
            id: templateChooser
            objectName: "templateChooser"
            folderKey: "report_templates"
            title: qsTr("Select report template")
            nameFilters: [qsTr("document files (*.docx)")]
            currentFolder: root.reportManager ? QmlUtils.pathToUrl(root.reportManager.appPath) : ""
        }
    }

    footer: RowLayout {
        Dud.Button {
            id: closeButton
            objectName: "closeButton"
            Layout.fillWidth: true
            Layout.margins: 12
            text: qsTr("Close")
            Dud.DudControls.colorStyle: Dud.DudControls.Blue
            onClicked: root.reject()
        }
    }
}
