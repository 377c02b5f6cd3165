// The kit library: search, favourites, recall and new kits on the library page; a kit's page
// for its standards.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components as Components
import dud.controls
import dud.core
import dud.utils

ApplicationWindow {
    id: root

    required property var kitsLibrary
    property var menuKit: null
    readonly property alias filter: filterModel
    readonly property alias stack: pages

    title: qsTr("Calibration Kits")
    minimumWidth: 996
    minimumHeight: 700
    width: 996
    height: 700

    function openKit(kit, readOnly) {
        pages.push(kitPage, {kit: kit, readOnly: readOnly})
    }

    function addKitFromPopup(model, description, manufacturer) {
        root.kitsLibrary.addKit(model, description, manufacturer, true)
    }

    // The local path of a file dropped on the library, whatever characters its name holds; an
    // address of no local file is given as it is (the library then says it cannot read it).
    function localPath(url) {
        return QmlUtils.urlToPath(url)
    }

    OrderedCalibrationKitCollection {
        id: filterModel
        sourceModel: root.kitsLibrary ? root.kitsLibrary.kits : null
    }

    // The pages keep the 12-pixel margins of the calibration menu's other windows.
    StackView {
        id: pages
        anchors.fill: parent
        anchors.margins: 12
        initialItem: libraryPage
    }

    Component {
        id: libraryPage

        ColumnLayout {
            RowLayout {
                Layout.fillWidth: true
                TextField {
                    objectName: "kitSearch"
                    Layout.preferredWidth: 160
                    placeholderText: qsTr("Search")
                    onTextChanged: filterModel.searchWord = text
                }
                Switch {
                    objectName: "showOnlyFavorites"
                    text: qsTr("Show Only Favorites")
                    checked: filterModel.showOnlyFavourite
                    onToggled: filterModel.showOnlyFavourite = checked
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "recallKit"
                    text: qsTr("Recall Kit")
                    onClicked: loadDialog.chooseOpen(path => root.kitsLibrary.loadKitFromFile(path))
                }
                Button {
                    objectName: "newKit"
                    text: qsTr("New Kit")
                    DudControls.colorStyle: DudControls.Blue
                    onClicked: {
                        addPopup.model = qsTr("New Kit")
                        addPopup.description = qsTr("Kit Description")
                        addPopup.manufacturer = qsTr("Kit Manufacturer")
                        addPopup.open()
                    }
                }
            }
            CalibrationKitLibraryTable {
                objectName: "kitTable"
                Layout.fillWidth: true
                Layout.fillHeight: true
                sourceModel: filterModel
                onOpenRequested: (kit, readOnly) => root.openKit(kit, readOnly)
                onMenuRequested: (kit, x, y) => {
                    root.menuKit = kit
                    rowMenu.popup()
                }
                DropArea {
                    anchors.fill: parent
                    onDropped: drop => {
                        for (const url of drop.urls)
                            root.kitsLibrary.loadKitFromFile(root.localPath(url))
                    }
                }
            }
        }
    }

    Component {
        id: kitPage
        KitPage {
            onBackRequested: pages.pop()
        }
    }

    KitPopup {
        id: addPopup
        objectName: "addKitPopup"
        title: qsTr("Add Calibration Kit")
        confirmText: qsTr("Add")
        onAccepted3: (model, description, manufacturer) => root.addKitFromPopup(model, description, manufacturer)
    }

    KitPopup {
        id: editPopup
        objectName: "editKitPopup"
        title: qsTr("Edit Calibration Kit")
        confirmText: qsTr("OK")
        onAccepted3: (model, description, manufacturer) => {
            if (!root.menuKit)
                return
            root.menuKit.meta.name = model
            root.menuKit.meta.description = description
            root.menuKit.meta.manufacturer = manufacturer
        }
    }

    Menu {
        id: rowMenu
        objectName: "kitRowMenu"
        MenuItem {
            text: root.menuKit && root.menuKit.favourite ? qsTr("Unfavorite") : qsTr("Favorite")
            onTriggered: root.menuKit.favourite = !root.menuKit.favourite
        }
        MenuItem {
            text: qsTr("Edit")
            enabled: !!root.menuKit && !root.menuKit.predefined
            onTriggered: {
                editPopup.model = root.menuKit.meta.name
                editPopup.description = root.menuKit.meta.description
                editPopup.manufacturer = root.menuKit.meta.manufacturer
                editPopup.open()
            }
        }
        MenuItem {
            objectName: "saveKitToFile"
            text: qsTr("Save to File")
            onTriggered: {
                const kit = root.menuKit
                saveDialog.chooseSave(path => root.kitsLibrary.saveKitToFile(path, kit))
            }
        }
        MenuItem {
            text: qsTr("Delete")
            enabled: !!root.menuKit && !root.menuKit.predefined
            onTriggered: deleteDialog.open()
        }
        MenuSeparator {}
        MenuItem {
            text: qsTr("Copy Kit Id: %1").arg(root.menuKit ? root.menuKit.kitIndex : "")
            onTriggered: root.kitsLibrary.copyKitIdToClipboard(root.menuKit)
        }
    }

    Dialog {
        id: deleteDialog
        objectName: "deleteKitDialog"
        title: qsTr("Delete Kit")
        anchors.centerIn: Overlay.overlay
        modal: true
        Label { text: qsTr("Are you sure you want to delete this kit?") }
        footer: DialogButtonBox {
            Button {
                text: qsTr("Delete")
                DudControls.colorStyle: DudControls.Red
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
            Button {
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
        onAccepted: root.kitsLibrary.removeKit(root.menuKit)
    }

    Components.FileChooser {
        id: loadDialog
        objectName: "kitLoadChooser"
        folderKey: "calibration_kits"
        title: qsTr("Load Calibration Kit")
        defaultSuffix: KitExtentions.base
        nameFilters: [qsTr("Calibration Kit") + " (*." + KitExtentions.base + ")", qsTr("All Files (*)")]
    }

    Components.FileChooser {
        id: saveDialog
        objectName: "kitSaveChooser"
        folderKey: "calibration_kits"
        title: qsTr("Save Calibration Kit")
        defaultSuffix: KitExtentions.base
        nameFilters: [qsTr("Calibration Kit") + " (*." + KitExtentions.base + ")", qsTr("All Files (*)")]
    }
}
