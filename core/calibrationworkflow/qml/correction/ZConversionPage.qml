// The port impedance conversion: its switch, the conversion theory and the output impedance of
// every port.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.controls as Dud
import dud.core
import dud.coreutils
import dud.tables
import dud.units
import dud.utils

Item {
    id: root

    property var manager: null

    ProxyListTableModel {
        id: listTable
        sourceModel: root.manager
        tableColumnCount: 3
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 12

        RowLayout {
            spacing: 12
            Dud.Switch {
                objectName: "zconversionSwitch"
                enabled: root.manager !== null
                checked: root.manager !== null && root.manager.enabled
                onToggled: {
                    const wanted = checked
                    checked = Qt.binding(() => root.manager !== null && root.manager.enabled)
                    root.manager.enabled = wanted
                }
            }
            Dud.Label { text: qsTr("Port Z Conversion") }
            Dud.ComboBox {
                objectName: "zconversionTheory"
                Layout.preferredWidth: 180
                enabled: root.manager !== null
                model: [qsTr("Power Waves"), qsTr("Travelling Wave")]
                currentIndex: root.manager ? root.manager.conversionAlgorithm : 0
                onActivated: index => root.manager.conversionAlgorithm = index
            }
        }

        BaseTable {
            id: table
            objectName: "zconversionTable"
            Layout.fillWidth: true
            Layout.fillHeight: true
            model: listTable
            columnsResizable: false

            TableColumn {
                title: qsTr("Port")
                width: 80
                delegate: Component {
                    CellLabel {
                        property var cellModel
                        text: cellModel ? cellModel.portIndex + 1 : ""
                    }
                }
            }
            TableColumn {
                title: qsTr("Impedance Real")
                width: 200
                delegate: Component {
                    Item {
                        property var cellModel
                        UnitSpinBox {
                            objectName: "impedanceReal"
                            anchors.fill: parent
                            anchors.margins: 2
                            unitType: UnitType.Ohm
                            nextValue: MathUtils.nextValueWithDiscreteStep(1)
                            value: parent.cellModel ? parent.cellModel.impedanceReal : 0
                            onValueModified: value => parent.cellModel.impedanceReal = value
                        }
                    }
                }
            }
            TableColumn {
                title: qsTr("Impedance Imaginary")
                width: 200
                delegate: Component {
                    Item {
                        property var cellModel
                        UnitSpinBox {
                            objectName: "impedanceImag"
                            anchors.fill: parent
                            anchors.margins: 2
                            unitType: UnitType.Ohm
                            nextValue: MathUtils.nextValueWithDiscreteStep(1)
                            value: parent.cellModel ? parent.cellModel.impedanceImag : 0
                            onValueModified: value => parent.cellModel.impedanceImag = value
                        }
                    }
                }
            }
        }
    }
}
