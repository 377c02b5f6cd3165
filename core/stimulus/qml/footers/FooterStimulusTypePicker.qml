import QtQuick
import dud.components
import dud.stimulus

StimulusTypePicker {
    comboBoxDelegate: FlatComboBox {
        objectName: "stimulusTypeComboBox"
        indicatorVisible: false
    }
}
