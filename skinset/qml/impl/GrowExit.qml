import QtQuick

// Leaving a floating surface: the reverse of GrowEnter.
Transition {
    property int scaleDuration: 220
    property int opacityDuration: 150
    NumberAnimation { property: "scale"; from: 1.0; to: 0.9; easing.type: Easing.OutQuint; duration: scaleDuration }
    NumberAnimation { property: "opacity"; from: 1.0; to: 0.0; easing.type: Easing.OutCubic; duration: opacityDuration }
}
