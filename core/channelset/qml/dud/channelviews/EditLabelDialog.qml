// Edits the user's label of one channel; only text that the label rule accepts can be typed.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.controls as Dud

DialogPopup {
    id: root

    required property var channelsModel
    property string labelRegExp
    property int labelMaxLength: 256
    readonly property alias text: textArea.text
    property int _row: -1
    property string _lastValid: ""

    // Roles of the channel list.
    readonly property int _channelRole: 256
    readonly property int _displayNameRole: 257
    readonly property int _labelRole: 258

    anchors.centerIn: Overlay.overlay
    modal: true

    function openForChannel(channel) {
        let row = -1
        for (let i = 0; i < root.channelsModel.rowCount(); ++i) {
            if (root.channelsModel.data(root.channelsModel.index(i, 0), root._channelRole) === channel) {
                row = i
                break
            }
        }
        if (row < 0)
            throw new Error("Channel not found in model")
        root._row = row
        const index = root.channelsModel.index(row, 0)
        root.title = root.channelsModel.data(index, root._displayNameRole)
        const label = root.channelsModel.data(index, root._labelRole)
        root._lastValid = label ? label : ""
        textArea.text = root._lastValid
        textArea.selectAll()
        textArea.forceActiveFocus()
        root.open()
    }

    function _acceptable(text) {
        return new RegExp(root.labelRegExp).test(text)
    }

    onAccepted: {
        if (root._row < 0)
            return
        if (!root.channelsModel.setData(root.channelsModel.index(root._row, 0), textArea.text, root._labelRole))
            throw new Error("Failed to set label for channel")
    }
    onClosed: {
        textArea.text = ""
        root._lastValid = ""
        root.title = ""
        root._row = -1
    }

    contentItem: ColumnLayout {
        spacing: 8

        ScrollView {
            Layout.fillWidth: true
            implicitWidth: 302
            implicitHeight: 114

            Dud.TextArea {
                id: textArea
                objectName: "labelTextArea"
                wrapMode: TextEdit.Wrap
                placeholderText: qsTr("Add Label...")
                onTextChanged: {
                    if (root.labelRegExp.length === 0 || root._acceptable(textArea.text)) {
                        root._lastValid = textArea.text
                        return
                    }
                    const added = textArea.text.length - root._lastValid.length
                    const position = textArea.cursorPosition
                    textArea.text = root._lastValid
                    textArea.cursorPosition = Math.max(0, Math.min(position - added, textArea.text.length))
                }
                Keys.onReturnPressed: event => {
                    event.accepted = true
                    root.accept()
                }
                Keys.onEnterPressed: event => {
                    event.accepted = true
                    root.accept()
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true

            Dud.Label {
                objectName: "remainingLabel"
                text: root.labelMaxLength - textArea.text.length
                color: Dud.ColorsDUD.form.foreground.secondary
                Layout.fillWidth: true
            }
            Dud.Button {
                objectName: "saveButton"
                text: qsTr("Save")
                Dud.DudControls.colorStyle: Dud.DudControls.Blue
                onClicked: root.accept()
            }
            Dud.Button {
                text: qsTr("Cancel")
                onClicked: root.reject()
            }
        }
    }
}
