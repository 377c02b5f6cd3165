import QtQuick
import QtQuick.Templates as T
import dud.controls
import dud.controls.impl
import dud.controls.icons
import QtQuick.Controls.Material as M

T.ComboBox {
    id: control
    readonly property real backgroundRadius: 5
    readonly property int comboBoxCacheBuffer: 1000
    readonly property real indicatorLabelSpacing: 4
    readonly property real popupOffset: 4
    readonly property real popupItemsLeftInset: 2
    readonly property real popupItemsRightInset: 2
    readonly property real popupSectionHorizontalPadding: 6
    readonly property real popupMaximumContentHeight: 300
    readonly property real popupMaximumContentWidth: 200
    readonly property bool popupIsOpen: comboPopup.popupIsOpen
    // Only grows while the combo box exists.
    property real _maximumEntryWidth: 0

    function formatDelegateText(rawText) { return rawText }

    DudControls.size: DudControls.Large
    readonly property int _size: DudControls.size

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    topPadding: _size <= DudControls.Small ? 3 : _size === DudControls.Medium ? 5 : 6
    bottomPadding: topPadding
    leftPadding: (_size <= DudControls.Small ? 6 : 8) + (mirrored && indicator ? indicator.width + spacing : 0)
    rightPadding: (_size <= DudControls.Small ? 6 : 8) + (!mirrored && indicator ? indicator.width + spacing : 0)
    spacing: 4
    font.pixelSize: 13

    delegate: ComboBoxContentItem {
        required property var model
        required property int index
        objectName: "comboBoxEntry"
        width: ListView.view ? ListView.view.width : implicitWidth
        text: control.formatDelegateText(control.textRole ? Common.comboboxDelegateText(model, control.textRole)
                                                          : model.modelData !== undefined ? model.modelData : model.display)
        highlighted: control.highlightedIndex === index
        selected: control.currentIndex === index
        hoverEnabled: control.hoverEnabled
        Component.onCompleted: control._maximumEntryWidth = Math.max(control._maximumEntryWidth, implicitWidth)
    }

    indicator: ColorImage {
        x: control.mirrored ? (control._size <= DudControls.Small ? 6 : 8)
                            : control.width - width - (control._size <= DudControls.Small ? 6 : 8)
        y: control.topPadding + (control.availableHeight - height) / 2
        width: 16; height: 16
        sourceSize: Qt.size(16, 16)
        source: Icons.chevronDown
        color: control.enabled ? ColorsDUD.combobox.foreground.main : ColorsDUD.combobox.foreground.disabled
        rotation: control.popupIsOpen ? 180 : 0
    }

    contentItem: ComboBoxLabel {
        rootControl: control
        rightPadding: 0
    }

    background: Rectangle {
        implicitWidth: 80
        implicitHeight: 16
        radius: control.backgroundRadius
        color: !control.enabled ? ColorsDUD.combobox.background.disabled
             : control.hovered ? ColorsDUD.combobox.background.hovered : ColorsDUD.combobox.background.main
        RaisedShadow {
            z: -1
            anchors.fill: parent
            visible: control.enabled
            radius: control.backgroundRadius - 1
        }
        FocusRing { control: control }
    }

    popup: ComboBoxPopup {
        id: comboPopup
        y: control.height + control.popupOffset
        contentWidth: Math.max(control.width - leftPadding - rightPadding,
                               Math.min(control._maximumEntryWidth, control.popupMaximumContentWidth))
        contentHeight: Math.min(list.contentHeight, control.popupMaximumContentHeight,
                                (control.Window.height > 0 ? control.Window.height : 100000)
                                - topMargin - bottomMargin - topPadding - bottomPadding)

        contentItem: ListView {
            id: list
            clip: true
            implicitHeight: contentHeight
            model: control.delegateModel
            currentIndex: control.highlightedIndex
            highlightMoveDuration: 0
            cacheBuffer: control.comboBoxCacheBuffer
            section.property: "section"
            section.delegate: ComboBoxSectionItem {
                width: ListView.view ? ListView.view.width : implicitWidth
            }
            T.ScrollIndicator.vertical: M.ScrollIndicator {}
        }
    }
}
