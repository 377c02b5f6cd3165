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
            required property var standard
            required property int index
            text: standard ? standard.name : ""
            checked: selection.isSelected(accepted.index(index, 0))
            onToggled: selection.select(accepted.index(index, 0),
                                        checked ? ItemSelectionModel.Select : ItemSelectionModel.Deselect)
        }
    }

    footer: DialogButtonBox {
        Button {
            text: qsTr("Apply")
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
        Button {
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }

    onAccepted: root.family.mainCollection.assignClass(selection.selectedIndexes, root.classType)
}
