// The fixture networks of one stage (embedding or de-embedding): the stage's switch, and per
// port its Touchstone file and its own switch.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.controls as Dud
import dud.tables
import dud.utils

Item {
    id: root

    property string pageName
    property var manager: null

    // Loads a file for the port; the chooser calls it with the chosen file.
    function loadFile(portIndex, path) {
        if (root.manager)
            root.manager.requestLoadPortData(portIndex, path)
    }

    ProxyListTableModel {
        id: listTable
        sourceModel: root.manager
        tableColumnCount: 3
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 12

        RowLayout {
            Dud.Switch {
                objectName: "stageSwitch"
                enabled: root.manager !== null
                checked: root.manager !== null && root.manager.enabled
                onToggled: {
                    const wanted = checked
                    checked = Qt.binding(() => root.manager !== null && root.manager.enabled)
                    root.manager.enabled = wanted
                }
            }
            Dud.Label { text: root.pageName }
        }

        BaseTable {
            id: table
            objectName: "fixtureTable"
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
                        objectName: "fixturePort"
                        text: cellModel ? cellModel.portIndex + 1 : ""
                    }
                }
            }
            TableColumn {
                title: qsTr("User file")
                width: Math.max(200, table.width - 80 - 100)
                delegate: Component {
                    Item {
                        id: fileCell
                        property var cellModel
                        readonly property string file: cellModel && cellModel.userFile ? cellModel.userFile : ""
                        readonly property bool hasFile: fileCell.file.trim().length > 0
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 8
                            Dud.Label {
                                objectName: "fixtureFile"
                                Layout.fillWidth: true
                                elide: Text.ElideMiddle
                                text: fileCell.hasFile ? fileCell.file : qsTr("Select touchstone file")
                                opacity: fileCell.hasFile ? 1.0 : 0.7
                                TapHandler {
                                    onTapped: {
                                        const port = fileCell.cellModel.portIndex
                                        fileChooser.chooseOpen(path => root.loadFile(port, path))
                                    }
                                }
                            }
                            Dud.ToolButton {
                                objectName: "fixtureClearFile"
                                visible: fileCell.hasFile
                                text: "✕"
                                onClicked: root.manager.requestClearPortData(fileCell.cellModel.portIndex)
                            }
                        }
                    }
                }
            }
            TableColumn {
                title: qsTr("Enabled")
                width: 100
                delegate: Component {
                    Item {
                        property var cellModel
                        Dud.Switch {
                            objectName: "fixturePortSwitch"
                            anchors.centerIn: parent
                            checked: !!parent.cellModel && parent.cellModel.enabled
                            onToggled: {
                                const wanted = checked
                                checked = Qt.binding(() => !!parent.cellModel && parent.cellModel.enabled)
                                parent.cellModel.enabled = wanted
                            }
                        }
                    }
                }
            }
        }
    }

    FileChooser {
        id: fileChooser
        objectName: "fixtureFileChooser"
        folderKey: "fixtures"
        title: qsTr("Load file")
        nameFilters: [qsTr("Touchstone Files (*.s2p)"), qsTr("All Files (*)")]
    }
}
