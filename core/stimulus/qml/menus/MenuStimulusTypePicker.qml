import QtQuick
import QtQuick.Controls
import dud.stimulus

StimulusTypePicker {
    comboBoxDelegate: ComboBox {
        objectName: "stimulusTypeComboBox"
    }
}
