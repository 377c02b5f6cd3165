import QtQuick
import QtQuick.Templates as T
import dud.controls

T.Label {
    id: control
    DudControls.colorStyle: DudControls.Primary

    font.pixelSize: 13
    font.styleName: "Normal"
    lineHeight: 16
    lineHeightMode: Text.FixedHeight
    maximumLineCount: 1
    verticalAlignment: Text.AlignVCenter
    color: !control.enabled ? ColorsDUD.label.disabled
         : control.DudControls.colorStyle === DudControls.Secondary ? ColorsDUD.label.secondary
         : ColorsDUD.label.primary
    linkColor: ColorsDUD.general.textBlue
}
