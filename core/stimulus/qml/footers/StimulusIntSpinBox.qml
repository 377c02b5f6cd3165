import QtQuick
import dud.components

FlatIntSpinBox {
    implicitWidth: Math.max(60, spinBoxItem ? spinBoxItem.contentItem.implicitWidth + spinBoxItem.leftInset
                                              + spinBoxItem.rightInset + spinBoxItem.leftPadding
                                              + spinBoxItem.rightPadding : 0)
}
