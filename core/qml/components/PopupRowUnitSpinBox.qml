import QtQuick

FlatUnitSpinBox {
    id: root
    implicitWidth: 100
    onTextInputItemChanged: if (root.textInputItem) root.textInputItem.horizontalAlignment = Text.AlignRight
}
