import QtQuick
import dud.components
import dud.coreutils

UnitLabel {
    measurementViewType: UnitsHelper.generalView
    font.pixelSize: 14
    verticalAlignment: Text.AlignVCenter
}
