import QtQuick
import dud.controls as Dud

IntSpinBox {
    spinBoxDelegate: Component {
        Dud.SpinBox {
            Dud.DudControls.style: Dud.DudControls.Flat
        }
    }
}
