// Adds traces of one measure type for every pair of the chosen ports, in one step.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.controls as Dud
import dud.core as Core

MovablePopup {
    id: root
    objectName: "addTracesPopup"

    required property QtObject channel
    required property QtObject traceController
    required property int portsCount

    title: qsTr("Add traces")
    paddings: 16
    width: 260

    Core.AddTracesSelector {
        id: selector
        portsCount: root.portsCount
    }
    Core.TraceTypeModel {
        id: types
        applicableTraceTypes: root.channel ? root.channel.supportedTraceTypes : []
    }

    ColumnLayout {
        width: root.availableWidth
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Dud.Label {
                Layout.fillWidth: true
                text: qsTr("Measure type")
            }
            Dud.ComboBox {
                id: typeBox
                objectName: "addTracesTypeComboBox"
                Layout.preferredWidth: 110
                model: types
                textRole: "traceTypeName"
                valueRole: "traceType"
                currentIndex: {
                    void types.applicableTraceTypes
                    const name = selector.selectedTraceType.traceName
                    for (let i = 0; i < typeBox.count; ++i) {
                        if (typeBox.textAt(i) === name)
                            return i
                    }
                    return -1
                }
                onActivated: index => selector.selectedTraceType = typeBox.valueAt(index)
            }
        }
        GridLayout {
            columns: 4
            Repeater {
                model: selector.selectedPortsModel
                delegate: Dud.CheckBox {
                    required property int index
                    required property var value
                    objectName: "addTracesPort" + (index + 1)
                    text: String(index + 1)
                    checked: value
                    onToggled: selector.selectedPortsModel.select(index, checked)
                }
            }
        }
        Dud.Button {
            objectName: "addTracesSelectAllButton"
            visible: root.portsCount > 4
            Dud.DudControls.style: Dud.DudControls.Flat
            text: selector.selectedPortsModel.filled ? qsTr("Unselect") : qsTr("Select All Ports")
            onClicked: selector.selectedPortsModel.filled ? selector.selectedPortsModel.deselectAll()
                                                          : selector.selectedPortsModel.selectAll()
        }
        Dud.CheckBox {
            objectName: "addTracesReflectionOnly"
            text: qsTr("Reflection only")
            checked: selector.reflectionOnly
            onToggled: selector.reflectionOnly = checked
        }
        Dud.Button {
            objectName: "addTracesAddButton"
            Layout.alignment: Qt.AlignRight
            Layout.preferredWidth: 80
            highlighted: true
            text: qsTr("Add")
            enabled: selector.selectedPortsModel.selectedCount > 0 && !!root.traceController
            onClicked: {
                selector.addTracesTo(root.traceController)
                root.close()
            }
        }
    }
}
