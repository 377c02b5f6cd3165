// A text field with a search icon and, while focused and not empty, a clear button.
import QtQuick
import QtQuick.Controls
import dud.controls as Dud
import dud.icons

Dud.TextField {
    id: root

    enum Style {
        Filled,
        Outline,
        Flat
    }
    property int containerStyle: SearchField.Filled
    readonly property real _iconWidth: 16

    placeholderText: qsTr("Search")
    Dud.DudControls.size: Dud.DudControls.Large
    Dud.DudControls.style: root.containerStyle === SearchField.Outline ? Dud.DudControls.Outline
                         : root.containerStyle === SearchField.Flat ? Dud.DudControls.Flat : Dud.DudControls.Filled
    leftPadding: root._iconWidth + 4 + (root.containerStyle === SearchField.Flat ? 0 : 8)
    rightPadding: root._iconWidth + 4 + (root.containerStyle === SearchField.Flat ? 0 : 8)
    Keys.onReturnPressed: root.focus = false
    Keys.onEnterPressed: root.focus = false

    Dud.ColorImage {
        x: root.containerStyle === SearchField.Flat ? 0 : 8
        anchors.verticalCenter: parent.verticalCenter
        source: Icons.search
        sourceSize.width: 16
        sourceSize.height: 16
        color: Dud.ColorsDUD.field.iconSecondary
    }
    Dud.ToolButton {
        objectName: "clearButton"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: root.activeFocus && root.text.length > 0
        icon.source: Icons.close
        icon.width: 12
        icon.height: 12
        onClicked: root.clear()
    }
}
