// Tabs of pages that are shown on demand: a page joins the end of the bar when shown and leaves
// it, without being destroyed, when hidden.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.controls as Dud
import dud.icons

Item {
    id: root

    default property list<QtObject> pages
    property bool loadInstantly: false
    readonly property real barHeight: bar.implicitHeight
    readonly property bool hasActiveTabs: root.shownPages.length > 0
    property var shownPages: []
    readonly property QtObject currentPage: bar.currentIndex >= 0 && bar.currentIndex < root.shownPages.length
                                            ? root.shownPages[bar.currentIndex] : null

    function _update(page) {
        const list = root.shownPages.filter(p => p !== page)
        if (page.shown) {
            list.push(page)
            root.shownPages = list
            bar.currentIndex = list.length - 1
        } else {
            const wasCurrent = root.currentPage === page
            root.shownPages = list
            if (wasCurrent || bar.currentIndex >= list.length)
                bar.currentIndex = list.length - 1
        }
    }

    function closeAll() {
        const list = root.shownPages.slice()
        for (let i = 0; i < list.length; ++i)
            list[i].closeRequested()
    }

    data: [
        Instantiator {
            model: root.pages
            delegate: Connections {
                required property QtObject modelData
                target: modelData
                function onShownChanged() {
                    root._update(modelData)
                }
                Component.onCompleted: if (modelData.shown) root._update(modelData)
            }
        },
        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                spacing: 4
                Dud.TabBar {
                    id: bar
                    objectName: "tabBar"
                    Layout.fillWidth: true
                    Repeater {
                        model: root.shownPages
                        delegate: Dud.TabButton {
                            required property QtObject modelData
                            text: modelData.title
                            width: implicitWidth
                            Component.onCompleted: modelData.tabButton = this
                        }
                    }
                }
                Repeater {
                    model: root.currentPage ? root.currentPage.extraButtons : []
                    delegate: Loader {
                        required property QtObject modelData
                        sourceComponent: modelData instanceof Action ? actionButton
                                       : modelData instanceof ActionComposition ? compositionBox : unknown
                        Component {
                            id: actionButton
                            ExtraButton {
                                action: modelData
                                objectName: modelData.objectName
                            }
                        }
                        Component {
                            id: compositionBox
                            ActionComboBox {
                                composition: modelData
                            }
                        }
                        Component {
                            id: unknown
                            Item {
                                Component.onCompleted: console.warn("TabView.extraButton: Unknown action type")
                            }
                        }
                    }
                }
                Dud.ToolButton {
                    objectName: "closeAllTabsButton"
                    visible: root.hasActiveTabs
                    text: qsTr("Close All Tabs")
                    icon.source: Icons.close
                    display: AbstractButton.IconOnly
                    onClicked: root.closeAll()
                }
            }
            StackLayout {
                id: stack
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: root.currentPage ? root.shownPages.indexOf(root.currentPage) : -1
                Repeater {
                    model: root.shownPages
                    delegate: Loader {
                        required property QtObject modelData
                        required property int index
                        active: root.loadInstantly || root.currentPage === modelData
                        sourceComponent: modelData.contentDelegate
                        onItemChanged: modelData.contentInstance = item
                    }
                }
            }
        }
    ]
}
