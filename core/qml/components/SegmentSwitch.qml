// A row of mutually exclusive buttons, one per action.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.controls as Dud

Control {
    id: root

    default property list<Action> actions
    property bool repeatable: false
    readonly property ActionGroup actionGroup: ActionGroup {
        exclusive: true
    }
    property Component buttonDelegate: Component {
        AbstractButton {
            id: button
            property bool highlighted: false
            readonly property QtObject _colors: Dud.ColorsDUD.segmentSwitch.actionButton
            implicitWidth: buttonLabel.implicitWidth + 16
            implicitHeight: 24
            hoverEnabled: true
            background: SegmentFace {
                control: button
                chosen: button.highlighted
            }
            contentItem: Dud.Label {
                id: buttonLabel
                text: button.text
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                color: button.enabled ? button._colors.foreground.primary : button._colors.foreground.disabled
            }
        }
    }
    readonly property bool small: root.Dud.DudControls.size === Dud.DudControls.Small
    // The widest button's own width: every button asks for it, so that the buttons share the width
    // equally and the switch, left at its own width, shows every text whole.
    // (Built by incubation, the buttons may come after the repeater's count: each one counts.)
    property int _cellsMade: 0
    readonly property real _cellWidth: {
        let widest = 1
        for (let i = 0; i < cells.count && root._cellsMade > 0; ++i) {
            const cell = cells.itemAt(i)
            if (cell)
                widest = Math.max(widest, cell.implicitWidth)
        }
        return widest
    }

    topPadding: root.small ? 3 : 5
    bottomPadding: root.small ? 3 : 5
    leftPadding: 2
    rightPadding: 2

    onActionsChanged: {
        for (let i = 0; i < root.actions.length; ++i) {
            root.actions[i].checkable = true
            root.actionGroup.addAction(root.actions[i])
        }
    }

    function _clicked(action) {
        if (!action.checked || root.repeatable)
            action.trigger()
    }

    background: Rectangle {
        radius: 6
        color: Dud.ColorsDUD.segmentSwitch.background
        border.width: 1
        border.color: Dud.ColorsDUD.segmentSwitch.border
    }

    contentItem: RowLayout {
        spacing: 0
        Repeater {
            id: cells
            model: root.actions.length
            onItemAdded: ++root._cellsMade
            onItemRemoved: --root._cellsMade
            delegate: Item {
                id: cell
                required property int index
                readonly property Action action: root.actions[index]
                Layout.fillWidth: true
                Layout.preferredWidth: root._cellWidth
                implicitHeight: buttonLoader.implicitHeight
                implicitWidth: buttonLoader.implicitWidth

                Loader {
                    id: buttonLoader
                    anchors.fill: parent
                    sourceComponent: root.buttonDelegate
                    // An action destroyed before the list lets go of it reads as null meanwhile.
                    onLoaded: {
                        item.text = Qt.binding(() => cell.action ? cell.action.text : "")
                        item.enabled = Qt.binding(() => !!cell.action && cell.action.enabled)
                        item.highlighted = Qt.binding(() => !!cell.action && cell.action.checked)
                        item.clicked.connect(() => {
                            if (cell.action)
                                root._clicked(cell.action)
                        })
                    }
                }
                Rectangle {
                    visible: cell.index > 0 && !!cell.action && !cell.action.checked && !!root.actions[cell.index - 1]
                             && !root.actions[cell.index - 1].checked
                    width: 1
                    height: parent.height * 0.6
                    anchors.verticalCenter: parent.verticalCenter
                    color: Dud.ColorsDUD.segmentSwitch.separator
                }
            }
        }
    }
}
