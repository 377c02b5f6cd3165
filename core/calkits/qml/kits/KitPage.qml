// One kit: its standards on the left, the editor of the current standard in the middle and its
// values on the right.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.core
import dud.classes
import dud.standards

Item {
    id: root

    required property var kit
    property bool readOnly: false
    readonly property var currentStandard: standardList.currentIndex >= 0 && standardList.currentItem
                                           ? standardList.currentItem.standardView : null

    signal backRequested()

    function openClasses() {
        classesPopup.open()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.preferredWidth: 180
            Layout.maximumWidth: 180
            Layout.fillHeight: true

            RowLayout {
                ToolButton {
                    objectName: "kitPageBack"
                    text: "\u2190"
                    onClicked: root.backRequested()
                }
                Label {
                    objectName: "kitPageName"
                    Layout.fillWidth: true
                    text: root.kit ? root.kit.meta.name : ""
                    elide: Text.ElideRight
                }
                ToolButton {
                    objectName: "kitPageAdd"
                    text: "+"
                    enabled: !root.readOnly
                    onClicked: {
                        root.kit.addStandard()
                        standardList.currentIndex = standardList.count - 1
                    }
                }
            }

            ListView {
                id: standardList
                objectName: "kitPageStandards"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                currentIndex: -1
                model: root.kit ? root.kit.standards : null
                delegate: StandardDelegate {
                    required property var value
                    required property int index
                    width: ListView.view.width
                    standardView: value
                    readOnly: root.readOnly
                    highlighted: ListView.isCurrentItem
                    onClicked: standardList.currentIndex = index
                    onDeleteRequest: {
                        if (standardList.currentIndex === index)
                            standardList.currentIndex = -1
                        root.kit.removeStandard(index)
                    }
                }
            }

            Button {
                objectName: "specifyClasses"
                Layout.fillWidth: true
                text: qsTr("Specify Classes...")
                enabled: !!root.kit && standardList.count > 0
                onClicked: root.openClasses()
            }
        }

        Item {
            Layout.preferredWidth: 300
            Layout.minimumWidth: 260
            Layout.maximumWidth: 300
            Layout.fillHeight: true

            Label {
                objectName: "noSelectedStandard"
                anchors.centerIn: parent
                visible: !root.currentStandard
                text: qsTr("No selected standard")
            }
            EditStandardComponent {
                objectName: "standardEditor"
                anchors.fill: parent
                visible: !!root.currentStandard
                standard: root.currentStandard
                readOnly: root.readOnly
            }
        }

        SchemeView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            standardView: root.currentStandard
        }
    }

    ClassesPopup {
        id: classesPopup
        objectName: "classesPopup"
        classes: root.kit ? root.kit.classes : null
        readOnly: root.readOnly
    }
}
