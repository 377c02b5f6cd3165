// The channel footer's stimulus part: the footer document of the current sweep kind.
import QtQuick

Loader {
    id: root

    required property var channel
    required property var qmlComponentSelector
    readonly property var stimulus: channel ? channel.stimulusKeeper : null
    readonly property var currentStimulus: stimulus ? stimulus.currentStimulus : null

    function updateDelegate() {
        if (!root.stimulus || !root.qmlComponentSelector) {
            root.source = ""
            return
        }
        const url = root.qmlComponentSelector.findQmlComponent("StimulusFooter", root.stimulus.type)
        root.setSource(url, { channel: root.channel, stimulusKeeper: root.stimulus,
                              currentStimulus: root.stimulus.currentStimulus })
    }

    Component.onCompleted: updateDelegate()

    Connections {
        target: root.stimulus
        ignoreUnknownSignals: true
        function onStimulusTypeChanged() { root.updateDelegate() }
    }
}
