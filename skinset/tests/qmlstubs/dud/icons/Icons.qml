pragma Singleton
import QtQuick

// Stand-in of the application's icon module for the style's tests.
QtObject {
    readonly property string arrowLeft: "qrc:/dud/controls/icons/resources/Chevron-small-right.svg"
    readonly property string close: "qrc:/dud/controls/icons/resources/Check.svg"
}
