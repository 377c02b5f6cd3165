// Display texts of enumerations, as combo-box lists and as functions from value to text. The
// values are those of the core's enumerations (IStimulus types 0..4 and the others in their
// declaration order).
pragma Singleton
import QtQuick

QtObject {
    // The entry of a value in a list of choices ({ text, value }), or -1; an enumeration's value is
    // compared as a number, whichever type the property that gives it has.
    function indexOfValue(choices, value) {
        for (let i = 0; i < choices.length; ++i) {
            if (Number(choices[i].value) === Number(value))
                return i
        }
        return -1
    }

    // TraceConstants.MathOperation: Addition 0, Multiplication 1, Division 2, Substraction 3, None 4.
    readonly property var mathOperationsModel: [
        { text: qsTr("Off"), value: 4 },
        { text: qsTr("Data / Memory"), value: 2 },
        { text: qsTr("Data * Memory"), value: 1 },
        { text: qsTr("Data - Memory"), value: 3 },
        { text: qsTr("Data + Memory"), value: 0 }
    ]
    function mathOperationsDisplayingNameShort(value) {
        switch (value) {
        case 0:
            return qsTr("D+M")
        case 1:
            return qsTr("D*M")
        case 2:
            return qsTr("D/M")
        case 3:
            return qsTr("D-M")
        }
        return qsTr("None")
    }

    readonly property var channelStimulusTypeModel: [
        { name: qsTr("Linear"), value: 0 },
        { name: qsTr("Logarithmic"), value: 1 },
        { name: qsTr("Segment"), value: 2 },
        { name: qsTr("Power"), value: 3 },
        { name: qsTr("CW Mode"), value: 4 }
    ]

    readonly property var statisticsBoundaryTypeModel: [
        { text: qsTr("Marker"), value: 0 },
        { text: qsTr("Value"), value: 1 }
    ]

    // ConnectorEnums.Gender: None 0, Male 1, Female 2.
    function connectorGenderDisplayName(value) {
        switch (value) {
        case 1:
            return qsTr("Male")
        case 2:
            return qsTr("Female")
        case 0:
            return qsTr("N/A")
        }
        return qsTr("Unknown")
    }

    readonly property var standardTypeDisplayModel: [
        { value: 0, text: qsTr("Open") },
        { value: 1, text: qsTr("Short") },
        { value: 2, text: qsTr("Load") },
        { value: 3, text: qsTr("Thru") },
        { value: 4, text: qsTr("Line") }
    ]

    readonly property var connectorStatusesModel: [
        { text: qsTr("Valid"), value: 0 },
        { text: qsTr("Invalid"), value: 1 }
    ]

    // MarkerSearchConstants.SearchType: Minimum 0, Maximum 1, Target 2, Peak 3.
    function markerSearchDisplayName(value) {
        switch (value) {
        case 0:
            return qsTr("Min")
        case 1:
            return qsTr("Max")
        case 2:
            return qsTr("Tar")
        case 3:
            return ""
        }
        return qsTr("Unknown")
    }

    readonly property var markerSearchTransitionModel: [
        { text: qsTr("Positive"), value: 0 },
        { text: qsTr("Negative"), value: 1 },
        { text: qsTr("Both"), value: 2 }
    ]
}
