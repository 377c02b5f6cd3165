import QtQuick

// Entering a floating surface: scale 0.9 to 1 with fade in.
Transition {
    property int scaleDuration: 220
    property int opacityDuration: 150
    NumberAnimation { property: "scale"; from: 0.9; to: 1.0; easing.type: Easing.OutQuint; duration: scaleDuration }
    NumberAnimation { property: "opacity"; from: 0.0; to: 1.0; easing.type: Easing.OutCubic; duration: opacityDuration }
}
