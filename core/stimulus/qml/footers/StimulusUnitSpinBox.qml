import QtQuick
import dud.components
import dud.controls as Dud

ContextualUnitSpinBox {
    implicitWidth: Math.max(60, spinBoxItem ? spinBoxItem.contentItem.implicitWidth + spinBoxItem.leftInset
                                              + spinBoxItem.rightInset + spinBoxItem.leftPadding
                                              + spinBoxItem.rightPadding : 0)
    spinBoxDelegate: Component {
        Dud.SpinBox {
            Dud.DudControls.style: Dud.DudControls.Flat
        }
    }
}
