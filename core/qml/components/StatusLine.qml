// One status message with its icon; the text is always plain text.
import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import dud.controls as Dud
import dud.icons

RowLayout {
    id: root

    enum Kind {
        Message,
        Warning,
        Error,
        Success,
        InProgress
    }
    property int kind: StatusLine.Message
    property string text
    property int maximumLineCount: 1

    spacing: 6
    visible: root.text.length > 0

    Item {
        Layout.preferredWidth: 12
        Layout.preferredHeight: 12
        Layout.alignment: Qt.AlignTop

        Dud.ColorImage {
            anchors.fill: parent
            visible: root.kind !== StatusLine.InProgress
            sourceSize.width: 12
            sourceSize.height: 12
            source: root.kind === StatusLine.Warning ? Icons.warning12
                  : root.kind === StatusLine.Error ? Icons.error12
                  : root.kind === StatusLine.Success ? Icons.successful12 : Icons.info12
            color: root.kind === StatusLine.Warning ? Dud.ColorsDUD.yellow
                 : root.kind === StatusLine.Error ? Dud.ColorsDUD.red1
                 : root.kind === StatusLine.Success ? Dud.ColorsDUD.green2 : Dud.ColorsDUD.blue1
        }
        Shape {
            id: arc
            anchors.fill: parent
            visible: root.kind === StatusLine.InProgress
            ShapePath {
                strokeWidth: 1.5
                strokeColor: Dud.ColorsDUD.blue1
                fillColor: "transparent"
                PathAngleArc {
                    centerX: arc.width / 2
                    centerY: arc.height / 2
                    radiusX: arc.width / 2 - 1
                    radiusY: arc.height / 2 - 1
                    startAngle: 0
                    sweepAngle: 270
                }
            }
            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: 1000
                loops: Animation.Infinite
                running: arc.visible
            }
        }
    }
    Dud.Label {
        objectName: "statusText"
        Layout.fillWidth: true
        text: root.text
        textFormat: Text.PlainText
        wrapMode: root.maximumLineCount > 1 ? Text.Wrap : Text.NoWrap
        maximumLineCount: root.maximumLineCount
        elide: Text.ElideRight
    }
}
