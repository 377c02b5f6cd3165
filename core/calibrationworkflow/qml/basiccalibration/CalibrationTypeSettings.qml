// "Calibration Type": the types the analyzer can measure on the chosen ports.
import QtQuick
import dud.core
import QtQuick.Controls

GroupBox {
    id: root

    property var basicCalibration: null
    title: qsTr("Calibration Type")

    function rowOfType() {
        if (!basicCalibration)
            return -1
        const types = basicCalibration.calibrationTypesModel
        for (let row = 0; row < types.rowCount(); ++row) {
            if (types.data(types.index(row, 0), AvailableCalibrationTypesModel.Type) === basicCalibration.calibrationType)
                return row
        }
        return -1
    }

    ComboBox {
        objectName: "typeChoice"
        anchors.left: parent.left
        anchors.right: parent.right
        model: root.basicCalibration ? root.basicCalibration.calibrationTypesModel : null
        textRole: "display"
        valueRole: "type"
        currentIndex: root.rowOfType()
        onActivated: (row) => root.basicCalibration.setCalibrationType(valueAt(row))
        onCountChanged: currentIndex = Qt.binding(() => root.rowOfType())
    }
}
