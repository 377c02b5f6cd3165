// The memory page of the side bar for the active trace of the active channel: data to memory,
// the memory math, the memory buffer and which of data and memory are shown.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.controls as Dud
import dud.coreutils
import dud.menu

MenuRootLayout {
    id: root
    objectName: "memoryMenu"

    required property QtObject channelController

    readonly property QtObject channel: root.channelController ? root.channelController.activeChannel : null
    readonly property QtObject traceController: root.channel ? root.channel.traceController : null
    readonly property QtObject traceView: root.traceController ? root.traceController.activeTrace : null
    readonly property QtObject dataTrace: root.traceView ? root.traceView.dataTrace : null
    readonly property QtObject memoryController: root.traceView ? root.traceView.memoryTraceController : null
    readonly property QtObject memoryTraces: root.memoryController ? root.memoryController.traces : null
    readonly property bool bufferEnabled: !!root.memoryController && root.memoryController.memoryBufferEnabled

    // Where a refusal says why.
    readonly property QtObject _refusal: RefusalNotice {
        id: refusal
        host: root
    }

    MenuGroupBox {
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            ActiveChannelSelector {
                objectName: "activeChannelSelector"
                Layout.fillWidth: true
                controller: root.channelController
            }
            TraceSelector {
                objectName: "traceSelector"
                Layout.fillWidth: true
                controller: root.traceController
                enabled: !!root.dataTrace
            }
        }
    }

    MenuCollapsableGroupBox {
        objectName: "traceMemoryGroup"
        title: qsTr("Trace Memory")
        collapsed: false
        MenuRowLayout {
            labelText: qsTr("To Memory")
            Dud.Button {
                objectName: "addMemoryButton"
                text: qsTr("Add")
                enabled: !!root.memoryController && root.memoryController.memoryInsertionAvailable
                // A trace that shows no data (not yet measured) holds placeholders: no memory of
                // them is kept as if measured.
                onClicked: {
                    if (root.traceView && !root.traceView.showsData)
                        refusal.tell(qsTr("Data to Memory"), root.traceView.unmeasuredReason())
                    else
                        root.memoryController.addMemoryTrace()
                }
            }
        }
        MenuRowLayout {
            labelText: qsTr("From Memory")
            Dud.Button {
                objectName: "deleteMemoryButton"
                text: qsTr("Delete")
                enabled: !!root.memoryController
                onClicked: root.memoryController.removeActiveMemoryTrace()
            }
        }
    }

    MenuCollapsableGroupBox {
        objectName: "operationsGroup"
        title: qsTr("Operations")
        collapsed: false
        MenuRowLayout {
            labelText: qsTr("Math")
            Dud.ComboBox {
                objectName: "mathComboBox"
                enabled: !!root.memoryController && !!root.dataTrace && root.dataTrace.mathOperation !== undefined
                model: ModelAliasesHelper.mathOperationsModel
                textRole: "text"
                valueRole: "value"
                currentIndex: root.dataTrace && root.dataTrace.mathOperation !== undefined
                              ? ModelAliasesHelper.indexOfValue(ModelAliasesHelper.mathOperationsModel, root.dataTrace.mathOperation)
                              : -1
                onActivated: index => root.dataTrace.mathOperation = ModelAliasesHelper.mathOperationsModel[index].value
            }
        }
    }

    MenuCollapsableGroupBox {
        objectName: "memoryBufferGroup"
        title: qsTr("Memory Buffer")
        collapsed: false
        MenuRowLayout {
            labelText: qsTr("Buffer")
            BoolSegmentSwitch {
                objectName: "bufferSwitch"
                enabled: !!root.memoryController
                state: root.bufferEnabled
                onStateModified: state => root.memoryController.memoryBufferEnabled = state
            }
        }
        MenuRowLayout {
            labelText: qsTr("Active Memory")
            ValueBoundComboBox {
                objectName: "activeMemoryComboBox"
                enabled: root.bufferEnabled
                model: root.memoryTraces
                textRole: "displayingName"
                valueRole: "trace"
                followedValue: root.memoryController ? root.memoryController.activeTrace : undefined
                onActivated: index => root.memoryController.activateMemory(valueAt(index))
            }
        }
        MenuRowLayout {
            objectName: "clearBufferRow"
            labelText: qsTr("Clear Buffer")
            visible: root.bufferEnabled
            Dud.Button {
                objectName: "clearBufferButton"
                text: qsTr("Clear")
                enabled: !!root.memoryTraces && root.memoryTraces.size > 0
                onClicked: root.memoryController.removeAllMemoryTraces()
            }
        }
    }

    MenuCollapsableGroupBox {
        objectName: "settingsGroup"
        title: qsTr("Settings")
        collapsed: false
        MenuRowLayout {
            labelText: qsTr("Data")
            BoolSegmentSwitch {
                objectName: "dataSwitch"
                enabled: !!root.memoryController
                firstText: qsTr("Show")
                secondText: qsTr("Hide")
                state: !!root.traceView && root.traceView.dataVisible
                onStateModified: state => root.traceView.dataVisible = state
            }
        }
        MenuRowLayout {
            labelText: qsTr("Memory")
            BoolSegmentSwitch {
                objectName: "memorySwitch"
                enabled: !!root.memoryController
                firstText: qsTr("Show")
                secondText: qsTr("Hide")
                state: !!root.memoryController && root.memoryController.memoryVisible
                onStateModified: state => root.memoryController.memoryVisible = state
            }
        }
    }
}
