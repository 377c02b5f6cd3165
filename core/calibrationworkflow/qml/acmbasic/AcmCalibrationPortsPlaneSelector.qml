// The port relations: for each, the VNA port and the module port wired to it; rows beyond the
// number of ports are shown disabled. With automatic orientation the module ports are detected.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud
import dud.components
import dud.components.form
import dud.core

InsetTitledFrame {
    id: root

    required property var basicAcmCalibration
    readonly property var config: basicAcmCalibration
    readonly property bool autoOrientation: !!config && config.orientation === BasicAcmCalibrationConfig.Auto
    readonly property var vnaPortEntries: {
        const entries = []
        const count = config ? config.vnaPortCount : 0
        for (let i = 0; i < count; ++i)
            entries.push({ display: qsTr("Port %1").arg(i + 1), value: i })
        return entries
    }
    readonly property var acmPortEntries: {
        const entries = []
        const count = config ? config.acmPortCount : 0
        for (let i = 0; i < count; ++i)
            entries.push({ display: AcmPortNaming.portName(i), value: i })
        return entries
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: [qsTr("VNA Port"), qsTr("ACM Port")]
                delegate: Dud.Label {
                    required property string modelData
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: modelData
                    font.pixelSize: 11
                    color: Dud.ColorsDUD.scheme.foreground.tertiary
                }
            }
        }
        Repeater {
            model: root.config ? root.config.portRelationsModel : null
            delegate: RowLayout {
                id: row
                required property int index
                required property var model
                required property int vnaPortIndex
                required property int acmPortIndex
                objectName: "portRelation" + index
                Layout.fillWidth: true
                spacing: 8
                enabled: !!root.config && index < root.config.usedPortCount

                Dud.ComboBox {
                    objectName: "vnaPort"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    model: root.vnaPortEntries
                    textRole: "display"
                    valueRole: "value"
                    currentIndex: row.vnaPortIndex
                    onActivated: index => row.model.vnaPortIndex = index
                }
                ArrowSwitch {
                    id: acmPort
                    objectName: "acmPort"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    enabled: !root.autoOrientation
                    model: root.autoOrientation
                           ? [{ display: qsTr("Auto", "ACM port detected automatically"), value: row.acmPortIndex }]
                           : root.acmPortEntries
                    function follow() { acmPort.setCurrentValue(row.acmPortIndex) }
                    Component.onCompleted: follow()
                    onModelChanged: follow()
                    onValueChanged: value => {
                        if (value !== undefined && value !== row.acmPortIndex)
                            row.model.acmPortIndex = value
                    }
                    Connections {
                        target: row
                        function onAcmPortIndexChanged() { acmPort.follow() }
                    }
                }
            }
        }
    }
}
