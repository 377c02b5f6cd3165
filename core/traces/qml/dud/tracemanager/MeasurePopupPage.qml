// A page of the measuring-type popup: its title with a close button, the name of what the trace
// measures, the page's own controls, then the port pairs as a grid or as two port panels.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.controls as Dud
import dud.icons

ColumnLayout {
    id: root

    property QtObject channel: null
    property string title
    // The text of a port pair's button: (type name, test port, active port), ports zero-based.
    property var buttonText: (typeName, test, active) => typeName + (test + 1) + (active + 1)
    // The grid unless the analyzer has more than four ports; a page may ask for the panel.
    property bool usePortPanel: root.portsCount > 4
    property int gridMultiplier: 2
    property bool disableOppositePort: false
    default property alias pageContent: own.data

    readonly property QtObject traceController: root.channel ? root.channel.traceController : null
    readonly property QtObject activeTrace: root.traceController ? root.traceController.activeTrace : null
    readonly property QtObject dataTrace: root.activeTrace ? root.activeTrace.dataTrace : null
    readonly property string typeName: root.dataTrace ? root.dataTrace.traceType.traceName : ""
    readonly property int portsCount: root.channel && root.channel.measurement ? root.channel.measurement.portsCount : 1

    signal requestToClose

    spacing: 8

    RowLayout {
        Layout.fillWidth: true
        Dud.Label {
            objectName: "measurePageTitle"
            Layout.fillWidth: true
            text: root.title
            textFormat: Text.RichText
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        Dud.ToolButton {
            objectName: "measurePageCloseButton"
            implicitWidth: 16
            implicitHeight: 16
            icon.source: Icons.close
            icon.width: 16
            icon.height: 16
            onClicked: root.requestToClose()
        }
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 24
        radius: 3
        color: Dud.ColorsDUD.general.cardFillDefault
        border.width: 1
        border.color: Dud.ColorsDUD.general.dividerStroke
        Dud.Label {
            objectName: "measureDisplayName"
            anchors.centerIn: parent
            text: root.dataTrace ? root.dataTrace.traceConfigurationDisplayingName : ""
            textFormat: Text.PlainText
        }
    }
    ColumnLayout {
        id: own
        Layout.fillWidth: true
        spacing: 8
    }
    AdaptiveMeasurementGrid {
        visible: !root.usePortPanel
        Layout.fillWidth: true
        traceController: root.traceController
        trace: root.activeTrace
        multiplier: root.gridMultiplier
        buttonText: root.buttonText
        typeName: root.typeName
        portsCount: root.portsCount
    }
    PortPanel {
        visible: root.usePortPanel
        Layout.fillWidth: true
        traceController: root.traceController
        trace: root.activeTrace
        portsCount: root.portsCount
        disableOppositePort: root.disableOppositePort
    }
}
