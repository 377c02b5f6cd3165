// The workspace: the displayed channels in the channel grid. Reports grab this item by its
// object name.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import dud.channelviews
import dud.controls as Dud
import dud.core as Core
import dud.layouts
import dud.stimulus as Stimulus
import dud.tabs as Tabs
import dud.tracetests as TraceTests

Item {
    id: root
    objectName: "workspaceArea"

    required property QtObject channelController
    required property QtObject qmlComponentSelector
    // Tells the user of a channel's table file that failed; none: only the log tells.
    property QtObject notificationCenter: null
    readonly property alias channelCount: channels.count

    FlexGridLayout {
        id: grid
        anchors.fill: parent
        spacing: 4

        Component.onCompleted: {
            if (root.channelController)
                grid.layoutType = root.channelController.layoutType
        }
        onLayoutTypeChanged: {
            if (root.channelController && root.channelController.layoutType !== grid.layoutType)
                root.channelController.layoutType = grid.layoutType
        }
        Connections {
            target: root.channelController
            function onLayoutTypeChanged() {
                if (grid.layoutType !== root.channelController.layoutType)
                    grid.layoutType = root.channelController.layoutType
            }
        }
    }

    Instantiator {
        id: channels
        model: root.channelController ? root.channelController.displayedChannels : null
        delegate: Item {
            id: delegate

            required property QtObject value
            required property int number
            required property string fullName
            readonly property bool isActive: !!root.channelController
                                             && root.channelController.activeChannel === delegate.value
            readonly property bool highlighted: channels.count > 1 && delegate.isActive

            objectName: "channelFrame"

            DropShadow {
                id: shadow
                anchors.fill: frame
                source: frame
                visible: delegate.highlighted && !Core.ApplicationSettings.darkThemeEnabled
                radius: 8
                samples: 17
                color: "#30000000"
            }

            Rectangle {
                id: frame
                anchors.fill: parent
                radius: 8
                // The window shows its own colour here; the frame fills itself only for its shadow
                // (a fill under the whole channel costs every frame the software rasteriser draws).
                color: shadow.visible ? Dud.ColorsDW.backgroundColor : "transparent"
                border.width: 1
                border.color: delegate.highlighted ? Dud.ColorsDUD.general.borderBlueStroke
                                                   : Dud.ColorsDUD.general.dividerStroke
            }

            // The channel's header, diagrams, footer and tabs, made when released and destroyed with
            // the delegate (its diagrams' contents then in ItemDisposal's turns).
            property Item body: null
            // The channel's views may be built (the builder's turn came).
            property bool released: false

            onReleasedChanged: {
                if (delegate.released && !delegate.body)
                    delegate.body = content.createObject(delegate)
            }

            Component {
                id: content
                SplitView {
                    anchors.fill: parent
                    anchors.margins: 1
                    orientation: Qt.Vertical

                    ChannelView {
                        SplitView.minimumHeight: 250
                        SplitView.fillHeight: true
                        channel: delegate.value
                        channelNumber: delegate.number
                        channelDisplayName: delegate.fullName
                        channelActive: delegate.isActive
                        qmlComponentSelector: root.qmlComponentSelector
                        maximizeController: root.channelController ? root.channelController.maximizeController : null
                        contextMenu: channelMenu
                        onDiagramDoubleClicked: {
                            if (root.channelController && root.channelController.maximizeController)
                                root.channelController.maximizeController.cycleMaximizationState()
                        }
                    }

                    // The channel's segment table, limit lines and ripple lines, each shown while asked for.
                    // Kept in the split view while empty (at no height): the split view lays out
                    // only the items it had shown.
                    Tabs.TabView {
                        id: channelTabs
                        objectName: "channelTabs"
                        SplitView.preferredHeight: channelTabs.hasActiveTabs ? 219 : 0
                        SplitView.maximumHeight: channelTabs.hasActiveTabs ? Number.POSITIVE_INFINITY : 0
                        clip: true

                        Stimulus.SegmentStimulusTab {
                            objectName: "segmentStimulusTab"
                            channel: delegate.value
                            onTableFileFailed: (id, title, message) => {
                                if (root.notificationCenter)
                                    root.notificationCenter.postError(id, "segment-tables", "file-failed", title, message)
                            }
                        }
                        TraceTests.TraceLimitsTab {
                            objectName: "limitsTab"
                            channel: delegate.value
                        }
                        TraceTests.TraceRipplesTab {
                            objectName: "ripplesTab"
                            channel: delegate.value
                        }
                    }
                }
            }

            // A press anywhere activates the channel and goes on to the item under it.
            MouseArea {
                anchors.fill: parent
                z: 1
                acceptedButtons: Qt.AllButtons
                onPressed: mouse => {
                    if (root.channelController && delegate.value)
                        root.channelController.activate(delegate.value)
                    mouse.accepted = false
                }
            }
        }
        onObjectAdded: (index, object) => {
            grid.insertItem(index, object)
            // The only channel is built at once: a window with one channel shows it without a turn
            // (the channels of a recall, however many, come in turns of their own).
            if (!builder.hasWaiting() && channels.model && channels.model.rowCount() === 1) {
                object.released = true
                return
            }
            builder.add(object)
        }
        onObjectRemoved: (index, object) => {
            grid.removeItem(object)
            builder.forget(object)
        }
    }

    // Builds the waiting channels' views one at a time, each in a turn of the window's event loop
    // of its own, so that many channels coming at once (a recall) never hold the window for all of
    // them; each channel's diagrams then build their contents in turns of their own.
    TurnedRelease {
        id: builder
    }

    ChannelContextMenu {
        id: channelMenu
        channelController: root.channelController
        editLabelDialog: labelDialog
    }
    EditLabelDialog {
        id: labelDialog
        channelsModel: root.channelController ? root.channelController.displayedChannels : null
        labelRegExp: root.channelController ? root.channelController.channels.labelRegExp : ""
        labelMaxLength: root.channelController ? root.channelController.channels.labelMaxLength : 256
    }
}
