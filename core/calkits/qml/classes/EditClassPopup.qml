// Check boxes for every standard a class accepts; "Apply" makes the checked ones its members.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.core

Dialog {
    id: root

    property var family
    property int classType: 0

    width: 390
    height: 450
    modal: true

    FamilyProxyFilterModel {
        id: accepted
        sourceModel: root.family ? root.family.mainCollection : null
        classType: root.classType
    }

    FamilyClassSelectionModel {
        id: selection
        model: accepted
        classType: root.classType
    }

    ListView {
        anchors.fill: parent
        clip: true
        model: accepted
        delegate: CheckBox {
            id: member
            required property var standard
            required property int index
            function selected() {
                // Read again whenever the selection changes.
                selection.selectedIndexes
                return selection.isSelected(accepted.index(member.index, 0))
            }
            objectName: "classMember_" + (standard ? standard.name : "")
            text: standard ? standard.name : ""
            checked: member.selected()
            onToggled: {
                selection.select(accepted.index(index, 0),
                                 checked ? ItemSelectionModel.Select : ItemSelectionModel.Deselect)
                member.checked = Qt.binding(member.selected)
            }
        }
    }

    // Each opening starts from the class's members as they are: nothing of an earlier opening
    // or of another class stays checked.
    onAboutToShow: selection.reselect()

    footer: DialogButtonBox {
        Button {
            objectName: "applyClass"
            text: qsTr("Apply")
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
        Button {
            objectName: "cancelClass"
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }

    onAccepted: root.family.mainCollection.assignClass(selection.selectedIndexes, root.classType)
}
