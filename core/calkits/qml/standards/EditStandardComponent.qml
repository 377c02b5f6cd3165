// The editor of one standard: label, type, definition, connector, frequency range, offset and
// the values of its model or its data.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components as Components
import dud.core

ScrollView {
    id: root

    required property var standard
    property bool readOnly: false

    readonly property var model: root.standard ? root.standard.standard : null
    readonly property var tract: root.model && root.model.tract !== undefined ? root.model.tract : null
    readonly property int definition: root.standard ? root.standard.definitionType : -1
    readonly property var typeNames: [qsTr("Open"), qsTr("Short"), qsTr("Load"), qsTr("Thru"), qsTr("Line")]
    readonly property var definitionNames: [qsTr("Open Model"), qsTr("Short Model"), qsTr("Matched"),
        qsTr("Arbitrary"), qsTr("Sliding Load"), qsTr("Thru Model"), qsTr("Line"), qsTr("Data-based")]

    // The waveguide whose size the page edits: the connector of a short, the specification of a
    // thru or line; none for other standards or connectors of another media.
    readonly property var waveguide: {
        if (!root.model || root.definition === StandardViewEnums.DefinitionType.DataBased)
            return null
        let spec = null
        if (root.model.connectorSpecification !== undefined)
            spec = root.model.connectorSpecification
        else if (root.standard.standardType === StandardViewEnums.StandardType.Short && root.model.connector)
            spec = root.model.connector.specification
        return spec && spec.media === ConnectorEnums.MediaType.Waveguide ? spec : null
    }

    function definitionName(d) {
        return d >= 0 && d < definitionNames.length ? definitionNames[d] : qsTr("Unknown")
    }

    StandardTouchstoneHelper { id: touchstone }

    ColumnLayout {
        width: root.availableWidth

        RowLayout {
            Label { Layout.preferredWidth: 110; text: qsTr("Label") }
            TextField {
                objectName: "standardLabel"
                Layout.fillWidth: true
                enabled: !root.readOnly
                text: root.standard ? root.standard.name : ""
                onEditingFinished: root.standard.name = text
            }
        }
        RowLayout {
            Label { Layout.preferredWidth: 110; text: qsTr("Type") }
            ComboBox {
                objectName: "standardType"
                Layout.fillWidth: true
                enabled: !root.readOnly
                model: root.typeNames
                currentIndex: root.standard ? root.standard.standardType : -1
                onActivated: index => root.standard.standardType = index
            }
        }
        RowLayout {
            Label { Layout.preferredWidth: 110; text: qsTr("Definition") }
            ComboBox {
                objectName: "standardDefinition"
                Layout.fillWidth: true
                enabled: !root.readOnly
                model: root.standard ? root.standard.supportedDefinitions.map(d => root.definitionName(d)) : []
                currentIndex: root.standard ? root.standard.supportedDefinitions.indexOf(root.standard.definitionType) : -1
                onActivated: index => root.standard.definitionType = root.standard.supportedDefinitions[index]
            }
        }

        StandardConnector {
            visible: !!root.model && root.model.connector !== undefined
            connector: root.model && root.model.connector !== undefined ? root.model.connector : null
            supportedConnectorsModel: root.standard ? root.standard.supportedConnectors : null
            readOnly: root.readOnly
            onConnectorApplied: spec => root.model.cloneConnector(spec)
        }
        StandardConnector {
            visible: !!root.model && root.model.connector1 !== undefined
            connector: root.model && root.model.connector1 !== undefined ? root.model.connector1 : null
            supportedConnectorsModel: root.standard ? root.standard.supportedConnectors : null
            readOnly: root.readOnly
            onConnectorApplied: spec => root.model.cloneConnector1 !== undefined ? root.model.cloneConnector1(spec)
                                                                                   : root.model.cloneConnector(spec)
        }
        StandardConnector {
            visible: !!root.model && root.model.connector2 !== undefined
            connector: root.model && root.model.connector2 !== undefined ? root.model.connector2 : null
            supportedConnectorsModel: root.standard ? root.standard.supportedConnectors : null
            editableType: !!root.model && root.model.cloneConnector2 !== undefined
            readOnly: root.readOnly
            onConnectorApplied: spec => root.model.cloneConnector2(spec)
        }

        ValueField {
            objectName: "waveguideWidth"
            visible: !!root.waveguide
            label: qsTr("Width")
            value: root.waveguide ? root.waveguide.width : 0
            readOnly: root.readOnly
            onEdited: v => { if (root.waveguide) root.waveguide.width = v }
        }
        ValueField {
            objectName: "waveguideHeight"
            visible: !!root.waveguide
            label: qsTr("Height")
            value: root.waveguide ? root.waveguide.height : 0
            readOnly: root.readOnly
            onEdited: v => { if (root.waveguide) root.waveguide.height = v }
        }

        ValueField {
            visible: !!root.model && root.definition !== StandardViewEnums.DefinitionType.DataBased
            label: qsTr("Min Freq")
            value: root.model ? root.model.minimumFrequency : 0
            readOnly: root.readOnly
            onEdited: v => { if (root.model) root.model.minimumFrequency = v }
        }
        ValueField {
            visible: !!root.model && root.definition !== StandardViewEnums.DefinitionType.DataBased
            label: qsTr("Max Freq")
            value: root.model ? root.model.maximumFrequency : 0
            readOnly: root.readOnly
            onEdited: v => { if (root.model) root.model.maximumFrequency = v }
        }

        ValueField {
            visible: !!root.tract
            label: qsTr("Offset Delay")
            value: root.tract ? root.tract.offsetDelay : 0
            readOnly: root.readOnly
            onEdited: v => { if (root.tract) root.tract.offsetDelay = v }
        }
        ValueField {
            visible: !!root.tract
            label: qsTr("Offset Loss")
            value: root.tract ? root.tract.offsetLoss : 0
            readOnly: root.readOnly
            onEdited: v => { if (root.tract) root.tract.offsetLoss = v }
        }
        ValueField {
            visible: !!root.tract
            label: qsTr("Offset Z0")
            value: root.tract && root.tract.offsetZ0 !== undefined ? root.tract.offsetZ0 : 1.0
            readOnly: root.readOnly || !(root.tract && root.tract.offsetZ0 !== undefined)
            onEdited: v => { if (root.tract) root.tract.offsetZ0 = v }
        }

        Repeater {
            model: root.definition === StandardViewEnums.DefinitionType.OpenModel
                   ? [["c0", "C0xe-15 F", 1e-15], ["c1", "C1xe-27 F/Hz", 1e-27], ["c2", "C2xe-36 F/Hz2", 1e-36],
                      ["c3", "C3xe-45 F/Hz3", 1e-45]]
                   : root.definition === StandardViewEnums.DefinitionType.ShortModel
                     ? [["l0", "L0xe-12 H", 1e-12], ["l1", "L1xe-24 H/Hz", 1e-24], ["l2", "L2xe-33 H/Hz2", 1e-33],
                        ["l3", "L3xe-42 H/Hz3", 1e-42]]
                     : root.definition === StandardViewEnums.DefinitionType.LoadArbitraryModel
                       ? [["resistance", "R", 1], ["inductance", "L", 1]] : []
            ValueField {
                required property var modelData
                label: modelData[1]
                scale: modelData[2]
                value: root.model && root.model[modelData[0]] !== undefined ? root.model[modelData[0]] : 0
                readOnly: root.readOnly
                onEdited: v => { if (root.model) root.model[modelData[0]] = v }
            }
        }

        ColumnLayout {
            visible: root.definition === StandardViewEnums.DefinitionType.DataBased && !!root.model
            Label {
                objectName: "definitionFileMissing"
                visible: !!root.model && root.model.empty === true
                text: qsTr("A definition file must be loaded")
            }
            // Why the file chosen last was not taken.
            Label {
                objectName: "definitionFileRefused"
                // As wide as the fields above, the reason wrapped within.
                Layout.preferredWidth: 300
                Layout.maximumWidth: 300
                visible: !!root.model && root.model.empty === true && touchstone.errorString !== ""
                text: touchstone.errorString
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 4
            }
            Button {
                objectName: "loadDataButton"
                visible: !!root.model && root.model.empty === true
                enabled: !root.readOnly
                text: qsTr("Load Data")
                onClicked: {
                    const model = root.model
                    dataDialog.chooseOpen(path => touchstone.read(model, path))
                }
            }
            // The loaded data's range and size, each a field of its own.
            ValueField {
                objectName: "dataMinimumFrequency"
                Layout.fillWidth: true
                visible: !!root.model && root.model.empty === false
                label: qsTr("Min Freq")
                value: root.model && root.model.minimumFrequency !== undefined ? root.model.minimumFrequency : 0
                readOnly: true
            }
            ValueField {
                objectName: "dataMaximumFrequency"
                Layout.fillWidth: true
                visible: !!root.model && root.model.empty === false
                label: qsTr("Max Freq")
                value: root.model && root.model.maximumFrequency !== undefined ? root.model.maximumFrequency : 0
                readOnly: true
            }
            ValueField {
                objectName: "dataPoints"
                Layout.fillWidth: true
                visible: !!root.model && root.model.empty === false
                label: qsTr("Points")
                value: root.model && root.model.points !== undefined ? root.model.points : 0
                readOnly: true
            }
            Button {
                visible: !!root.model && root.model.empty === false
                enabled: !root.readOnly
                text: qsTr("Remove Data")
                onClicked: root.model.clear()
            }
            CheckBox {
                visible: !!root.model && root.model.reversed !== undefined
                enabled: !root.readOnly
                text: qsTr("Reverse")
                checked: !!root.model && root.model.reversed === true
                onToggled: root.model.reverse()
            }
        }
    }

    Components.FileChooser {
        id: dataDialog
        objectName: "standardDataChooser"
        folderKey: "standard_data"
        title: qsTr("Load Data")
        nameFilters: root.model && root.model.reversed !== undefined
                     ? [qsTr("Touchstone Files (*.s2p *.ts)"), qsTr("All Files (*)")]
                     : [qsTr("Touchstone Files (*.s1p *.ts)"), qsTr("All Files (*)")]
    }
}
