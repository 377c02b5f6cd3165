// Offers the sweep kinds the analyzer supports and switches the keeper's kind.
import QtQuick
import dud.core

Loader {
    id: root

    required property var stimulusKeeper
    property alias comboBoxDelegate: root.sourceComponent

    // The kinds in the order the pickers show them.
    readonly property var typeModel: [
        { name: qsTr("Linear"), value: IStimulus.Linear },
        { name: qsTr("Logarithmic"), value: IStimulus.Logarithmic },
        { name: qsTr("Segment"), value: IStimulus.Segment },
        { name: qsTr("Power"), value: IStimulus.Power },
        { name: qsTr("CW Mode"), value: IStimulus.ContinuousWave }
    ]
    readonly property var supportedModel: {
        const supported = root.stimulusKeeper ? root.stimulusKeeper.supportedTypes : []
        const result = []
        for (const entry of typeModel) {
            for (let i = 0; i < supported.length; ++i) {
                if (supported[i] == entry.value) {
                    result.push(entry)
                    break
                }
            }
        }
        return result
    }
    readonly property int currentIndex: {
        if (!root.stimulusKeeper)
            return -1
        for (let i = 0; i < supportedModel.length; ++i)
            if (supportedModel[i].value == root.stimulusKeeper.type)
                return i
        return -1
    }

    function choose(index) {
        if (root.stimulusKeeper && index >= 0 && index < supportedModel.length)
            root.stimulusKeeper.type = supportedModel[index].value
    }

    onLoaded: {
        item.textRole = "name"
        item.valueRole = "value"
        item.model = Qt.binding(() => root.supportedModel)
        item.currentIndex = Qt.binding(() => root.currentIndex)
        item.activated.connect(index => root.choose(index))
    }
}
