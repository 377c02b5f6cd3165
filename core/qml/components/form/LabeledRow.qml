// A row with a title and a subtitle on the left and its items on the right.
import QtQuick
import QtQuick.Layouts

BaseRow {
    id: root

    property string title
    property string subtitle
    default property alias items: content.data
    readonly property bool subtitleShown: root.subtitle.length > 0 && root.size !== BaseRow.ExtraSmall
                                          && root.size !== BaseRow.Small

    contentItem: RowLayout {
        spacing: 16
        ColumnLayout {
            spacing: 0
            Layout.fillWidth: true
            Layout.alignment: root.size === BaseRow.ExtraLarge ? Qt.AlignTop : Qt.AlignVCenter
            // The title is never cut: its column takes at least its whole width, and the items give way.
            Title {
                objectName: "rowTitle"
                Layout.fillWidth: true
                Layout.minimumWidth: implicitWidth
                text: root.title
            }
            Subtitle {
                objectName: "rowSubtitle"
                Layout.fillWidth: true
                text: root.subtitle
                visible: root.subtitleShown
            }
        }
        RowLayout {
            id: content
            spacing: root.style.spacing
            Layout.alignment: (root.size === BaseRow.ExtraLarge ? Qt.AlignTop : Qt.AlignVCenter) | Qt.AlignRight
        }
    }
}
