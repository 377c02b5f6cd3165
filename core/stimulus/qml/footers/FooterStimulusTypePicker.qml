import QtQuick
import QtQuick.Controls
import dud.stimulus

StimulusTypePicker {
    comboBoxDelegate: ComboBox {
        objectName: "stimulusTypeComboBox"
        flat: true
        indicator: null
    }
}
