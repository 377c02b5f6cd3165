// Offers the sweep kinds the analyzer supports and switches the keeper's kind.
import QtQuick
import dud.coreutils

Loader {
    id: root

    required property var stimulusKeeper
    property alias comboBoxDelegate: root.sourceComponent

    readonly property var supportedModel: {
        const supported = root.stimulusKeeper ? root.stimulusKeeper.supportedTypes : []
        return ModelAliasesHelper.channelStimulusTypeModel.filter(entry => {
            for (let i = 0; i < supported.length; ++i)
                if (Number(supported[i]) === entry.value)
                    return true
            return false
        })
    }
    readonly property int currentIndex: {
        if (!root.stimulusKeeper)
            return -1
        for (let i = 0; i < root.supportedModel.length; ++i)
            if (root.supportedModel[i].value === Number(root.stimulusKeeper.type))
                return i
        return -1
    }

    function choose(index) {
        if (root.stimulusKeeper && index >= 0 && index < root.supportedModel.length)
            root.stimulusKeeper.type = root.supportedModel[index].value
    }

    onLoaded: {
        root.item.textRole = "name"
        root.item.valueRole = "value"
        root.item.model = Qt.binding(() => root.supportedModel)
        root.item.currentIndex = Qt.binding(() => root.currentIndex)
        root.item.activated.connect(index => root.choose(index))
    }
}
