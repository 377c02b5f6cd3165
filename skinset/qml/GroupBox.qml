import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.Material
import dud.controls

T.GroupBox {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding,
                            implicitLabelWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    padding: 10
    bottomPadding: 0
    spacing: 0
    topPadding: Material.frameVerticalPadding + (implicitLabelWidth > 0 ? implicitLabelHeight + spacing : 0)

    label: Text {
        x: 10
        width: control.availableWidth
        text: control.title
        font.pixelSize: 12
        font.letterSpacing: 0.5
        font.weight: Font.Medium
        font.capitalization: Font.AllUppercase
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        color: control.enabled ? ColorsDW.textSecondary : ColorsDW.textDisabled
    }

    // No frame is drawn.
    background: Item {}
}
