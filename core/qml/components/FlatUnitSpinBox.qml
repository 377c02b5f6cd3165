import QtQuick
import dud.controls as Dud

UnitSpinBox {
    spinBoxDelegate: Component {
        Dud.SpinBox {
            Dud.DudControls.style: Dud.DudControls.Flat
        }
    }
}
